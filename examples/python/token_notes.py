"""token_notes: a small application that keeps the user's note on the token.

The note lives in one file of the token's file store, behind the user PIN
for reading, writing and deleting; test_token_notes.py tests it on the
virtual token with the fixtures of qkkeydev's pytest plugin.
"""

from __future__ import annotations

from typing import Optional

from qkkeydev import Access, KeyDev, KeyDevError, ResultCode

#: The note's FileId, and the room it has.
NOTE_FILE = 0x0101
NOTE_SIZE = 256


class NotesError(Exception):
    """What the application tells its user; .reason is one of the REASONS."""

    REASONS = ("no token", "wrong PIN", "locked", "failed")

    def __init__(self, reason: str, detail: str = "") -> None:
        self.reason = reason
        super().__init__(reason + (f": {detail}" if detail else ""))


class TokenNotes:
    """The note of the token in a slot."""

    def __init__(self, keydev: KeyDev, slot: int = 0) -> None:
        self.keydev = keydev
        try:
            self.device_id = keydev.connect(slot)
        except KeyDevError as error:
            raise NotesError("no token", str(error)) from error

    def _failure(self, error: KeyDevError) -> NotesError:
        # 103 also comes when a card command fails while the library looks
        # for the token: ask the token itself whether it is still there.
        if error.code == ResultCode.QK_E_PIN_REQUIRED:
            return NotesError("locked", str(error))
        try:
            self.keydev.serial(self.device_id)
        except KeyDevError:
            return NotesError("no token", str(error))
        return NotesError("failed", str(error))

    def unlock(self, pin: str) -> None:
        """Proves the user PIN for this process."""
        try:
            self.keydev.verify_user_pin(self.device_id, pin)
        except KeyDevError as error:
            if error.code in (ResultCode.QK_E_VERIFY_USER_PIN, ResultCode.QK_E_USER_PIN_LENGTH):
                raise NotesError("wrong PIN", str(error)) from error
            raise self._failure(error) from error

    def lock(self) -> None:
        """Forgets the PIN."""
        self.keydev.disconnect(self.device_id)

    def save(self, text: str) -> None:
        """Keeps text as the note (at most NOTE_SIZE bytes of UTF-8)."""
        data = text.encode("utf-8")
        if len(data) > NOTE_SIZE:
            raise ValueError(f"a note holds {NOTE_SIZE} bytes, not {len(data)}")
        try:
            if not self.keydev.file_exists(self.device_id, NOTE_FILE):
                self.keydev.create_file(self.device_id, NOTE_FILE, NOTE_SIZE, read=Access.USER_PIN,
                                        write=Access.USER_PIN, delete=Access.USER_PIN)
            self.keydev.write_file(self.device_id, NOTE_FILE, data)
        except KeyDevError as error:
            raise self._failure(error) from error

    def load(self) -> Optional[str]:
        """The note, or None when the token holds none."""
        try:
            if not self.keydev.file_exists(self.device_id, NOTE_FILE):
                return None
            return self.keydev.read_file(self.device_id, NOTE_FILE).decode("utf-8")
        except KeyDevError as error:
            raise self._failure(error) from error
