#!/usr/bin/env python3
"""Golden console runs of the real drvsetup.exe under Wine.

Each case prepares the machine (work folder, device state of the devcon
stand-in, registry key), runs the program once with standard output and error
redirected, and compares the exact bytes of both streams, the exit code, the
calls the devcon stand-in logged, the device state, the registry key (through
`reg query /reg:32`, the view a 32-bit program writes) and what is left of the
work folder.

The expected texts are written as the program passes them to the C runtime;
crlf() applies the runtime's text-mode translation of every "\\n" to "\\r\\n",
also after a "\\r" the devcon stand-in already wrote.

    golden.py --build-info FILE --case NAME
"""
import argparse
import dataclasses
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

KEY = r"HKLM\Software\AMD\AMDTOOL"


def crlf(text):
    return text.replace("\n", "\r\n")


BANNER = crlf("Ruvex Driver Installer & Uninstaller 1.2.0.0 - installs and removes the AMD Tools Driver\n"
              "Downloads and updates: https://tools.ruvex.example/drvsetup\n\n")
USAGE = crlf("Usage: drvsetup.exe [OPTIONS]\n\n"
             "Options:\n"
             "-h, --help                   Print this help message and exit\n"
             "-i, --install                Installs the Ruvex Driver on this system\n"
             "-u, --uninstall              Removes the Ruvex Driver from this system\n"
             "\nWhen called without arguments, this program will prompt whether to install or uninstall the driver"
             "\n\n")
INSTALLED = crlf("AMD Tools Driver has been installed successfully\n\n"
                 "** IMPORTANT **: Once you are finished with flashing, make sure to uninstall the Ruvex drivers "
                 "using this utility.\n")
UNINSTALLED = crlf("AMD Tools Driver has been uninstalled successfully\n")
DEVCON_BANNER = "devcon stand-in (64-bit build; a placeholder, not the device console tool)\r\n"


FAILED = 2            # an action or the work-folder removal failed: "Error: ..."
# Wine accepts a temporary folder of up to 258 characters (259 with the final
# backslash it adds) and refuses a longer one as too long (error 206).
TEMP_AT_LIMIT = 258
TEMP_TOO_LONG = 300
# One folder deeper than the removal goes (64 folders, the work folder counted).
DEEP = 65


def devcon_failure(command):
    return (DEVCON_BANNER + f"devcon {command} failed (requested by DEVCON_STANDIN_FAIL)\r\n"
            "detail bytes above 127 pass through: \x80\xe9\xff\r\n")


REMOVE = "devcon64.exe remove *AMDTOOLSDEV"
INSTALL = "devcon64.exe install amdtools.inf *AMDTOOLSDEV"
EXTRACTED = ["AmdTools64.sys", "Amdtools.cat", "amdtools.cdf", "amdtools.inf", "amdtools.sys", "devcon.exe",
             "devcon64.exe", "files.rar", "unrar.exe"]


@dataclasses.dataclass
class Case:
    args: list
    stdout: str
    stderr: str = ""
    exit_code: int = 0
    program: str = "program"          # key of the build info: which build of drvsetup.exe
    fail: str = ""                    # DEVCON_STANDIN_FAIL for the devcon stand-in
    device_before: bool = False       # *AMDTOOLSDEV installed before the run
    device_after: bool = None         # None: same as before
    counter_before: object = "any"    # "any" (not touched), None (no key) or the Counter value
    counter_after: object = "any"     # "any" (not checked), None (no key) or the Counter value
    calls: list = dataclasses.field(default_factory=list)  # devcon runs, "command line -> exit code"
    work_before: str = "absent"       # absent, marker (folder with a file of the test), held, link (inside),
                                      # read_only (a read-only file inside), file (a file in the folder's place),
                                      # link_as_folder (a link to a folder elsewhere in the folder's place),
                                      # deep (a chain of DEEP folders, the work folder counted, a file in each)
    work_after: object = "absent"     # absent, marker, link (still the planted link), deep (the chain whole),
                                      # or a list of the file names left
    temp: str = "prefix"              # prefix (the user's temporary folder), at_limit (the longest path the
                                      # system accepts), too_long, read_only


