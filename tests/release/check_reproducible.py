#!/usr/bin/env python3
"""Two builds of the release from two copies of the tree in different
folders (the tracked and new files, as they are now), each with its own build
folders from scratch and the same SOURCE_DATE_EPOCH (the last commit's time),
give the same bytes: every shipped file, SHA256SUMS and the archive itself.

    check_reproducible.py --work DIR
"""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
parser = argparse.ArgumentParser()
parser.add_argument("--work", required=True, type=Path)
args = parser.parse_args()
work = args.work.resolve()
shutil.rmtree(work, ignore_errors=True)

listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                        capture_output=True, check=True).stdout.decode().split("\0")
epoch = subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%ct"], capture_output=True, text=True,
                       check=True).stdout.strip()
copies = [work / "a" / "tree", work / "b" / "a-longer-folder" / "other-tree"]
for copy in copies:
    for name in filter(None, listed):
        source = ROOT / name
        if source.is_file():
            (copy / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, copy / name)


def package(copy):
    env = dict(os.environ, BUILD_ROOT=str(copy / "build"), SOURCE_DATE_EPOCH=epoch, JOBS="4")
    done = subprocess.run([str(copy / "scripts" / "package"), "--out", str(copy / "dist")], env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, f"{copy}: {done.stdout[-3000:]}{done.stderr[-3000:]}"
    return next((copy / "dist").glob("*.zip"))


start = time.monotonic()
with ThreadPoolExecutor(2) as pool:
    archives = list(pool.map(package, copies))
print(f"two packages in {time.monotonic() - start:.0f} s")

stages = [next((copy / "build" / "package").iterdir()) for copy in copies]
names = [sorted(p.relative_to(s).as_posix() for p in s.rglob("*") if p.is_file()) for s in stages]
failures = []
if names[0] != names[1]:
    failures.append(f"file lists differ: {sorted(set(names[0]) ^ set(names[1]))}")
for name in names[0]:
    a, b = stages[0] / name, stages[1] / name
    if b.is_file() and not filecmp.cmp(a, b, shallow=False):
        x, y = a.read_bytes(), b.read_bytes()
        differing = sum(1 for i, j in zip(x, y) if i != j) + abs(len(x) - len(y))
        failures.append(f"{name}: {differing} bytes differ")
if archives[0].name != archives[1].name or not filecmp.cmp(*archives, shallow=False):
    failures.append(f"archives {archives[0]} and {archives[1]} differ")
for failure in failures:
    print("FAILED:", failure)
if failures:
    print(f"the two builds stay in {work}")
    sys.exit(1)
print((stages[0] / "SHA256SUMS").read_text(), end="")
print("ok: identical archives", archives[0].name)
shutil.rmtree(work)
