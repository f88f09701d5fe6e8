#!/usr/bin/env python3
"""Text that is not ASCII leaves probe unchanged: a process named in Cyrillic,
whose threads are described in Cyrillic with a character beyond 16 bits, reads
the same in `probe threads` and `probe top` (JSON and console lines) and in
report.json and report.html, whose own threads carry that description. Every
output must be valid UTF-8. On a console of its own (Wine's console on a
pseudo-terminal, which starts with the OEM code page like Windows) probe's
lines read the same, and a non-ASCII argument reaches probe as the user typed
it (the program's code page is UTF-8)."""
import fcntl
import json
import os
import pty
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

import wine_start

wine_run, probe, child = sys.argv[1:4]
# The texts that text_child.exe writes into its name and its threads.
PROGRAM = "\u043f\u0440\u043e\u0431\u0430-\u0401\u0436.exe"
DESCRIPTION = "\u043f\u043e\u0442\u043e\u043a-\u0416 \U0001D11E"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# Wine turns the command line and the console's screen into the Unix
# locale's encoding; UTF-8 here, whatever the caller's locale.
UTF8_ENV = dict(os.environ, LC_ALL="C.UTF-8")


def probe_run(*args, codes=(0,)):
    run = wine_start.run([wine_run, probe, *args], timeout=300, env=UTF8_ENV)
    out = run.stdout.decode("utf-8")  # strict: a byte that is no UTF-8 fails here
    assert run.returncode in codes, (args, run.returncode, out, run.stderr.decode(errors="replace"))
    return out


def on_console(*args, timeout=120):
    """What probe shows on a 200-column terminal, with Wine's cursor moves to
    the right rendered as spaces and its other control sequences dropped."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
    run = subprocess.Popen([wine_run, probe, *args], stdin=slave, stdout=slave, stderr=slave, env=UTF8_ENV,
                           close_fds=True)
    os.close(slave)
    raw, end = b"", time.monotonic() + timeout
    while time.monotonic() < end:
        chunk = b""
        if select.select([master], [], [], 0.3)[0]:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal closed with the last process
                time.sleep(0.05)
        raw += chunk
        if not chunk and run.poll() is not None:
            break
    os.close(master)
    if run.poll() is None:
        run.kill()
        raise AssertionError(f"probe {args} did not end: {raw[-2000:]!r}")
    text = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), raw)
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", text).decode("utf-8").replace("\r", "")


proc = subprocess.Popen([wine_run, child, "--renamed", "--wait"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
try:
    first = proc.stdout.readline().decode()
    assert first.startswith("pid="), first
    pid = int(first.split()[0].split("=")[1])

    # Under Wine a per-thread query fails (status 1) with the records listed.
    threads = json.loads(probe_run("threads", str(pid), "--json", codes=(0, 1)))
    assert [t["description"] for t in threads["threads"]] == [DESCRIPTION] * 2, threads
    table = probe_run("threads", str(pid), codes=(0, 1))
    assert table.count(DESCRIPTION) == 2, table
    # The console keeps each character of the pair apart; the Cyrillic part is compared.
    screen = on_console("threads", str(pid))
    assert screen.count(DESCRIPTION.split()[0]) == 2, screen

    top = json.loads(probe_run("top", "--json", "--count", "1", "--interval", "0.5"))
    assert [p["name"] for p in top["processes"] if p["pid"] == pid] == [PROGRAM], top
    lines = probe_run("top", "--count", "1", "--interval", "0.5")
    assert PROGRAM in lines, lines

    refused = wine_start.run([wine_run, probe, "threads", "\u0436\u0436"], timeout=300, env=UTF8_ENV)
    assert refused.returncode == 2 and "\u0436\u0436 is not" in refused.stderr.decode("utf-8"), refused

    # The report's thread stage lists probe's own threads: its first thread is
    # described before it runs; the usage stage finds the spinning child.
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "run")
        run = wine_start.run([wine_run, child, "--start", windows_path(probe), "report", "--quick", "--budget", "0",
                              "--out", out], timeout=600)
        assert run.returncode == 0, (run.returncode, run.stdout.decode(errors="replace")[-2000:],
                                     run.stderr.decode(errors="replace")[-2000:])
        with open(os.path.join(out, "report.json"), encoding="utf-8") as f:
            report = json.load(f)
        sections = {s["id"]: s for s in report["sections"]}
        descriptions = [row[-1] for row in sections["threads"]["table"]["rows"]]
        assert DESCRIPTION in descriptions, descriptions
        names = [row[1] for row in sections["usage"]["table"]["rows"] if row[0] == str(pid)]
        assert names == [PROGRAM], sections["usage"]["table"]
        with open(os.path.join(out, "report.html"), encoding="utf-8") as f:
            page = f.read()
        assert DESCRIPTION in page and PROGRAM in page
    proc.communicate(b"", timeout=60)
    assert proc.returncode == 0, proc.returncode
finally:
    if proc.poll() is None:
        proc.kill()
print("ok")