CASES = {
    "help": Case(["-h"], BANNER + USAGE, work_before="marker", work_after="marker"),
    "help_wins_over_actions": Case(["--help", "-i", "-u"], BANNER + USAGE, work_before="marker", work_after="marker",
                                   device_before=True, counter_before=5, counter_after=5),
    "install_over_existing": Case(["-i"], BANNER + INSTALLED, device_before=True, device_after=True,
                                  counter_before=7, counter_after=0, calls=[REMOVE + " -> 0", INSTALL + " -> 0"],
                                  work_before="marker"),
    "uninstall": Case(["-u"], BANNER + UNINSTALLED, device_before=True, device_after=False, counter_before=0,
                      counter_after=None, calls=[REMOVE + " -> 0"]),
    "uninstall_without_key": Case(["--uninstall"], BANNER + UNINSTALLED, counter_before=None, counter_after=None,
                                  calls=[REMOVE + " -> 0"]),
    "install_then_uninstall": Case(["-u", "--install"], BANNER + INSTALLED + UNINSTALLED, device_after=False,
                                   counter_before=3, counter_after=None,
                                   calls=[REMOVE + " -> 0", INSTALL + " -> 0", REMOVE + " -> 0"]),
    # No argument and no console (standard input redirected): the prompt gets
    # no key at all and ends without an action instead of asking forever.
    "prompt_without_console": Case([], BANNER + USAGE + crlf(
        "*********** Interactive mode started ***********\n\n"
        "[I]   Install the Ruvex Driver\n"
        "[U]   Uninstall the Ruvex Driver\n"
        "[Q]   Exit this program without any action\n\n"
        "Command: \n"), work_before="marker"),
    "unexpected_argument": Case(["x"], BANNER, crlf("The following argument was not expected: x\n"), 109,
                                work_before="marker", work_after="marker"),
    # A command line that parses but names no action still removes the work folder.
    "parses_without_action": Case(["--"], BANNER, work_before="marker"),
    "remove_fails_during_install": Case(
        ["-i"], BANNER + "Error: " + crlf("Driver removal failed:\n" + devcon_failure("remove") + "\n"),
        exit_code=FAILED, fail="remove:4", device_before=True, counter_before=7, counter_after=7,
        calls=[REMOVE + " -> 4"], work_after=EXTRACTED),
    "install_fails": Case(
        ["-i"], BANNER + "Error: " + crlf("Driver installation failed:\n" + devcon_failure("install") + "\n"),
        exit_code=FAILED, fail="install:2", device_before=True, device_after=False, counter_before=7, counter_after=None,
        calls=[REMOVE + " -> 0", INSTALL + " -> 2"], work_after=EXTRACTED),
    "damaged_archive": Case(["-u"], BANNER + crlf("Error: File extraction failed\n"), exit_code=FAILED,
                            program="damaged_program", work_after=[n for n in EXTRACTED if n != "amdtools.cdf"]),
    "missing_tool": Case(["-u"], BANNER + crlf("Error: Create process failed\n"), exit_code=FAILED,
                         program="missing_tool_program", work_after=[n for n in EXTRACTED if n != "devcon64.exe"]),
    # Hostile states of the work folder and the temporary folder.
    "work_folder_held_open": Case(
        ["-i"], BANNER + crlf("Error: filesystem error: cannot remove: Sharing violation [{work}unrar.exe]\n"),
        exit_code=FAILED, work_before="held", work_after=["unrar.exe"]),
    "read_only_file_in_work_folder": Case(["-u"], BANNER + UNINSTALLED, work_before="read_only",
                                          calls=[REMOVE + " -> 0"]),
    # A file where the folder should be is removed like the folder would be.
    "file_as_work_folder": Case(["-u"], BANNER + UNINSTALLED, work_before="file", calls=[REMOVE + " -> 0"]),
    # Wine opens a link's target, never the link: the removal sees a handle
    # that names another place and leaves it alone; Windows removes the link
    # alone. Either way the folder made next is a new, plain one, or nothing runs.
    "link_as_work_folder": Case(
        ["-u"], BANNER + crlf("Error: filesystem error: cannot remove: The file cannot be accessed [{work_bare}]\n"),
        exit_code=FAILED, work_before="link_as_folder", work_after="link"),
    # A tree past the removal's limit is refused before anything in it is deleted.
    "deep_work_folder": Case(
        ["-u"], BANNER + crlf("Error: {work_bare} is more than 64 folders deep: nothing was removed\n"),
        exit_code=FAILED, work_before="deep", work_after="deep"),
    # The extractor's path is then beyond what the system starts.
    "temporary_folder_at_limit": Case(["-u"], BANNER + crlf("Error: Create process failed\n"), exit_code=FAILED,
                                      temp="at_limit", work_after=["files.rar", "unrar.exe"]),
    "temporary_folder_too_long": Case(["-u"], BANNER + crlf("Error: Temporary folder path too long\n"), exit_code=FAILED,
                                      temp="too_long"),
    "temporary_folder_read_only": Case(
        ["-u"], BANNER + crlf("Error: Work folder cannot be created (Access denied.)\n"), exit_code=FAILED, temp="read_only"),
    # A linked folder inside the work folder: the removal must not enter it, so
    # what it points to survives. Wine cannot open a link as itself (it opens
    # the target), so the removal refuses it and stops here (Windows removes
    # just the link and the run succeeds).
    "link_in_work_folder": Case(
        ["-u"], BANNER + crlf("Error: filesystem error: cannot remove: The file cannot be accessed [{work}linked]\n"),
        exit_code=FAILED, work_before="link", work_after=["linked"]),
}


