#!/usr/bin/env python3
"""probe report --quick end to end on this machine: one progress line for the
whole run, report.json valid against the schema with every stage done,
report.html checked in headless Chromium against report.json (screenshot
saved beside the test results), and the report compared with itself."""
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

import report_page
from probe_runs import CORES, LAST_LEVEL_CACHE_BYTES, PROCESSORS, USABLE

wine_run, probe, schema_path, screenshot = sys.argv[1:5]
# Wine gives a program the affinity of its Linux process. On one processor the
# report's pinned pairs and workers (every core pair, a worker per processor)
# all share it and hand over only when the scheduler switches: --quick then
# takes far longer than the bound below.
if len(os.sched_getaffinity(0)) < 2:
    print("skipped: the process may use one processor; the report's core pairs and workers need two")
    sys.exit(77)
schema = json.load(open(schema_path))

with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "run")
    run = subprocess.run([wine_run, probe, "report", "--quick", "--seed", "7", "--out", out], capture_output=True,
                         timeout=600)
    # Bytes first: text mode would turn the progress line's carriage returns into newlines.
    run.stdout, run.stderr = run.stdout.decode(), run.stderr.decode()
    assert run.returncode == 0, (run.returncode, run.stdout, run.stderr)
    report = json.load(open(os.path.join(out, "report.json")))
    jsonschema.validate(report, schema)

    stages = [s["name"] for s in report["stages"]]
    assert [s["status"] for s in report["stages"]] == ["ok"] * len(stages), report["stages"]
    # --quick leaves out bank thrash, DRAM refresh, the read/write turnaround and the samples.
    assert stages == ["calibration", "caches", "latency", "c2c", "pairs", "bandwidth", "mlp", "distribution",
                      "scattered", "stutter", "gamebandwidth", "cpusets", "threads", "usage"], stages
    once = ("calibration", "caches", "cpusets", "threads", "usage")
    # Into a pipe: the processor that the run chose without --cpu, then one line as each step begins
    # ("NAME, ..." for a stage measured once, "round k of 5: NAME, ..." for the others, each round taking every
    # measuring stage once, "extra round k: NAME, ..." after), and no carriage returns (those redraw the line on
    # a console only).
    stderr = run.stderr.replace("\r\n", "\n")
    assert "\r" not in stderr, run.stderr[-2000:]
    chosen, *lines = stderr.splitlines()
    assert chosen.startswith(f"probe: on cpu {USABLE[-1]}, the highest processor"), chosen
    steps = [re.match(r"^(?:round (\d) of 5: |extra round (\d): )?(\w+), \d+\.\d s elapsed, about \d+ s left$", line)
             for line in lines]
    assert all(steps), lines
    assert [m.group(3) for m in steps if not m.group(1) and not m.group(2)] == list(once), lines
    for k in range(1, 6):
        taken = [m.group(3) for m in steps if m.group(1) == str(k)]
        assert sorted(taken) == sorted(n for n in stages if n not in once), (k, taken)

    m = report["machine"]
    assert m["wine"] and m["wineVersion"], m
    assert m["tscHz"] > 0 and m["performanceCounterHz"] > 0 and m["logicalProcessors"] == PROCESSORS, m
    assert CORES is None or m["cores"] == CORES, (m["cores"], CORES)
    assert report["arguments"] == ["report", "--quick", "--seed", "7", "--out", out] and report["quick"] is True

    sections = {s["id"]: s for s in report["sections"]}
    ladder = [f["x"] for f in sections["latency"]["figures"]]
    assert ladder == sorted(ladder) and ladder[0] == 1, ladder
    # --quick ends at the DRAM working set: four times the last-level cache as the kernel lists it, at least 128 MiB.
    if LAST_LEVEL_CACHE_BYTES is None:
        print("ladder's top not checked: the kernel lists no caches here")
    else:
        llc_mib = LAST_LEVEL_CACHE_BYTES / 2**20
        assert ladder[-1] >= 4 * llc_mib and ladder[-1] >= 128, (ladder, llc_mib)
    for f in sections["latency"]["figures"]:
        assert 5 <= len(f["repetitions"]) <= 8 and all(v > 0 for v in f["repetitions"]), f  # --quick: five to eight
    c2c = sections["c2c"]["matrix"]
    assert len(c2c["labels"]) == m["cores"] and len(c2c["values"]) == m["cores"], c2c["labels"]

    report_page.check_page(os.path.join(out, "report.html"), report, screenshot)

    # What a report must say about its own figures: every one judged, bins open at both ends, how busy the
    # machine was (or that this platform cannot tell), and the warnings that follow from that.
    figures = [f for s in report["sections"] for f in s["figures"]]
    assert all(f["verdict"] in ("stable", "noisy", "not available") for f in figures), figures
    bins = sections["distribution/histogram"]["figures"]
    assert bins[0]["openEnded"] == "below" and bins[-1]["openEnded"] == "above", (bins[0], bins[-1])
    assert all("openEnded" not in b for b in bins[1:-1])
    busy = report["busy"]
    assert busy["available"] or busy["notAvailable"].startswith("not available on this platform"), busy
    assert busy["busy"] == any(w.startswith("The machine was busy") for w in report["warnings"]), report["warnings"]
    noisy = sum(f["verdict"] == "noisy" for f in figures)
    assert noisy == 0 or any(w.startswith(f"{noisy} figure") for w in report["warnings"]), report["warnings"]
    usage = sections["usage"]["figures"][0]
    assert usage["notAvailable"] and "median" not in usage, usage  # under Wine: said, not 0
    assert [h["name"] for h in report["headline"]][-7:] == [
        "DRAM latency", "bandwidth, one thread", "bandwidth, every processor", "nearest core pair",
        "farthest core pair", "memory-level parallelism", "stutter under load"], report["headline"]
    assert report["repetitions"] == {"minimum": 5, "maximum": 8, "seed": 7} and report["budgetSeconds"] == 24
    for f in figures:
        assert f["notAvailable"] if "notAvailable" in f else 5 <= len(f["repetitions"]) <= 8 or \
            f["id"].split("/")[0] in once, f
    assert run.stdout.replace("\r\n", "\n").splitlines()[-1].endswith(
        f"wrote {out}/report.json and {out}/report.html"), run.stdout[-400:]

    same = subprocess.run([wine_run, probe, "compare", os.path.join(out, "report.json"),
                           os.path.join(out, "report.json")], capture_output=True, text=True, timeout=120)
    assert same.returncode == 0, (same.returncode, same.stdout, same.stderr)
    unavailable = sum("notAvailable" in f for f in figures)
    assert same.stdout.splitlines()[-1] == f"{len(figures)} figures: {len(figures) - unavailable} unchanged, " \
        f"{unavailable} not comparable", same.stdout

    helptext = subprocess.run([wine_run, probe, "--help"], capture_output=True, text=True, timeout=120)
    assert helptext.returncode == 0 and helptext.stdout.splitlines()[1] == "Usage: probe [OPTIONS] SUBCOMMAND", \
        helptext.stdout
    assert ".exe" not in helptext.stdout, helptext.stdout
print("ok")
