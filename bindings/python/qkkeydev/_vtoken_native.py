"""The raw layer of the virtual token's control interface (vtoken_control.h).

The functions that qkkeydev.vtoken uses, each declared as the header declares
it: (name, result type, argument types). All use the C calling convention on
every platform (VT_API). The project's tests parse the header and compare
every row with it. The rest of the interface is reachable through
VirtualToken.library with declarations of the caller's own.

The ctypes types stand for the C types as follows: int c_int, int32_t
c_int32, uint16_t c_uint16, uint32_t c_uint32, a pointer to one of them
POINTER of it, const char * c_char_p (also as a result), char *
POINTER(c_char), uint8_t * and uint8_t[n] (const or not) POINTER(c_uint8),
void None.
"""

from __future__ import annotations

import ctypes
from ctypes import POINTER, c_char, c_char_p, c_int, c_int32, c_uint8, c_uint16, c_uint32
from typing import Any, Tuple

#: The functions used, as (name, result type, argument types).
FUNCTIONS: Tuple[Tuple[str, Any, Tuple[Any, ...]], ...] = (
    ("VtResultName", c_char_p, (c_int,)),
    ("VtResultText", c_char_p, (c_int,)),
    ("VtImageDir", c_char_p, ()),
    ("VtInitFolder", c_int, (c_char_p,)),
    ("VtLastProblem", c_int, (POINTER(c_char), c_uint32)),
    ("VtResetFolder", c_int, (c_int,)),
    ("VtPlugNewToken", c_int, (c_int, c_uint32, POINTER(c_uint8), c_char_p, c_uint32, POINTER(c_uint32))),
    ("VtSetUniqueIdentities", c_int, (c_int,)),
    ("VtPullToken", c_int, (c_int,)),
    ("VtPlugBackToken", c_int, (c_int, c_int)),
    ("VtRemoveToken", c_int, (c_int,)),
    ("VtTokenPresent", c_int, (c_int,)),
    ("VtSlotMask", c_int, ()),
    ("VtGetSerial", c_int, (c_int, POINTER(c_uint8))),
    ("VtSetExtraReaders", c_int, (c_int,)),
    ("VtPersonalise", c_int, (c_int, c_char_p, c_char_p)),
    ("VtSetPinMaxTries", c_int, (c_int, c_char_p, c_int, c_int)),
    ("VtGetPinTries", c_int, (c_int, c_char_p, c_int, POINTER(c_int), POINTER(c_int))),
    ("VtBlockPin", c_int, (c_int, c_char_p, c_int)),
    ("VtUnblockPin", c_int, (c_int, c_char_p, c_int)),
    ("VtReadFile", c_int, (c_int, c_char_p, POINTER(c_uint8), c_uint32, POINTER(c_uint32))),
    ("VtPutContainer", c_int,
     (c_int, c_int, c_int, c_char_p, POINTER(c_uint8), c_uint32, POINTER(c_uint8), c_uint32)),
    ("VtFailCommand", c_int, (c_uint32, c_uint16)),
    ("VtFailCommandResult", c_int, (c_uint32, c_int32)),
    ("VtPullCardAtCommand", c_int, (c_uint32,)),
    ("VtFailWrites", c_int, (c_uint32, c_uint32)),
    ("VtRefuseAuthenticate", None, (c_int,)),
    ("VtFailDeviceName", None, (c_int,)),
    ("VtClearFaults", None, ()),
    ("VtCommandCount", c_uint32, ()),
    ("VtLogClear", None, ()),
    ("VtLogCount", c_uint32, ()),
    ("VtLogText", c_int, (c_uint32, POINTER(c_char), c_uint32)),
    ("VtOpenHandleCount", c_int, ()),
    ("VtOpenReaderListCount", c_int, ()),
)

#: VT_OK and the results the bindings act on (vtoken_control.h, VT_RESULTS).
VT_OK = 0
VT_ERR_NO_TOKEN = -2
VT_ERR_CAPACITY = -6
VT_ERR_IMAGE = -9
VT_ERR_IO = -10
VT_ERR_DUPLICATE_ID = -14

#: The kinds of VtFailWrites: VT_WRITES_IMAGE, VT_WRITES_JOURNAL.
VT_WRITES_IMAGE = 1
VT_WRITES_JOURNAL = 2

#: VT_PIN_USER and VT_PIN_SO.
VT_PIN_USER = 0
VT_PIN_SO = 1


def declare(library: ctypes.CDLL) -> ctypes.CDLL:
    """Gives every function used its argument and result types."""
    for name, result, arguments in FUNCTIONS:
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = result
    return library
