"""The ResultCode table of qk_result_codes.h, row for row: value, name, text.

The header's table is the one source; the project's tests compare this copy
with it, so that a code added there fails the build until it is added here.
"""

from __future__ import annotations

import enum
from typing import Dict, Tuple

#: Every ResultCode as (value, name, text), in the header's order.
RESULT_CODES: Tuple[Tuple[int, str, str], ...] = (
    (0, "QK_OK", "success"),
    (102, "QK_E_CONNECT",
     "no token in that slot, or its reset or device information failed, or it reports DeviceId 0"),
    (103, "QK_E_NO_DEVICE", "no token reports this DeviceId (or the DeviceId is 0)"),
    (105, "QK_E_USER_PIN_LENGTH", "a user PIN must be 2 to 16 bytes long"),
    (106, "QK_E_SO_PIN_LENGTH", "an SO PIN must be 1 to 16 bytes long"),
    (111, "QK_E_ERASE", "the file store could not be erased"),
    (112, "QK_E_VERIFY_USER_PIN",
     "the user PIN was not verified (wrong or blocked PIN, or a card error)"),
    (114, "QK_E_CHANGE_USER_PIN",
     "the user PIN was not changed (wrong or blocked old PIN, or a card error)"),
    (115, "QK_E_VERIFY_SO_PIN",
     "the SO PIN was not verified (wrong or blocked SO PIN, or a card error)"),
    (117, "QK_E_CHANGE_SO_PIN",
     "the SO PIN was not changed (wrong or blocked old SO PIN, or a card error)"),
    (118, "QK_E_REWRITE_USER_PIN",
     "the user PIN was not reset (wrong or blocked SO PIN, or a card error)"),
    (119, "QK_E_SERIAL_OUTPUT", "no output buffer was given for the serial number"),
    (120, "QK_E_GET_SERIAL", "the serial number could not be read"),
    (121, "QK_E_TOTAL_SIZE", "the total size could not be read"),
    (122, "QK_E_FREE_SIZE", "the free size could not be read"),
    (123, "QK_E_CREATE_FILE",
     "the file could not be created (no room, full directory, or a card error)"),
    (124, "QK_E_FILE_ID", "a FileId must be 0 to 65535"),
    (125, "QK_E_ACCESS_CONDITION",
     "an access condition must be 0 (free), 1 (SO PIN) or 2 (user PIN)"),
    (126, "QK_E_WRITE_FILE",
     "the file could not be written (too long, PIN refused, or a card error)"),
    (127, "QK_E_FILE_NOT_FOUND", "no such file, or the file directory cannot be read"),
    (128, "QK_E_PIN_REQUIRED", "the file asks for a PIN that has not been verified"),
    (129, "QK_E_READ_FILE", "the file could not be read (PIN refused, or a card error)"),
    (130, "QK_E_DELETE_FILE", "the file could not be deleted (PIN refused, or a card error)"),
    (131, "QK_E_STRUCTURE", "the token does not carry the expected file structure"),
    (132, "QK_E_REGISTER_CERTS",
     "certificates could not be registered (token, device name or serial unavailable)"),
    (133, "QK_E_UNREGISTER_CERTS",
     "certificates could not be unregistered (token or device name unavailable, or nothing registered)"),
    (134, "QK_E_PIN_INFO", "the PIN information could not be read"),

#endif /* QK_RESULT_CODES_H */
)

#: The codes as an enumeration: ResultCode.QK_E_VERIFY_USER_PIN == 112.
ResultCode = enum.IntEnum("ResultCode", [(name, value) for value, name, _ in RESULT_CODES])  # type: ignore[misc]
ResultCode.__doc__ = "A ResultCode of QK_KeyDev by its name in qk_result_codes.h."
ResultCode.__module__ = "qkkeydev"

_NAMES: Dict[int, str] = {value: name for value, name, _ in RESULT_CODES}
_TEXTS: Dict[int, str] = {value: text for value, _, text in RESULT_CODES}


def result_name(code: int) -> str:
    """The name of a ResultCode ("QK_E_VERIFY_USER_PIN"), or "unknown"."""
    return _NAMES.get(code, "unknown")


def result_text(code: int) -> str:
    """The sentence of a ResultCode, as qkey prints it, or "unknown result code"."""
    return _TEXTS.get(code, "unknown result code")
