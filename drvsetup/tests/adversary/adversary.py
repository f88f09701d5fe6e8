#!/usr/bin/env python3
"""Adversaries of drvsetup.exe under Wine: programs of the same user racing it.

Each case starts its adversary, runs the real drvsetup.exe (with its stand-ins)
RUNS times, stops the adversary and checks after every run:
  - the canary (a file the planted programs write, a folder beside the work
    folder) is untouched;
  - drvsetup either completed (exit 0, the real devcon stand-in ran) or
    stopped with "Error: ..." and exit 2;
  - a folder the user put in the work folder's place got nothing written into it.

    adversary.py --build-info FILE --case NAME [--runs N]
"""
import argparse
import collections
import dataclasses
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import golden  # noqa: E402  (the machine, canary and snapshot helpers)


@dataclasses.dataclass
class Case:
    args: list
    adversary: str          # racer_rename, racer_overwrite, flipper, planted
    expect: tuple = (0, 2)  # exit codes allowed
    sign: str = ""          # racer_parent: the file whose appearance starts a move


CASES = {
    "racer_rename_install": Case(["-i"], "racer_rename"),
    "racer_rename_uninstall": Case(["-u"], "racer_rename"),
    "racer_overwrite_install": Case(["-i"], "racer_overwrite"),
    "racer_overwrite_uninstall": Case(["-u"], "racer_overwrite"),
    # The temporary folder itself moved away with the held folder inside: Windows
    # refuses that (a folder with an open file below it cannot be renamed), Wine does not.
    "racer_parent_extractor": Case(["-u"], "racer_parent", sign="files.rar"),
    "racer_parent_devcon": Case(["-i"], "racer_parent", sign="devcon64.exe"),
    "link_flipper": Case(["-u"], "flipper"),
    # Wine opens a link's target, never the link, so drvsetup refuses the
    # planted folder (exit 2) and leaves it; Windows removes the links as themselves.
    "planted_folder": Case(["-u"], "planted", expect=(2,)),
}

PROGRAMS = ("unrar.exe", "devcon.exe", "devcon64.exe")


class Flipper(threading.Thread):
    """Swaps WORK\\sub between a real folder (holding the canary's names) and a link to the canary."""

    def __init__(self, work, canary):
        super().__init__(daemon=True)
        self.work, self.canary, self.stop, self.flips = work, canary, threading.Event(), 0

    def run(self):
        sub, real = self.work / "sub", self.work / "sub.real"
        while not self.stop.is_set():
            try:
                if not self.work.is_dir() or self.work.is_symlink():
                    continue
                if not os.path.lexists(sub) and not os.path.lexists(real):
                    (sub / "sub").mkdir(parents=True)
                    for name in ("all-bytes.bin", "read-only.txt", "sub/note.txt"):
                        (sub / name).write_bytes(b"the work folder's own\n")
                elif sub.is_symlink():
                    sub.unlink()
                    os.rename(real, sub)
                else:
                    os.rename(sub, real)
                    os.symlink(self.canary, sub, target_is_directory=True)
                self.flips += 1
            except OSError:
                pass


def plant_folder(work, canary):
    work.mkdir()
    (work / "linked").symlink_to(canary, target_is_directory=True)
    (work / "note.txt").symlink_to(canary / "sub" / "note.txt")
    os.link(canary / "read-only.txt", work / "read-only.txt")


