#!/usr/bin/env python3
"""Checks memprobe.dll's kernels for the instructions that make each one what
it is, in the body of the named function (not merely somewhere in the DLL):
the non-temporal stores of the read/write turnaround and of the streaming
kernels, the cache-line flushes, and the counter reads around the sampling
loops of the latency distribution (lfence; rdtscp) and of the raw samples
(rdtscp alone). The DLL keeps its symbols, so objdump -d -C names every
function.

    check_kernel_instructions.py --objdump OBJDUMP --binary memprobe.dll
"""
import argparse
import re
import subprocess
import sys


def functions(objdump, binary):
    """Function name (demangled) -> list of instructions, mnemonic and operands."""
    text = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", binary], check=True, capture_output=True,
                          text=True).stdout
    bodies, current = {}, None
    for line in text.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if header:
            current = bodies.setdefault(header.group(1), [])
            continue
        insn = re.match(r"^\s+[0-9a-f]+:\s+(\S.*)$", line)
        if insn and current is not None:
            current.append(re.sub(r"\s+", " ", insn.group(1)).strip())
    return bodies


def body(bodies, prefix):
    names = [n for n in bodies if n.startswith(prefix)]
    if len(names) != 1:
        raise SystemExit(f"FAIL: expected one function named {prefix}..., found {names}")
    return bodies[names[0]]


def count(insns, mnemonic):
    return sum(1 for i in insns if i.split(" ")[0] == mnemonic)


DEPENDENT_LOAD = re.compile(r"^mov \(%(r\w+)\),%\1$")


def timed_windows(insns):
    """The instructions between consecutive rdtscp, each with whether its
    opening and closing reads follow an lfence."""
    reads = [k for k, i in enumerate(insns) if i == "rdtscp"]
    windows = []
    for a, b in zip(reads, reads[1:]):
        fenced = lambda k: k > 0 and insns[k - 1] == "lfence"
        windows.append((fenced(a), fenced(b), insns[a + 1:b]))
    return windows


def sampling_loop(insns, fenced):
    """True when some window between two counter reads holds a dependent load
    (the hop loop) and nothing but the loop's bookkeeping, with both reads
    fenced (fenced=True) or both bare."""
    for opened, closed, window in timed_windows(insns):
        inner = window[:-1] if fenced and window and window[-1] == "lfence" else window
        if not any(DEPENDENT_LOAD.match(i) for i in inner):
            continue
        if fenced and opened and closed:
            return True
        if not fenced and not opened and not closed and "lfence" not in inner:
            return True
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    bodies = functions(args.objdump, args.binary)

    checks = []

    def need(what, ok):
        checks.append((what, ok))

    # RunRwTurnaroundPasses hands each mode to its own pass loop: four stores a
    # step in 1:1, two in 2:1, one in 4:1, every one of them non-temporal.
    for mode, stores in ((0, 4), (1, 2), (2, 1)):
        insns = body(bodies, f"void memprobe::(anonymous namespace)::Passes<{mode}>(")
        need(f"read/write turnaround mode {mode}: {stores} vmovntdq a step", count(insns, "vmovntdq") == stores)
    for name in ("StoreValueNonTemporal", "CopyValuesNonTemporal"):
        insns = body(bodies, f"memprobe::{name}(")
        need(f"{name}: vmovntdq and sfence", count(insns, "vmovntdq") >= 1 and count(insns, "sfence") >= 1)
    for name in ("StoreValue", "CopyValues"):
        insns = body(bodies, f"memprobe::{name}(")
        need(f"{name}: no non-temporal store", count(insns, "vmovntdq") == 0)
    optimised = body(bodies, "memprobe::FlushLinesOptimised(")
    need("FlushLinesOptimised: clflushopt, then sfence",
         count(optimised, "clflushopt") >= 1 and count(optimised, "sfence") >= 1)
    plain = body(bodies, "memprobe::FlushLines(")
    need("FlushLines: clflush, then mfence", count(plain, "clflush") >= 1 and count(plain, "mfence") >= 1)

    distribution = body(bodies, "memprobe::MeasureLatencyDistribution(")
    need("MeasureLatencyDistribution: hops between two lfence; rdtscp reads", sampling_loop(distribution, True))
    histogram = body(bodies, "memprobe::MeasureLatencyHistogram(")
    need("MeasureLatencyHistogram: hops between two bare rdtscp reads", sampling_loop(histogram, False))

    failed = 0
    for what, ok in checks:
        print(("ok   " if ok else "FAIL ") + what)
        failed += 0 if ok else 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
