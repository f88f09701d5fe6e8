#!/usr/bin/env python3
"""probe compare on fixed reports. Two back-to-back runs of format 3 with
five or six rounds a figure (checked against the schema): a hand-over pair
picked anew and a figure not available are "not comparable", a threshold
within 5 % compares as a value, a move significant by the rank test but
within the threshold is within noise, one beyond it with three rounds a side
is "too few rounds to tell", and the exit code stays 0; a regression beyond
both gives exit code 1, and on a busy machine it is "changed while busy"
with exit code 0. --json against its schema. Two back-to-back runs of
format 2 and two of format 1 are still read. The same report against itself
(exit code 0); unreadable input (exit code 2); and the HTML page."""
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

wine_run, probe, data, schema_path, compare_schema_path = sys.argv[1:6]
old = os.path.join(data, "report_old.json")  # format 1
new = os.path.join(data, "report_new.json")
quick_a = os.path.join(data, "quick_a.json")  # format 2
quick_b = os.path.join(data, "quick_b.json")
quick_c = os.path.join(data, "quick_c.json")  # format 3
quick_d = os.path.join(data, "quick_d.json")
schema = json.load(open(schema_path))
for path in (quick_c, quick_d):
    jsonschema.validate(json.load(open(path)), schema)
compare_schema = json.load(open(compare_schema_path))
VERDICTS = ("unchanged|within noise|too few rounds to tell|improved|REGRESSED|changed while busy|changed|"
            "not comparable|only in old|only in new")


def compare(*args):
    return subprocess.run([wine_run, probe, "compare", *args], capture_output=True, text=True, timeout=120)


def verdicts(stdout):
    """figure id -> (ratio, verdict) from the table."""
    rows = {}
    lines = [line for line in stdout.splitlines() if not line.startswith(("warning: ", "note: "))]
    for line in lines[1:-1]:
        m = re.match(rf"^(\S+)\s.*\s(\d+\.\d{{3}}|-)\s+(\S+)\s+({VERDICTS})(: .*)?$", line)
        assert m, line
        rows[m.group(1)] = (m.group(2), m.group(4))
    return rows


def reasons(stdout):
    """figure id -> the reason after the verdict."""
    rows = {}
    for line in stdout.splitlines()[1:-1]:
        m = re.match(rf"^(\S+)\s.*\s({VERDICTS})(: (.*))?$", line)
        if m:
            rows[m.group(1)] = m.group(4) or ""
    return rows


def figure(doc, id):
    for section in doc["sections"]:
        for f in section["figures"]:
            if f["id"] == id:
                return f
    raise KeyError(id)


