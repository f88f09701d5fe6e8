#!/usr/bin/env python3
"""Every refused input through the real probe.exe: one line on standard
error naming the option, the value and the allowed range, exit code 2, and
no file written (each case that asks for a file points it into a fresh
folder, which must stay empty). Refusals come before anything is measured,
so each case takes only the program's start. Also the other exit codes'
meanings that need no measurement: --version, an unknown subcommand, help.
The limits expected are the machine's as this check reads them (probe_runs):
every option that takes a processor refuses the processor count and takes
one less, every option that takes a size refuses one MiB more than the
physical memory allows and takes the limit, and every option that names a
file or folder to write refuses each kind of folder it cannot write into.

    check_probe_input.py WINE_RUN PROBE PROJECT_VERSION [--table]

With --table, prints the cases as a markdown table instead of checking."""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

import wine_start
from probe_runs import CPU_COMMANDS, PHYSICAL_MIB, PROCESSORS, QUICK, USABLE, gapped_affinity

wine_run, probe, project_version = sys.argv[1], sys.argv[2], sys.argv[3]
table = "--table" in sys.argv


def probe_run(*args, cwd=None):
    return wine_start.run([wine_run, probe, *args], text=True, timeout=120, cwd=cwd)


# The machine's limits as this check reads them, not as probe states them.
n = PROCESSORS
last_cpu = n - 1
help_text = probe_run("bandwidth", "--help").stdout


def processor_cases(out):
    """Every option that takes a processor refuses N, the machine's count, and
    takes N-1. That N-1 is taken shows by the refusal of an option checked
    after it (probe checks options in the order they are declared, which the
    same command with N shows: it names the processor); a command with none
    runs (the second list). Processors this process may not use are refused
    for another reason, so N-1 is tried only where it is usable."""
    cpu = f"is outside the allowed -1..{last_cpu} (-1: not pinned; this machine has {n} logical processors)"
    plain = f"is outside the allowed 0..{last_cpu} (this machine has {n} logical processors)"
    proc_svg = (["--svg", "/proc/x.svg"], ["--svg", "/proc", "cannot be written"])
    later = {
        "latency": proc_svg, "bandwidth": proc_svg, "hist": proc_svg, "mlp": proc_svg,
        "samples": (["--csv", "/proc/x.csv"], ["--csv", "/proc", "cannot be written"]),
        "stutter": (["--frames", "10"], ["--frames", "10", "1000.."]),
        "scattered": (["--window", "100"], ["--window", "100", "0 or 4096.."]),
        "report": (["--budget", "-1"], ["--budget", "-1", "0..86400"]),
    }
    top, usable_top = str(last_cpu), last_cpu in USABLE
    cases, runs = [], []
    for command in CPU_COMMANDS:
        extra = ["--out", os.path.join(out, "rep")] if command == "report" else []
        after, after_texts = later.get(command, ([], []))
        cases.append(([command, *extra, "--cpu", str(n), *after], [f"--cpu: {n} {cpu}"]))
        if usable_top and after:
            cases.append(([command, *extra, "--cpu", top, *after], after_texts))
        elif usable_top:
            runs.append([command, *QUICK[command], "--cpu", top])
    cases += [
        (["gamebw", "--first", str(n)], [f"--first: {n} {plain}"]),
        (["gamebw", "--last", str(n)], [f"--last: {n} {plain}"]),
        (["pair", str(n), str(USABLE[0])], [f"CPU: {n} {plain}"]),
        (["pair", str(USABLE[0]), str(n)], [f"RESPONDER: {n} {plain}"]),
    ]
    if last_cpu > 0:
        cases.append((["gamebw", "--first", top, "--last", "0"], [f"--first {top} and --last 0", "not be above"]))
    if usable_top:
        cases.append((["pair", top, top], [f"both are {top}", "different"]))
        runs.append(["gamebw", *QUICK["gamebw"], "--first", top, "--last", top])
    return cases, runs


