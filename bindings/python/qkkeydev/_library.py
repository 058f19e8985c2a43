"""Finding and loading QK_KeyDev and the virtual token's control library.

Each library is taken from the first of: the path given to the constructor,
the environment variable naming the file (QK_KEYDEV_LIBRARY,
QK_VTOKEN_LIBRARY), the file beside this package, and the system's search
path by name. On Windows QK_KeyDev.dll is a WinDLL (its functions are
__stdcall) and the virtual token's QK_CardCmd.dll a CDLL (its control
functions are __cdecl); natively both are shared libraries with the C
calling convention, libQK_KeyDev.so and libvtoken.so.

A process has one virtual token only if QK_KeyDev and the control functions
come from the same library: natively libQK_KeyDev.so loads libvtoken.so.1
from ../vtoken, and a libvtoken.so.1 loaded before it is taken instead (so
the control library by name is loaded after QK_KeyDev, and one named by its
file before); on Windows QK_KeyDev.dll takes the QK_CardCmd.dll, Pemoex.dll
and qkreader.dll loaded already. A second copy would keep tokens, faults
and the log of its own, so a library that would make one is refused.
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from typing import Dict, Optional, Sequence

from . import _native, _vtoken_native

ON_WINDOWS = sys.platform == "win32"

KEYDEV_VARIABLE = "QK_KEYDEV_LIBRARY"
VTOKEN_VARIABLE = "QK_VTOKEN_LIBRARY"

# The names tried beside the package; the last one is also the name looked
# for on the system's search path (natively the SONAME of this major version).
if ON_WINDOWS:
    KEYDEV_NAMES: Sequence[str] = ("QK_KeyDev.dll",)
    VTOKEN_NAMES: Sequence[str] = ("QK_CardCmd.dll",)
    # Loaded before QK_CardCmd.dll from its folder, so that QK_KeyDev.dll,
    # which imports Pemoex.dll and loads qkreader.dll by name, takes these.
    VTOKEN_COMPANIONS: Sequence[str] = ("Pemoex.dll", "qkreader.dll")
else:
    KEYDEV_NAMES = ("libQK_KeyDev.so", "libQK_KeyDev.so.1")
    VTOKEN_NAMES = ("libvtoken.so", "libvtoken.so.1")
    VTOKEN_COMPANIONS = ()

_HERE = os.path.dirname(os.path.abspath(__file__))
_lock = threading.Lock()
_loaded: Dict[str, ctypes.CDLL] = {}


class LibraryError(OSError):
    """A library could not be found or loaded, or would be a second virtual token."""


def locate(path: Optional[str], variable: str, names: Sequence[str]) -> str:
    """The file (or, last, the bare name) that a library is loaded from."""
    if path:
        return path
    named = os.environ.get(variable)
    if named:
        return named
    for name in names:
        beside = os.path.join(_HERE, name)
        if os.path.exists(beside):
            return beside
    return names[-1]


def _load(what: str, where: str, variable: str, kind: type) -> ctypes.CDLL:
    try:
        return kind(where)
    except OSError as error:
        raise LibraryError(
            f"cannot load {what} from {where!r} ({error}); "
            f"set {variable} to the library's file"
        ) from error


def load_keydev_library(path: Optional[str] = None) -> ctypes.CDLL:
    """QK_KeyDev, loaded once per file and declared (the raw layer)."""
    where = locate(path, KEYDEV_VARIABLE, KEYDEV_NAMES)
    with _lock:
        library = _loaded.get("keydev:" + where)
        if library is None:
            kind = ctypes.WinDLL if ON_WINDOWS else ctypes.CDLL  # type: ignore[attr-defined]
            library = _native.declare(_load("QK_KeyDev", where, KEYDEV_VARIABLE, kind))
            for key, other in _loaded.items():
                if key.startswith("vtoken:"):
                    _check_one_virtual_token(library, other)
            _loaded["keydev:" + where] = library
    return library


def load_control_library(path: Optional[str] = None) -> ctypes.CDLL:
    """The virtual token's control library, loaded once per file and declared."""
    where = locate(path, VTOKEN_VARIABLE, VTOKEN_NAMES)
    if not ON_WINDOWS and os.sep not in where:
        # By name natively: the libvtoken.so.1 that libQK_KeyDev.so loads.
        load_keydev_library()
    with _lock:
        library = _loaded.get("vtoken:" + where)
        if library is None:
            folder = os.path.dirname(where)
            for companion in VTOKEN_COMPANIONS:
                if folder and os.path.exists(os.path.join(folder, companion)):
                    _load("the virtual token", os.path.join(folder, companion), VTOKEN_VARIABLE, ctypes.CDLL)
            library = _vtoken_native.declare(_load("the virtual token", where, VTOKEN_VARIABLE, ctypes.CDLL))
            for key, other in _loaded.items():
                if key.startswith("keydev:"):
                    _check_one_virtual_token(other, library)
            _loaded["vtoken:" + where] = library
    return library


def _address(function: object) -> Optional[int]:
    return ctypes.cast(function, ctypes.c_void_p).value


def _check_one_virtual_token(keydev: ctypes.CDLL, control: ctypes.CDLL) -> None:
    """Refuses a control library that is not the virtual token QK_KeyDev uses."""
    if ON_WINDOWS:
        # The module QK_KeyDev.dll imports is the first one of that name.
        kernel32 = ctypes.WinDLL("kernel32")  # type: ignore[attr-defined]
        kernel32.GetModuleHandleW.restype = ctypes.c_void_p
        kernel32.GetModuleHandleW.argtypes = (ctypes.c_wchar_p,)
        used = kernel32.GetModuleHandleW(VTOKEN_NAMES[-1])
        same = used is None or used == control._handle
    else:
        # A symbol looked up through libQK_KeyDev.so comes from the
        # libvtoken.so it depends on; without one it runs on no virtual token.
        try:
            used = _address(keydev.VtImageDir)
        except AttributeError:
            return
        same = used == _address(control.VtImageDir)
    if not same:
        raise LibraryError(
            "the virtual token's control library is not the one QK_KeyDev uses: "
            f"point {VTOKEN_VARIABLE} at the libvtoken.so beside it (../vtoken), "
            "or load the control library first"
        )
