#!/usr/bin/env python3
"""scripts/package end to end, read back from its archives:
- the unsigned archive: its name carries the version; it holds exactly the
  files listed below, under one top folder, in sorted order, all with one
  fixed time; SHA256SUMS lists every other file with its digest; no binary
  carries a signature;
- the signed archive (--sign with a certificate and key made here with
  openssl, thrown away afterwards): each of the four binaries carries an
  Authenticode signature that osslsigncode verifies against that certificate
  and that fails once a byte of the binary changes; every other file is the
  unsigned archive's; the key is in no file.

    check_package.py --version X.Y.Z --work DIR
"""
import argparse
import hashlib
import shutil
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
EXPECTED = """
CHANGELOG.md
LICENSE
SHA256SUMS
THIRD-PARTY-NOTICES
bin/cpuplace.dll
bin/drvsetup.exe
bin/memprobe.dll
bin/probe.exe
debug/cpuplace.dll.debug
debug/drvsetup.exe.debug
debug/memprobe.dll.debug
debug/probe.exe.debug
include/cpuplace.h
include/memprobe.h
lib/cmake/processor_tuning_components/processor_tuning_componentsConfig.cmake
lib/cmake/processor_tuning_components/processor_tuning_componentsConfigVersion.cmake
lib/cpuplace.def
lib/cpuplace.lib
lib/libcpuplace.dll.a
lib/libmemprobe.dll.a
lib/memprobe.def
lib/memprobe.lib
""".split()
BINARIES = ["bin/cpuplace.dll", "bin/drvsetup.exe", "bin/memprobe.dll", "bin/probe.exe"]

parser = argparse.ArgumentParser()
parser.add_argument("--version", required=True)
parser.add_argument("--work", required=True, type=Path)
args = parser.parse_args()
work = args.work.resolve()
shutil.rmtree(work, ignore_errors=True)
work.mkdir(parents=True)
top = f"processor-tuning-components-{args.version}"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def run(*argv, **kw):
    return subprocess.run([str(a) for a in argv], capture_output=True, text=True, **kw)


def package(out, *extra):
    done = run(ROOT / "scripts" / "package", "--out", out, *extra)
    assert done.returncode == 0, done.stdout + done.stderr
    archive = out / f"{top}.zip"
    assert archive.is_file(), f"no {archive.name} in {out}: {sorted(p.name for p in out.iterdir())}"
    return archive


def certificate_table_size(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    directories = optional + (112 if struct.unpack_from("<H", data, optional)[0] == 0x20B else 96)
    return struct.unpack_from("<II", data, directories + 4 * 8)[1]


def contents(archive):
    """{relative path: bytes}, checking the archive's layout on the way."""
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
        names = [i.filename for i in infos]
        check(names == sorted(names), f"{archive.name}: entries not in sorted order")
        check(len({i.date_time for i in infos}) == 1, f"{archive.name}: entries with different times")
        check(all(n == f"{top}/" or n.startswith(f"{top}/") for n in names), f"{archive.name}: not all under {top}/")
        files = {i.filename[len(top) + 1:]: z.read(i) for i in infos if not i.is_dir()}
        dirs = {i.filename[len(top) + 1:].rstrip("/") for i in infos if i.is_dir()}
    wanted_dirs = {str(Path(f).parent) for f in EXPECTED if "/" in f}
    wanted_dirs |= {str(p) for d in wanted_dirs for p in Path(d).parents if str(p) != "."}
    check(sorted(files) == sorted(EXPECTED), f"{archive.name}: files {sorted(set(files) ^ set(EXPECTED))} differ")
    check(dirs == wanted_dirs, f"{archive.name}: folders {sorted(dirs ^ wanted_dirs)} differ")
    sums = {}
    for line in files.get("SHA256SUMS", b"").decode().splitlines():
        digest, _, name = line.partition("  ")
        sums[name] = digest
    check(sorted(sums) == sorted(set(EXPECTED) - {"SHA256SUMS"}), f"{archive.name}: SHA256SUMS does not list every file")
    for name, digest in sums.items():
        check(name in files and hashlib.sha256(files[name]).hexdigest() == digest, f"{archive.name}: {name} digest")
    return files


unsigned = contents(package(work / "unsigned"))
for name in BINARIES:
    check(certificate_table_size(unsigned[name]) == 0, f"unsigned {name} carries a certificate table")

keys = work / "keys"
keys.mkdir()
made = run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
           "/CN=throwaway test signer", "-keyout", keys / "key.pem", "-out", keys / "cert.pem")
assert made.returncode == 0, made.stderr
signed = contents(package(work / "signed", "--sign", keys / "cert.pem", keys / "key.pem"))
key_body = b"".join(line.encode() for line in (keys / "key.pem").read_text().splitlines()[1:3])
for name, data in signed.items():
    check(key_body not in data, f"signed {name} holds the private key")
    if name not in BINARIES and name != "SHA256SUMS":
        check(data == unsigned.get(name), f"signed {name} differs from the unsigned one")
for name in BINARIES:
    binary = work / Path(name).name
    binary.write_bytes(signed[name])
    check(certificate_table_size(signed[name]) > 0, f"signed {name} has no certificate table")
    verified = run("osslsigncode", "verify", "-CAfile", keys / "cert.pem", "-in", binary)
    check(verified.returncode == 0 and "Signature verification: ok" in verified.stdout,
          f"{name}: signature not verified: {verified.stdout[-600:]}{verified.stderr}")
    tampered = bytearray(signed[name])
    tampered[len(tampered) // 2] ^= 0xFF
    binary.write_bytes(bytes(tampered))
    check(run("osslsigncode", "verify", "-CAfile", keys / "cert.pem", "-in", binary).returncode != 0,
          f"{name}: a changed byte still verifies")
shutil.rmtree(keys)

for failure in failures:
    print("FAILED:", failure)
print("ok" if not failures else f"{len(failures)} failed")
sys.exit(1 if failures else 0)
