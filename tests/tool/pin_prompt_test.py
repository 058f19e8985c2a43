#!/usr/bin/env python3
"""qkey at a terminal (a pseudo-terminal here): the PIN prompt switches the
echo off while it reads, and the echo is on again afterwards however the
reading ends: a PIN typed, an interrupt (Ctrl-C) or a termination signal.

Usage: pin_prompt_test.py QKEY (with QK_VTOKEN_DIR set to a fresh folder)
"""
import fcntl
import os
import select
import signal
import sys
import termios
import time

QKEY = sys.argv[1]
TIMEOUT = 20.0


def echo_on(fd):
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)


def start(args):
    """qkey on a new pseudo-terminal, as its controlling terminal."""
    master, slave = os.openpty()
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.close(master)
            os.close(slave)
            os.execv(QKEY, [QKEY] + args)
        finally:
            os._exit(127)
    return pid, master, slave


def read_until(master, text, output):
    """Reads the terminal's output until it holds text; False at a timeout."""
    end = time.monotonic() + TIMEOUT
    while text not in output[0]:
        left = end - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([master], [], [], left)
        if ready:
            try:
                chunk = os.read(master, 1024)
            except OSError:
                return text in output[0]
            if not chunk:
                return text in output[0]
            output[0] += chunk.decode("latin-1")
    return True


def finish(pid, master, output):
    """Reads the output until qkey has ended; its wait status."""
    end = time.monotonic() + TIMEOUT
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                output[0] += os.read(master, 1024).decode("latin-1")
            except OSError:
                pass
        if done:
            return status
        if time.monotonic() > end:
            os.kill(pid, signal.SIGKILL)
            return os.waitpid(pid, 0)[1]


def type_pin(pid, master, slave):
    os.write(master, b"123456\n")


def interrupt(pid, master, slave):
    os.write(master, termios.tcgetattr(slave)[6][termios.VINTR])


def terminate(pid, master, slave):
    os.kill(pid, signal.SIGTERM)


# Column order: case, arguments, what is done at the prompt, how qkey ends
# (an exit code, or the signal that ends it), text its output must hold.
CASES = [
    ("a PIN typed", ["verify-pin"], type_pin, ("exit", 0), "user PIN verified"),
    ("an interrupt at the prompt", ["verify-pin"], interrupt, ("signal", signal.SIGINT), ""),
    ("a termination at the prompt", ["verify-pin"], terminate, ("signal", signal.SIGTERM), ""),
    ("an interrupt at the second prompt of a new PIN", ["change-pin", "--old-pin-env", "QK_TEST_PIN"],
     lambda pid, m, s: (os.write(m, b"654321\n"), read_until(m, "new user PIN again: ", [""]), interrupt(pid, m, s)),
     ("signal", signal.SIGINT), ""),
]

failures = 0
os.environ["QK_TEST_PIN"] = "123456"
for name, args, act, ending, expected in CASES:
    pid, master, slave = start(args)
    output = [""]
    problems = []
    if not read_until(master, "PIN: ", output):
        problems.append("no prompt")
    elif echo_on(slave):
        problems.append("the echo is on at the prompt")
    if not problems:
        act(pid, master, slave)
    status = finish(pid, master, output)
    if ending[0] == "exit" and not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == ending[1]):
        problems.append("ended with status %d, not exit %d" % (status, ending[1]))
    if ending[0] == "signal" and not (os.WIFSIGNALED(status) and os.WTERMSIG(status) == ending[1]):
        problems.append("ended with status %d, not by signal %d" % (status, ending[1]))
    if not echo_on(slave):
        problems.append("the echo is still off afterwards")
    if expected not in output[0]:
        problems.append("no %r in the output" % expected)
    if "123456" in output[0] or "654321" in output[0]:
        problems.append("a PIN was echoed")
    os.close(master)
    os.close(slave)
    if problems:
        failures += 1
        print("FAIL %s: %s; output: %r" % (name, ", ".join(problems), output[0]))
    else:
        print("ok   %s" % name)

print("PIN prompt: %d of %d cases failed" % (failures, len(CASES)))
sys.exit(1 if failures else 0)
