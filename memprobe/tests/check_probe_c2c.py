#!/usr/bin/env python3
"""probe cache, c2c and pair end to end: the tables on standard output, the
progress line on standard error, the CSV and a well-formed heatmap SVG."""
import csv
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

wine_run, probe = sys.argv[1], sys.argv[2]


def run(*args):
    return subprocess.run([wine_run, probe, *args], capture_output=True, text=True, timeout=600)


cache = run("cache")
assert cache.returncode == 0, cache.stderr
totals = {line.split()[0]: int(line.split()[1]) for line in cache.stdout.splitlines() if line.startswith("  L")}
assert totals["L1"] > 0 and totals["L2"] > 0, cache.stdout
records = [line.split() for line in cache.stdout.splitlines() if line[:5].strip().isdigit()]
assert records, cache.stdout
# The per-cache records add up to the library's totals.
for level in ("1", "2"):
    units = {"B": 1, "KiB": 1024, "MiB": 1 << 20}
    assert sum(int(r[2]) * units[r[3]] for r in records if r[0] == level) == totals["L" + level], cache.stdout

with tempfile.TemporaryDirectory() as tmp:
    table_csv, svg = os.path.join(tmp, "m.csv"), os.path.join(tmp, "m.svg")
    c2c = run("c2c", "--warmup", "10", "--samples", "50", "--stat", "min", "--csv", table_csv, "--svg", svg)
    assert c2c.returncode == 0, c2c.stderr
    assert "measuring every core pair" in c2c.stderr, c2c.stderr
    assert "round trip, min ns" in c2c.stdout, c2c.stdout
    rows = list(csv.reader(open(table_csv)))
    n = len(rows) - 1
    assert n >= 1 and all(len(r) == n + 1 for r in rows), rows
    labels = rows[0][1:]
    for i in range(n):
        for j in range(n):
            value = float(rows[i + 1][j + 1])
            assert (value == 0) if i == j else (value > 0), (i, j, value)
    root = ET.parse(svg).getroot()
    texts = [t for t in root.iter("{http://www.w3.org/2000/svg}text")]
    assert [t.text for t in texts if t.get("class") == "row"] == labels, labels
    assert [t.text for t in texts if t.get("class") == "column"] == labels, labels
    assert any(t.text == "ns" for t in texts)

# Two processors this process may use (probe refuses the others).
usable = sorted(os.sched_getaffinity(0))
if len(usable) > 1:
    pair = run("pair", str(usable[0]), str(usable[1]), "--round-trips", "20", "--samples", "5")
    assert pair.returncode == 0, pair.stderr
    median = float(pair.stdout.split("median")[1].split()[0])
    assert median > 0, pair.stdout
else:
    print("pair not run: this process may use one processor, and a hand-over needs two")

assert run("c2c", "--stat", "p50").returncode != 0
assert run("pair", "0").returncode != 0
print("ok")