def size_cases():
    """Every option that takes a size in MiB refuses one more than the
    physical memory (half of it for two buffers) and 0, and takes the limit
    itself: the option checked after it is the one refused."""
    # (command, option, buffers, a later option and its refusal)
    sizes = [("latency", "--sizes", 1, ["--passes", "0"], "--passes"),
             ("hist", "--size", 1, ["--hops", "0"], "--hops"),
             ("samples", "--size", 1, ["--hops", "0"], "--hops"),
             ("threshold", "--size", 1, ["--hops", "0"], "--hops"),
             ("thrash", "--size", 1, ["--passes", "0"], "--passes"),
             ("refresh", "--mib", 1, ["--samples", "0"], "--samples"),
             ("scattered", "--mib", 1, ["--hops", "0"], "--hops"),
             ("stutter", "--mib", 1, ["--accesses", "0"], "--accesses"),
             ("mlp", "--mib", 1, ["--chains", "0"], "--chains"),
             ("bandwidth", "--size", 2, ["--passes", "0"], "--passes"),
             ("turnaround", "--mib", 2, ["--passes", "0"], "--passes"),
             ("gamebw", "--mib", 2, ["--passes", "0"], "--passes")]
    cases = []
    for command, option, buffers, after, refused in sizes:
        limit = PHYSICAL_MIB // buffers
        unit = "(MiB of physical memory)" if buffers == 1 else f"(MiB: {buffers} buffers within physical memory)"
        cases += [([command, option, str(limit + 1), *after], [f"{option}: {limit + 1} is outside the allowed "
                                                               f"1..{limit} {unit}"]),
                  ([command, option, "0", *after], [f"{option}: 0 is outside the allowed 1..{limit}"]),
                  ([command, option, str(limit), *after], [f"{refused}: 0 is outside"])]
    return cases


def output_cases(tmp, out, a_file, none_json):
    """Every option that names a file or folder to write, each refusal of the
    check they share: a folder that is missing, that is a plain file, that
    takes no new file (the kernel's /proc, even for root), and a file that is
    a folder. A folder to write into is made when missing and may exist."""
    files = [("latency", "--svg", "svg"), ("bandwidth", "--svg", "svg"), ("c2c", "--csv", "csv"),
             ("c2c", "--svg", "svg"), ("hist", "--svg", "svg"), ("mlp", "--svg", "svg"), ("samples", "--csv", "csv"),
             ("compare", "--html", "html")]
    cases = []
    for command, option, ext in files:
        before = [none_json, none_json] if command == "compare" else QUICK[command]
        for path, texts in ((os.path.join(tmp, "missing", f"x.{ext}"), ["missing", "does not exist"]),
                            (os.path.join(a_file, f"x.{ext}"), ["plain-file", "not a folder"]),
                            (f"/proc/x.{ext}", ["/proc", "cannot be written"]),
                            (out, ["it is a folder"])):
            cases.append(([command, *before, option, path], [f"{option}: cannot write", *texts]))
    for path, texts in ((os.path.join(a_file, "rep"), ["plain-file", "not a folder"]),
                        ("/proc/new/rep", ["/proc", "cannot be written"])):
        cases.append((["report", "--quick", "--out", path], ["--out: cannot write into", *texts]))
    return cases


