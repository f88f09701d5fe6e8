#!/usr/bin/env python3
"""Every refused input through the real probe.exe: one line on standard
error naming the option, the value and the allowed range, exit code 2, and
no file written (each case that asks for a file points it into a fresh
folder, which must stay empty). Refusals come before anything is measured,
so each case takes only the program's start. Also the other exit codes'
meanings that need no measurement: --version, an unknown subcommand, help.

With --table, prints the cases as a markdown table instead of checking."""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

import wine_start

wine_run, probe = sys.argv[1], sys.argv[2]
table = "--table" in sys.argv


def probe_run(*args, cwd=None):
    return wine_start.run([wine_run, probe, *args], text=True, timeout=120, cwd=cwd)


# The machine's limits as probe states them in --help ("--cpu INT:-1..N-1").
help_text = probe_run("bandwidth", "--help").stdout
cpu_line = next(line for line in help_text.splitlines() if "--cpu" in line)
last_cpu = int(cpu_line.split("..")[1].split("=")[0])
size_line = next(line for line in help_text.splitlines() if "--size" in line)
max_pair_mib = int(size_line.split("..")[1].split("=")[0])  # two buffers: half of physical memory

with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "out")
    os.mkdir(out)
    svg, csv = os.path.join(out, "x.svg"), os.path.join(out, "x.csv")
    a_file = os.path.join(tmp, "plain-file")
    open(a_file, "w").close()
    empty_json = os.path.join(tmp, "empty.json")
    with open(empty_json, "w") as f:
        f.write("{}")
    beyond = str(last_cpu + 1)
    # Processors this process may use (others are refused, checked below).
    usable = sorted(os.sched_getaffinity(0))
    a, b = str(usable[0]), str(usable[1] if len(usable) > 1 else usable[0])
    # (arguments, texts that the one line must contain)
    cases = [
        (["latency", "--sizes", "0", "--svg", svg], ["--sizes", "0", "1..", "MiB of physical memory"]),
        (["latency", "--sizes", "-1"], ["--sizes", "-1", "1.."]),
        (["latency", "--sizes", "1,100000000", "--passes", "1", "--svg", svg], ["--sizes", "100000000", "1.."]),
        (["latency", "--sizes", "1,30000000"], ["--sizes", "30000000"]),
        (["latency", "--sizes", "abc"], ["--sizes", "abc is not a whole number", "1.."]),
        (["top", "--interval", "soon"], ["--interval", "soon is not a number", "above 0"]),
        (["latency", "--passes", "0"], ["--passes", "0", "1..1000000"]),
        (["latency", "--budget", "0"], ["--budget", "0", "1.."]),
        (["bandwidth", "--size", "0", "--svg", svg], ["--size", "0", "1.."]),
        (["bandwidth", "--size", str(max_pair_mib + 1)], ["--size", str(max_pair_mib + 1), f"1..{max_pair_mib}"]),
        (["bandwidth", "--passes", "0", "--svg", svg], ["--passes", "0", "1..1000000"]),
        (["bandwidth", "--cpu", "9999"], ["--cpu", "9999", f"-1..{last_cpu}"]),
        (["bandwidth", "--cpu", beyond], ["--cpu", beyond, f"-1..{last_cpu}"]),
        (["bandwidth", "--cpu", "-2"], ["--cpu", "-2", f"-1..{last_cpu}"]),
        (["c2c", "--samples", "0", "--csv", csv], ["--samples", "0", "1..100000000"]),
        (["c2c", "--samples", "-1"], ["--samples", "-1", "1.."]),
        (["c2c", "--warmup", "-5"], ["--warmup", "-5", "0.."]),
        (["samples", "--samples", "-5", "--csv", csv], ["--samples", "-5", "1.."]),
        (["samples", "--hops", "0"], ["--hops", "0", "1.."]),
        (["refresh", "--mib", "0"], ["--mib", "0", "1.."]),
        (["refresh", "--samples", "0"], ["--samples", "0", "1.."]),
        (["thrash", "--size", "0"], ["--size", "0", "1.."]),
        (["hist", "--bins", "0", "--svg", svg], ["--bins", "0", "1..100000"]),
        (["hist", "--min", "300", "--max", "100", "--svg", svg], ["--min 300", "--max 100", "below"]),
        (["hist", "--min", "100", "--max", "100"], ["--min 100", "--max 100", "below"]),
        (["hist", "--cpu", "9999"], ["--cpu", "9999"]),
        (["gamebw", "--last", "9999"], ["--last", "9999", f"0..{last_cpu}"]),
        (["gamebw", "--first", "5", "--last", "2"], ["--first 5", "--last 2"]),
        (["gamebw", "--passes", "0"], ["--passes", "0", "1.."]),
        (["pair", a, a], ["CPU", "RESPONDER", f"both are {a}", "different"]),
        (["pair", a, "9999"], ["RESPONDER", "9999", f"0..{last_cpu}"]),
        (["pair", "-1", b], ["CPU", "-1", f"0..{last_cpu}"]),
        (["pair", a, b, "--samples", "0"], ["--samples", "0", "1.."]),
        (["mlp", "--chains", "33"], ["--chains", "33", "1..32"]),
        (["mlp", "--chains", "0"], ["--chains", "0", "1..32"]),
        (["mlp", "--samples", "999"], ["--samples", "999", "1000.."]),
        (["mlp", "--hops", "7"], ["--hops", "7", "8.."]),
        (["stutter", "--frames", "10"], ["--frames", "10", "1000.."]),
        (["stutter", "--intensity", "101"], ["--intensity", "101", "0..100"]),
        (["stutter", "--workers", "-2"], ["--workers", "-2", "-1.."]),
        (["scattered", "--window", "100"], ["--window", "100", "0 or 4096.."]),
        (["scattered", "--mib", "1", "--window", "524288"], ["--window 524288", "--mib 1", "four windows"]),
        (["turnaround", "--modes", "7"], ["--modes", "7", "0..2"]),
        (["turnaround", "--modes", "0,-1"], ["--modes", "-1", "0..2"]),
        (["report", "--quick", "--cpu", "9999", "--out", os.path.join(out, "rep")], ["--cpu", "9999"]),
        (["report", "--quick", "--out", os.path.join(a_file, "rep")], ["--out", "plain-file", "not a folder"]),
        (["latency", "--sizes", "1", "--svg", os.path.join(tmp, "missing", "x.svg")],
         ["--svg", "missing", "does not exist"]),
        (["latency", "--sizes", "1", "--svg", os.path.join(a_file, "x.svg")], ["--svg", "plain-file", "not a folder"]),
        (["latency", "--sizes", "1", "--svg", out], ["--svg", "it is a folder"]),
        # A folder that takes no new file, even for root: the kernel's /proc.
        (["hist", "--svg", "/proc/x.svg"], ["--svg", "/proc", "cannot be written"]),
        (["c2c", "--csv", "/proc/x.csv"], ["--csv", "/proc", "cannot be written"]),
        (["priority", "1", "9"], ["level", "9", "0..5"]),
        (["throttle", "1", "maybe"], ["STATE", "maybe", "on", "off"]),
        (["throttle", "x1", "on"], ["PID", "x1"]),
        (["throttle", "on"], ["process ID", "--thread"]),
        (["affinity", "1", "--set", "zz"], ["zz", "mask"]),
        (["affinity", "-1"], ["pid", "-1", "0..4294967295"]),
        (["reset", "-1"], ["pid", "-1", "0..4294967295"]),
        (["cpusets", "--process", "-5"], ["--process", "-5", "0..4294967295"]),
        (["cpusets", "--set", "0x1"], ["--set", "--process or --thread"]),
        (["top", "--interval", "0"], ["--interval", "0", "above 0"]),
        (["threads", "1", "--watch", "-1"], ["--watch", "-1"]),
        (["frobnicate"], ["unknown subcommand frobnicate", "nearest"]),
        (["laten"], ["unknown subcommand laten", "latency"]),
        ([], ["subcommand"]),
        (["latency", "--bogus"], ["--bogus"]),
        (["compare", os.path.join(tmp, "none.json"), os.path.join(tmp, "none.json")], ["cannot read", "none.json"]),
        (["compare", empty_json, empty_json], ["empty.json", "not a probe report", "key 'format' not found"]),
    ]
    def check(case):
        args, texts = case
        # Each case its own folder for the files it names, so that cases run side by side.
        folder = os.path.join(tmp, f"case{cases.index(case)}")
        os.mkdir(folder)
        args = [a.replace(out, folder) for a in args]
        run = probe_run(*args)
        lines = run.stderr.strip().splitlines()
        line = lines[-1] if lines else ""
        row = (" ".join(a.replace(folder, "OUT").replace(tmp, "TMP") for a in args),
               line.replace(folder, "OUT").replace(tmp, "TMP"), run.returncode)
        problems = []
        if run.returncode != 2:
            problems.append(f"exit {run.returncode}")
        if len(lines) != 1:
            problems.append(f"{len(lines)} lines on stderr")
        problems += [f"no {t!r}" for t in texts if t.replace(out, folder) not in line]
        if "json.exception" in line:
            problems.append("the JSON library's own text")
        if os.listdir(folder):
            problems.append(f"wrote {os.listdir(folder)}")
        if run.stdout.strip():
            problems.append("printed figures")
        return row, (args, problems, run.stderr + run.stdout) if problems else None

    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        results = list(pool.map(check, cases))
    rows = [r for r, _ in results]
    failures = [f for _, f in results if f]

    if table:
        print("| command | standard error | exit |\n|---|---|---|")
        for args, line, code in rows:
            print(f"| `probe {args}` | `{line}` | {code} |")
        sys.exit(0)
    assert not failures, "\n".join(f"{a}: {p}\n  {e!r}" for a, p, e in failures)

    # A processor of the machine that this process may not use is refused too:
    # probe runs with its affinity narrowed to one processor (Wine takes the
    # process mask from it), and the other processors are named as not usable.
    if last_cpu >= 1:
        only = max(os.sched_getaffinity(0))
        other = next(c for c in range(last_cpu + 1) if c != only)
        for args, option in ((["latency", "--sizes", "1", "--cpu", str(other)], "--cpu"),
                             (["pair", str(only), str(other)], "RESPONDER")):
            run = wine_start.run([wine_run, probe, *args], text=True, timeout=120,
                                 preexec_fn=lambda: os.sched_setaffinity(0, {only}))
            expected = f"{option}: {other} is not a processor this process may use (it may use {only})"
            assert run.returncode == 2 and expected in run.stderr and not run.stdout.strip(), (args, run)

    # The other codes that need no measurement.
    version = probe_run("--version")
    assert version.returncode == 0 and version.stdout.strip() and version.stdout[0].isdigit(), version
    helped = probe_run("--help")
    assert helped.returncode == 0 and all(f"  {c} " in helped.stdout for c in ("0", "1", "2", "130")), helped.stdout
    # --help shows each limit with the default. The default processor is the
    # highest one this process may use: under Wine the process mask is this
    # process's own affinity, with the same processor numbers.
    highest_allowed = max(os.sched_getaffinity(0))
    assert "--passes INT:1..1000000=5" in help_text, help_text
    assert f"--cpu INT:-1..{last_cpu}={highest_allowed}" in help_text, help_text
print("ok")
