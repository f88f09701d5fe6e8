#!/usr/bin/env python3
"""What probe picks when it is not told, under an affinity narrowed to a set
with a gap (2 and 5 where the machine has them): the highest processor of
the set, which is not the set's count minus one, nor its lowest, nor the
machine's highest. On a machine whose affinity runs from 0 without gaps
these readings coincide, so only a gapped set tells them apart.

- every command with --cpu, run without it: it says on standard error that
  it runs on that processor (report, a minute long, is interrupted once it
  has said so), and its --help shows it as the default;
- gamebw without --last: the range ends there;
- stutter without --workers: one background worker on each other processor
  of the set."""
import concurrent.futures
import json
import os
import sys
import tempfile

import wine_start
from probe_runs import CPU_COMMANDS, PROCESSORS, QUICK, gapped_affinity, interrupted

wine_run, probe = sys.argv[1], sys.argv[2]
gapped = gapped_affinity()
if gapped is None:
    print("skipped: this process may use processor 0 alone, so no narrowed set has a gap")
    sys.exit(77)
hi = max(gapped)


def narrowed():
    os.sched_setaffinity(0, gapped)


def probe_run(*args):
    return wine_start.run([wine_run, probe, *args], text=True, timeout=300, preexec_fn=narrowed)


def default_run(command, tmp):
    """(exit code, standard error, standard output) of the command's cheapest run without --cpu."""
    if command == "report":
        out = os.path.join(tmp, "report")
        code, err = interrupted([wine_run, probe, "report", *QUICK["report"], "--out", out], out, 0,
                                wait_for="probe: on cpu", preexec_fn=narrowed)
        return code, err, ""
    extra = ["--json"] if command == "stutter" else []
    run = probe_run(command, *QUICK[command], *extra)
    return run.returncode, run.stderr, run.stdout


said = f"probe: on cpu {hi}, the highest processor this process may use"
problems = []
with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
    runs = dict(zip(CPU_COMMANDS, pool.map(lambda c: default_run(c, tmp), CPU_COMMANDS)))
    helps = dict(zip(CPU_COMMANDS + ["gamebw"],
                     pool.map(lambda c: probe_run(c, "--help").stdout, CPU_COMMANDS + ["gamebw"])))
    gamebw = probe_run("gamebw", *QUICK["gamebw"], "--first", str(hi), "--json")

for command, (code, err, out) in runs.items():
    if code != (130 if command == "report" else 0) or said not in err:
        problems.append(f"{command}: exit {code}, standard error {err[-600:]!r}")
    if f"--cpu INT:-1..{PROCESSORS - 1}={hi} " not in helps[command]:
        problems.append(f"{command} --help: no --cpu default {hi}")
if f"--last INT:0..{PROCESSORS - 1}={hi}, the highest this process may use" not in helps["gamebw"]:
    problems.append(f"gamebw --help: no --last default {hi}")
if gamebw.returncode != 0 or json.loads(gamebw.stdout)["last"] != hi:
    problems.append(f"gamebw without --last: exit {gamebw.returncode}, {gamebw.stdout!r} {gamebw.stderr!r}")
code, _, out = runs["stutter"]
if code == 0:
    stutter = json.loads(out)
    if (stutter["workers"], stutter["cpu"]) != (len(gapped) - 1, hi):
        problems.append(f"stutter without --workers: {stutter['workers']} workers on cpu {stutter['cpu']}")
assert not problems, f"affinity {sorted(gapped)}:\n" + "\n".join(problems)
print("ok", sorted(gapped))