SKIPPED = 77


def windows_path(path):
    """The Windows form of a Linux path, as the Wine prefix maps the root folder to Z:."""
    return "Z:" + str(path).replace("/", "\\")


def folder_of_length(base, length):
    """Creates and returns a folder under `base` whose Windows path is `length` characters long."""
    left = length - len(windows_path(base))
    folder = base
    while left > 0:
        # Each level costs its backslash; no name may exceed the file system's 255.
        name_length = min(200, left - 1)
        if left - 1 - name_length == 1:
            name_length -= 2  # never leave a remainder that only a backslash would fill
        folder = folder / ("t" * name_length)
        left -= name_length + 1
    folder.mkdir(parents=True)
    assert len(windows_path(folder)) == length, windows_path(folder)
    return folder


def snapshot(folder):
    """Every file and folder under `folder` with its bytes and mode."""
    return {str(p.relative_to(folder)): (p.read_bytes() if p.is_file() else None, p.lstat().st_mode)
            for p in sorted(folder.rglob("*"))}


def plant_canary(folder):
    canary = folder / "Ruvex.canary"
    (canary / "sub").mkdir(parents=True)
    (canary / "all-bytes.bin").write_bytes(bytes(range(256)))
    (canary / "sub" / "note.txt").write_text("beside the work folder\n")
    (canary / "read-only.txt").write_text("read only\n")
    (canary / "read-only.txt").chmod(0o444)
    return canary


class ReadOnlyFolder:
    """Makes a folder refuse new entries, also for root (through the immutable flag)."""

    def __init__(self, folder):
        self.folder = folder
        self.immutable = os.geteuid() == 0

    def __enter__(self):
        if self.immutable:
            # Without the capability (a container, say) root cannot set the flag.
            try:
                subprocess.run(["chattr", "+i", str(self.folder)], check=True, capture_output=True)
            except (OSError, subprocess.CalledProcessError):
                self.immutable = False
        if not self.immutable:
            self.folder.chmod(0o555)
        return self

    def effective(self):
        try:
            (self.folder / "probe").mkdir()
        except OSError:
            return True
        (self.folder / "probe").rmdir()
        return False

    def __exit__(self, *exc):
        if self.immutable:
            subprocess.run(["chattr", "-i", str(self.folder)], check=True)
        else:
            self.folder.chmod(0o755)