with tempfile.TemporaryDirectory() as tmp:
    # Back to back on one machine, five or six rounds a figure: nothing moved beyond the drift.
    run = compare(quick_c, quick_d)
    assert run.returncode == 0, (run.returncode, run.stdout, run.stderr)
    rows = verdicts(run.stdout)
    assert rows == {
        "calibration/tscHz": ("1.000", "unchanged"),
        "latency/4MiB": ("1.005", "within noise"),
        "latency/16MiB": ("1.021", "within noise"),  # p = 2 / 924, but 2 % is within the threshold
        "latency/64MiB": ("1.104", "too few rounds to tell"),
        "c2c/pair/0-9": ("1.003", "within noise"),
        "c2c/pair/7-8": ("0.980", "within noise"),
        "pairs/nearestMedianNs": ("-", "not comparable"),
        "bandwidth/read": ("1.007", "within noise"),
        "distribution/aboveThreshold": ("1.338", "within noise"),  # thresholds 506.6 and 516.6 ns: alike
        "distribution/bin19": ("1.004", "within noise"),
        "usage/totalPercent": ("-", "not comparable"),
    }, rows
    why = reasons(run.stdout)
    assert why["pairs/nearestMedianNs"] == \
        "pair 0-9 against 7-8; the pairs' own round trips: c2c/pair/0-9 and c2c/pair/7-8", why
    assert why["latency/64MiB"] == "3 and 3 rounds: the rank test cannot go below p = 0.1", why
    assert why["usage/totalPercent"].startswith("not available in the old report: "), why
    header = run.stdout.splitlines()[0]
    assert "old median [95 % interval]" in header and " p " in header, header
    line16 = next(line for line in run.stdout.splitlines() if line.startswith("latency/16MiB"))
    # Six rounds: the interval spans the smallest and the largest.
    assert "143.7 [143.1, 144.2]" in line16 and "146.7 [146, 147.3]" in line16 and " 0.002165 " in line16, line16
    assert run.stdout.splitlines()[-1] == \
        "11 figures: 1 unchanged, 7 within noise, 1 too few rounds to tell, 2 not comparable", run.stdout

    doc = json.loads(compare(quick_c, quick_d, "--json").stdout)
    jsonschema.validate(doc, compare_schema)
    entry = next(f for f in doc["figures"] if f["id"] == "latency/16MiB")
    assert entry["old"] == {"median": 143.7, "rounds": 6, "interval": {"low": 143.1, "high": 144.2}}, entry
    assert abs(entry["p"] - 2 / 924) < 1e-9 and entry["pExact"] and entry["verdict"] == "within noise", entry
    few = next(f for f in doc["figures"] if f["id"] == "latency/64MiB")
    assert few["new"]["interval"] is None, few
    assert few["new"]["noInterval"] == "too few rounds for an interval at 95 % (3; at least 6)", few
    assert doc["regressed"] is False and doc["significance"] == 0.01, doc

    # A regression beyond both decides the exit code, in the table and in --json.
    slower = json.load(open(quick_d))
    figure(slower, "bandwidth/read")["repetitions"] = [10.0, 10.1, 10.2, 10.05, 10.15]
    slower_path = os.path.join(tmp, "slower.json")
    json.dump(slower, open(slower_path, "w"))
    run = compare(quick_c, slower_path)
    assert run.returncode == 1, (run.returncode, run.stdout, run.stderr)
    rows = verdicts(run.stdout)
    assert rows["bandwidth/read"] == ("0.669", "REGRESSED"), rows
    assert " 0.007937 " in next(line for line in run.stdout.splitlines() if line.startswith("bandwidth/read"))
    run = compare(quick_c, slower_path, "--json")
    assert run.returncode == 1, (run.returncode, run.stdout, run.stderr)
    doc = json.loads(run.stdout)
    jsonschema.validate(doc, compare_schema)
    assert doc["regressed"] is True and doc["counts"]["REGRESSED"] == 1, doc

    # The same on a busy machine: named above the table, never REGRESSED.
    slower["busy"].update(busy=True, duringPercent=35.0)
    json.dump(slower, open(slower_path, "w"))
    run = compare(quick_c, slower_path)
    assert run.returncode == 0, (run.returncode, run.stdout, run.stderr)
    assert verdicts(run.stdout)["bandwidth/read"] == ("0.669", "changed while busy"), run.stdout
    assert reasons(run.stdout)["bandwidth/read"] == "the new report taken on a busy machine", run.stdout
    assert run.stdout.splitlines()[0] == ("warning: the new report was taken on a busy machine (other work 2 % "
                                          "before, 35 % during the run); its figures may not be trusted and none "
                                          "is called REGRESSED"), run.stdout

    # Format 2, two rounds a figure: read, the threshold compared as a value, the old linear bins by their edges.
    run = compare(quick_a, quick_b)
    assert run.returncode == 0, (run.returncode, run.stdout, run.stderr)
    rows = verdicts(run.stdout)
    assert rows == {
        "calibration/tscHz": ("1.000", "unchanged"),
        "latency/4MiB": ("0.955", "within noise"),
        "latency/16MiB": ("1.021", "within noise"),
        "pairs/nearestMedianNs": ("-", "not comparable"),
        "bandwidth/read": ("1.007", "within noise"),
        "distribution/aboveThreshold": ("1.338", "within noise"),  # a count of 65: its threshold is 37 %
        "distribution/bin39": ("-", "not comparable"),
        "usage/totalPercent": ("-", "not comparable"),
    }, rows
    assert reasons(run.stdout)["distribution/bin39"] == "fromNs 293.75 against 295", run.stdout

    # Format 1, three rounds a figure: read, compared by label; what moved has too few rounds to tell.
    html = os.path.join(tmp, "compare.html")
    run = compare(old, new, "--html", html)
    assert run.returncode == 0, (run.returncode, run.stdout, run.stderr)
    rows = verdicts(run.stdout)
    assert rows == {
        "caches/L3Bytes": ("1.000", "unchanged"),
        "latency/1MiB": ("1.000", "unchanged"),
        "latency/64MiB": ("1.019", "within noise"),
        "latency/1024MiB": ("-", "only in old"),
        "c2c/median": ("1.164", "too few rounds to tell"),
        "bandwidth/read": ("-", "only in new"),
    }, rows
    assert run.stdout.splitlines()[-1] == \
        "6 figures: 2 unchanged, 1 within noise, 1 too few rounds to tell, 1 only in old, 1 only in new", run.stdout
    page = open(html).read()
    assert page.startswith("<!DOCTYPE html>") and "<script" not in page
    assert re.search(r'<tr><td>c2c/median</td>.*<td>0.1</td><td>too few rounds to tell: 3 and 3 rounds', page), page
    html = os.path.join(tmp, "regressed.html")
    json.dump(dict(slower, busy=json.load(open(quick_d))["busy"]), open(slower_path, "w"))
    assert compare(quick_c, slower_path, "--html", html).returncode == 1
    page = open(html).read()
    assert re.search(r'<tr class="bad"><td>bandwidth/read</td>.*REGRESSED</td></tr>', page), page

    same = compare(old, old)
    assert same.returncode == 0, (same.returncode, same.stdout, same.stderr)
    assert all(v == "unchanged" for _, v in verdicts(same.stdout).values()), same.stdout
    same = compare(quick_a, quick_a)
    assert same.returncode == 0, (same.returncode, same.stdout, same.stderr)
    assert same.stdout.splitlines()[-1] == "8 figures: 7 unchanged, 1 not comparable", same.stdout

    # Improvements do not fail a script.
    faster = json.load(open(quick_d))
    figure(faster, "bandwidth/read")["repetitions"] = [20.0, 20.1, 20.2, 20.05, 20.15]
    json.dump(faster, open(slower_path, "w"))
    better = compare(quick_c, slower_path)
    assert better.returncode == 0 and verdicts(better.stdout)["bandwidth/read"][1] == "improved", better.stdout

    missing = compare(old, os.path.join(tmp, "none.json"))
    assert missing.returncode == 2 and "cannot read" in missing.stderr, (missing.returncode, missing.stderr)
    bogus = os.path.join(tmp, "bogus.json")
    with open(bogus, "w") as f:
        json.dump({"format": "something else"}, f)
    wrong = compare(old, bogus)
    assert wrong.returncode == 2 and "not a probe report" in wrong.stderr, (wrong.returncode, wrong.stderr)
print("ok")
