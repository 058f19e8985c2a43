#!/usr/bin/env python3
"""The tools at a terminal, as a person meets them: an interactive shell with
job control on a pseudo-terminal, the tools run from it. A PIN is read at the
terminal without echo whatever the standard input carries, the echo comes
back however the reading ends (a PIN typed, Ctrl-C, a termination signal), a
stop (Ctrl-Z) brings it back while the tool is stopped and takes it away
again when the tool continues (fg), and questions before something is
destroyed are asked and answered there.

Under Wine (--wine) the console reaches the terminal only while the standard
input is the terminal, and Wine's console keeps the terminal in its own mode
for the whole run (Ctrl-Z is a character there, not a stop): the cases check
what a person sees, that a typed PIN is never shown, and that a tool whose
standard input is redirected finds no terminal and names the PIN options.

Usage: pin_prompt_test.py [--wine] QKEY VTOKEN IMAGE_FOLDER
(QKEY and VTOKEN as the shell runs them: under Wine the .exe files, started
with wine; IMAGE_FOLDER a fresh folder, its Z: path given to the tools under
Wine.)
"""
import os
import re
import select
import sys
import termios
import time

WINE = sys.argv[1] == "--wine"
ARGS = sys.argv[2:] if WINE else sys.argv[1:]
QKEY, VTOKEN, IMAGES = ARGS
TIMEOUT = 60.0 if WINE else 20.0
PIN = "123456"
NEW_PIN = "654321"

if WINE:
    qk = "wine %s" % QKEY
    vt = "wine %s" % VTOKEN
    images = "Z:" + IMAGES
else:
    qk = QKEY
    vt = VTOKEN
    images = IMAGES

ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][A-Za-z0-9]|\x1b[=>]")


def squeezed(text):
    """Text as compared: Wine's console draws with escapes and moves the
    cursor for spaces, so escapes, line ends and spaces go."""
    return re.sub(r"[\s]", "", text)


class Shell:
    """bash on a new pseudo-terminal, without line editing (so that the
    terminal's own echo is what a person sees), with job control."""

    def __init__(self):
        self.pid, self.fd = os.forkpty()
        if self.pid == 0:
            env = dict(os.environ, PS1="$ ", QK_VTOKEN_DIR=images, QK_RIGHT=PIN, TERM="dumb")
            os.execvpe("bash", ["bash", "--norc", "--noprofile", "--noediting", "-i"], env)
        self.raw = b""
        self.seen = 0  # what the last wait consumed, in the squeezed text
        self.wait("$")

    def text(self):
        return ESCAPE.sub(b"", self.raw).decode("utf-8", "replace").replace("\r", "")

    def read(self, seconds):
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if ready:
            try:
                self.raw += os.read(self.fd, 4096)
            except OSError:
                pass

    def wait(self, what):
        """Waits until what appears after everything waited for so far."""
        want = squeezed(what)
        end = time.monotonic() + TIMEOUT
        while time.monotonic() < end:
            found = squeezed(self.text()).find(want, self.seen)
            if found >= 0:
                self.seen = found + len(want)
                return True
            self.read(0.1)
        return False

    def send(self, data):
        os.write(self.fd, data.encode())

    def echo(self):
        return bool(termios.tcgetattr(self.fd)[3] & termios.ECHO)

    def close(self):
        try:
            self.send("exit" + ENTER)
        except OSError:
            pass
        end = time.monotonic() + 5
        while time.monotonic() < end:
            if os.waitpid(self.pid, os.WNOHANG)[0]:
                break
            self.read(0.1)
        else:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


# Enter is a carriage return, as a terminal sends it (the terminal's line
# discipline turns it into a line end; Wine's console, which reads the
# terminal raw, takes only it).
ENTER = "\r"


def run(line):
    """A command line, then its exit code in brackets."""
    return ("send", line + '; echo "[rc=$?]"' + ENTER)


def rc(code):
    return ("wait", "[rc=%d]" % code)


# After an interrupt the shell drops the rest of the command line: its exit
# code is asked for at the next prompt.
def rc_at_prompt(code):
    return [("wait", "$"), ("send", 'echo "[rc=$?]"' + ENTER), rc(code)]


TYPE_PIN = ("send", PIN + ENTER)
CTRL_C = ("send", "\x03")
CTRL_Z = ("send", "\x1a")
ECHO_OFF = ("echo", False)
ECHO_ON = ("echo", True)


def wait(text):
    return ("wait", text)


