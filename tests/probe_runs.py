"""What the probe checks share: the machine as they read it themselves on the
Linux side, the cheapest run of each measurement command, and runs
interrupted as a terminal's Ctrl-C does.

Wine gives a Windows program what its Linux process has: the count of online
processors, the Linux process's affinity as the process mask (with the same
processor numbers), the physical memory, and the cores and caches the kernel
lists; so these readings come from the machine, never from what probe says
about it."""
import os
import signal
import subprocess
import time

# The machine's logical processors, those this process may use, and its
# physical memory in MiB (whole pages, as Windows counts it).
PROCESSORS = os.cpu_count()
USABLE = sorted(os.sched_getaffinity(0))
PHYSICAL_MIB = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") >> 20


def _sysfs(path):
    try:
        with open(os.path.join("/sys/devices/system/cpu", path)) as f:
            return f.read().strip()
    except OSError:
        return None


def _cores():
    """The cores as the kernel groups hardware threads (Wine makes one core
    record of each group of thread siblings); None without that listing."""
    siblings = {_sysfs(f"cpu{c}/topology/thread_siblings_list") for c in range(PROCESSORS)}
    return None if None in siblings else len(siblings)


def _last_level_cache_bytes():
    """The size of one cache of the highest level that holds data, as the
    kernel lists processor 0's caches; None without that listing."""
    found = []
    for k in range(16):
        level, kind, size = (_sysfs(f"cpu0/cache/index{k}/{n}") for n in ("level", "type", "size"))
        if level is None or size is None:
            break
        if kind != "Instruction":
            scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}.get(size[-1], 1)
            found.append((int(level), int(size.rstrip("KMG")) * scale))
    return max(found)[1] if found else None


CORES = _cores()
LAST_LEVEL_CACHE_BYTES = _last_level_cache_bytes()

# The cheapest run of each measurement command (a second or two each).
QUICK = {
    "latency": ["--sizes", "1", "--passes", "1"],
    "bandwidth": ["--size", "1", "--passes", "1"],
    "c2c": ["--samples", "1", "--warmup", "0"],
    "hist": ["--size", "1", "--samples", "100"],
    "mlp": ["--mib", "1", "--chains", "1", "--samples", "1000", "--hops", "8"],
    "refresh": ["--mib", "1", "--samples", "1"],
    "samples": ["--size", "1", "--samples", "1", "--hops", "1"],
    "scattered": ["--mib", "1", "--samples", "100"],
    "stutter": ["--mib", "1", "--frames", "1000"],
    "thrash": ["--size", "1"],
    "threshold": ["--size", "1", "--hops", "1"],
    "turnaround": ["--mib", "1", "--passes", "1"],
    "gamebw": ["--mib", "1", "--passes", "1"],
    "report": ["--quick"],  # about a minute: interrupt it once it has said what it needs
}

# The commands whose --cpu defaults to a processor of the run's choosing.
CPU_COMMANDS = ["latency", "bandwidth", "hist", "mlp", "refresh", "samples", "scattered", "stutter", "thrash",
                "threshold", "turnaround", "report"]


def gapped_affinity():
    """A set of usable processors with a gap, so that the highest of them is
    neither their count minus one, nor their lowest, nor (where it can be)
    the machine's highest: 2 and 5 where both are usable, else the lowest and
    the highest usable of three or more, else the highest alone when it is
    not 0. None when the machine has no such set (one processor, 0)."""
    if {2, 5} <= set(USABLE):
        return {2, 5}
    if len(USABLE) >= 3:
        return {USABLE[0], USABLE[-1]}
    if USABLE[-1] > 0:
        return {USABLE[-1]}
    return None


def program_pid(marker, deadline):
    """The Unix process of probe.exe whose command line holds `marker`."""
    while time.monotonic() < deadline:
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                # Bytes: another program's name, cut at 15 bytes, may end inside a character.
                name = open(f"/proc/{pid}/comm", "rb").read().decode(errors="replace").strip()
                cmdline = open(f"/proc/{pid}/cmdline", "rb").read().decode(errors="replace")
            except OSError:
                continue
            # Not the script or the loader that start it: the program itself.
            if name == "probe.exe" and marker.replace("/", "\\") in cmdline.replace("/", "\\"):
                return int(pid)
        time.sleep(0.05)
    return None


def interrupted(command, marker, after, wait_for=None, **kwargs):
    """Runs `command` (probe under Wine), sends SIGINT `after` seconds after
    the program appears (or once `wait_for` appears on its standard error),
    returns (code, stderr). `marker`: a text of the command line that only
    this run has."""
    run = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)
    pid = program_pid(marker, time.monotonic() + 60)
    assert pid is not None, "probe.exe did not start"
    seen = b""
    if wait_for is not None:
        while wait_for.encode() not in seen:
            chunk = os.read(run.stderr.fileno(), 4096)
            assert chunk, seen
            seen += chunk
    time.sleep(after)
    try:
        os.kill(pid, signal.SIGINT)
    except ProcessLookupError:
        pass  # it finished first
    rest = run.stderr.read()
    return run.wait(timeout=120), (seen + rest).decode(errors="replace")
