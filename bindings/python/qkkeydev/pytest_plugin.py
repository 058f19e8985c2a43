"""pytest fixtures for tests of an application on the virtual token.

Registered through the entry point pytest11, so that installing qkkeydev is
enough: a test names the fixture it wants.

    def test_stores_a_record(keydev, virtual_token):
        device_id = keydev.connect(0)
        ...

virtual_token: a fresh image folder of the test's own (under tmp_path) with
the default token in slot 0 (user PIN 123456, SO PIN 12345678), its tokens
given identities of their own (so that test processes running at once never
publish under one reader or container), no fault armed, the log empty and no
PIN proven. Its teardown withdraws everything the test published (faults
off, tokens kept aside plugged back, every token's certificates withdrawn,
133 counting as done) and fails the test if a card handle or reader list was
left open.

keydev: a KeyDev on the library that uses that virtual token.

Nothing is loaded until a test asks for a fixture; the libraries are found
as KeyDev and VirtualToken find them (QK_KEYDEV_LIBRARY, QK_VTOKEN_LIBRARY).
"""

from __future__ import annotations

from typing import Iterator

import pytest

from ._keydev import KeyDev
from .vtoken import VirtualToken


@pytest.fixture
def virtual_token(tmp_path) -> Iterator[VirtualToken]:  # type: ignore[no-untyped-def]
    """A fresh folder of the test's own, the default token in slot 0, withdrawn at teardown."""
    token = VirtualToken(tmp_path / "tokens")
    keydev = KeyDev()
    token.clear_faults()
    token.init()
    token.reset(default_token=True)
    token.unique_identities()
    token.clear_log()
    keydev.disconnect(1)  # no PIN proven, for every token
    handles, lists = token.open_handles(), token.open_reader_lists()
    yield token
    token.withdraw(keydev)
    if token.open_handles() != handles:
        pytest.fail("teardown: the test left a card handle open")
    if token.open_reader_lists() != lists:
        pytest.fail("teardown: the test left a reader list open")


@pytest.fixture
def keydev(virtual_token: VirtualToken) -> KeyDev:
    """A KeyDev on the library that uses the test's virtual token."""
    return KeyDev()
