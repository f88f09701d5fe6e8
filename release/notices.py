#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES: each component that the shipped binaries carry
besides the project's own code, which binaries carry it, and its copyright and
licence texts, taken from the Debian packages' copyright files of the toolchain
and libraries the release is built with.

    notices.py OUTPUT
"""
import sys
from pathlib import Path

DOC = Path("/usr/share/doc")
COMMON_LICENSES = Path("/usr/share/common-licenses")
ALL = "memprobe.dll, cpuplace.dll, probe.exe, drvsetup.exe"

# (component, the binaries that carry it, how, Debian package, the copyright
# file's Files paragraphs to reproduce).
DEP5_COMPONENTS = [
    ("MinGW-w64 threads library (winpthreads)", ALL, "linked statically",
     "mingw-w64-common",
     ["mingw-w64-libraries/winpthreads/*",
      "mingw-w64-libraries/winpthreads/include/pthread.h",
      "mingw-w64-libraries/winpthreads/src/clock.c",
      "mingw-w64-libraries/winpthreads/src/libgcc/dll_math.c"]),
    ("MinGW-w64 C runtime start-up and support library", ALL, "linked statically",
     "mingw-w64-common",
     ["*", "mingw-w64-crt/crt/*", "mingw-w64-crt/gdtoa/*", "mingw-w64-crt/gdtoa/qnan.c"]),
    ("CLI11", "probe.exe, drvsetup.exe", "header-only, compiled in",
     "libcli11-dev", ["*"]),
    ("JSON for Modern C++ (nlohmann-json)", "probe.exe", "header-only, compiled in",
     "nlohmann-json3-dev",
     ["*", "include/nlohmann/detail/conversions/to_chars.hpp",
      "include/nlohmann/detail/output/serializer.hpp"]),
]


def paragraphs(path):
    """The copyright file's paragraphs as lists of (field, first line, more lines)."""
    result, fields = [], []
    for line in path.read_text(encoding="utf-8").splitlines() + [""]:
        if not line.strip():
            if fields:
                result.append(fields)
            fields = []
        elif line[0] in " \t" and fields:
            fields[-1][2].append(line)
        elif ":" in line:
            key, _, value = line.partition(":")
            fields.append((key, value.strip(), []))
    return result


def field(paragraph, name):
    for key, first, more in paragraph:
        if key == name:
            return first, more
    return None


def unfold(lines):
    """Continuation lines as text: the leading space off, '.' lines blank."""
    out = []
    for line in lines:
        text = line[1:] if line.startswith(" ") else line.lstrip("\t")
        out.append("" if text.strip() == "." else text)
    return "\n".join(out)


def dep5_section(name, binaries, how, package, wanted):
    source = DOC / package / "copyright"
    paras = paragraphs(source)
    licences = {}
    for p in paras:
        lic = field(p, "License")
        if lic and not field(p, "Files") and lic[1]:
            licences[lic[0]] = unfold(lic[1])
    parts = [f"{name}\nCarried by: {binaries} ({how})\nFrom the Debian package {package} ({source})"]
    for files in wanted:
        match = next((p for p in paras if field(p, "Files") and
                      files in [field(p, "Files")[0]] + [m.strip() for m in field(p, "Files")[1]]), None)
        if match is None:
            sys.exit(f"{source} has no Files paragraph for {files}")
        copyright_first, copyright_more = field(match, "Copyright")
        lic_name, lic_text = field(match, "License")
        text = unfold(lic_text) if lic_text else licences.get(lic_name, "")
        block = (f"Files: {files}\nCopyright: {copyright_first}" +
                 "".join("\n           " + line.strip() for line in copyright_more) +
                 f"\nLicense: {lic_name}")
        if text:
            block += "\n\n" + text
        parts.append(block)
    return "\n\n".join(parts)


def gcc_section():
    source = DOC / "gcc-mingw-w64-base" / "copyright"
    text = source.read_text(encoding="utf-8")
    start = text.index("The following runtime libraries are licensed")
    end = text.index("\n\n", text.index("- libvtv"))
    statement = text[start:end]
    exc_start = text.index("GCC RUNTIME LIBRARY EXCEPTION")
    exc_end = text.index("requirements of the license of GCC.", exc_start) + len("requirements of the license of GCC.")
    gpl = (COMMON_LICENSES / "GPL-3").read_text(encoding="utf-8")
    return (f"GCC runtime libraries (libgcc, libstdc++)\nCarried by: {ALL} (linked statically)\n"
            f"From the Debian package gcc-mingw-w64-base ({source})\n\n{statement}\n\n{text[exc_start:exc_end]}\n\n"
            f"The GNU General Public License, version 3 ({COMMON_LICENSES / 'GPL-3'}):\n\n{gpl.rstrip()}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rule = "\n\n" + "=" * 78 + "\n\n"
    head = ("Third-party notices\n\nThe binaries of this release carry the following code besides their own "
            "(see LICENSE).\nEach component is listed with the binaries that carry it and its copyright and "
            "licence texts.")
    sections = [dep5_section(*c) for c in DEP5_COMPONENTS[:2]] + [gcc_section()] + \
               [dep5_section(*c) for c in DEP5_COMPONENTS[2:]]
    Path(sys.argv[1]).write_text(head + rule + rule.join(sections) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
