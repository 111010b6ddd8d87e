"""What the start-up scripts share: the moment each program is measured at,
the one bench_Startup's "...ToInitialised" rows stop at (tolvane's second
"initialized in" line; the bare program's line once it has its window and
GL context)."""
import os
import subprocess

BARE_READY = "window and GL context made"


def reached(output, bare):
    if bare:
        return BARE_READY in output
    return sum(1 for line in output.splitlines() if "] [host] " in line and " initialized in " in line) >= 2


def start_to_moment(command, env, bare, stderr=None):
    """Starts the program with its standard output on a pipe and returns the
    running process once the output shows its moment."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=stderr, env=env)
    output = ""
    while not reached(output, bare):
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            raise SystemExit(f"{command[0]} ended before its moment")
        output += chunk.decode(errors="replace")
    return process
