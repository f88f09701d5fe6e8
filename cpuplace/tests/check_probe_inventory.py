#!/usr/bin/env python3
"""probe threads / top / priority / throttle / powerplan / conflicts / reset /
bind end to end through cpuplace.dll on a real child process: every command
prints the export's status code with its name and exits 0 only on success."""
import subprocess
import sys

wine_run, probe, child = sys.argv[1], sys.argv[2], sys.argv[3]


def run(*args):
    return subprocess.run([wine_run, probe, *args], capture_output=True, text=True, timeout=120)


def status_exit(result):
    """A placement command exits 0 only when the status it prints is 0."""
    assert result.returncode == (0 if " status 0 (" in result.stdout else 1), (result.returncode, result.stdout)
    return result.stdout


def ok(result, *texts):
    assert result.returncode == 0, (result.returncode, result.stdout, result.stderr)
    for t in texts:
        assert t in result.stdout, (t, result.stdout)
    return result.stdout


proc = subprocess.Popen([wine_run, child, "--stdin"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
try:
    pid, tid = (int(f.split("=")[1]) for f in proc.stdout.readline().split())
    # Under Wine a per-thread query fails (status 1, records listed): exit 1.
    out = status_exit(run("threads", str(pid)))
    assert f"process {pid}: 1 thread," in out, out
    row = [line for line in out.splitlines() if line.split()[0] == str(tid)]
    assert len(row) == 1 and row[0].split()[1] in ("M*", "M-"), out  # the main thread
    frames = status_exit(run("threads", str(pid), "--watch", "0.1", "--count", "2"))
    assert frames.count(f"process {pid}: 1 thread,") == 2, frames
    ok(run("priority", str(pid), "3"), "(ERROR_SUCCESS)", f"process {pid}: above-normal class")
    # probe refuses a level the export does not take before calling it.
    bad = run("priority", str(pid), "6")
    assert bad.returncode == 2 and "level: 6 is outside the allowed 0..5" in bad.stderr, bad.stderr
    # Process throttling is refused here (Wine: 1); either way the code is named.
    throttle = run("throttle", str(pid), "on")
    assert "OstrelSetProcessPowerThrottling" in throttle.stdout and "(" in throttle.stdout, throttle.stdout
    assert (throttle.returncode == 0) == (": 0 (ERROR_SUCCESS)" in throttle.stdout), throttle.stdout
    ok(run("throttle", "--thread", str(tid), "off"), "(ERROR_SUCCESS)", f"thread {tid}: execution-speed throttling off")
    ok(run("powerplan"), "OstrelSetHighPerformancePowerPlan(): 0 (ERROR_SUCCESS)")
    conflicts = ok(run("conflicts", str(pid), "0"), "OstrelCheckAffinityConflicts", "threads 1:")
    assert sum(line.startswith("0x") for line in conflicts.splitlines()) >= 1, conflicts
    # The child starts with our mask, which need not hold processor 0; with
    # one group, CPU-set index i is processor i.
    allowed = int(ok(run("affinity", str(pid))).split("affinity: ")[1].split()[0], 16)
    one = hex(allowed & -allowed)
    ok(run("reset", str(pid)), "0 (ERROR_SUCCESS)", "1 thread reset, 0 failed operations")
    ok(run("bind", str(pid), one), "0 (ERROR_SUCCESS)", f"every thread selects CPU sets {one}")
    ok(run("bind", str(pid), "0"), "selection cleared")
    top = ok(run("top", "--count", "2", "--interval", "0.2"), "total CPU")
    assert top.count("total CPU") == 2 and "probe.exe" in top, top
    proc.communicate("", timeout=60)
finally:
    if proc.poll() is None:
        proc.kill()

gone = run("threads", "4294967292")
assert gone.returncode == 1 and "status 1168 (ERROR_NOT_FOUND)" in gone.stdout, gone.stdout
print("ok")
