#!/usr/bin/env python3
"""Checks a Windows binary's import and export tables as objdump -p prints them.

Fails when the binary imports a DLL that is not part of Windows itself (a
compiler runtime such as libstdc++-6.dll, libwinpthread-1.dll or libgcc_s), or,
with --exports, when the export table is not exactly the given undecorated
names.
"""
import argparse
import re
import subprocess
import sys

SYSTEM_DLLS = {
    "kernel32.dll", "kernelbase.dll", "ntdll.dll", "msvcrt.dll", "advapi32.dll", "user32.dll",
    "shell32.dll", "ole32.dll", "oleaut32.dll", "shlwapi.dll", "powrprof.dll", "bcrypt.dll",
    "ws2_32.dll", "psapi.dll", "version.dll", "gdi32.dll", "comctl32.dll", "setupapi.dll",
}


def tables(objdump, binary):
    text = subprocess.run([objdump, "-p", binary], check=True, capture_output=True, text=True).stdout
    imports = [m.group(1) for m in re.finditer(r"^\s*DLL Name: (\S+)", text, re.M)]
    exports = []
    section = re.search(r"\[Ordinal/Name Pointer\] Table\n(.*?)(?:\n\s*\n|\Z)", text, re.S)
    if section:
        for line in section.group(1).splitlines():
            m = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if m:
                exports.append(m.group(1))
    return imports, exports


def export_names(path):
    """The names an export list file holds: one a line, blank lines and '#' comments skipped."""
    with open(path) as f:
        return {line.strip() for line in f if line.strip() and not line.startswith("#")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--exports", help="file with one expected export name per line")
    args = parser.parse_args()

    imports, exports = tables(args.objdump, args.binary)
    problems = [f"imports non-system DLL {dll}" for dll in imports
                if dll.lower() not in SYSTEM_DLLS and not dll.lower().startswith("api-ms-win-")]
    if not imports:
        problems.append("no import table found")
    if args.exports:
        expected = export_names(args.exports)
        actual = set(exports)
        problems += [f"missing export {name}" for name in sorted(expected - actual)]
        problems += [f"unexpected export {name}" for name in sorted(actual - expected)]
        problems += [f"decorated export {name}" for name in exports if re.search(r"[@?]", name)]
    for p in problems:
        print(f"{args.binary}: {p}")
    print(f"imports: {', '.join(imports)}")
    if args.exports:
        print(f"exports: {', '.join(exports)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
