#!/usr/bin/env python3
"""Checks that a DLL's own code keeps out of the threads runtime, whose
per-thread state outlives FreeLibrary (README: "What a DLL leaves after
FreeLibrary").

Reads the DLL's disassembly (objdump -d -C) and fails when a function of the
project (namespace NAME::, or the C entry points listed in the export file)
calls the threads runtime directly (pthread_*, the guard of local statics
__cxa_guard_acquire), when the C++ streams' start-up or locale is linked in,
or when the emulated-TLS routine is the toolchain's (which keeps its data in
a threads-runtime key) instead of common/dll_runtime.cpp's.
"""
import argparse
import re
import subprocess
import sys

FORBIDDEN_CALL = re.compile(r"call\s+.*<(pthread_\w+|_pthread_\w+|__cxa_guard_acquire|__gthread_\w+)>")
FORBIDDEN_FUNCTION = ("std::ios_base::Init::Init()", "std::locale::classic()")


def functions(objdump, binary):
    text = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", binary], check=True, capture_output=True,
                          text=True).stdout
    body = {}
    name = None
    for line in text.splitlines():
        m = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if m:
            name = m.group(1)
            body.setdefault(name, [])
        elif name is not None:
            body[name].append(line)
    return body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--namespace", required=True)
    parser.add_argument("--exports", required=True)
    args = parser.parse_args()
    with open(args.exports) as f:
        exports = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    body = functions(args.objdump, args.binary)
    problems = []
    for name, lines in body.items():
        own = name.startswith(args.namespace + "::") or name in exports
        if own:
            for line in lines:
                m = FORBIDDEN_CALL.search(line)
                if m:
                    problems.append(f"{name} calls {m.group(1)}")
        if name in FORBIDDEN_FUNCTION:
            problems.append(f"the DLL links {name} (C++ streams)")
    emutls = body.get("__emutls_get_address", [])
    if not emutls:
        problems.append("no __emutls_get_address: is common/dll_runtime.cpp linked?")
    elif any(FORBIDDEN_CALL.search(line) for line in emutls):
        problems.append("__emutls_get_address is the toolchain's (it calls the threads runtime)")
    for p in sorted(set(problems)):
        print(p)
    if problems:
        return 1
    print(f"{args.binary}: {len(body)} functions, none of the project's enters the threads runtime")
    return 0


if __name__ == "__main__":
    sys.exit(main())
