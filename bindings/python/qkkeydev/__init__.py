"""qkkeydev: QK_KeyDev from Python, with the virtual token and pytest fixtures.

A pure ctypes binding in two layers: the raw declarations of the 25 TK_
functions (qkkeydev.library, one for one with qk_keydev.h), and KeyDev above
them, which turns every ResultCode other than QK_OK into a KeyDevError named
after the code. qkkeydev.vtoken drives the virtual token from the test's own
process; the pytest plugin (qkkeydev.pytest_plugin, registered as an entry
point) gives the fixtures virtual_token and keydev.

The library is QK_KeyDev.dll on Windows (of the Python's width: the 32-bit
DLL for a 32-bit Python, the x64 one for a 64-bit Python) and
libQK_KeyDev.so natively, which runs on the virtual token only:
$QK_KEYDEV_LIBRARY names its file, else the package looks beside itself and
then on the system's search path.
"""

from ._keydev import Access, DeviceId, KeyDev, KeyDevError, PinInfo, ReaderChange
from ._library import KEYDEV_VARIABLE, VTOKEN_VARIABLE, LibraryError
from ._results import RESULT_CODES, ResultCode, result_name, result_text

__version__ = "1.0.0"

__all__ = [
    "Access",
    "DeviceId",
    "KeyDev",
    "KeyDevError",
    "LibraryError",
    "PinInfo",
    "ReaderChange",
    "RESULT_CODES",
    "ResultCode",
    "result_name",
    "result_text",
    "KEYDEV_VARIABLE",
    "VTOKEN_VARIABLE",
]
