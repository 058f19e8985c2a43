"""The typed layer over the 25 functions: KeyDev, its values and its error."""

from __future__ import annotations

import ctypes
import enum
import threading
from ctypes import byref, c_int32, c_uint8, c_uint32
from typing import Callable, List, NamedTuple, Optional, Union

from . import _arguments as arg
from ._arguments import Text
from ._library import load_keydev_library
from ._native import LONGEST_FILE, SERIAL_TEXT_SIZE, ReaderChangeCallback
from ._results import result_name, result_text


class Access(enum.IntEnum):
    """What a file asks for before it is read, written or deleted (QK_ACCESS_*)."""

    #: No PIN needed.
    FREE = 0
    #: The SO PIN must have been verified in this process (verify_so_pin).
    SO_PIN = 1
    #: The user PIN must have been verified in this process (verify_user_pin).
    USER_PIN = 2


class ReaderChange(enum.IntEnum):
    """What a watch callback is told (QK_READERS_*)."""

    #: More readers than when the watch began.
    ADDED = 1
    #: Fewer readers than when the watch began.
    REMOVED = 2


class PinInfo(NamedTuple):
    """The two PIN values that the token's personalisation stored.

    The library gives them no meaning of its own; the virtual token keeps
    the user PIN's and the SO PIN's retry limits there.
    """

    #: The value of kind 0.
    kind0: int
    #: The value of kind 1 (any kind but 0).
    kind1: int


class KeyDevError(Exception):
    """A function of QK_KeyDev answered a ResultCode other than QK_OK.

    Attributes:
        code: the ResultCode, 102 to 134.
        name: its name in qk_result_codes.h, "QK_E_VERIFY_USER_PIN" say.
        text: its sentence, as qkey prints it.
        function: the C function that answered it, "TK_VerifyUserPin" say.
    """

    def __init__(self, code: int, function: str = "") -> None:
        self.code = code
        self.name = result_name(code)
        self.text = result_text(code)
        self.function = function
        where = f"{function}: " if function else ""
        super().__init__(f"{where}{self.name} ({code}): {self.text}")


# Every callback given to TK_WaiteForChange stays referenced for the life of
# the process: a watcher still running calls the callback given last, and
# one may be running long after the call that started it.
_watch_callbacks: List[object] = []
_watch_lock = threading.Lock()

DeviceId = int


