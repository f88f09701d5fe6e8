#!/usr/bin/env python3
"""probe compare on two fixed reports: an unchanged figure, a change inside the
noise, a regression beyond it (exit code 1), figures present in only one of
them; the same report against itself (exit code 0); unreadable input (exit
code 2); and the HTML page. The fixtures are checked against the schema."""
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

wine_run, probe, data, schema_path = sys.argv[1:5]
old = os.path.join(data, "report_old.json")
new = os.path.join(data, "report_new.json")
schema = json.load(open(schema_path))
for path in (old, new):
    jsonschema.validate(json.load(open(path)), schema)


def compare(*args):
    return subprocess.run([wine_run, probe, "compare", *args], capture_output=True, text=True, timeout=120)


def verdicts(stdout):
    """figure id -> (ratio, verdict) from the table."""
    rows = {}
    for line in stdout.splitlines()[1:-1]:
        m = re.match(r"^(\S+)\s.*\s(\d+\.\d{3}|-)\s+(unchanged|within noise|improved|REGRESSED|changed|only in old|only in new)$",
                     line)
        assert m, line
        rows[m.group(1)] = (m.group(2), m.group(3))
    return rows


with tempfile.TemporaryDirectory() as tmp:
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