with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "out")
    os.mkdir(out)
    svg, csv = os.path.join(out, "x.svg"), os.path.join(out, "x.csv")
    a_file = os.path.join(tmp, "plain-file")
    open(a_file, "w").close()
    empty_json = os.path.join(tmp, "empty.json")
    with open(empty_json, "w") as f:
        f.write("{}")
    none_json = os.path.join(tmp, "none.json")
    a, b = str(USABLE[0]), str(USABLE[1] if len(USABLE) > 1 else USABLE[0])
    # (arguments, texts that the one line must contain)
    cases = [
        (["latency", "--sizes", "0", "--svg", svg], ["--sizes", "0", "1..", "MiB of physical memory"]),
        (["latency", "--sizes", "-1"], ["--sizes", "-1", "1.."]),
        (["latency", "--sizes", "1,100000000", "--passes", "1", "--svg", svg], ["--sizes", "100000000", "1.."]),
        (["latency", "--sizes", "abc"], ["--sizes", "abc is not a whole number", "1.."]),
        (["top", "--interval", "soon"], ["--interval", "soon is not a number", "above 0"]),
        (["latency", "--passes", "0"], ["--passes", "0", "1..1000000"]),
        (["latency", "--budget", "0"], ["--budget", "0", "1.."]),
        (["latency", "--rounds", "0"], ["--rounds", "0", "1..1000"]),
        (["turnaround", "--rounds", "1001"], ["--rounds", "1001", "1..1000"]),
        (["bandwidth", "--size", "0", "--svg", svg], ["--size", "0", "1.."]),
        (["bandwidth", "--passes", "0", "--svg", svg], ["--passes", "0", "1..1000000"]),
        (["bandwidth", "--cpu", "9999"], ["--cpu", "9999", f"-1..{last_cpu}"]),
        (["bandwidth", "--cpu", "-2"], ["--cpu", "-2", f"-1..{last_cpu}"]),
        (["c2c", "--samples", "0", "--csv", csv], ["--samples", "0", "1..100000000"]),
        (["c2c", "--samples", "-1"], ["--samples", "-1", "1.."]),
        (["c2c", "--warmup", "-5"], ["--warmup", "-5", "0.."]),
        (["samples", "--samples", "-5", "--csv", csv], ["--samples", "-5", "1.."]),
        (["samples", "--hops", "0"], ["--hops", "0", "1.."]),
        (["refresh", "--samples", "0"], ["--samples", "0", "1.."]),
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
        (["compare", none_json, none_json], ["cannot read", "none.json"]),
        (["compare", empty_json, empty_json], ["empty.json", "not a probe report", "key 'format' not found"]),
    ]
    cases = [(args, texts, None) for args, texts in cases]
    processors, runs = processor_cases(out)
    cases += [(args, texts, None) for args, texts in
              processors + size_cases() + output_cases(tmp, out, a_file, none_json)]

    # A processor of the machine that this process may not use is refused by
    # every option that pins to one: probe runs with its affinity narrowed to
    # a set with a gap, and a processor in the gap is named as not usable.
    gapped = gapped_affinity()
    if gapped is not None:
        inside = sorted(gapped)
        gap = [c for c in range(inside[0], inside[-1]) if c not in gapped] or \
              [c for c in range(n) if c not in gapped]
        other, hi = str(gap[0]), str(inside[-1])
        refused = f"{other} is not a processor this process may use (it may use {','.join(map(str, inside))})"
        narrowed = [([command, "--cpu", other], [f"--cpu: {refused}"]) for command in CPU_COMMANDS]
        narrowed += [(["pair", hi, other], [f"RESPONDER: {refused}"]), (["pair", other, hi], [f"CPU: {refused}"])]
        cases += [(args, texts, gapped) for args, texts in narrowed]
    else:
        print("narrowed affinity skipped: this process may use processor 0 alone")

    def check(numbered):
        k, (args, texts, affinity) = numbered
        # Each case its own folder for the files it names, so that cases run side by side.
        folder = os.path.join(tmp, f"case{k}")
        os.mkdir(folder)
        args = [a.replace(out, folder) for a in args]
        narrow = (lambda: os.sched_setaffinity(0, affinity)) if affinity else None
        run = wine_start.run([wine_run, probe, *args], text=True, timeout=120, preexec_fn=narrow)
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
        results = list(pool.map(check, enumerate(cases)))
        # The runs that show a processor option taking N-1 where nothing after it is refused.
        finished = list(pool.map(lambda args: (args, probe_run(*args)), runs))
    rows = [r for r, _ in results]
    failures = [f for _, f in results if f]

    if table:
        print("| command | standard error | exit |\n|---|---|---|")
        for args, line, code in rows:
            print(f"| `probe {args}` | `{line}` | {code} |")
        sys.exit(0)
    assert not failures, "\n".join(f"{a}: {p}\n  {e!r}" for a, p, e in failures)
    not_run = [(args, run.returncode, run.stderr) for args, run in finished if run.returncode != 0]
    assert not not_run, not_run

    # The other codes that need no measurement.
    version = probe_run("--version")
    # GNU style: the program's name and the project's version (CMake's), one line.
    assert version.returncode == 0 and version.stdout == f"probe {project_version}\n", version
    helped = probe_run("--help")
    assert helped.returncode == 0 and all(f"  {c} " in helped.stdout for c in ("0", "1", "2", "130")), helped.stdout
    # --help shows each limit with the default (the default processor under
    # a narrowed affinity: check_probe_defaults.py).
    assert "--passes INT:1..1000000=5" in help_text, help_text
    assert "--rounds INT:1..1000=5" in help_text, help_text
    assert f"--cpu INT:-1..{last_cpu}={USABLE[-1]}" in help_text, help_text
print("ok")