class Machine:
    """The Wine prefix as one test sees it, and the runs of programs in it."""

    def __init__(self, info, scratch):
        self.info = info
        self.wine_run = info["wine_run"]
        prefix = pathlib.Path(os.environ.get("WINEPREFIX", info["wine_prefix"]))
        users = [p for p in (prefix / "drive_c" / "users").iterdir() if p.name != "Public" and (p / "Temp").is_dir()]
        if len(users) != 1:
            raise SystemExit(f"cannot tell the Wine user's temporary folder among {users}")
        self.work = users[0] / "Temp" / "Ruvex.ZKT"
        self.work_windows = f"C:\\users\\{users[0].name}\\Temp\\Ruvex.ZKT\\"
        self.scratch = scratch
        self.state = scratch / "devcon-state"
        self.state.mkdir()
        self.env = dict(os.environ, DEVCON_STANDIN_STATE=windows_path(self.state))
        self.through_helper = []

    def use_temporary_folder(self, folder):
        """Makes `folder` the program's temporary folder for the runs that follow."""
        self.work = folder / "Ruvex.ZKT"
        self.work_windows = windows_path(folder) + "\\Ruvex.ZKT\\"
        self.through_helper = [self.info["helper"], "env", "TMP", windows_path(folder)]

    def run(self, argv, env=None, **kw):
        start = time.monotonic()
        r = subprocess.run([self.wine_run] + argv, env=env or self.env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=120, **kw)
        print(f"{time.monotonic() - start:6.2f} s  {' '.join(argv)}")
        return r

    def registry_counter(self):
        r = self.run(["reg", "query", KEY, "/v", "Counter", "/reg:32"])
        if r.returncode != 0:
            return None
        fields = r.stdout.decode("ascii", "replace").split()
        return int(fields[fields.index("REG_DWORD") + 1], 16)

    def set_registry(self, counter):
        if counter is None:
            self.run(["reg", "delete", KEY, "/f", "/reg:32"])
        else:
            r = self.run(["reg", "add", KEY, "/v", "Counter", "/t", "REG_DWORD", "/d", str(counter), "/f", "/reg:32"])
            assert r.returncode == 0, r

    def clear_work_folder(self):
        # rmtree never follows links, so whatever a link points to survives.
        if self.work.is_symlink() or self.work.is_file():
            self.work.unlink()
        elif self.work.exists():
            shutil.rmtree(self.work)

    def device_installed(self):
        devices = self.state / "devices.txt"
        return devices.exists() and "*AMDTOOLSDEV" in devices.read_text().split()

    def calls(self):
        log = self.state / "calls.log"
        return log.read_text().splitlines() if log.exists() else []


def check_case(name, case, machine):
    if case.temp == "prefix":
        temp = machine.work.parent
    elif case.temp == "read_only":
        temp = machine.scratch / "read-only-temp"
        temp.mkdir()
        machine.use_temporary_folder(temp)
    else:
        length = TEMP_TOO_LONG if case.temp == "too_long" else TEMP_AT_LIMIT
        temp = folder_of_length(machine.scratch / "temp", length)
        machine.use_temporary_folder(temp)
    canary = plant_canary(temp)
    try:
        before = snapshot(canary)
        if case.temp == "read_only":
            with ReadOnlyFolder(temp) as locked:
                if not locked.effective():
                    print(f"{name}: SKIPPED: cannot make a folder read-only here")
                    return None
                problems = run_case(case, machine)
        else:
            problems = run_case(case, machine)
        if snapshot(canary) != before:
            problems.append("the canary folder beside the work folder was changed")
    finally:
        shutil.rmtree(canary, ignore_errors=True)
    return problems


