"""What the tests that start the product's programs share: waiting for a
condition with a bound, and finding the processes a test started (their
environment names the test's WEXLO_HOME), wherever their parent put them."""

import os
import pathlib
import signal
import time


def wait_for(condition, bound, what):
    """condition()'s first true result within `bound` seconds; fails saying `what` otherwise."""
    deadline = time.monotonic() + bound
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {bound} s waiting for {what}")
        time.sleep(0.1)


def processes_of(wexlo_home, program=None):
    """Process ids (this one left out) whose environment holds WEXLO_HOME=wexlo_home,
    running `program` if given."""
    marker = f"WEXLO_HOME={wexlo_home}".encode()
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            if program and pathlib.Path(os.readlink(entry / "exe")) != program:
                continue
            if marker in (entry / "environ").read_bytes().split(b"\0"):
                found.append(int(entry.name))
        except OSError:
            continue
    return found


def end_processes_of(wexlo_home, bound=30):
    """Ends every process of the test's home (SIGTERM, then SIGKILL after `bound`
    seconds) and waits for them: its folders go only after that."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in processes_of(wexlo_home):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        try:
            wait_for(lambda: not processes_of(wexlo_home), bound, "the test's processes to end")
            return
        except AssertionError:
            if sig == signal.SIGKILL:
                raise
