"""VirtualToken against the native virtual token: each control reaches its
function, failures raise VirtualTokenError named after the result, and the
teardown withdraws what a test left behind."""

import pytest

from conftest import USER_PIN
from qkkeydev import KeyDevError, ResultCode
from qkkeydev.vtoken import Pin, PinTries, VirtualTokenError, store_turn


def test_the_fixture_gives_the_default_token_with_an_identity_of_its_own(keydev, virtual_token, device):
    assert virtual_token.slots() == [0]
    assert not virtual_token.serial(0).startswith("514B")  # the default identity's serial
    assert keydev.serial(device) == virtual_token.serial(0)
    keydev.verify_user_pin(device, USER_PIN)
    assert virtual_token.pin_tries(0) == PinTries(10, 10)


def test_tokens_are_plugged_pulled_and_plugged_back(keydev, virtual_token, device):
    second = virtual_token.plug(1)
    assert keydev.connect(1) == second
    with pytest.raises(VirtualTokenError) as duplicate:
        virtual_token.plug(2, device_id=second)
    error = duplicate.value
    assert (error.result, error.name, error.function) == (-14, "VT_ERR_DUPLICATE_ID", "VtPlugNewToken")
    assert error.problem != ""
    virtual_token.pull(0)
    assert not virtual_token.present(0) and virtual_token.slots() == [1]
    with pytest.raises(KeyDevError) as empty:
        keydev.connect(0)
    assert empty.value.code == ResultCode.QK_E_CONNECT
    virtual_token.replug(0, to_slot=3)
    assert keydev.connect(3) == device
    virtual_token.remove(1)
    assert virtual_token.slots() == [3]
    with pytest.raises(VirtualTokenError) as nothing:
        virtual_token.pull(1)
    assert nothing.value.name == "VT_ERR_NO_TOKEN"
    with pytest.raises(VirtualTokenError) as outside:
        virtual_token.pull(4)
    assert outside.value.name == "VT_ERR_ARGUMENT"


def test_faults_fire_at_the_command_armed(keydev, virtual_token, device):
    virtual_token.clear_faults()
    keydev.serial(device)
    commands = virtual_token.command_count()
    assert commands > 0
    # Each way of failing the last command of the call fails the call.
    for arm in (lambda k: virtual_token.fail_command(k, 0x6581),
                lambda k: virtual_token.fail_command_result(k, -5)):
        virtual_token.clear_faults()
        arm(commands)
        with pytest.raises(KeyDevError) as failed:
            keydev.serial(device)
        assert failed.value.code == ResultCode.QK_E_GET_SERIAL
        assert virtual_token.command_count() == commands
    virtual_token.clear_faults()
    virtual_token.pull_at_command(1)  # the lookup's first open
    with pytest.raises(KeyDevError) as pulled:
        keydev.serial(device)
    assert pulled.value.code == ResultCode.QK_E_NO_DEVICE
    assert not virtual_token.present(0)
    virtual_token.replug(0)
    assert keydev.serial(device) == virtual_token.serial(0)
    assert virtual_token.open_handles() == 0


def test_a_full_disk_keeps_the_token_as_it_was(keydev, virtual_token, device):
    keydev.create_file(device, 0x12, 20)
    keydev.write_file(device, 0x12, b"before")
    virtual_token.fail_writes(journal=True, image=False)
    with pytest.raises(KeyDevError) as full:
        keydev.write_file(device, 0x12, b"after")
    assert full.value.code == ResultCode.QK_E_WRITE_FILE
    virtual_token.fail_writes(image=False, journal=False)
    assert keydev.read_file(device, 0x12) == b"before"
    keydev.write_file(device, 0x12, b"after")
    assert keydev.read_file(device, 0x12) == b"after"


def test_pins_are_blocked_and_unblocked(keydev, virtual_token, device):
    virtual_token.block_pin(0)
    assert virtual_token.pin_tries(0).left == 0
    with pytest.raises(KeyDevError):
        keydev.verify_user_pin(device, USER_PIN)
    virtual_token.unblock_pin(0)
    keydev.verify_user_pin(device, USER_PIN)
    virtual_token.set_pin_max_tries(0, 5, Pin.SO)
    assert virtual_token.pin_tries(0, Pin.SO) == PinTries(5, 5)


def test_the_log_and_the_token_files(keydev, virtual_token, device):
    virtual_token.clear_log()
    keydev.create_file(device, 0x11, 20)
    lines = virtual_token.log()
    assert lines and lines[0].startswith("CosOpen") and any(line.startswith("CosSelectFile") for line in lines)
    virtual_token.clear_log()
    assert virtual_token.log() == []
    directory = virtual_token.read_token_file(0, "AD01/DDFA/0001")
    assert int.from_bytes(directory[:2], "big") == 304  # a sized file: its length, then the image
    virtual_token.put_container(0, "binding test", exchange=b"\x30\x03\x02\x01\x01")
    assert virtual_token.read_token_file(0, "AD01/DF11/EF01")[:7] == b"\x00\x05\x30\x03\x02\x01\x01"


def test_withdraw_leaves_nothing_of_what_a_test_published(keydev, virtual_token, device):
    keydev.register_certs(device)
    virtual_token.pull(0)
    virtual_token.fail_command(1, 0x6581)
    virtual_token.refuse_authenticate()
    virtual_token.withdraw(keydev)
    assert virtual_token.present(0)
    with pytest.raises(KeyDevError) as nothing_left:
        keydev.unregister_certs(device)
    assert nothing_left.value.code == ResultCode.QK_E_UNREGISTER_CERTS
    with store_turn():  # natively always free
        pass
