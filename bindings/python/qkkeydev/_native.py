"""The raw layer: the 25 functions of qk_keydev.h, declared one for one.

Each row gives the function's export number, its name and its argument types
in the header's order; every function returns int32_t, a ResultCode. The
project's tests parse the header and compare it with this table, name for
name and type for type.

The ctypes types stand for the C types as follows: int32_t c_int32,
uint32_t c_uint32, a pointer to either POINTER of it, uint8_t * (const or
not) POINTER(c_uint8), const char * c_char_p, char * POINTER(c_char), and
QK_ReaderChangeCallback ReaderChangeCallback.
"""

from __future__ import annotations

import ctypes
from ctypes import CFUNCTYPE, POINTER, c_char, c_char_p, c_int32, c_uint8, c_uint32
from typing import Any, Tuple

#: QK_ReaderChangeCallback: void (int32_t change), called with the C calling
#: convention on every platform (QK_CALLBACK), on the watcher's own thread.
ReaderChangeCallback = CFUNCTYPE(None, c_int32)

#: Every function as (export number, name, argument types), in the header's order.
FUNCTIONS: Tuple[Tuple[int, str, Tuple[Any, ...]], ...] = (
    (1, "TK_ConnectDev", (c_int32, POINTER(c_uint32))),
    (2, "TK_DisconnectDev", (c_uint32,)),
    (22, "TK_EnumDevice", (POINTER(c_int32), POINTER(c_int32))),
    (3, "TK_CreateFile", (c_uint32, c_uint32, c_uint32, c_uint32, c_uint32, c_uint32)),
    (4, "TK_WriteFile", (c_uint32, c_uint32, POINTER(c_uint8), c_int32)),
    (5, "TK_ReadFile", (c_uint32, c_uint32, POINTER(c_uint8), POINTER(c_int32))),
    (6, "TK_DeleteFile", (c_uint32, c_uint32)),
    (7, "TK_HasFileExist", (c_uint32, c_uint32, POINTER(c_int32))),
    (15, "TK_GetFreeSize", (c_uint32, POINTER(c_uint32))),
    (16, "TK_Erase", (c_uint32,)),
    (17, "TK_CheckStructure", (c_uint32,)),
    (8, "TK_VerifyUserPin", (c_uint32, c_char_p)),
    (9, "TK_ChangeUserPin", (c_uint32, c_char_p, c_char_p)),
    (10, "TK_ReWriteUserPin", (c_uint32, c_char_p, c_char_p)),
    (11, "TK_VerifySOPin", (c_uint32, c_char_p)),
    (12, "TK_ChangeSOPin", (c_uint32, c_char_p, c_char_p)),
    (23, "TK_GetPinInfo", (c_uint32, c_int32, POINTER(c_int32))),
    (13, "TK_GetSerial", (c_uint32, POINTER(c_char))),
    (14, "TK_GetTotalSize", (c_uint32, POINTER(c_uint32))),
    (18, "TK_RegAllCertToIE", (c_uint32,)),
    (19, "TK_RegCertToIE", (c_uint32, c_char_p)),
    (20, "TK_UnRegAllCertFromIE", (c_uint32,)),
    (21, "TK_UnRegCertFromIE", (c_uint32, c_char_p)),
    (25, "TK_ClearSecureState", ()),
    (24, "TK_WaiteForChange", (ReaderChangeCallback,)),
)

#: TK_GetSerial writes 8 hexadecimal digits and a NUL.
SERIAL_TEXT_SIZE = 9

#: The longest content a file can hold, and so a buffer that TK_ReadFile
#: never overruns.
LONGEST_FILE = 65535


def declare(library: ctypes.CDLL) -> ctypes.CDLL:
    """Gives every function of the library its argument and result types."""
    for _, name, arguments in FUNCTIONS:
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = c_int32
    return library
