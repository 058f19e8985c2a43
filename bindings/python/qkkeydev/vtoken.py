"""The virtual token's control interface: what a test reaches behind the card.

The virtual token (natively libvtoken.so beside libQK_KeyDev.so, on Windows
the bundle's vtoken/ DLLs) behaves like the real token and keeps its tokens
in image files in a folder. VirtualToken plugs and pulls tokens, fails the
n-th card command of this process, blocks PINs, reads the command log and
counts what is left open (vtoken_control.h documents every function).

Tokens and readers belong to the folder; faults, the command log and the
handle counts to the process. A process has one folder in use at a time:
init() makes it this VirtualToken's.
"""

from __future__ import annotations

import contextlib
import ctypes
import enum
import os
from ctypes import byref, c_char, c_int, c_uint8, c_uint32
from typing import Iterator, List, NamedTuple, Optional, Union

from . import _arguments as arg
from ._arguments import Text
from ._keydev import KeyDev, KeyDevError
from ._library import ON_WINDOWS, load_control_library
from ._vtoken_native import (
    VT_ERR_CAPACITY,
    VT_ERR_DUPLICATE_ID,
    VT_ERR_IMAGE,
    VT_ERR_IO,
    VT_ERR_NO_TOKEN,
    VT_OK,
    VT_PIN_SO,
    VT_PIN_USER,
    VT_WRITES_IMAGE,
    VT_WRITES_JOURNAL,
)

__all__ = ["Pin", "PinTries", "VirtualToken", "VirtualTokenError", "WithdrawError", "store_turn", "SLOTS"]

#: The slots a token can be plugged into.
SLOTS = range(4)

#: The mutex under which tests of one Windows user (one Wine prefix) take
#: turns on "MY", the same as the C++ test kit's.
STORE_TURN_MUTEX = "Local\\QK_KeyDev certificate store of the tests"


# The results whose cause VtLastProblem tells (the folder, an image, the
# other token of a DeviceId); for the others it holds an older problem.
_TOLD_BY_LAST_PROBLEM = (VT_ERR_IMAGE, VT_ERR_IO, VT_ERR_DUPLICATE_ID)


class Pin(enum.IntEnum):
    """A PIN record of an application DF (VT_PIN_USER, VT_PIN_SO)."""

    USER = VT_PIN_USER
    SO = VT_PIN_SO


class PinTries(NamedTuple):
    """A PIN's tries counter."""

    #: Tries left; 0 means blocked.
    left: int
    #: The most tries it can have.
    max: int


class VirtualTokenError(Exception):
    """A control function answered a negative result of VT_RESULTS.

    Attributes:
        result: the result, VT_ERR_NO_TOKEN (-2) say.
        name: its name, "VT_ERR_NO_TOKEN".
        text: its sentence, "no token in that slot".
        function: the control function, "VtPullToken" say.
        problem: for a folder, image or duplicate DeviceId, what VtLastProblem tells, else "".
    """

    def __init__(self, result: int, name: str, text: str, function: str, problem: str = "") -> None:
        self.result = result
        self.name = name
        self.text = text
        self.function = function
        self.problem = problem
        detail = f" ({problem})" if problem else ""
        super().__init__(f"{function}: {name} ({result}): {text}{detail}")


class WithdrawError(RuntimeError):
    """The teardown could not withdraw everything; .problems says what is left."""

    def __init__(self, problems: List[str]) -> None:
        self.problems = problems
        super().__init__("teardown: " + "; ".join(problems))


@contextlib.contextmanager
def store_turn(timeout_ms: int = 60000) -> Iterator[None]:
    """This process's turn on the user's "MY" store, among the tests that take turns.

    Under Wine, crypt32 keeps a registry store's certificates in memory while
    it is open and writes them all back when a process closes a store it
    changed, undoing what another process did meanwhile. Tests that publish
    hold the turn from the publication through their checks of "MY" to the
    withdrawal, and the teardown holds it while it withdraws. Windows writes
    each change through at once: there the turn only costs a wait. Natively
    the library's store lives in the process, and the turn is always free.

    Raises:
        TimeoutError: the turn did not come within timeout_ms.
    """
    if not ON_WINDOWS:
        yield
        return
    kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)  # type: ignore[attr-defined]
    kernel32.CreateMutexW.restype = ctypes.c_void_p
    kernel32.CreateMutexW.argtypes = (ctypes.c_void_p, ctypes.c_int, ctypes.c_wchar_p)
    kernel32.WaitForSingleObject.restype = ctypes.c_uint32
    kernel32.WaitForSingleObject.argtypes = (ctypes.c_void_p, ctypes.c_uint32)
    kernel32.ReleaseMutex.argtypes = (ctypes.c_void_p,)
    kernel32.CloseHandle.argtypes = (ctypes.c_void_p,)
    mutex = kernel32.CreateMutexW(None, 0, STORE_TURN_MUTEX)
    if not mutex:
        raise OSError(ctypes.get_last_error(), "CreateMutexW of the store's turn failed")  # type: ignore[attr-defined]
    try:
        # 0 the turn is ours; 0x80 (abandoned) a test process that held it ended.
        if kernel32.WaitForSingleObject(mutex, timeout_ms) not in (0, 0x80):
            raise TimeoutError(f'the turn on "MY" did not come within {timeout_ms} ms')
        try:
            yield
        finally:
            kernel32.ReleaseMutex(mutex)
    finally:
        kernel32.CloseHandle(mutex)


