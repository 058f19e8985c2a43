"""The tests of token_notes on the virtual token.

Each test gets the fixtures of qkkeydev's pytest plugin: virtual_token, a
fresh image folder of its own with the default token in slot 0 (user PIN
123456, SO PIN 12345678) and identities of its own, withdrawn at teardown;
and keydev, the library on that virtual token. Run from this folder:

    python -m pytest
"""

import threading

import pytest

from qkkeydev import ReaderChange
from token_notes import NotesError, TokenNotes

USER_PIN = "123456"
SO_PIN = "12345678"


def test_the_note_is_kept_behind_the_user_pin(keydev, virtual_token):
    notes = TokenNotes(keydev)
    with pytest.raises(NotesError) as refused:
        notes.unlock("000000")
    assert refused.value.reason == "wrong PIN"
    notes.unlock(USER_PIN)
    assert notes.load() is None
    notes.save("buy milk")
    assert notes.load() == "buy milk"

    notes.lock()
    with pytest.raises(NotesError) as locked:
        notes.load()
    assert locked.value.reason == "locked"
    tries = virtual_token.pin_tries(0)
    assert tries.left == tries.max  # the right PIN gave the wrong one's try back


def test_a_pulled_token_is_told_and_the_note_is_there_again_after(keydev, virtual_token):
    notes = TokenNotes(keydev)
    notes.unlock(USER_PIN)
    notes.save("before the pull")
    virtual_token.pull(0)
    with pytest.raises(NotesError) as pulled:
        notes.load()
    assert pulled.value.reason == "no token"
    virtual_token.replug(0)
    assert notes.load() == "before the pull"


def test_a_token_pulled_in_the_middle_of_a_save_is_no_token(keydev, virtual_token):
    notes = TokenNotes(keydev)
    notes.unlock(USER_PIN)
    notes.save("first")
    virtual_token.pull_at_command(5)  # the save's first call, just after it found the token and reset it
    with pytest.raises(NotesError) as pulled:
        notes.save("second")
    assert pulled.value.reason == "no token"
    assert virtual_token.open_handles() == 0
    virtual_token.replug(0)
    assert notes.load() == "first"


def test_a_card_error_fails_the_save_and_the_next_one_works(keydev, virtual_token):
    notes = TokenNotes(keydev)
    notes.unlock(USER_PIN)
    notes.save("first")
    virtual_token.clear_faults()
    notes.save("second")
    commands = virtual_token.command_count()
    virtual_token.fail_command(commands, 0x6581)  # the save's last card command
    with pytest.raises(NotesError) as failed:
        notes.save("third")
    assert failed.value.reason == "failed"
    notes.save("fourth")
    assert notes.load() == "fourth"


def test_a_blocked_pin_is_reset_with_the_so_pin(keydev, virtual_token):
    notes = TokenNotes(keydev)
    virtual_token.block_pin(0)
    with pytest.raises(NotesError):
        notes.unlock(USER_PIN)
    keydev.reset_user_pin(notes.device_id, SO_PIN, "654321")
    notes.unlock("654321")
    assert virtual_token.pin_tries(0).left > 0
    notes.save("after the reset")


def test_the_watch_tells_a_pulled_token(keydev, virtual_token):
    seen = []
    told = threading.Event()

    def changed(change):
        seen.append(change)
        told.set()

    keydev.watch(changed)
    virtual_token.pull(0)
    assert told.wait(5), "no reader change within 5 s"
    assert seen == [ReaderChange.REMOVED]