# Column order: case, where it runs ("native", "wine" or both), steps, texts
# that must never show. A step sends text, waits for text (after what was
# waited for before), or checks the terminal's echo.
CASES = [
    ("a PIN typed", "both",
     [run(qk + " verify-pin"), wait("user PIN: "), ECHO_OFF, TYPE_PIN, wait("user PIN verified"), rc(0), ECHO_ON],
     [PIN]),
    ("an interrupt at the prompt", "native",
     [run(qk + " verify-pin"), wait("user PIN: "), ECHO_OFF, CTRL_C] + rc_at_prompt(130) + [ECHO_ON], []),
    ("a termination at the prompt", "native",
     [run("timeout --foreground -s TERM 3 " + qk + " verify-pin"), wait("user PIN: "), ECHO_OFF, rc(124), ECHO_ON],
     []),
    ("Ctrl-Z at the prompt, then fg, then the PIN", "native",
     [run(qk + " verify-pin"), wait("user PIN: "), ECHO_OFF, CTRL_Z, wait("Stopped"), rc(148), ECHO_ON,
      run("fg"), wait("user PIN: "), ECHO_OFF, TYPE_PIN, wait("user PIN verified"), rc(0), ECHO_ON],
     [PIN]),
    ("an interrupt at the second prompt of a new PIN", "native",
     [run(qk + " change-pin --old-pin-env QK_RIGHT"), wait("new user PIN: "), ("send", NEW_PIN + ENTER),
      wait("new user PIN again: "), ECHO_OFF, CTRL_C] + rc_at_prompt(130) + [ECHO_ON],
     [NEW_PIN]),
    ("a new PIN typed differently the second time", "native",
     [run(qk + " change-pin --old-pin-env QK_RIGHT"), wait("new user PIN: "), ("send", NEW_PIN + ENTER),
      wait("new user PIN again: "), ("send", "654329" + ENTER), wait("the two entries of the new user PIN differ"), rc(3)],
     [NEW_PIN, "654329"]),
    ("piped data, the PIN from the terminal", "native",
     [run(qk + " create 0x11 10 >/dev/null"), rc(0),
      run("printf data | " + qk + " write 0x11 --with-user-pin"), wait("user PIN: "), ECHO_OFF, TYPE_PIN,
      wait("wrote 4 bytes to file 0x0011"), rc(0), run(qk + " read 0x11"), wait("data"), rc(0)],
     [PIN, "command not found"]),
    ("data typed at the terminal, ended by one Ctrl-D", "native",
     [run(qk + " create 0x12 10 >/dev/null"), rc(0), run(qk + " write 0x12"), ("send", "typed" + ENTER),
      ("send", "\x04"), wait("wrote 6 bytes to file 0x0012"), rc(0), run(qk + " read 0x12"), wait("typed"), rc(0)],
     []),
    ("piped data under Wine: no terminal, the PIN options named", "wine",
     [run(qk + " create 0x11 10 >/dev/null"), rc(0),
      run("printf data | " + qk + " write 0x11 --with-user-pin"),
      wait("is read from the terminal, and there is none: give it with --pin-env NAME"), rc(3)], []),
    ("erase asks at the terminal, not the piped input", "native",
     [run("echo yes | " + qk + " erase"), wait("Type 'yes' to erase: "), ("send", "no" + ENTER), wait("nothing erased"),
      rc(3), run(qk + " exists 0x11"), wait("exists"), rc(0)], []),
    ("piped input under Wine: no terminal for erase, --yes needed", "wine",
     [run("echo yes | " + qk + " erase"), wait("erase asks at the terminal, and there is none: give --yes"), rc(2),
      run(qk + " exists 0x11"), wait("exists"), rc(0)], []),
    ("erase confirmed at the terminal", "both",
     [run(qk + " erase"), wait("Type 'yes' to erase: "), ("send", "yes" + ENTER), wait("file store erased"), rc(0)], []),
    ("vtoken remove asks at the terminal", "both",
     [run(vt + " plug 1 >/dev/null"), rc(0), run(vt + " remove 1"), wait("Type 'yes' to remove it: "),
      ("send", "yes" + ENTER), wait("slot 1: token 0x20250002 removed"), rc(0)], []),
]


def run_case(name, steps, never):
    shell = Shell()
    problems = []
    for step in steps:
        kind, value = step
        if kind == "send":
            shell.send(value)
        elif kind == "wait":
            if not shell.wait(value):
                problems.append("no %r" % value)
                break
        elif kind == "echo" and not WINE:
            time.sleep(0.2)  # the tool sets the terminal after it prints
            if shell.echo() != value:
                problems.append("the echo is %s at step %d" % ("on" if shell.echo() else "off", steps.index(step)))
    shell.read(0.3)
    shell.close()
    text = shell.text()
    for secret in never:
        if secret in text:
            problems.append("%r shown" % secret)
    return problems, text


failures = 0
ran = 0
for name, where, steps, never in CASES:
    if where != "both" and where != ("wine" if WINE else "native"):
        continue
    ran += 1
    problems, text = run_case(name, steps, never)
    if problems:
        failures += 1
        print("FAIL %s: %s; the terminal showed:\n%s" % (name, ", ".join(problems), text))
    else:
        print("ok   %s" % name)

print("at the terminal%s: %d of %d cases failed" % (" under Wine" if WINE else "", failures, ran))
sys.exit(1 if failures else 0)
