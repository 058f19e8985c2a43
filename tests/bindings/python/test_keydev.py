"""KeyDev against the native library and the virtual token: each method
reaches its C function with the arguments in the C order, turns every code
but QK_OK into a KeyDevError named after it, and never lets a value reach the
library other than the caller gave."""

import gc
import os
import queue
import shutil

import pytest

import qkkeydev
from conftest import SO_PIN, USER_PIN, store_directory
from qkkeydev import Access, KeyDev, KeyDevError, LibraryError, PinInfo, ReaderChange, ResultCode
from qkkeydev.vtoken import Pin, VirtualToken

# Columns: method, arguments after the DeviceId, the C function it calls.
CALLS_ON_A_DEVICE = [
    ("serial", (), "TK_GetSerial"),
    ("total_size", (), "TK_GetTotalSize"),
    ("free_size", (), "TK_GetFreeSize"),
    ("verify_user_pin", (USER_PIN,), "TK_VerifyUserPin"),
    ("change_user_pin", (USER_PIN, "654321"), "TK_ChangeUserPin"),
    ("reset_user_pin", (SO_PIN, "654321"), "TK_ReWriteUserPin"),
    ("verify_so_pin", (SO_PIN,), "TK_VerifySOPin"),
    ("change_so_pin", (SO_PIN, "87654321"), "TK_ChangeSOPin"),
    ("pin_info", (), "TK_GetPinInfo"),
    ("create_file", (1, 10), "TK_CreateFile"),
    ("write_file", (1, b"data"), "TK_WriteFile"),
    ("read_file", (1,), "TK_ReadFile"),
    ("delete_file", (1,), "TK_DeleteFile"),
    ("file_exists", (1,), "TK_HasFileExist"),
    ("erase", (), "TK_Erase"),
    ("check_structure", (), "TK_CheckStructure"),
    ("register_certs", (), "TK_RegAllCertToIE"),
    ("register_certs", ("subject",), "TK_RegCertToIE"),
    ("unregister_certs", (), "TK_UnRegAllCertFromIE"),
    ("unregister_certs", ("subject",), "TK_UnRegCertFromIE"),
]


@pytest.mark.parametrize("method, arguments, function", CALLS_ON_A_DEVICE)
def test_a_token_pulled_out_raises_qk_e_no_device_from_its_function(keydev, virtual_token, device, method,
                                                                     arguments, function):
    virtual_token.pull(0)
    with pytest.raises(KeyDevError) as raised:
        getattr(keydev, method)(device, *arguments)
    assert (raised.value.code, raised.value.name, raised.value.function) == (103, "QK_E_NO_DEVICE", function)
    assert virtual_token.open_handles() == 0


def test_the_error_carries_the_code_its_name_and_its_text(keydev, virtual_token):
    with pytest.raises(KeyDevError) as raised:
        keydev.connect(3)
    error = raised.value
    assert (error.code, error.name, error.function) == (102, "QK_E_CONNECT", "TK_ConnectDev")
    assert error.text == qkkeydev.result_text(102) != ""
    assert str(error) == f"TK_ConnectDev: QK_E_CONNECT (102): {error.text}"
    assert ResultCode(error.code) is ResultCode.QK_E_CONNECT
    with pytest.raises(KeyDevError) as zero:
        keydev.disconnect(0)
    assert zero.value.name == "QK_E_NO_DEVICE"


def test_the_device_functions_tell_what_the_token_holds(keydev, virtual_token, device):
    assert keydev.slots() == [0] and keydev.enum_devices() == 1
    second = virtual_token.plug(2)
    assert keydev.slots() == [0, 2] and keydev.enum_devices() == 2
    assert keydev.connect(2) == second != device
    assert keydev.serial(device) == virtual_token.serial(0)
    assert len(keydev.serial(device)) == 8
    assert keydev.total_size(device) > 0
    keydev.create_file(device, 6, 10)  # the store itself is made first
    free = keydev.free_size(device)
    keydev.create_file(device, 7, 100)
    assert keydev.free_size(device) == free - 100 - 130  # a new file costs its size + 130
    keydev.clear_secure_channel_cache()


