#!/usr/bin/env python3
"""Checks a RAR5 archive with an independent reader (bsdtar): the listing must
be exactly the given names in order, and extraction must reproduce each file
of the source folder byte for byte. With --pack-with, the archive is first
packed from the folder by the given rar5pack."""
import argparse
import pathlib
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--archive", required=True)
    parser.add_argument("--folder", required=True, help="folder the archive was packed from")
    parser.add_argument("--pack-with", help="rar5pack: pack the folder into the archive first")
    parser.add_argument("names", nargs="+")
    args = parser.parse_args()
    if args.pack_with:
        subprocess.run([args.pack_with, args.archive, args.folder] + args.names, check=True)

    listing = subprocess.run(["bsdtar", "-tf", args.archive], check=True, capture_output=True, text=True).stdout
    listed = listing.splitlines()
    problems = []
    if listed != args.names:
        problems.append(f"listing {listed} is not {args.names}")
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["bsdtar", "-xf", args.archive, "-C", out], check=True)
        for name in args.names:
            got = pathlib.Path(out, name)
            want = pathlib.Path(args.folder, name).read_bytes()
            if not got.is_file():
                problems.append(f"{name}: not extracted")
            elif got.read_bytes() != want:
                problems.append(f"{name}: extracted bytes differ ({got.stat().st_size} vs {len(want)})")
    for p in problems:
        print(p)
    print(f"{args.archive}: {len(listed)} entries listed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
