"""The pytest plugin as an application's tests meet it, run in this process
by pytester: what a test leaves (a certificate published, its token pulled,
a fault armed, a PIN proven) is gone after its teardown."""

import ctypes
import os
import textwrap

import pytest

from qkkeydev import KeyDev, KeyDevError, ResultCode
from qkkeydev.vtoken import VirtualToken

APPLICATION_TESTS = textwrap.dedent(
    """
    import os
    import pytest
    from qkkeydev import Access, KeyDevError

    def test_leaves_everything_behind(keydev, virtual_token):
        device = keydev.connect(0)
        keydev.verify_user_pin(device, "123456")
        keydev.create_file(device, 0x50, 10, read=Access.USER_PIN)
        keydev.register_certs(device)
        with open(os.environ["QK_TEST_RECORD"], "w") as record:
            record.write(virtual_token.folder)
        virtual_token.pull(0)
        virtual_token.fail_command(1, 0x6581)

    def test_the_next_test_starts_afresh(keydev, virtual_token):
        assert virtual_token.slots() == [0]
        device = keydev.connect(0)
        keydev.create_file(device, 0x50, 10, read=Access.USER_PIN)
        with pytest.raises(KeyDevError) as locked:
            keydev.read_file(device, 0x50)
        assert locked.value.name == "QK_E_PIN_REQUIRED"
    """
)


def test_the_fixtures_isolate_each_test_and_withdraw_at_teardown(pytester, tmp_path, monkeypatch):
    record = tmp_path / "folder.txt"
    monkeypatch.setenv("QK_TEST_RECORD", str(record))
    pytester.makepyfile(test_application=APPLICATION_TESTS)
    result = pytester.runpytest_inprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=2)

    # The first test's folder: its token back in its slot, nothing registered.
    left = VirtualToken(record.read_text())
    left.init()
    keydev = KeyDev()
    device = keydev.connect(0)
    with pytest.raises(KeyDevError) as nothing_left:
        keydev.unregister_certs(device)
    assert nothing_left.value.code == ResultCode.QK_E_UNREGISTER_CERTS
    assert left.command_count() < 100  # the fault was cleared and the count restarted since


def test_a_teardown_that_finds_a_reader_list_left_open_fails_the_test(pytester):
    pytester.makepyfile(
        test_leak="""
        import ctypes

        import os

        def test_leaks_a_reader_list(virtual_token):
            get_list = virtual_token.library.QK_GetReaderList  # a list the test does not destroy
            get_list.restype = ctypes.c_void_p
            get_list.argtypes = (ctypes.POINTER(ctypes.c_int32), ctypes.c_int32)
            leaked = get_list(ctypes.byref(ctypes.c_int32()), 0)
            assert leaked
            os.environ["QK_TEST_LEAKED_LIST"] = str(leaked)
        """
    )
    try:
        result = pytester.runpytest_inprocess("-p", "no:cacheprovider")
        result.assert_outcomes(passed=1, errors=1)
        result.stdout.fnmatch_lines(["*the test left a reader list open*"])
    finally:
        leaked = os.environ.pop("QK_TEST_LEAKED_LIST", None)
        if leaked:
            destroy = VirtualToken(".").library.QK_DestroyReaderList
            destroy.argtypes = (ctypes.c_void_p,)
            destroy.restype = None
            destroy(int(leaked))
