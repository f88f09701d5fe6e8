#!/usr/bin/env python3
"""drvsetup.exe on a real console: Wine's console on a pseudo-terminal.

On a terminal Wine gives the program a console of its own (cursor at 0,0, so
the program pauses before it exits) and delivers typed bytes as key presses.
The screen is read back from the terminal with Wine's cursor-control
sequences rendered: "ESC [ n C" (cursor right) as n spaces, every other
sequence dropped. Wine takes a lone Esc byte as the start of a terminal escape
sequence and swallows it; a doubled Esc reaches the program as one Esc key.
Wine leaves the terminal echoing until the program first reads a key, which
can be after its prompt is on the screen; keys are typed only once the
terminal no longer echoes, or the terminal itself would show them.

    console_test.py --build-info FILE --case NAME
"""
import argparse
import fcntl
import json
import os
import pathlib
import pty
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from golden import Machine  # noqa: E402

HEAD = """Ruvex Driver Installer & Uninstaller 1.2.0.0 - installs and removes the AMD Tools Driver
Downloads and updates: https://tools.ruvex.example/drvsetup

"""
USAGE = """Usage: drvsetup.exe [OPTIONS]

Options:
-h, --help                   Print this help message and exit
-i, --install                Installs the Ruvex Driver on this system
-u, --uninstall              Removes the Ruvex Driver from this system

When called without arguments, this program will prompt whether to install or uninstall the driver

"""
MENU = """*********** Interactive mode started ***********

[I]   Install the Ruvex Driver
[U]   Uninstall the Ruvex Driver
[Q]   Exit this program without any action

"""
PAUSE = "\nPress any key to continue\n"
INSTALLED = """AMD Tools Driver has been installed successfully

** IMPORTANT **: Once you are finished with flashing, make sure to uninstall the Ruvex drivers using this utility.
"""
UNINSTALLED = "AMD Tools Driver has been uninstalled successfully\n"
REMOVE = "devcon64.exe remove *AMDTOOLSDEV -> 0"
INSTALL = "devcon64.exe install amdtools.inf *AMDTOOLSDEV -> 0"


def render(raw):
    text = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), raw)
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", text).decode("latin-1")
    text = text.replace("\r", "")
    return "\n".join(line.rstrip() for line in text.split("\n"))


class Console:
    """One program on a 200-column pseudo-terminal."""

    def __init__(self, machine, argv, env):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        self.process = subprocess.Popen([machine.wine_run] + argv, stdin=slave, stdout=slave, stderr=slave, env=env,
                                        close_fds=True)
        os.close(slave)
        self.raw = b""

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], min(left, 0.05))
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:  # the terminal closed with the last process
                    time.sleep(min(left, 0.05))
                    continue
                self.raw += chunk

    def screen(self):
        return render(self.raw)

    def wait_for(self, text, timeout=60):
        end = time.monotonic() + timeout
        while text not in self.screen():
            if time.monotonic() > end:
                raise AssertionError(f"{text!r} never appeared; screen:\n{self.screen()}")
            self.pump(0.1)

    def type(self, keys, timeout=30):
        end = time.monotonic() + timeout
        while termios.tcgetattr(self.master)[3] & termios.ECHO:
            if time.monotonic() > end:
                raise AssertionError(f"the terminal still echoes; screen:\n{self.screen()}")
            self.pump(0.01)
        os.write(self.master, keys)

    def still_waiting(self):
        self.pump(0.5)
        return self.process.poll() is None

    def finish(self, timeout=60):
        end = time.monotonic() + timeout
        while self.process.poll() is None and time.monotonic() < end:
            self.pump(0.1)
        if self.process.poll() is None:
            self.process.kill()
            raise AssertionError(f"program did not end; screen:\n{self.screen()}")
        self.pump(0.3)
        os.close(self.master)
        return self.process.returncode


def case_keys_and_quit(machine, program):
    """Unknown keys (printable, non-printable, a two-code arrow key), then Q; the pause follows."""
    machine.work.mkdir()
    c = Console(machine, [program], machine.env)
    c.wait_for("Command:")
    for keys in (b"x", b"\t", b"\x1b[A", b"Q"):  # Up arrow: key codes 224 and 'H'
        c.type(keys)
        c.pump(0.3)
    c.wait_for("Press any key")
    assert c.still_waiting(), "no pause in a console of its own"
    c.type(b" ")
    code = c.finish()
    want = (HEAD + USAGE + MENU + "Command: x\nUnknown command\n" + "Command: Unknown command\n" * 2 +
            "Command: h\nUnknown command\nCommand: q\n" + PAUSE)
    return [f"exit code {code}"] * (code != 0) + screen_problems(c.screen(), want) + \
        ["work folder not removed"] * machine.work.exists() + [f"devcon ran: {machine.calls()}"] * bool(machine.calls())


