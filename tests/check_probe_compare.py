#!/usr/bin/env python3
"""probe compare on fixed reports. Two back-to-back quick runs (format 2,
checked against the schema): figures defined differently (another processor
pair, other bin edges, another threshold) and figures not available are "not
comparable" and leave the exit code 0; a ratio of 1.000 is unchanged; a
regression of a figure stable in both gives exit code 1. Two reports of the
first format (no definitions): an unchanged figure, a change inside the
noise, a regression beyond it, figures present in only one of them. The same
report against itself (exit code 0); unreadable input (exit code 2); and the
HTML page."""
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

wine_run, probe, data, schema_path = sys.argv[1:5]
old = os.path.join(data, "report_old.json")  # format 1
new = os.path.join(data, "report_new.json")
quick_a = os.path.join(data, "quick_a.json")  # format 2
quick_b = os.path.join(data, "quick_b.json")
schema = json.load(open(schema_path))
for path in (quick_a, quick_b):
    jsonschema.validate(json.load(open(path)), schema)
VERDICTS = "unchanged|within noise|improved|REGRESSED|changed|noisy|not comparable|only in old|only in new"


def compare(*args):
    return subprocess.run([wine_run, probe, "compare", *args], capture_output=True, text=True, timeout=120)


def verdicts(stdout):
    """figure id -> (ratio, verdict) from the table."""
    rows = {}
    lines = [line for line in stdout.splitlines() if not line.startswith(("warning: ", "note: "))]
    for line in lines[1:-1]:
        m = re.match(rf"^(\S+)\s.*\s(\d+\.\d{{3}}|-)\s+({VERDICTS})(: .*)?$", line)
        assert m, line
        rows[m.group(1)] = (m.group(2), m.group(3) + (m.group(4) or ""))
    return rows


with tempfile.TemporaryDirectory() as tmp:
    # Back to back on one machine: what each run picked from its own figures differs by definition.
    run = compare(quick_a, quick_b)
    assert run.returncode == 0, (run.returncode, run.stdout, run.stderr)
    rows = verdicts(run.stdout)
    assert rows == {
        "calibration/tscHz": ("1.000", "unchanged"),
        "latency/4MiB": ("0.955", "within noise"),
        "latency/16MiB": ("1.021", "within noise"),
        "pairs/nearestMedianNs": ("-", "not comparable: pair 0-9 against 7-8"),
        "bandwidth/read": ("1.007", "within noise"),
        "distribution/aboveThreshold": ("-", "not comparable: thresholdNs 506.6 against 516.6"),
        "distribution/bin39": ("-", "not comparable: fromNs 293.75 against 295"),
        "usage/totalPercent": ("-", "not comparable: not available in the old report: the process snapshot has no "
                                    "idle process under Wine"),
    }, rows
    assert run.stdout.splitlines()[-1] == "8 figures: 1 unchanged, 3 within noise, 4 not comparable", run.stdout

    # A regression of a stable figure decides the exit code; a busy report is named above the table.
    slower = json.load(open(quick_b))
    for section in slower["sections"]:
        for f in section["figures"]:
            if f["id"] == "bandwidth/read":
                f["repetitions"] = [10.0, 10.1]
            if f["id"] == "pairs/nearestMedianNs":
                f["defines"]["pair"] = "0-9"
    slower["busy"].update(busy=True, duringPercent=35.0)
    slower_path = os.path.join(tmp, "slower.json")
    json.dump(slower, open(slower_path, "w"))
    run = compare(quick_a, slower_path)
    assert run.returncode == 1, (run.returncode, run.stdout, run.stderr)
    rows = verdicts(run.stdout)
    assert rows["bandwidth/read"] == ("0.666", "REGRESSED"), rows
    assert rows["pairs/nearestMedianNs"] == ("5.255", "REGRESSED"), rows
    assert run.stdout.splitlines()[0] == ("warning: the new report was taken on a busy machine (other work 2 % "
                                          "before, 35 % during the run); its figures may not be trusted"), run.stdout

    html = os.path.join(tmp, "compare.html")
    run = compare(old, new, "--html", html)
    assert run.returncode == 1, (run.returncode, run.stdout, run.stderr)
    rows = verdicts(run.stdout)
    assert rows == {
        "caches/L3Bytes": ("1.000", "unchanged"),
        "latency/1MiB": ("1.000", "unchanged"),
        "latency/64MiB": ("1.019", "within noise"),
        "latency/1024MiB": ("-", "only in old"),
        "c2c/median": ("1.164", "REGRESSED"),
        "bandwidth/read": ("-", "only in new"),
    }, rows
    assert run.stdout.splitlines()[-1] == \
        "6 figures: 2 unchanged, 1 within noise, 1 REGRESSED, 1 only in old, 1 only in new", run.stdout
    page = open(html).read()
    assert page.startswith("<!DOCTYPE html>") and "<script" not in page
    assert re.search(r'<tr class="bad"><td>c2c/median</td>.*REGRESSED</td></tr>', page), page

    same = compare(old, old)
    assert same.returncode == 0, (same.returncode, same.stdout, same.stderr)
    assert all(v == "unchanged" for _, v in verdicts(same.stdout).values()), same.stdout
    same = compare(quick_a, quick_a)
    assert same.returncode == 0, (same.returncode, same.stdout, same.stderr)
    assert same.stdout.splitlines()[-1] == "8 figures: 7 unchanged, 1 not comparable", same.stdout

    # Improvements and changes inside the noise do not fail a script.
    better = compare(new, old)
    assert better.returncode == 0 and verdicts(better.stdout)["c2c/median"][1] == "improved", better.stdout

    missing = compare(old, os.path.join(tmp, "none.json"))
    assert missing.returncode == 2 and "cannot read" in missing.stderr, (missing.returncode, missing.stderr)
    bogus = os.path.join(tmp, "bogus.json")
    with open(bogus, "w") as f:
        json.dump({"format": "something else"}, f)
    wrong = compare(old, bogus)
    assert wrong.returncode == 2 and "not a probe report" in wrong.stderr, (wrong.returncode, wrong.stderr)
print("ok")
