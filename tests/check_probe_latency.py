#!/usr/bin/env python3
"""probe latency end to end: JSON on standard output, the progress line on
standard error (every size once a round), a well-formed SVG ladder with a
log-scaled size axis, a size beyond physical memory refused, and the passes
per size from the load budget, shared among the rounds."""
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

wine_run, probe = sys.argv[1], sys.argv[2]
# A processor this process may use: Wine gives a program the affinity of its
# Linux process, processor numbers unchanged (taskset -c 3,4 is mask 0x18).
cpu = str(min(os.sched_getaffinity(0)))
with tempfile.TemporaryDirectory() as tmp:
    svg = os.path.join(tmp, "ladder.svg")
    run = subprocess.run([wine_run, probe, "latency", "--sizes", "1,2,4", "--passes", "1", "--cpu", cpu,
                          "--seed", "7", "--json", "--svg", svg], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    data = json.loads(run.stdout)
    assert [p["sizeMiB"] for p in data["points"]] == [1, 2, 4], data
    assert all(len(p["latencyNs"]["rounds"]) == 5 and p["latencyNs"]["median"] > 0 for p in data["points"]), data
    assert data["seed"] == 7 and data["passes"] == 1 and data["rounds"] == 5 and data["machine"]["tscHz"] > 0
    steps = [line for line in run.stderr.splitlines() if "measuring" in line]
    assert len(steps) == 15 and steps[-1].startswith("round 5/5, measuring 3/3: "), steps
    for r in range(5):
        sizes = sorted(line.split(": ")[1] for line in steps[3 * r:3 * r + 3])
        assert sizes == ["1 MiB...", "2 MiB...", "4 MiB..."], steps
    root = ET.parse(svg).getroot()
    ns = "{http://www.w3.org/2000/svg}"
    line = root.find(f"{ns}polyline").get("points").split()
    xs = [float(p.split(",")[0]) for p in line]
    # 1, 2 and 4 MiB are equally spaced on a log axis.
    assert abs((xs[1] - xs[0]) - (xs[2] - xs[1])) < 0.5, xs

    # Without --passes the passes come from the load budget: 16,384 loads per
    # MiB, 40,000 loads shared among 2 rounds: 20,000 a round.
    budget = subprocess.run([wine_run, probe, "latency", "--sizes", "1,2,4", "--budget", "40000", "--rounds", "2",
                             "--json"], capture_output=True, text=True, timeout=300)
    assert budget.returncode == 0, budget.stderr
    data = json.loads(budget.stdout)
    assert [p["passesPerRound"] for p in data["points"]] == [2, 1, 1], data
    assert data["loadBudget"] == 40000 and "passes" not in data, data

    table = subprocess.run([wine_run, probe, "latency", "--sizes", "1", "--passes", "1"],
                           capture_output=True, text=True, timeout=300)
    assert table.returncode == 0 and "ns per load" in table.stdout, table.stdout
    bad = subprocess.run([wine_run, probe, "latency", "--bogus"], capture_output=True, text=True, timeout=300)
    assert bad.returncode != 0
    # A size beyond physical memory is refused before anything is allocated.
    huge = subprocess.run([wine_run, probe, "latency", "--sizes", str(1 << 40), "--passes", "1"],
                          capture_output=True, text=True, timeout=300)
    assert huge.returncode == 2 and "MiB of physical memory" in huge.stderr, (huge.returncode, huge.stderr)
print("ok")