def case_escape(machine, program):
    """Esc ends the prompt without an action and without an echo."""
    c = Console(machine, [program], machine.env)
    c.wait_for("Command:")
    c.type(b"\x1b\x1b")
    c.wait_for("Press any key")
    assert c.still_waiting(), "no pause in a console of its own"
    c.type(b"z")
    code = c.finish()
    want = HEAD + USAGE + MENU + "Command:" + PAUSE
    return [f"exit code {code}"] * (code != 0) + screen_problems(c.screen(), want) + \
        [f"devcon ran: {machine.calls()}"] * bool(machine.calls())


def choose(machine, program, key, messages, calls):
    """Types `key` at the prompt; returns the problems with the screen (the choice echoed lower-case, the
    action's messages, the pause) and with the devcon runs."""
    c = Console(machine, [program], machine.env)
    c.wait_for("Command:")
    c.type(key)
    c.wait_for("Press any key")
    assert c.still_waiting(), "no pause in a console of its own"
    c.type(b"\r")
    code = c.finish()
    want = HEAD + USAGE + MENU + f"Command: {key.decode().lower()}\n" + messages + PAUSE
    problems = [f"exit code {code}"] * (code != 0) + screen_problems(c.screen(), want)
    if machine.calls() != calls:
        problems.append(f"devcon calls {machine.calls()}, expected {calls}")
    return problems


def case_upper_case_install(machine, program):
    """"I" picks the installation; its messages, then the pause."""
    problems = choose(machine, program, b"I", INSTALLED, [REMOVE, INSTALL])
    if machine.registry_counter() != 0:
        problems.append(f"registry Counter {machine.registry_counter()}, expected 0")
    machine.set_registry(None)
    return problems


def case_lower_case_uninstall(machine, program):
    """"u" picks the removal: its message, then the pause; the key goes."""
    machine.set_registry(4)
    problems = choose(machine, program, b"u", UNINSTALLED, [REMOVE])
    if machine.registry_counter() is not None:
        problems.append(f"registry Counter {machine.registry_counter()}, expected no key")
    machine.set_registry(None)
    return problems


def case_help_pauses(machine, program):
    """-h in a console of its own: usage, no removal, then the pause."""
    machine.work.mkdir()
    c = Console(machine, [program, "-h"], machine.env)
    c.wait_for("Press any key")
    assert c.still_waiting(), "no pause in a console of its own"
    c.type(b"k")
    code = c.finish()
    return [f"exit code {code}"] * (code != 0) + screen_problems(c.screen(), HEAD + USAGE + PAUSE) + \
        ["work folder removed"] * (not machine.work.exists())


def case_failure_never_pauses(machine, program):
    """A failed installation ends at the error, without the pause, even in a console of its own."""
    env = dict(machine.env, DEVCON_STANDIN_FAIL="install")
    c = Console(machine, [program, "-i"], env)
    code = c.finish()
    screen = c.screen()
    problems = [f"exit code {code}, expected 2"] * (code != 2)
    if "Error: Driver installation failed:" not in screen or "Press any key" in screen:
        problems.append(f"screen:\n{screen}")
    return problems


def case_existing_console_never_pauses(machine, program):
    """Started from a console that already shows text: no pause."""
    c = Console(machine, ["cmd", "/c", f"echo earlier text & {program} -h"], machine.env)
    code = c.finish()
    return [f"exit code {code}"] * (code != 0) + screen_problems(c.screen(), "earlier text\n" + HEAD + USAGE)


CASES = {
    "keys_and_quit": case_keys_and_quit,
    "escape": case_escape,
    "upper_case_install": case_upper_case_install,
    "lower_case_uninstall": case_lower_case_uninstall,
    "help_pauses": case_help_pauses,
    "failure_never_pauses": case_failure_never_pauses,
    "existing_console_never_pauses": case_existing_console_never_pauses,
}


def screen_problems(screen, want):
    # The console may leave blank lines below the last output.
    if screen.rstrip("\n") == want.rstrip("\n"):
        return []
    return [f"screen differs:\n--- expected\n{want}\n--- actual\n{screen}\n---"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-info", required=True)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    args = parser.parse_args()
    info = json.loads(pathlib.Path(args.build_info).read_text())
    with tempfile.TemporaryDirectory(prefix="drvsetup-console-") as scratch:
        machine = Machine(info, pathlib.Path(scratch))
        machine.clear_work_folder()
        try:
            problems = CASES[args.case](machine, info["program"])
        except AssertionError as e:
            problems = [str(e)]
        finally:
            machine.clear_work_folder()
    for p in problems:
        print(f"{args.case}: {p}")
    print(f"{args.case}: {'FAILED' if problems else 'ok'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
