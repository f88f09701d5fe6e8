#!/usr/bin/env python3
"""probe hist, samples, threshold, bandwidth and thrash end to end: JSON and
tables on standard output, the SVG and CSV files they write, and memprobe's
allocation failure reported as probe's own error."""
import csv
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

wine_run, probe = sys.argv[1], sys.argv[2]
svg_ns = "{http://www.w3.org/2000/svg}"


def run(*args):
    done = subprocess.run([wine_run, probe, *args], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, (args, done.returncode, done.stderr)
    return done.stdout


with tempfile.TemporaryDirectory() as tmp:
    svg = os.path.join(tmp, "hist.svg")
    hist = json.loads(run("hist", "--size", "1", "--hops", "8", "--samples", "3000", "--min", "0", "--max", "400",
                          "--bins", "20", "--threshold", "300", "--json", "--svg", svg))
    assert len(hist["bins"]) == 20 and sum(hist["bins"]) == 3000, hist
    assert 0 < hist["minNs"] <= hist["meanNs"] <= hist["maxNs"], hist
    assert hist["binWidthNs"] == 20, hist
    root = ET.parse(svg).getroot()
    assert any("threshold 300 ns" in (t.text or "") for t in root.iter(f"{svg_ns}text")), "threshold not marked"
    assert "<- threshold" in run("hist", "--size", "1", "--samples", "500", "--max", "400", "--threshold", "300")

    csv_path = os.path.join(tmp, "samples.csv")
    table = run("samples", "--size", "1", "--hops", "8", "--samples", "2000", "--csv", csv_path)
    for name in ("median", "p95", "p99", "stddev", "above 150.00 ns"):
        assert name in table, table
    with open(csv_path, newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == ["sample", "ns_per_hop"] and len(rows) == 2001, rows[:3]
    assert [int(r[0]) for r in rows[1:]] == list(range(2000))
    summary = json.loads(run("samples", "--size", "1", "--samples", "1000", "--json"))
    assert summary["minNs"] <= summary["medianNs"] <= summary["p95Ns"] <= summary["p99Ns"] <= summary["maxNs"]

    assert "ns per hop" in run("threshold", "--size", "1")

    bw_svg = os.path.join(tmp, "bw.svg")
    bw = json.loads(run("bandwidth", "--size", "4", "--passes", "2", "--nt", "--flush", "--json", "--svg", bw_svg))
    assert bw["nonTemporal"] and bw["flush"] and bw["sizeMiB"] == 4 and bw["passes"] == 2, bw
    # Two passes shared among five rounds: one pass a call, five calls.
    assert bw["rounds"] == 5 and bw["passesPerRound"] == 1, bw
    assert all(len(bw[k]["rounds"]) == 5 and bw[k]["median"] > 0 for k in ("readGiBps", "writeGiBps", "copyGiBps")), bw
    labels = [t.text for t in ET.parse(bw_svg).getroot().iter(f"{svg_ns}text")]
    assert labels.index("read") < labels.index("write") < labels.index("copy"), labels
    assert "GiB/s" in run("bandwidth", "--size", "4", "--passes", "1")

    thrash = json.loads(run("thrash", "--size", "2", "--passes", "1", "--json"))
    # Each round's two figures are one measurement in two units.
    pairs = zip(thrash["accessNs"]["rounds"], thrash["lineGiBps"]["rounds"])
    assert all(abs(ns * gibps - 64 / 1.073741824) < 1e-9 for ns, gibps in pairs), thrash

    huge = subprocess.run([wine_run, probe, "bandwidth", "--size", str(1 << 44)], capture_output=True, text=True,
                          timeout=300)
    # Refused before anything is allocated: two buffers beyond physical memory.
    assert huge.returncode == 2 and "physical memory" in huge.stderr, (huge.returncode, huge.stderr)
print("ok")
