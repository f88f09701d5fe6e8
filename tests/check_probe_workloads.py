#!/usr/bin/env python3
"""probe scattered, stutter, refresh, turnaround, gamebw and mlp end to end,
small: each prints its figures, mlp draws a well-formed curve, and an
impossible size is refused before anything is allocated."""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

wine_run, probe = sys.argv[1], sys.argv[2]


def run(*args):
    out = subprocess.run([wine_run, probe, *args], capture_output=True, text=True, timeout=600)
    assert out.returncode == 0, (args, out.stdout, out.stderr)
    return out.stdout


def numbers(text):
    return [float(x) for x in re.findall(r"-?\d+\.\d+", text)]


scattered = run("scattered", "--mib", "4", "--samples", "200", "--cpu", "-1")
rows = {line.split()[0]: line.split()[1:] for line in scattered.splitlines() if line.startswith(("local", "scattered"))}
assert set(rows) == {"local", "scattered"}, scattered
assert int(rows["local"][2]) <= 8, scattered  # 8 KiB window / 16 hops
assert all(float(v) >= 0 for r in rows.values() for v in r[:2]), scattered

stutter = run("stutter", "--mib", "1", "--accesses", "100", "--workers", "1", "--frames", "1000", "--cpu", "-1")
median, p99, percent = numbers(stutter.splitlines()[-1])
assert 0 < median <= p99 and 0 <= percent <= 100, stutter

refresh = numbers(run("refresh", "--mib", "4", "--samples", "2000", "--cpu", "-1").splitlines()[-1])
assert 0 < refresh[0] <= refresh[1], refresh

turnaround = run("turnaround", "--mib", "4", "--passes", "1", "--modes", "0,1,2", "--cpu", "-1")
ratios = [line.split()[2] for line in turnaround.splitlines()[2:]]
assert ratios == ["1:1", "2:1", "4:1"], turnaround

gamebw = run("gamebw", "--mib", "4", "--passes", "1", "--first", "0", "--last", "0", "--flush")
figures = {line.split()[0]: float(line.split()[1]) for line in gamebw.splitlines()[2:5]}
assert set(figures) == {"write", "read", "copy"} and all(v > 0 for v in figures.values()), gamebw

with tempfile.TemporaryDirectory() as tmp:
    svg = os.path.join(tmp, "mlp.svg")
    mlp = run("mlp", "--mib", "4", "--chains", "1,4", "--hops", "8", "--warm", "--cpu", "-1", "--svg", svg)
    table = [line.split() for line in mlp.splitlines()[2:]]
    assert [r[0] for r in table] == ["1", "4"], mlp
    assert 1.0 <= float(table[1][5]) <= 4.0, mlp
    root = ET.parse(svg).getroot()
    assert any(t.text == "ideal" for t in root.iter("{http://www.w3.org/2000/svg}text")), svg

failed = subprocess.run([wine_run, probe, "mlp", "--mib", str(1 << 44), "--chains", "4"], capture_output=True,
                        text=True, timeout=600)
assert failed.returncode == 2 and "physical memory" in failed.stderr, (failed.returncode, failed.stderr)
print("ok")
