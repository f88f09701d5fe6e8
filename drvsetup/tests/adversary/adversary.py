#!/usr/bin/env python3
"""Adversaries of drvsetup.exe under Wine: programs of the same user racing it.

Each case starts its adversary, runs the real drvsetup.exe (with its stand-ins)
RUNS times, stops the adversary and checks after every run:
  - the canary (a file the planted programs write, a folder beside the work
    folder) is untouched;
  - drvsetup either completed (exit 0, the real devcon stand-in ran) or
    stopped with "Error: ..." and exit 2;
  - a folder the user put in the work folder's place got nothing written into it;
  - a run that wrote through a hard link the user planted (the victims' bytes
    changed) never exits 0, and the racer's links are refused at least once;
  - a run that exits 0 leaves no work folder behind, wherever a link in the
    temporary folder's path pointed meanwhile.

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
    adversary: str          # racer_rename, racer_overwrite, racer_parent, racer_hardlink, flipper, temp_flipper,
                            # planted
    expect: tuple = (0, 2)  # exit codes allowed
    sign: str = ""          # racer_parent: the file whose appearance starts a move
    refusal: str = ""       # an error line at least one run must end with (the attack landed and was seen)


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
    # Hard links to files outside, planted under the archive's entry names in
    # the held folder (Wine does not enforce its access list): the extractor
    # writes through them, and the run must refuse the entry instead of
    # reporting success. On Windows the access list keeps the user out.
    "racer_hardlink_install": Case(["-i"], "racer_hardlink", refusal=" in the work folder has more than one name"),
    "racer_hardlink_uninstall": Case(["-u"], "racer_hardlink", refusal=" in the work folder has more than one name"),
    # A folder of the temporary folder's path is a link flipped between two real
    # folders: every folder made is removed through the folders the run held.
    "temp_link_flipper": Case(["-i", "-u"], "temp_flipper"),
    # Wine opens a link's target, never the link, so drvsetup refuses the
    # planted folder (exit 2) and leaves it; Windows removes the links as themselves.
    "planted_folder": Case(["-u"], "planted", expect=(2,)),
}

PROGRAMS = ("unrar.exe", "devcon.exe", "devcon64.exe")
ENTRIES = ("Amdtools.cat", "AmdTools64.sys", "devcon.exe", "devcon64.exe", "amdtools.inf", "amdtools.sys",
           "amdtools.cdf")
VICTIM = b"a file outside the work folder\n"


class TempFlipper(threading.Thread):
    """Points the link LINK at one real folder, then the other, as fast as it can (each swap atomic)."""

    def __init__(self, link, targets):
        super().__init__(daemon=True)
        self.link, self.targets, self.stop, self.flips = link, targets, threading.Event(), 0

    def run(self):
        spare = self.link.with_name(self.link.name + ".next")
        while not self.stop.is_set():
            try:
                spare.unlink(missing_ok=True)
                spare.symlink_to(self.targets[self.flips % 2], target_is_directory=True)
                os.replace(spare, self.link)
                self.flips += 1
            except OSError:
                pass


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
        sides = []
        if case.adversary == "temp_flipper":
            sides = [scratch / "side-a", scratch / "side-b"]
            for side in sides:
                (side / "temp").mkdir(parents=True)
            (scratch / "flip").symlink_to(sides[0], target_is_directory=True)
            temp = scratch / "flip" / "temp"
        machine.use_temporary_folder(temp)
        victims = scratch / "victims"
        victims.mkdir()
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
            if mode == "hardlink":
                argv.append(golden.windows_path(victims))
            argv.append(golden.windows_path(stop))
            if case.sign:
                argv.append(case.sign)
            racer = subprocess.Popen(argv, stdout=subprocess.PIPE, env=env)
            time.sleep(1.0)
        flipper = Flipper(machine.work, canary) if case.adversary == "flipper" else None
        if case.adversary == "temp_flipper":
            flipper = TempFlipper(scratch / "flip", sides)
        if flipper:
            flipper.start()
        left_behind = written_through = 0
        try:
            for run in range(args.runs):
                if case.adversary == "planted":
                    clean(temp)
                    plant_folder(machine.work, canary)
                for name in ENTRIES:
                    (victims / name).write_bytes(VICTIM)
                calls_before = len(machine.calls())
                (victims / "armed").write_text("")
                r = machine.run(machine.through_helper + [info["program"]] + case.args, env=env)
                (victims / "armed").unlink(missing_ok=True)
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
                written = [n for n in ENTRIES if (victims / n).read_bytes() != VICTIM]
                written_through += bool(written)
                if r.returncode == 0 and written:
                    problems.append(f"run {run}: exit 0 after writing through planted links to {written}")
                left = [str(side) for side in sides if (side / "temp" / "Ruvex.ZKT").exists()]
                if left:
                    left_behind += 1
                    if r.returncode == 0:
                        problems.append(f"run {run}: exit 0 but a work folder was left in {left}")
                    for side in sides:
                        clean(side / "temp")
                if r.returncode == 0:
                    new_calls = machine.calls()[calls_before:]
                    want = sum(2 if arg == "-i" else 1 for arg in case.args)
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
                if case.adversary in ("racer_parent", "racer_hardlink") or \
                        (case.adversary != "flipper" and racer is None):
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
        if sides:
            print(f"runs that left a work folder behind: {left_behind} of {args.runs}")
        if case.adversary == "racer_hardlink":
            print(f"runs in which the extractor wrote through planted links: {written_through} of {args.runs}")
        shutil.rmtree(canary, ignore_errors=True)
    elapsed = time.monotonic() - started
    if case.refusal and not any(case.refusal in text for (_, text) in outcomes):
        problems.append(f"no run ended with {case.refusal.strip()!r}: the attack never landed")
    for (code, text), n in sorted(outcomes.items()):
        print(f"  {n:4d} x exit {code} {text}")
    for p in problems:
        print(f"{args.case}: {p}")
    print(f"{args.case}: {args.runs} runs in {elapsed:.1f} s: {'FAILED' if problems else 'ok'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
