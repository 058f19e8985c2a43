"""The binding's own tests run with qkkeydev installed into a venv
(python_test.sh): its pytest plugin gives the fixtures virtual_token and
keydev; pytester runs test files of its own in this process."""

import os
import re
import subprocess

import pytest

pytest_plugins = ["pytester"]

USER_PIN = "123456"
SO_PIN = "12345678"


@pytest.fixture
def device(keydev):
    """The DeviceId of the test's default token in slot 0."""
    return keydev.connect(0)


def store_directory(virtual_token, slot=0):
    """The file store's entries in use as `vtoken dir` shows them:
    {FileId: (read, write, delete)}, the conditions in the tool's words."""
    tool = os.environ["QK_VTOKEN_TOOL"]
    shown = subprocess.run([tool, "--dir", virtual_token.folder, "dir", str(slot)], check=True,
                           capture_output=True, text=True).stdout
    entries = {}
    for line in shown.splitlines():
        columns = re.split(r"\s{2,}", line.strip())
        if len(columns) == 8 and columns[1] == "in use":
            entries[int(columns[2], 16)] = tuple(columns[5:8])
    return entries
