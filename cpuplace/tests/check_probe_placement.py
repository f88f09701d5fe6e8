#!/usr/bin/env python3
"""probe cpusets / probe affinity end to end through cpuplace.dll: the list as
a table and as JSON, a real child process placed by PID and thread ID, and the
error paths (exit code 1 with the library's code on standard error)."""
import json
import subprocess
import sys

wine_run, probe, child = sys.argv[1], sys.argv[2], sys.argv[3]


def run(*args):
    return subprocess.run([wine_run, probe, *args], capture_output=True, text=True, timeout=120)


listing = run("cpusets", "--json")
assert listing.returncode == 0, listing.stderr
sets = json.loads(listing.stdout)["cpuSets"]
n = len(sets)
assert n > 0
assert [s["index"] for s in sets] == list(range(n)), sets
assert all(s["group"] == 0 for s in sets) or sorted((s["group"], s["logicalProcessor"]) for s in sets) == \
    [(s["group"], s["logicalProcessor"]) for s in sets]
table = run("cpusets")
assert table.returncode == 0 and table.stdout.startswith("index  id"), table.stdout
assert len(table.stdout.splitlines()) == n + 1, table.stdout

proc = subprocess.Popen([wine_run, child, "--stdin"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
try:
    pid, tid = (int(f.split("=")[1]) for f in proc.stdout.readline().split())
    full = run("affinity", str(pid))
    assert full.returncode == 0, full.stderr
    system = full.stdout.split("(system ")[1].rstrip(")\n")
    # The child starts with our mask, which need not hold processor 0: the
    # masks set here name the lowest processor it may use.
    allowed = int(full.stdout.split("affinity: ")[1].split()[0], 16)
    one = hex(allowed & -allowed)
    placed = run("affinity", str(pid), "--set", one)
    assert placed.returncode == 0 and f"process {pid} affinity: {one} (system {system})" in placed.stdout, placed.stdout
    thread = run("affinity", "--thread", str(tid), "--set", one)
    assert thread.returncode == 0 and f"thread {tid} affinity: {one} (was 0x" in thread.stdout, thread.stdout
    # The CPU-set setters succeed here; reading back depends on the platform.
    # With one group, CPU-set index i is processor i.
    for target in (["--process", str(pid)], ["--thread", str(tid)]):
        cs = run("cpusets", *target, "--set", one)
        # Reading back: CPU sets `one` and exit 0, or error 120 and exit 1.
        assert (f"CPU sets: {one}" in cs.stdout) or ("not available on this system (error 120)" in cs.stdout), cs.stdout
        assert cs.returncode == (0 if f"CPU sets: {one}" in cs.stdout else 1), (cs.returncode, cs.stderr)
    out, _ = proc.communicate("", timeout=60)
    assert out.strip() == f"process={one[2:]} system={system[2:]} thread={one[2:]}", out
finally:
    if proc.poll() is None:
        proc.kill()

missing = run("affinity", "4294967292")
assert missing.returncode == 1 and "OstrelGetProcessAffinityMask failed with error" in missing.stderr, missing.stderr
bad = run("cpusets", "--set", "0x1")
assert bad.returncode == 2 and "--set needs --process or --thread" in bad.stderr, bad.stderr
print("ok")
