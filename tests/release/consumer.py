#!/usr/bin/env python3
"""The installed release as a Microsoft-toolchain host takes it: the consumer
project (consumer/) is configured with clang for the MSVC target and lld-link,
finds the package with find_package in the installed tree, links the MSVC
import libraries, and runs under Wine beside the DLLs its build copied.

    consumer.py PREFIX WORK WINE_RUN KERNEL32_DEF
"""
import shutil
import subprocess
import sys
from pathlib import Path

prefix, work, wine_run, kernel32_def = (Path(a) for a in sys.argv[1:5])
here = Path(__file__).resolve().parent
build = work / "consumer-build"
shutil.rmtree(build, ignore_errors=True)


def run(*args, **kw):
    done = subprocess.run([str(a) for a in args], text=True, capture_output=True, **kw)
    assert done.returncode == 0, f"{args}: exit {done.returncode}\n{done.stdout}\n{done.stderr}"
    return done


run("cmake", "-S", here / "consumer", "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
    f"-DCMAKE_TOOLCHAIN_FILE={here / 'consumer' / 'toolchain-msvc-clang.cmake'}",
    f"-DCMAKE_PREFIX_PATH={prefix}", f"-DKERNEL32_DEF={kernel32_def}")
built = run("cmake", "--build", build, "--verbose")
# The link took the installed MSVC import libraries, not the MinGW ones.
for name in ("memprobe", "cpuplace"):
    assert str(prefix / "lib" / f"{name}.lib") in built.stdout, built.stdout
    assert f"lib{name}.dll.a" not in built.stdout, built.stdout

exe = build / "consumer.exe"
imports = run("llvm-readobj", "--coff-imports", exe).stdout
names = {line.split(":", 1)[1].strip().lower() for line in imports.splitlines() if line.strip().startswith("Name:")}
assert {"memprobe.dll", "cpuplace.dll", "kernel32.dll"} == names, imports
assert "LoadLibrary" not in imports, imports
for dll in ("memprobe.dll", "cpuplace.dll"):
    assert (build / dll).read_bytes() == (prefix / "bin" / dll).read_bytes(), f"{dll} beside the program is not the installed one"

ran = subprocess.run([str(wine_run), str(exe)], text=True, capture_output=True, timeout=300)
print(ran.stdout, ran.stderr, sep="")
assert ran.returncode == 0 and "consumer: all checks passed" in ran.stdout, f"exit {ran.returncode}"
print("ok")
