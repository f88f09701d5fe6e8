#!/usr/bin/env python3
"""What `cmake --install` of one Windows preset puts in PREFIX, read back from
the installed files:
- each shipped binary: a VERSIONINFO resource (llvm-readobj --coff-resources)
  with the expected file version (and for our DLLs the image version in the
  PE header); no symbol table left; a debug link naming
  debug/NAME.debug with that file's CRC-32; the debug file holds DWARF of the
  project's own sources, named relative to the tree; no shipped file names the
  folders it was built in; system DLLs imported only and, for a DLL, exactly
  the exports of its list (tests/check_pe.py);
- win64: per DLL the .def, the MSVC and the MinGW import library name exactly
  the exports of its list; the headers are the tree's.

    check_install.py --flavor win64|win32 --prefix PREFIX --source TREE --build BUILD
                     --version X.Y.Z --objdump OBJDUMP --objcopy OBJCOPY --nm NM
"""
import argparse
import re
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from check_pe import export_names  # noqa: E402  the one reader of export lists

parser = argparse.ArgumentParser()
for name in ("flavor", "prefix", "source", "build", "version", "objdump", "objcopy", "nm"):
    parser.add_argument(f"--{name}", required=True)
args = parser.parse_args()
prefix, source = Path(args.prefix), Path(args.source)
version = tuple(int(p) for p in args.version.split(".")) + (0,)

# Binary, its file version, the folder of its own sources, its export list.
if args.flavor == "win64":
    shipped = [("memprobe.dll", version, "memprobe", source / "memprobe" / "exports.list"),
               ("cpuplace.dll", version, "cpuplace", source / "cpuplace" / "exports.list"),
               ("probe.exe", version, "tools/probe", None)]
else:
    shipped = [("drvsetup.exe", (1, 2, 0, 0), "drvsetup/src", None)]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def run(*argv):
    done = subprocess.run([str(a) for a in argv], capture_output=True, text=True)
    assert done.returncode == 0, f"{argv}: {done.stderr}"
    return done.stdout


def file_version(data):
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


build_paths = [str(Path(args.build).resolve()).encode(), str(source.resolve()).encode()]
for path in sorted(p for p in prefix.rglob("*") if p.is_file()):
    data = path.read_bytes()
    for folder in build_paths:
        check(folder not in data, f"{path.relative_to(prefix)} names the folder {folder.decode()}")

for name, expected_version, own_folder, exports in shipped:
    binary = prefix / "bin" / name
    data = binary.read_bytes()
    resources = run("llvm-readobj", "--coff-resources", binary)
    check("VERSIONINFO (ID 16)" in resources, f"{name}: no VERSIONINFO resource")
    check(file_version(data) == expected_version, f"{name}: file version {file_version(data)}, not {expected_version}")
    headers = run("llvm-readobj", "--file-headers", binary)
    if expected_version == version and name.endswith(".dll"):
        image = re.search(r"MajorImageVersion: (\d+)\n\s*MinorImageVersion: (\d+)", headers)
        check(image is not None and (int(image[1]), int(image[2])) == version[:2], f"{name}: image version {image and image.groups()}")
    check(re.search(r"SymbolCount: 0\n", headers) is not None, f"{name}: symbol table not stripped")

    debug = prefix / "debug" / f"{name}.debug"
    with tempfile.TemporaryDirectory() as tmp:
        link_file = Path(tmp) / "link"
        # With no output file, objcopy would write the binary again in place.
        run(args.objcopy, f"--dump-section=.gnu_debuglink={link_file}", binary, Path(tmp) / "copy")
        link = link_file.read_bytes() if link_file.exists() else b""
    if b"\0" in link:
        linked_name = link[: link.index(b"\0")].decode()
        crc = struct.unpack_from("<I", link, len(link) - 4)[0]
        check(linked_name == debug.name, f"{name}: debug link names {linked_name}")
        check(debug.is_file() and crc == zlib.crc32(debug.read_bytes()), f"{name}: debug link CRC does not match")
    else:
        check(False, f"{name}: no debug link")
    sections = run(args.objdump, "-h", debug)
    check(".debug_info" in sections and ".debug_line" in sections, f"{debug.name}: no DWARF")
    check(f"./{own_folder}".encode() in debug.read_bytes(), f"{debug.name}: no line records of ./{own_folder}")
    check(".debug_info" not in run(args.objdump, "-h", binary), f"{name}: debug sections left in the binary")

    pe = [sys.executable, source / "tests" / "check_pe.py", "--objdump", args.objdump, "--binary", binary]
    if exports:
        pe += ["--exports", exports]
    checked = subprocess.run([str(a) for a in pe], capture_output=True, text=True)
    check(checked.returncode == 0, f"{name}: check_pe.py: {checked.stdout}{checked.stderr}")

    if exports:
        dll = name[: -len(".dll")]
        wanted = export_names(exports)
        def_lines = (prefix / "lib" / f"{dll}.def").read_text().split("\n")
        check(def_lines[:2] == [f"LIBRARY {name}", "EXPORTS"], f"{dll}.def: header {def_lines[:2]}")
        check({line.strip() for line in def_lines[2:] if line.strip()} == wanted, f"{dll}.def: not the export list")
        for lib, nm in ((f"{dll}.lib", "llvm-nm"), (f"lib{dll}.dll.a", args.nm)):
            symbols = {s.split()[-1] for s in run(nm, prefix / "lib" / lib).splitlines() if s.strip() and not s.endswith(":")}
            imported = {s[len("__imp_"):] for s in symbols if s.startswith("__imp_")}
            check(imported == wanted, f"{lib}: imports {sorted(imported ^ wanted)} differ from the export list")

if args.flavor == "win64":
    for header in ("memprobe.h", "cpuplace.h"):
        installed = prefix / "include" / header
        check(installed.is_file() and installed.read_bytes() == (source / "include" / header).read_bytes(),
              f"include/{header} is not the tree's")

for failure in failures:
    print("FAILED:", failure)
print("ok" if not failures else f"{len(failures)} failed")
sys.exit(1 if failures else 0)