def test_create_file_stores_the_conditions_given_by_name(keydev, virtual_token, device):
    # The C function takes delete, read, write: three different conditions
    # show that each lands where it was named.
    keydev.create_file(device, 0x42, 40, read=Access.USER_PIN, write=Access.SO_PIN, delete=Access.FREE)
    keydev.create_file(device, 0x43, 40, read=Access.SO_PIN, write=Access.FREE, delete=Access.USER_PIN)
    keydev.create_file(device, 0x44, 40)
    entries = store_directory(virtual_token)
    assert entries[0x42] == ("user PIN", "SO PIN", "free")
    assert entries[0x43] == ("SO PIN", "free", "user PIN")
    assert entries[0x44] == ("free", "free", "free")

    # And the library asks for them so.
    for call in (lambda: keydev.read_file(device, 0x42), lambda: keydev.write_file(device, 0x42, b"x"),
                 lambda: keydev.delete_file(device, 0x43)):
        with pytest.raises(KeyDevError) as refused:
            call()
        assert refused.value.code == ResultCode.QK_E_PIN_REQUIRED
    keydev.verify_user_pin(device, USER_PIN)
    assert keydev.read_file(device, 0x42) == b""
    with pytest.raises(KeyDevError) as needs_so:
        keydev.write_file(device, 0x42, b"x")
    assert needs_so.value.code == ResultCode.QK_E_PIN_REQUIRED
    keydev.verify_so_pin(device, SO_PIN)
    keydev.write_file(device, 0x42, b"x")
    keydev.delete_file(device, 0x43)
    with pytest.raises(KeyDevError) as bad_condition:
        keydev.create_file(device, 0x45, 40, delete=3)
    assert bad_condition.value.code == ResultCode.QK_E_ACCESS_CONDITION


@pytest.mark.parametrize("length", [0, 1, 127, 128, 129, 300, 428])
def test_read_file_gives_back_what_write_file_wrote(keydev, virtual_token, device, length):
    keydev.create_file(device, 0x10, 300)  # holds up to 300 + 128 bytes
    content = bytes((i * 7 + length) % 256 for i in range(length))
    keydev.write_file(device, 0x10, content)
    assert keydev.read_file(device, 0x10) == content
    assert virtual_token.open_handles() == 0


def test_a_file_holds_no_more_than_its_capacity(keydev, virtual_token, device):
    keydev.create_file(device, 0x10, 300)
    keydev.write_file(device, 0x10, b"kept")
    with pytest.raises(KeyDevError) as refused:
        keydev.write_file(device, 0x10, bytes(429))
    assert refused.value.code == ResultCode.QK_E_WRITE_FILE
    assert keydev.read_file(device, 0x10) == b"kept"


def test_file_exists_tells_absence_and_failure_alike(keydev, virtual_token, device):
    keydev.create_file(device, 0x20, 10)
    assert keydev.file_exists(device, 0x20) is True
    assert keydev.file_exists(device, 0x21) is False
    virtual_token.clear_faults()
    virtual_token.fail_command(5, 0x6581)  # the selection after the lookup and the reset
    assert keydev.file_exists(device, 0x20) is False
    assert keydev.file_exists(device, 0x20) is True
    with pytest.raises(KeyDevError) as too_large:
        keydev.file_exists(device, 0x10000)
    assert too_large.value.code == ResultCode.QK_E_FILE_ID


def test_erase_and_the_structure_check(keydev, virtual_token, device):
    keydev.create_file(device, 0x30, 10, read=Access.USER_PIN)
    keydev.check_structure(device)
    keydev.erase(device)
    assert keydev.file_exists(device, 0x30) is False
    virtual_token.refuse_authenticate()
    with pytest.raises(KeyDevError) as refused:
        keydev.create_file(device, 0x31, 10)
    assert refused.value.code == ResultCode.QK_E_CREATE_FILE


# Columns: a call, the exception, so that nothing but the caller's value reaches the library.
BAD_ARGUMENTS = [
    (lambda k, d: k.connect(2 ** 31), ValueError),
    (lambda k, d: k.serial(-1), ValueError),
    (lambda k, d: k.serial(2 ** 32), ValueError),
    (lambda k, d: k.create_file(d, 2 ** 32 + 1, 10), ValueError),  # would be FileId 1 in 32 bits
    (lambda k, d: k.create_file(d, 1, -1), ValueError),
    (lambda k, d: k.read_file(d, "1"), TypeError),
    (lambda k, d: k.verify_user_pin(d, "123\x00456"), ValueError),  # the library would see "123"
    (lambda k, d: k.verify_user_pin(d, b"123\x00456"), ValueError),
    (lambda k, d: k.verify_user_pin(d, "\u65e5\u672c\u8a9e"), ValueError),  # outside Windows-1252
    (lambda k, d: k.verify_user_pin(d, 123456), TypeError),
    (lambda k, d: k.register_certs(d, "a\x00b"), ValueError),
]


@pytest.mark.parametrize("call, exception", BAD_ARGUMENTS)
def test_a_value_the_c_type_cannot_carry_is_refused_before_the_library(keydev, virtual_token, device, call,
                                                                       exception):
    virtual_token.clear_log()
    with pytest.raises(exception):
        call(keydev, device)
    assert virtual_token.log() == []
    virtual_token.clear_log()
    with pytest.raises(KeyDevError) as too_large:
        keydev.create_file(device, 0x10000, 10)  # fits 32 bits: the library judges it
    assert too_large.value.code == ResultCode.QK_E_FILE_ID