class KeyDev:
    """QK_KeyDev: the token's functions, each raising KeyDevError on failure.

    Every call finds the token by its DeviceId, opens and resets it, and
    closes it before it returns; nothing is kept between calls but the PIN
    session values (which PINs were proven in this process, for every token
    and every KeyDev of the process) and the watch callback. Any method may
    be called from several threads at once.

    Args:
        path: the library's file; by default $QK_KEYDEV_LIBRARY, else the
            library beside this package, else QK_KeyDev.dll (Windows) or
            libQK_KeyDev.so.1 on the system's search path.
    """

    def __init__(self, path: Optional[str] = None) -> None:
        self._library = load_keydev_library(path)

    @property
    def library(self) -> ctypes.CDLL:
        """The raw layer: the loaded library with its 25 functions declared."""
        return self._library

    def _call(self, name: str, *arguments: object) -> None:
        code = getattr(self._library, name)(*arguments)
        if code != 0:
            raise KeyDevError(code, name)

    # --- Device sessions -----------------------------------------------------

    def enum_devices(self) -> int:
        """The number of slots (0 to 4) that hold a token (TK_EnumDevice).

        Each slot is opened and closed again; no reset is sent.
        """
        count = c_int32(0)
        self._call("TK_EnumDevice", None, byref(count))
        return count.value

    def slots(self) -> List[int]:
        """The slots that hold a token, in ascending order (TK_EnumDevice)."""
        slots = (c_int32 * 4)()
        count = c_int32(0)
        self._call("TK_EnumDevice", slots, byref(count))
        return list(slots[: max(0, min(count.value, 4))])

    def connect(self, slot: int) -> DeviceId:
        """The DeviceId of the token in a slot (TK_ConnectDev).

        The token is opened, reset, asked for its device information and
        closed; nothing is recorded. The DeviceId stays the same while the
        token moves between slots.

        Raises:
            KeyDevError: QK_E_CONNECT (102) no token in that slot, its reset
                or device information failed, or it reports DeviceId 0.
        """
        device_id = c_uint32(0)
        self._call("TK_ConnectDev", arg.int32(slot, "slot"), byref(device_id))
        return device_id.value

    def disconnect(self, device_id: DeviceId) -> None:
        """Forgets the PINs proven in this process, for every token (TK_DisconnectDev).

        The token is not contacted: any non-zero DeviceId works.

        Raises:
            KeyDevError: QK_E_NO_DEVICE (103) for DeviceId 0 (the session
                values are left as they were).
        """
        self._call("TK_DisconnectDev", arg.uint32(device_id, "device_id"))

    # --- Device information --------------------------------------------------

    def serial(self, device_id: DeviceId) -> str:
        """The token's serial number as 8 upper-case hexadecimal digits (TK_GetSerial).

        Raises:
            KeyDevError: QK_E_NO_DEVICE (103); QK_E_GET_SERIAL (120) the
                token could not be read.
        """
        text = ctypes.create_string_buffer(SERIAL_TEXT_SIZE)
        self._call("TK_GetSerial", arg.uint32(device_id, "device_id"), text)
        return text.value.decode("ascii")

    def total_size(self, device_id: DeviceId) -> int:
        """The total size of the token's application directory in bytes (TK_GetTotalSize).

        Raises:
            KeyDevError: QK_E_NO_DEVICE (103); QK_E_TOTAL_SIZE (121).
        """
        size = c_uint32(0)
        self._call("TK_GetTotalSize", arg.uint32(device_id, "device_id"), byref(size))
        return size.value

    def free_size(self, device_id: DeviceId) -> int:
        """The room left in the file store in bytes (TK_GetFreeSize).

        A new file costs its size + 130 bytes, and the store keeps 256 bytes
        of the card's room back; neither is subtracted here.

        Raises:
            KeyDevError: QK_E_NO_DEVICE (103); QK_E_FREE_SIZE (122);
                QK_E_FILE_NOT_FOUND (127) the store's directory file exists
                but cannot be read.
        """
        size = c_uint32(0)
        self._call("TK_GetFreeSize", arg.uint32(device_id, "device_id"), byref(size))
        return size.value

    # --- PINs ----------------------------------------------------------------
    # PIN texts: a str goes in the library's code page (the ANSI code page on
    # Windows, Windows-1252 natively), bytes as they are; a NUL is refused.
    # A user PIN has 2 to 16 bytes, of which only the first 8 count; an SO
    # PIN 1 to 16. The library does not tell how many tries are left.

    def verify_user_pin(self, device_id: DeviceId, pin: Text) -> None:
        """Verifies the user PIN and keeps it for this process (TK_VerifyUserPin).

        The user PIN's flag and text are cleared first, whatever the
        outcome; on success files that ask for the user PIN can be used, on
        every token, until disconnect, the next verify_user_pin or
        change_user_pin, or a file operation whose card refuses it.

        Raises:
            KeyDevError: QK_E_USER_PIN_LENGTH (105) not 2 to 16 bytes
                (nothing sent); QK_E_NO_DEVICE (103); QK_E_VERIFY_USER_PIN
                (112) wrong or blocked PIN or a card error (a wrong PIN
                spends one of the card's tries).
        """
        self._call("TK_VerifyUserPin", arg.uint32(device_id, "device_id"), arg.text(pin, "pin"))

    def change_user_pin(self, device_id: DeviceId, old: Text, new: Text) -> None:
        """Changes the user PIN, proving the old one in the same command (TK_ChangeUserPin).

        The user PIN's flag is cleared whatever the outcome: verify the new
        PIN before using files that ask for it.

        Raises:
            KeyDevError: QK_E_USER_PIN_LENGTH (105) old or new not 2 to 16
                bytes; QK_E_NO_DEVICE (103); QK_E_CHANGE_USER_PIN (114)
                wrong or blocked old PIN (a try spent) or a card error.
        """
        self._call(
            "TK_ChangeUserPin", arg.uint32(device_id, "device_id"), arg.text(old, "old"), arg.text(new, "new")
        )

    def reset_user_pin(self, device_id: DeviceId, so_pin: Text, new: Text) -> None:
        """Sets a new user PIN with the SO PIN, without the old one (TK_ReWriteUserPin).

        This is what unblocks a blocked user PIN; no verify_so_pin is needed
        first. An earlier verify_user_pin stays in force with the new PIN.

        Raises:
            KeyDevError: QK_E_SO_PIN_LENGTH (106) so_pin not 1 to 16 bytes
                (tested first); QK_E_USER_PIN_LENGTH (105) new not 2 to 16
                bytes; QK_E_NO_DEVICE (103); QK_E_REWRITE_USER_PIN (118)
                wrong or blocked SO PIN (a try spent) or a card error.
        """
        self._call(
            "TK_ReWriteUserPin",
            arg.uint32(device_id, "device_id"),
            arg.text(so_pin, "so_pin"),
            arg.text(new, "new"),
        )

    def verify_so_pin(self, device_id: DeviceId, pin: Text) -> None:
        """Verifies the SO PIN and keeps it for this process (TK_VerifySOPin).

        The SO PIN's flag and text are cleared first, whatever the outcome;
        on success files that ask for the SO PIN can be used, on every token,
        until disconnect, the next verify_so_pin or change_so_pin, or a file
        operation whose card refuses it.

        Raises:
            KeyDevError: QK_E_SO_PIN_LENGTH (106) not 1 to 16 bytes;
                QK_E_NO_DEVICE (103); QK_E_VERIFY_SO_PIN (115) wrong or
                blocked SO PIN (a try spent) or a card error.
        """
        self._call("TK_VerifySOPin", arg.uint32(device_id, "device_id"), arg.text(pin, "pin"))

    def change_so_pin(self, device_id: DeviceId, old: Text, new: Text) -> None:
        """Changes the SO PIN, proving the old one in the same command (TK_ChangeSOPin).

        The SO PIN's flag is cleared whatever the outcome.

        Raises:
            KeyDevError: QK_E_SO_PIN_LENGTH (106) old or new not 1 to 16
                bytes; QK_E_NO_DEVICE (103); QK_E_CHANGE_SO_PIN (117) wrong
                or blocked old SO PIN (a try spent) or a card error.
        """
        self._call(
            "TK_ChangeSOPin", arg.uint32(device_id, "device_id"), arg.text(old, "old"), arg.text(new, "new")
        )

    def pin_info(self, device_id: DeviceId) -> PinInfo:
        """Both PIN values of the token's application information (TK_GetPinInfo, kinds 0 and 1).

        Raises:
            KeyDevError: QK_E_NO_DEVICE (103); QK_E_PIN_INFO (134) the
                information could not be read.
        """
        values = []
        for kind in (0, 1):
            value = c_int32(0)
            self._call("TK_GetPinInfo", arg.uint32(device_id, "device_id"), kind, byref(value))
            values.append(value.value)
        return PinInfo(values[0], values[1])

    # --- File store ------------------------------------------------------------
    # Up to 30 files, each named by a FileId of 0 to 65535, in a store the
    # library makes on the token's first create_file.

    def create_file(
        self,
        device_id: DeviceId,
        file_id: int,
        size: int,
        read: Union[Access, int] = Access.FREE,
        write: Union[Access, int] = Access.FREE,
        delete: Union[Access, int] = Access.FREE,
    ) -> None:
        """Creates a file of size bytes with its three access conditions (TK_CreateFile).

        The conditions are taken by name; the C function takes them in the
        order delete, read, write. A FileId in use already is left as it is,
        its size and conditions too, and the call succeeds. A new file holds
        up to size + 128 bytes. No PIN is needed, whatever the conditions ask
        for.

        Raises:
            KeyDevError: QK_E_FILE_ID (124) file_id above 65535;
                QK_E_ACCESS_CONDITION (125) a condition above 2;
                QK_E_CREATE_FILE (123) size above 65405, no room, 30 files in
                use, or the card refused; QK_E_NO_DEVICE (103).
        """
        self._call(
            "TK_CreateFile",
            arg.uint32(device_id, "device_id"),
            arg.uint32(file_id, "file_id"),
            arg.uint32(delete, "delete"),
            arg.uint32(read, "read"),
            arg.uint32(write, "write"),
            arg.uint32(size, "size"),
        )

    def write_file(self, device_id: DeviceId, file_id: int, data: bytes) -> None:
        """Replaces the whole content of a file (TK_WriteFile).

        The content is checked against the file's capacity before anything
        is written or any PIN presented. A write cut short by a pulled token
        leaves the content undefined: write it again.

        Raises:
            KeyDevError: QK_E_FILE_ID (124); QK_E_WRITE_FILE (126) longer
                than the file holds (or than 65535), the store unreadable,
                the cached PIN refused (then forgotten) or a card error;
                QK_E_NO_DEVICE (103); QK_E_FILE_NOT_FOUND (127);
                QK_E_PIN_REQUIRED (128) the write condition's PIN was not
                verified in this process.
        """
        content = bytes(data)
        length = arg.int32(len(content), "the data's length")
        buffer = (c_uint8 * length).from_buffer_copy(content) if length else None
        self._call("TK_WriteFile", arg.uint32(device_id, "device_id"), arg.uint32(file_id, "file_id"), buffer, length)

    def read_file(self, device_id: DeviceId, file_id: int) -> bytes:
        """The whole content of a file (TK_ReadFile, its length first).

        The length is asked for first, then the content read into a buffer
        of 65535 bytes, which no file overruns: another program may write the
        file between the two calls. What the second call read is returned
        whole.

        Raises:
            KeyDevError: QK_E_FILE_ID (124); QK_E_READ_FILE (129) the stored
                length above the file's capacity, the store unreadable (a
                token without a store), the cached PIN refused (then
                forgotten) or a card error; QK_E_NO_DEVICE (103);
                QK_E_FILE_NOT_FOUND (127); QK_E_PIN_REQUIRED (128) the read
                condition's PIN was not verified in this process.
        """
        device = arg.uint32(device_id, "device_id")
        file = arg.uint32(file_id, "file_id")
        length = c_int32(0)
        self._call("TK_ReadFile", device, file, None, byref(length))
        if length.value == 0:
            return b""
        buffer = (c_uint8 * LONGEST_FILE)()
        self._call("TK_ReadFile", device, file, buffer, byref(length))
        if not 0 <= length.value <= LONGEST_FILE:
            raise RuntimeError(f"TK_ReadFile reported {length.value} bytes, more than any file holds")
        return ctypes.string_at(buffer, length.value)

    def delete_file(self, device_id: DeviceId, file_id: int) -> None:
        """Deletes a file; its data file stays for a later create_file to reuse (TK_DeleteFile).

        The delete condition's PIN is presented to the card again, so a PIN
        proven for one token never deletes a protected file on another.

        Raises:
            KeyDevError: QK_E_FILE_ID (124); QK_E_NO_DEVICE (103);
                QK_E_FILE_NOT_FOUND (127); QK_E_PIN_REQUIRED (128);
                QK_E_DELETE_FILE (130) the store unreadable, the cached PIN
                refused (then forgotten) or a card error.
        """
        self._call("TK_DeleteFile", arg.uint32(device_id, "device_id"), arg.uint32(file_id, "file_id"))

    def file_exists(self, device_id: DeviceId, file_id: int) -> bool:
        """Whether a file exists (TK_HasFileExist); no access condition is looked at.

        False when the library answers QK_E_FILE_NOT_FOUND (127), which it
        answers both for a file that is not there and for any failure after
        the argument checks (a card error, a store that cannot be read):
        absence and failure look alike.

        Raises:
            KeyDevError: QK_E_FILE_ID (124) file_id above 65535;
                QK_E_NO_DEVICE (103).
        """
        exists = c_int32(0)
        code = self._library.TK_HasFileExist(
            arg.uint32(device_id, "device_id"), arg.uint32(file_id, "file_id"), byref(exists)
        )
        if code == 127:
            return False
        if code != 0:
            raise KeyDevError(code, "TK_HasFileExist")
        return exists.value == 1

    def erase(self, device_id: DeviceId) -> None:
        """Erases the file store: every file, protected ones included; no PIN asked (TK_Erase).

        A token without a store is left as it is.

        Raises:
            KeyDevError: QK_E_NO_DEVICE (103); QK_E_ERASE (111) the card
                could not be reached or refused the authorisation or the
                erase (nothing erased then).
        """
        self._call("TK_Erase", arg.uint32(device_id, "device_id"))

    def check_structure(self, device_id: DeviceId) -> None:
        """Checks that the token carries its application list file (TK_CheckStructure).

        Raises:
            KeyDevError: QK_E_STRUCTURE (131) the file is missing or the
                token could not be reached; QK_E_NO_DEVICE (103).
        """
        self._call("TK_CheckStructure", arg.uint32(device_id, "device_id"))

    # --- Certificates ----------------------------------------------------------
    # Publication into the current user's "MY" store, bound to the token's
    # provider, with the reader's records under HKEY_CURRENT_USER; natively
    # the registry and the store live in the process. Subjects are compared
    # byte for byte with each certificate's simple display name, in the
    # library's code page.

    def register_certs(self, device_id: DeviceId, subject: Optional[Text] = None) -> None:
        """Publishes the token's certificates, all or those of one subject
        (TK_RegAllCertToIE, TK_RegCertToIE).

        Publishing again replaces a certificate; one that fails is skipped
        silently. With a subject, the records are written for every
        container, also when nothing matches.

        Raises:
            KeyDevError: QK_E_NO_DEVICE (103); QK_E_REGISTER_CERTS (132) the
                token, its reader's device name or its serial could not be
                read.
        """
        device = arg.uint32(device_id, "device_id")
        if subject is None:
            self._call("TK_RegAllCertToIE", device)
        else:
            self._call("TK_RegCertToIE", device, arg.text(subject, "subject"))

    def unregister_certs(self, device_id: DeviceId, subject: Optional[Text] = None) -> None:
        """Withdraws what was published for the token's reader, all or one subject's
        (TK_UnRegAllCertFromIE, TK_UnRegCertFromIE).

        Withdrawing all deletes the reader's records too; by subject they
        stay, so that the others can be withdrawn later.

        Raises:
            KeyDevError: QK_E_NO_DEVICE (103); QK_E_UNREGISTER_CERTS (133)
                nothing is registered from this reader (or it was withdrawn
                already), or the token or its device name could not be read.
        """
        device = arg.uint32(device_id, "device_id")
        if subject is None:
            self._call("TK_UnRegAllCertFromIE", device)
        else:
            self._call("TK_UnRegCertFromIE", device, arg.text(subject, "subject"))

    def clear_secure_channel_cache(self) -> None:
        """Makes Windows forget its cached SSL/TLS state (TK_ClearSecureState).

        The token is not used; natively there is nothing to clear.
        """
        self._call("TK_ClearSecureState")

    # --- Reader change watch ---------------------------------------------------

    def watch(self, callback: Callable[[ReaderChange], None]) -> None:
        """Starts a watcher that calls callback once at the next reader change (TK_WaiteForChange).

        The watcher counts the readers before this returns, looks again every
        500 ms and, at the first difference, calls callback on its own thread
        with ReaderChange.ADDED or ReaderChange.REMOVED, then ends. A change
        undone within one interval is not seen; watching again takes another
        call. Every watcher still running calls the callback given last.

        The callback is kept referenced for the life of the process (a
        watcher may call it long after this call, also after the KeyDev is
        gone), so give a small function, not one that holds large objects.
        An exception it raises is printed by ctypes and goes no further.
        """
        def relay(change: int) -> None:
            callback(ReaderChange(change) if change in (1, 2) else change)  # type: ignore[arg-type]

        native = ReaderChangeCallback(relay)
        with _watch_lock:
            _watch_callbacks.append(native)
        self._call("TK_WaiteForChange", native)
