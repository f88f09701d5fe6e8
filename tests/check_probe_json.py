#!/usr/bin/env python3
"""--json on every measurement and query subcommand: each prints one JSON
document on standard output that its schema (tools/probe/commands/NAME.schema.json)
accepts, small runs of each; the schemas refuse keys they do not name, so a
field added or renamed in probe fails here until its schema says so. Every
subcommand whose --help offers --json has a schema, and every measurement or
query subcommand offers --json."""
import concurrent.futures
import json
import os
import subprocess
import sys

import jsonschema

import wine_start
from probe_runs import CORES

wine_run, probe, schema_dir, child, report_schema = sys.argv[1:6]
# Processors this process may use (probe refuses the others): the highest
# for the pinned runs, the two lowest for a pair.
usable = sorted(os.sched_getaffinity(0))
cpu = str(usable[-1])
# The commands that change placement or write a report: no JSON document (compare --json is checked on fixed
# reports by check_probe_compare.py).
ACTIONS = {"report", "priority", "throttle", "powerplan", "conflicts", "reset", "bind"}


def probe_run(*args, codes=(0,)):
    run = wine_start.run([wine_run, probe, *args], text=True, timeout=300)
    assert run.returncode in codes, (args, run.returncode, run.stdout, run.stderr)
    return run


def schema(name):
    return json.load(open(os.path.join(schema_dir, f"{name}.schema.json")))


# The schemas name the context's and report.json's parts by their ids.
store = {s["$id"]: s for s in [schema("context"), json.load(open(report_schema))]}


def check(name, *args, codes=(0,)):
    run = probe_run(name, *args, "--json", codes=codes)
    doc = json.loads(run.stdout)
    own = schema(name)
    jsonschema.validate(doc, own, resolver=jsonschema.RefResolver.from_schema(own, store=store))
    # Every document opens with the run's context, as report.json does.
    assert doc["tool"]["name"] == "probe" and doc["arguments"] == [name, *args, "--json"], doc["arguments"]
    assert doc["machine"]["logicalProcessors"] >= len(usable), doc["machine"]
    return doc, run.returncode


listing = probe_run("--help").stdout
section = listing.split("Subcommands:")[1].split("Exit codes:")[0]
subcommands = [line.split()[0] for line in section.splitlines() if line.startswith("  ") and not line.startswith("   ")]
assert "latency" in subcommands and "top" in subcommands, subcommands
# context.schema.json holds the parts every document shares; each other schema is a command's.
schemas = {f.split(".")[0] for f in os.listdir(schema_dir) if f.endswith(".schema.json")} - {"context"}
with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
    helps = dict(zip(subcommands, pool.map(lambda name: probe_run(name, "--help").stdout, subcommands)))
for name, text in helps.items():
    offers = "--json" in text
    assert offers == (name not in ACTIONS), (name, offers)
    assert offers == (name in schemas), (name, sorted(schemas))
assert schemas <= set(subcommands), (sorted(schemas - set(subcommands)), subcommands)

check("tsc")
ladder, _ = check("latency", "--sizes", "1,2", "--passes", "1", "--cpu", cpu)
assert [p["sizeMiB"] for p in ladder["points"]] == [1, 2] and ladder["cpu"] == int(cpu), ladder
assert ladder["machine"]["tscHz"] > 0, ladder["machine"]
cache, _ = check("cache")
assert cache["records"], cache
c2c, _ = check("c2c", "--warmup", "10", "--samples", "20")
assert len(c2c["matrixNs"]) == c2c["cores"] == len(c2c["labels"]), c2c
assert CORES is None or c2c["cores"] == CORES, (c2c["cores"], CORES)
if len(usable) > 1:
    check("pair", str(usable[0]), str(usable[1]), "--round-trips", "10", "--samples", "10")
else:
    print("pair not run: this process may use one processor, and a hand-over needs two")
hist, _ = check("hist", "--size", "1", "--samples", "1000", "--bins", "10", "--cpu", cpu)
assert len(hist["bins"]) == 10 and sum(hist["bins"]) == 1000, hist
check("samples", "--size", "1", "--samples", "1000", "--cpu", cpu)
check("threshold", "--size", "1", "--cpu", cpu)
check("bandwidth", "--size", "4", "--passes", "1", "--cpu", cpu)
check("thrash", "--size", "1", "--passes", "1", "--cpu", cpu)
check("scattered", "--mib", "4", "--samples", "100", "--cpu", cpu)
check("stutter", "--mib", "1", "--accesses", "100", "--workers", "1", "--frames", "1000", "--cpu", cpu)
check("refresh", "--mib", "4", "--samples", "2000", "--cpu", cpu)
turn, _ = check("turnaround", "--mib", "4", "--passes", "1", "--cpu", cpu)
assert [m["readsToWrites"] for m in turn["modes"]] == ["1:1", "2:1", "4:1"], turn
check("gamebw", "--mib", "4", "--passes", "1", "--first", str(usable[0]), "--last", str(usable[min(1, len(usable) - 1)]))
mlp, _ = check("mlp", "--mib", "4", "--chains", "1,2", "--hops", "8", "--warm", "--cpu", cpu)
assert [r["chains"] for r in mlp["rows"]] == [1, 2], mlp
cpusets, _ = check("cpusets")
assert cpusets["cpuSets"], cpusets
check("top", "--interval", "0.2", "--count", "1")
# A real child process for the commands that look at one.
proc = subprocess.Popen([wine_run, child, "--stdin"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
try:
    pid, tid = (int(f.split("=")[1]) for f in proc.stdout.readline().split())
    affinity, _ = check("affinity", str(pid))
    assert affinity["pid"] == pid, affinity
    threads, code = check("threads", str(pid), codes=(0, 1))
    assert code == (0 if threads["status"] == 0 else 1), (code, threads["status"])
    assert [t["threadId"] for t in threads["threads"]] == [tid], threads
    proc.communicate("", timeout=60)
finally:
    if proc.poll() is None:
        proc.kill()
print("ok")
