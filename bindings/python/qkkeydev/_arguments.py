"""Python values made into the C arguments, checked so that none is cut.

ctypes silently keeps the low bits of an integer too large for its type and
a C function stops a text at its first NUL: either would send the library
another value than the caller gave. Both are refused here; the library
itself judges every value that fits its type.
"""

from __future__ import annotations

import os
from typing import Union

from ._library import ON_WINDOWS

Text = Union[str, bytes]

# The code page in which the library reads texts: on Windows the ANSI code
# page, natively Windows-1252 (the native library's own, src/platform).
CODE_PAGE = "mbcs" if ON_WINDOWS else "cp1252"


def text(value: Text, what: str) -> bytes:
    """A PIN, subject or path as the NUL-terminated bytes the library reads.

    A str is encoded in the library's code page (characters it lacks are
    refused); bytes go as they are.
    """
    if isinstance(value, str):
        try:
            data = value.encode(CODE_PAGE)
        except UnicodeEncodeError as error:
            raise ValueError(f"{what} has characters outside the library's code page {CODE_PAGE}") from error
    elif isinstance(value, (bytes, bytearray, memoryview)):
        data = bytes(value)
    else:
        raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")
    if b"\0" in data:
        raise ValueError(f"{what} holds a NUL byte, which would end the text there")
    return data


def path(value: "Union[str, bytes, os.PathLike[str]]", what: str) -> bytes:
    """A file or folder as the NUL-terminated bytes the library opens it by.

    Natively the file system's own encoding; on Windows the ANSI code page,
    as the library calls the ANSI functions of the system.
    """
    if isinstance(value, (bytes, bytearray)):
        data = bytes(value)
    elif ON_WINDOWS:
        return text(os.fspath(value), what)
    else:
        data = os.fsencode(value)
    if b"\0" in data:
        raise ValueError(f"{what} holds a NUL byte, which would end the text there")
    return data


def _integer(value: int, what: str, low: int, high: int) -> int:
    if not isinstance(value, int):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{what} must be {low} to {high}, not {value}")
    return int(value)


def uint32(value: int, what: str) -> int:
    """An unsigned 32-bit argument (a DeviceId, a FileId, a size)."""
    return _integer(value, what, 0, 0xFFFFFFFF)


def int32(value: int, what: str) -> int:
    """A signed 32-bit argument (a slot, a kind)."""
    return _integer(value, what, -0x80000000, 0x7FFFFFFF)


def uint16(value: int, what: str) -> int:
    """A 16-bit argument (a status word)."""
    return _integer(value, what, 0, 0xFFFF)