class VirtualToken:
    """A folder of virtual tokens and the controls of this process.

    Args:
        folder: the image folder; init() makes it and points this process at it.
        path: the control library's file; by default $QK_VTOKEN_LIBRARY,
            else the library beside this package, else QK_CardCmd.dll
            (Windows) or libvtoken.so.1 (natively the one libQK_KeyDev.so
            loaded) by name. It must be the virtual token that QK_KeyDev
            uses: a second copy is refused (LibraryError).
    """

    def __init__(self, folder: Union[str, "os.PathLike[str]"], path: Optional[str] = None) -> None:
        self.folder = os.fspath(folder)
        self._library = load_control_library(path)

    @property
    def library(self) -> ctypes.CDLL:
        """The raw layer: the control library, its functions that this class uses declared."""
        return self._library

    def _check(self, function: str, result: int) -> int:
        if result < 0:
            lib = self._library
            problem = ctypes.create_string_buffer(1024)
            if result in _TOLD_BY_LAST_PROBLEM:
                lib.VtLastProblem(problem, len(problem))
            raise VirtualTokenError(
                result,
                (lib.VtResultName(result) or b"unknown").decode("ascii", "replace"),
                (lib.VtResultText(result) or b"failed").decode("ascii", "replace"),
                function,
                problem.value.decode("utf-8", "replace"),
            )
        return result

    def _call(self, function: str, *arguments: object) -> int:
        return self._check(function, getattr(self._library, function)(*arguments))

    # --- The folder --------------------------------------------------------------

    def init(self) -> None:
        """Makes the folder ready, as `vtoken init` does, and uses it in this process.

        A new folder (made with its parents, for the current user only) gets
        the default token in slot 0: user PIN 123456, SO PIN 12345678. A
        folder that exists and was used is left as it is (reset() empties it).
        """
        self._call("VtInitFolder", arg.path(self.folder, "folder"))

    def reset(self, default_token: bool = True) -> None:
        """Empties the folder in use: every token, plugged or aside, and the readers
        without a token; then the default token in slot 0 if asked."""
        self._call("VtResetFolder", 1 if default_token else 0)

    def unique_identities(self, on: bool = True) -> None:
        """Gives every token of the folder, and every token it makes later, an
        identity of its own: a DeviceId, serial and device name drawn at random.

        Tests that run at the same time, each on a folder of its own, then
        never share registry records or certificate containers. Call it
        before anything is published: what was published under the old
        identities is found only through them.
        """
        self._call("VtSetUniqueIdentities", 1 if on else 0)

    # --- Tokens and readers ------------------------------------------------------

    def plug(self, slot: int, device_id: Optional[int] = None) -> int:
        """Plugs a new default token into an empty slot and returns its DeviceId.

        Without a DeviceId it gets one no other token of the folder has (a
        drawn one once unique_identities() was called); a given one that
        another token has is refused (VT_ERR_DUPLICATE_ID).
        """
        used = c_uint32(0)
        wanted = 0 if device_id is None else arg.uint32(device_id, "device_id")
        self._call("VtPlugNewToken", arg.int32(slot, "slot"), wanted, None, None, 0, byref(used))
        return used.value

    def pull(self, slot: int) -> None:
        """Pulls the token out of its slot and keeps it aside with all its state."""
        self._call("VtPullToken", arg.int32(slot, "slot"))

    def replug(self, slot: int, to_slot: Optional[int] = None) -> None:
        """Plugs the token pulled from slot back, into the same slot or into to_slot."""
        target = slot if to_slot is None else to_slot
        self._call("VtPlugBackToken", arg.int32(slot, "slot"), arg.int32(target, "to_slot"))

    def remove(self, slot: int) -> None:
        """Removes the token of a slot for good."""
        self._call("VtRemoveToken", arg.int32(slot, "slot"))

    def present(self, slot: int) -> bool:
        """Whether a token is plugged into a slot."""
        return self._call("VtTokenPresent", arg.int32(slot, "slot")) == 1

    def slots(self) -> List[int]:
        """The slots that hold a token."""
        mask = self._call("VtSlotMask")
        return [slot for slot in SLOTS if mask & (1 << slot)]

    def serial(self, slot: int) -> str:
        """The serial number of the token in a slot, as 8 hexadecimal digits."""
        serial = (c_uint8 * 4)()
        self._call("VtGetSerial", arg.int32(slot, "slot"), serial)
        return bytes(serial).hex().upper()

    def set_extra_readers(self, count: int) -> None:
        """Sets the number of readers without a token (0 to 64)."""
        self._call("VtSetExtraReaders", arg.int32(count, "count"))

    # --- PINs --------------------------------------------------------------------

    def personalise(self, slot: int, user_pin: Text, so_pin: Text) -> None:
        """Sets the user PIN and the SO PIN of AD01, both with all tries left."""
        self._call("VtPersonalise", arg.int32(slot, "slot"), arg.text(user_pin, "user_pin"), arg.text(so_pin, "so_pin"))

    def pin_tries(self, slot: int, which: Pin = Pin.USER, df: str = "AD01") -> PinTries:
        """A PIN's tries counter: (left, max); left 0 means blocked."""
        left, most = c_int(0), c_int(0)
        self._call("VtGetPinTries", arg.int32(slot, "slot"), arg.text(df, "df"), int(which), byref(left), byref(most))
        return PinTries(left.value, most.value)

    def set_pin_max_tries(self, slot: int, max_tries: int, which: Pin = Pin.USER, df: str = "AD01") -> None:
        """Sets a PIN's max tries (1 to 15); the tries left become the new max."""
        self._call(
            "VtSetPinMaxTries", arg.int32(slot, "slot"), arg.text(df, "df"), int(which), arg.int32(max_tries, "max_tries")
        )

    def block_pin(self, slot: int, which: Pin = Pin.USER, df: str = "AD01") -> None:
        """Blocks a PIN: every proof is refused until it is reset or unblocked."""
        self._call("VtBlockPin", arg.int32(slot, "slot"), arg.text(df, "df"), int(which))

    def unblock_pin(self, slot: int, which: Pin = Pin.USER, df: str = "AD01") -> None:
        """Gives a PIN all its tries back."""
        self._call("VtUnblockPin", arg.int32(slot, "slot"), arg.text(df, "df"), int(which))

    # --- Files and certificates --------------------------------------------------

    def read_token_file(self, slot: int, path: str) -> bytes:
        """An EF's content, without any security check ("AD01/DDFA/0001" say)."""
        slot = arg.int32(slot, "slot")
        where = arg.text(path, "path")
        size = c_uint32(0)
        asked = self._library.VtReadFile(slot, where, None, 0, byref(size))
        if asked != VT_ERR_CAPACITY:  # the size is told also when the content does not fit
            self._check("VtReadFile", asked)
        buffer = (c_uint8 * max(size.value, 1))()
        self._call("VtReadFile", slot, where, buffer, size.value, byref(size))
        return ctypes.string_at(buffer, size.value)

    def put_container(
        self,
        slot: int,
        name: Text,
        exchange: Optional[bytes] = None,
        signature: Optional[bytes] = None,
        app: int = 0,
        container: int = 0,
    ) -> None:
        """Puts a key container with its certificates (DER bytes) on a token,
        replacing what was there; register_certs publishes them."""

        def der(data: Optional[bytes]) -> "tuple[object, int]":
            if not data:
                return None, 0
            content = bytes(data)
            return (c_uint8 * len(content)).from_buffer_copy(content), arg.uint32(len(content), "certificate length")

        exchange_der, exchange_length = der(exchange)
        signature_der, signature_length = der(signature)
        self._call(
            "VtPutContainer",
            arg.int32(slot, "slot"),
            arg.int32(app, "app"),
            arg.int32(container, "container"),
            arg.text(name, "name"),
            exchange_der,
            exchange_length,
            signature_der,
            signature_length,
        )

    # --- Faults (this process) -----------------------------------------------------
    # Counted commands are the card-command library's calls except CosClose;
    # k = 1 is the next one. Each armed fault fires once; at most 16 at once.

    def fail_command(self, k: int, status_word: int) -> None:
        """Arms the k-th command from now to do nothing and answer status_word (0x6581 say)."""
        self._call("VtFailCommand", arg.uint32(k, "k"), arg.uint16(status_word, "status_word"))

    def fail_command_result(self, k: int, result: int) -> None:
        """Arms the k-th command to do nothing and return a negative result in the card library."""
        self._call("VtFailCommandResult", arg.uint32(k, "k"), arg.int32(result, "result"))

    def pull_at_command(self, k: int) -> None:
        """Arms a pull: the token the k-th command addresses is pulled just before it runs."""
        self._call("VtPullCardAtCommand", arg.uint32(k, "k"))

    def fail_writes(self, after: int = 0, image: bool = True, journal: bool = True) -> None:
        """Fails the image folder's writes of this process as on a full disk: after
        `after` more writes of the kinds asked for, until fail_writes(image=False,
        journal=False) or clear_faults().

        With the journal's writes failing every command that would change a
        token answers 6581 and changes nothing; with the image's, the changes
        stay in the journal until the image can be written.
        """
        kinds = (VT_WRITES_IMAGE if image else 0) | (VT_WRITES_JOURNAL if journal else 0)
        self._call("VtFailWrites", kinds, arg.uint32(after, "after"))

    def refuse_authenticate(self, on: bool = True) -> None:
        """While on, the card's authorisation is refused: no file can be created or erased."""
        self._library.VtRefuseAuthenticate(1 if on else 0)

    def fail_device_name(self, on: bool = True) -> None:
        """While on, the reader library cannot name the reader: certificates cannot be published."""
        self._library.VtFailDeviceName(1 if on else 0)

    def clear_faults(self) -> None:
        """Disarms every fault, turns both switches off and restarts the command count."""
        self._library.VtClearFaults()

    def command_count(self) -> int:
        """The counted commands since the last clear_faults()."""
        return int(self._library.VtCommandCount())

    # --- Command log and resources (this process) ----------------------------------

    def clear_log(self) -> None:
        """Empties the command log."""
        self._library.VtLogClear()

    def log(self) -> List[str]:
        """The command log as lines, oldest first ("CosSelectFile p1=01 ... -> 9000")."""
        lines = []
        text = (c_char * 2048)()
        for index in range(int(self._library.VtLogCount())):
            if self._library.VtLogText(index, text, len(text)) == VT_OK:
                lines.append(text.value.decode("ascii", "replace"))
        return lines

    def open_handles(self) -> int:
        """Card handles opened and not yet closed in this process."""
        return int(self._library.VtOpenHandleCount())

    def open_reader_lists(self) -> int:
        """Reader lists obtained and not yet destroyed in this process."""
        return int(self._library.VtOpenReaderListCount())

    # --- Teardown ------------------------------------------------------------------

    def withdraw(self, keydev: Optional[KeyDev] = None) -> None:
        """Withdraws everything the folder's tokens published, as a test's teardown does.

        Faults and switches off; every token kept aside plugged back into an
        empty slot (removal needs the token, whose device name names its
        records); then, holding the store's turn, for every token connect,
        unregister_certs and disconnect. QK_E_UNREGISTER_CERTS (133), nothing
        registered from that reader, counts as done. With identities of the
        folder's own this withdraws exactly what its tokens published.

        Raises:
            WithdrawError: after trying everything, listing what failed.
        """
        keydev = keydev or KeyDev()
        problems: List[str] = []
        self.clear_faults()
        for source in SLOTS:
            for target in SLOTS:
                if self._library.VtTokenPresent(target) != 0:
                    continue
                result = self._library.VtPlugBackToken(source, target)
                if result not in (VT_OK, VT_ERR_NO_TOKEN):
                    problems.append(f"plugging the token kept aside from slot {source} back: {result}")
                break
        with store_turn():
            for slot in SLOTS:
                if self._library.VtTokenPresent(slot) != 1:
                    continue
                try:
                    device_id = keydev.connect(slot)
                except KeyDevError:
                    continue  # a token that reports no DeviceId has nothing to withdraw through
                try:
                    keydev.unregister_certs(device_id)
                except KeyDevError as error:
                    if error.code != 133:
                        problems.append(f"withdrawing the certificates of slot {slot}: {error}")
        keydev.disconnect(1)  # no PIN proven, for every token
        if problems:
            raise WithdrawError(problems)
