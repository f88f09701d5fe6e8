#!/usr/bin/env python3
"""Ctrl-C in the middle of a run: exit code 130 and nothing left of what the
run wrote. The interrupt is the one a terminal sends (SIGINT to the program's
process), which Wine turns into the console's Ctrl-C event.

- report: the folder it made for its output is gone, and a folder that was
  there before stays.
- samples --csv of a CSV of tens of megabytes, interrupted while its
  temporary file is being written: exit 130, neither file left (a run the
  interrupt reaches only after the rename ends with exit 0 and the whole
  file, and is tried again).
- latency --svg, interrupted at many points from its first progress line to
  past the end: each run either finished (exit 0, a whole SVG) or was
  interrupted (exit 130, no SVG and no temporary file); never anything in
  between."""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

import probe_runs
from probe_runs import program_pid

wine_run, probe = sys.argv[1], sys.argv[2]
# A processor this process may use (probe refuses the others).
cpu = str(max(os.sched_getaffinity(0)))


def interrupted(args, marker, after, wait_for=None):
    return probe_runs.interrupted([wine_run, probe, *args], marker, after, wait_for)


with tempfile.TemporaryDirectory() as tmp:
    kept = os.path.join(tmp, "kept")
    os.mkdir(kept)
    out = os.path.join(kept, "made", "run")
    code, err = interrupted(["report", "--quick", "--cpu", cpu, "--out", out], out, 0.5, wait_for="round 1 of")
    assert code == 130, (code, err[-2000:])
    assert "interrupted" in err, err[-2000:]
    assert os.listdir(kept) == [], os.listdir(kept)  # made/ and made/run are gone, kept/ stays

    # Mid-write: the signal goes as soon as the temporary file appears. Wine
    # delivers it as a console event on a thread of its own, which can come
    # after the last byte is written and the file renamed: then the run ends
    # with exit 0 and the whole file, the other outcome that is allowed, and
    # the case is tried again (three times at most) until one is interrupted.
    samples = 4000000
    csv = os.path.join(tmp, "samples.csv")
    for attempt in range(3):
        run = subprocess.Popen([wine_run, probe, "samples", "--size", "1", "--hops", "1", "--samples", str(samples),
                                "--cpu", cpu, "--csv", csv], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        pid = program_pid(csv, time.monotonic() + 60)
        assert pid is not None, "probe.exe did not start"
        deadline = time.monotonic() + 120
        while not any(n.startswith("samples.csv.partial") for n in os.listdir(tmp)):
            assert run.poll() is None and time.monotonic() < deadline, "no temporary file seen"
            time.sleep(0.001)
        os.kill(pid, signal.SIGINT)
        code = run.wait(timeout=120)
        left = sorted(n for n in os.listdir(tmp) if n.startswith("samples.csv"))
        if code == 130:
            assert left == [], left
            break
        assert code == 0, (code, run.stderr.read())
        assert left == ["samples.csv"], left
        with open(csv, "rb") as f:
            lines = f.read().split(b"\n")
        assert lines[-1] == b"" and len(lines) == samples + 2, len(lines)  # header, every sample, final newline
        assert lines[-2].startswith(f"{samples - 1},".encode()), lines[-2]
        os.remove(csv)
    else:
        raise AssertionError("three runs of samples --csv all finished before the interrupt")

    outcomes = {0: 0, 130: 0}
    for k in range(8):
        svg = os.path.join(tmp, f"ladder{k}.svg")
        delay = random.uniform(0.0, 1.0)
        # Timed from probe's first progress line: an interrupt while Wine is
        # still starting the process, before any of probe's code runs, ends it
        # with exit code 0 and nothing written (seen in 2 of 12 runs interrupted
        # within 10 ms of the process appearing), which is Wine's, not probe's.
        code, err = interrupted(["latency", "--sizes", "1,2,4,8,16", "--passes", "2", "--cpu", cpu, "--svg", svg],
                                svg, delay, wait_for="measuring 1/")
        left = [n for n in os.listdir(tmp) if n.startswith(f"ladder{k}.svg")]
        if code == 0:
            assert left == [f"ladder{k}.svg"], left
            ET.parse(svg)  # whole
        else:
            assert code == 130, (delay, code, err)
            assert left == [], (delay, left)
        outcomes[code] += 1
    assert outcomes[130] > 0, outcomes
print("ok", outcomes)