def run_case(case, machine):
    problems = []
    machine.clear_work_folder()
    holder = None
    outside = machine.scratch / "outside"
    if case.work_before not in ("absent", "file", "link_as_folder"):
        machine.work.mkdir()
    if case.work_before == "marker":
        (machine.work / "marker.txt").write_text("left by the test\n")
    if case.work_before in ("link", "link_as_folder"):
        outside.mkdir()
        (outside / "keep.txt").write_text("outside the work folder\n")
        link = machine.work / "linked" if case.work_before == "link" else machine.work
        link.symlink_to(outside, target_is_directory=True)
    if case.work_before == "read_only":
        (machine.work / "read-only.txt").write_text("read only\n")
        (machine.work / "read-only.txt").chmod(0o444)  # Wine's read-only attribute
    if case.work_before == "file":
        machine.work.write_text("a file where the work folder belongs\n")
    chain = [machine.work / "/".join(["d"] * level) for level in range(DEEP)]
    if case.work_before == "deep":
        for folder in chain:
            folder.mkdir(exist_ok=True)
            (folder / "f").write_text("f\n")
    if case.work_before == "held":
        (machine.work / "unrar.exe").write_bytes(b"held open by the test helper")
        # A Windows process must hold it: the sharing rules live in Wine's server.
        holder = subprocess.Popen([machine.wine_run, machine.info["helper"], "hold",
                                   machine.work_windows + "unrar.exe"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=machine.env)
        line = holder.stdout.readline()
        if line.strip() != b"held":
            problems.append(f"helper could not hold the file: {line!r}")
    if case.device_before:
        (machine.state / "devices.txt").write_text("*AMDTOOLSDEV\n")
    if case.counter_before != "any":
        machine.set_registry(case.counter_before)

    env = dict(machine.env)
    if case.fail:
        env["DEVCON_STANDIN_FAIL"] = case.fail
    try:
        r = machine.run(machine.through_helper + [machine.info[case.program]] + case.args, env=env)
    finally:
        if holder:
            holder.stdin.close()
            holder.wait(timeout=60)

    print(f"stdout: {r.stdout!r}\nstderr: {r.stderr!r}\nexit code: {r.returncode}")
    expected_stdout = (case.stdout or "").replace("{work}", machine.work_windows) \
        .replace("{work_bare}", machine.work_windows.rstrip("\\")).encode("latin-1")
    if case.stdout is not None and r.stdout != expected_stdout:
        problems.append(f"stdout differs:\n  expected {expected_stdout!r}\n  actual   {r.stdout!r}")
    if r.stderr != case.stderr.encode("latin-1"):
        problems.append(f"stderr differs:\n  expected {case.stderr.encode('latin-1')!r}\n  actual   {r.stderr!r}")
    if r.returncode != case.exit_code:
        problems.append(f"exit code {r.returncode}, expected {case.exit_code}")
    if case.calls != "any" and machine.calls() != case.calls:
        problems.append(f"devcon calls {machine.calls()}, expected {case.calls}")
    device_after = case.device_before if case.device_after is None else case.device_after
    if machine.device_installed() != device_after:
        problems.append(f"device installed: {machine.device_installed()}, expected {device_after}")
    if case.counter_after != "any":
        counter = machine.registry_counter()
        if counter != case.counter_after:
            problems.append(f"registry Counter {counter}, expected {case.counter_after} (None: no key)")

    if case.work_before in ("link", "link_as_folder") and \
            (outside / "keep.txt").read_text() != "outside the work folder\n":
        problems.append("the linked folder's content outside the work folder was changed")
    if case.work_after == "any":
        pass
    elif case.work_after == "absent":
        if machine.work.exists():
            problems.append(f"work folder left: {sorted(os.listdir(machine.work))}")
    elif case.work_after == "link":
        if not machine.work.is_symlink():
            problems.append("the planted link is gone")
    elif case.work_after == "deep":
        kept = sum((folder / "f").exists() for folder in chain)
        if kept != DEEP:
            problems.append(f"{DEEP - kept} of the {DEEP} planted files were deleted")
    elif case.work_after == "marker":
        if not (machine.work / "marker.txt").exists():
            problems.append("work folder was removed or emptied")
    else:
        left = sorted(os.listdir(machine.work)) if machine.work.exists() else None
        want = sorted(case.work_after, key=str)
        if left is None or sorted(left) != sorted(want):
            problems.append(f"work folder holds {left}, expected {want}")

    machine.clear_work_folder()
    if case.counter_before != "any" or case.counter_after != "any":
        machine.set_registry(None)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-info", required=True, help="JSON file with the paths the build made")
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    args = parser.parse_args()
    info = json.loads(pathlib.Path(args.build_info).read_text())
    with tempfile.TemporaryDirectory(prefix="drvsetup-golden-") as scratch:
        machine = Machine(info, pathlib.Path(scratch))
        problems = check_case(args.case, CASES[args.case], machine)
    if problems is None:
        return SKIPPED
    for p in problems:
        print(f"{args.case}: {p}")
    print(f"{args.case}: {'FAILED' if problems else 'ok'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