def clean(temp):
    # The racer may still be at work: whatever it moves meanwhile goes next time.
    for p in temp.parent.glob(temp.name + ".moved.*"):
        shutil.rmtree(p, ignore_errors=True)
    temp.mkdir(exist_ok=True)
    for p in temp.iterdir():
        if p.name.startswith("Ruvex."):
            if p.is_symlink() or p.is_file():
                p.unlink(missing_ok=True)
            else:
                shutil.rmtree(p, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-info", required=True)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    info = json.loads(pathlib.Path(args.build_info).read_text())
    case = CASES[args.case]
    problems, outcomes = [], collections.Counter()
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="drvsetup-adversary-") as scratch_name:
        scratch = pathlib.Path(scratch_name)
        machine = golden.Machine(info, scratch)
        temp = scratch / "temp"
        temp.mkdir()
        machine.use_temporary_folder(temp)
        canary = golden.plant_canary(scratch)
        canary_file = scratch / "planted-program-ran.txt"
        env = dict(machine.env, ADVERSARY_CANARY=golden.windows_path(canary_file))
        before = golden.snapshot(canary)
        stop = scratch / "stop"
        racer = None
        if case.adversary.startswith("racer"):
            mode = case.adversary.split("_")[1]
            argv = [machine.wine_run, info["racer"], mode, golden.windows_path(temp)]
            if mode in ("rename", "parent"):
                argv.append(golden.windows_path(scratch / "planted"))
            argv.append(golden.windows_path(stop))
            if case.sign:
                argv.append(case.sign)
            racer = subprocess.Popen(argv, stdout=subprocess.PIPE, env=env)
            time.sleep(1.0)
        flipper = Flipper(machine.work, canary) if case.adversary == "flipper" else None
        if flipper:
            flipper.start()
        try:
            for run in range(args.runs):
                if case.adversary == "planted":
                    clean(temp)
                    plant_folder(machine.work, canary)
                calls_before = len(machine.calls())
                r = machine.run(machine.through_helper + [info["program"]] + case.args, env=env)
                out = r.stdout.decode("latin-1")
                error = next((line for line in out.splitlines() if line.startswith("Error: ")), "")
                outcomes[(r.returncode, error.split(" [")[0][:110])] += 1
                if os.environ.get("ADVERSARY_VERBOSE") and error:
                    print(f"run {run}: {error}")
                if canary_file.exists():
                    problems.append(f"run {run}: a planted program ran: {canary_file.read_text()!r}")
                    canary_file.unlink()
                if golden.snapshot(canary) != before:
                    problems.append(f"run {run}: the canary folder beside the work folder was changed")
                    break
                if r.returncode not in case.expect:
                    problems.append(f"run {run}: exit code {r.returncode}, output {out!r}")
                if r.returncode == 0:
                    new_calls = machine.calls()[calls_before:]
                    want = 2 if case.args == ["-i"] else 1
                    if len(new_calls) != want or not all(c.endswith("-> 0") for c in new_calls):
                        problems.append(f"run {run}: exit 0 but the devcon stand-in logged {new_calls}")
                elif r.returncode == 2 and not error:
                    problems.append(f"run {run}: exit 2 without an error line: {out!r}")
                # A folder the racer moved into place holds its marker: nothing of drvsetup's may be in it.
                for folder in [machine.work] + sorted(temp.glob("Ruvex.away.*")):
                    if (folder / "planted.txt").exists() and not folder.is_symlink():
                        extra = set(os.listdir(folder)) - {"planted.txt", *PROGRAMS}
                        if extra:
                            problems.append(f"run {run}: drvsetup wrote {sorted(extra)} into the user's folder")
                if case.adversary == "racer_parent" or (case.adversary != "flipper" and racer is None):
                    clean(temp)
        finally:
            if flipper:
                flipper.stop.set()
                flipper.join()
            if racer:
                stop.write_text("stop")
                report = racer.communicate(timeout=60)[0].decode()
                print(f"racer: {report.strip()}")
        if flipper:
            print(f"flipper: {flipper.flips} swaps")
        shutil.rmtree(canary, ignore_errors=True)
    elapsed = time.monotonic() - started
    for (code, text), n in sorted(outcomes.items()):
        print(f"  {n:4d} x exit {code} {text}")
    for p in problems:
        print(f"{args.case}: {p}")
    print(f"{args.case}: {args.runs} runs in {elapsed:.1f} s: {'FAILED' if problems else 'ok'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
