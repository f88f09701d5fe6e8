"""Starting a Windows program under Wine from a check, as subprocess.run does.

When many programs start at once, Wine now and then fails to start one at
all: its loader falls back to the shell, which prints "Application could not
be started, or no application associated with the specified file." and
"ShellExecuteEx failed: Internal error." on standard output and exits with 1
before any of the program's code has run (2 runs in 45 of the input check,
about one start in 1,500, on a loaded machine). Such a start is made again;
every other outcome is the program's own and is returned as it is."""
import subprocess

NOT_STARTED = "ShellExecuteEx failed"


def run(command, attempts=3, **kwargs):
    """subprocess.run(command, capture_output=True, **kwargs), started again
    (up to `attempts` times in all) while Wine could not start the program."""
    for _ in range(attempts):
        result = subprocess.run(command, capture_output=True, **kwargs)
        out = result.stdout if isinstance(result.stdout, str) else result.stdout.decode(errors="replace")
        if not (result.returncode == 1 and NOT_STARTED in out):
            break
    return result