def test_texts_go_in_the_library_code_page(keydev, virtual_token, device):
    virtual_token.personalise(0, "\u20acuro12", SO_PIN)  # the euro sign is 0x80 in Windows-1252
    keydev.verify_user_pin(device, b"\x80uro12")
    keydev.verify_user_pin(device, "\u20acuro12")


def test_the_pins_are_verified_changed_and_reset(keydev, virtual_token, device):
    def code_of(call):
        with pytest.raises(KeyDevError) as raised:
            call()
        return raised.value.code

    assert code_of(lambda: keydev.verify_user_pin(device, "000000")) == ResultCode.QK_E_VERIFY_USER_PIN
    assert virtual_token.pin_tries(0).left == virtual_token.pin_tries(0).max - 1
    assert code_of(lambda: keydev.verify_user_pin(device, "1")) == ResultCode.QK_E_USER_PIN_LENGTH
    keydev.change_user_pin(device, USER_PIN, "654321")
    keydev.verify_user_pin(device, "654321")
    assert code_of(lambda: keydev.change_user_pin(device, USER_PIN, "111111")) == ResultCode.QK_E_CHANGE_USER_PIN
    virtual_token.block_pin(0)
    assert code_of(lambda: keydev.verify_user_pin(device, "654321")) == ResultCode.QK_E_VERIFY_USER_PIN
    assert code_of(lambda: keydev.reset_user_pin(device, "00000000", "111111")) == ResultCode.QK_E_REWRITE_USER_PIN
    keydev.reset_user_pin(device, SO_PIN, "111111")
    keydev.verify_user_pin(device, "111111")

    assert code_of(lambda: keydev.verify_so_pin(device, "")) == ResultCode.QK_E_SO_PIN_LENGTH
    assert code_of(lambda: keydev.verify_so_pin(device, "00000000")) == ResultCode.QK_E_VERIFY_SO_PIN
    assert virtual_token.pin_tries(0, Pin.SO).left == virtual_token.pin_tries(0, Pin.SO).max - 1
    keydev.verify_so_pin(device, SO_PIN)
    keydev.change_so_pin(device, SO_PIN, "87654321")
    keydev.verify_so_pin(device, "87654321")
    assert code_of(lambda: keydev.change_so_pin(device, SO_PIN, "1")) == ResultCode.QK_E_CHANGE_SO_PIN


def test_pin_info_gives_kind_0_and_kind_1(keydev, virtual_token, device):
    # The virtual token keeps the PINs' retry limits where TK_GetPinInfo reads.
    virtual_token.set_pin_max_tries(0, 3, Pin.USER)
    virtual_token.set_pin_max_tries(0, 7, Pin.SO)
    assert keydev.pin_info(device) == PinInfo(kind0=3, kind1=7)


def test_certificates_are_registered_and_withdrawn(keydev, virtual_token, device):
    keydev.register_certs(device)
    keydev.register_certs(device, subject="nobody")
    keydev.unregister_certs(device, subject="nobody")  # by subject the records stay
    keydev.unregister_certs(device)
    with pytest.raises(KeyDevError) as nothing_left:
        keydev.unregister_certs(device)
    assert nothing_left.value.code == ResultCode.QK_E_UNREGISTER_CERTS
    virtual_token.fail_device_name()
    with pytest.raises(KeyDevError) as unnamed:
        keydev.register_certs(device)
    assert unnamed.value.code == ResultCode.QK_E_REGISTER_CERTS


def test_the_watch_callback_lives_on_without_references(keydev, virtual_token):
    told = queue.Queue()
    keydev.watch(lambda change: told.put(change))
    gc.collect()
    virtual_token.pull(0)
    assert told.get(timeout=5) is ReaderChange.REMOVED
    keydev.watch(lambda change: told.put(change))
    gc.collect()
    virtual_token.replug(0)
    assert told.get(timeout=5) is ReaderChange.ADDED


def test_the_libraries_are_found_and_a_second_virtual_token_refused(keydev, virtual_token, tmp_path):
    with pytest.raises(LibraryError, match="QK_KEYDEV_LIBRARY"):
        KeyDev(str(tmp_path / "libQK_KeyDev.so"))
    # The same virtual token by another name is the one QK_KeyDev uses.
    real = os.path.realpath(os.environ["QK_VTOKEN_LIBRARY"])
    VirtualToken(tmp_path / "other", path=real)
    copy = tmp_path / "libvtoken-copy.so"
    shutil.copy(real, copy)
    with pytest.raises(LibraryError, match="not the one QK_KeyDev uses"):
        VirtualToken(tmp_path / "other", path=str(copy))
