#!/usr/bin/env python3
"""A returning user's start on a serial console: the time from launching the program in
an 80 x 25 tmux pane until its terminal screen is up, for Zorvik with the factory message
hold (2.5 s), with Message Hold 0.0, and for picocom on the same kind of pseudo-terminal,
in one run (the machine is shared: compare the figures of one run, not across runs).

    python3 bench/startup.py [BINARY] [RUNS]

picocom is optional (apt-get install picocom); without it only Zorvik is measured.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from tmux_driver import wait_until  # noqa: E402

ZORVIK_READY = "Press <Alt-D> for Dial Screen"
PICOCOM_READY = "Terminal ready"
HOLD_OFFSET = 641  # Message Hold, in tenths of a second, in ZORVIK.CFG


def timed_start(command, ready, env):
    session = "zorvik-startup-%d" % os.getpid()
    subprocess.run(["tmux", "kill-session", "-t", session], capture_output=True)
    start = time.monotonic()
    subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
                    "sh", "-c", command + "; sleep 60"], check=True,
                   env=dict(os.environ, TERM="xterm-256color", **env))

    def shown():
        out = subprocess.run(["tmux", "capture-pane", "-p", "-t", session],
                             capture_output=True, text=True).stdout
        return ready in out

    try:
        wait_until(shown, 30, ready)
    except Exception:
        print(subprocess.run(["tmux", "capture-pane", "-p", "-t", session],
                             capture_output=True, text=True).stdout)
        raise
    took = time.monotonic() - start
    subprocess.run(["tmux", "kill-session", "-t", session], capture_output=True)
    return took


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/zorvik")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    home = tempfile.mkdtemp(prefix="zorvik-startup-")
    master, slave = os.openpty()
    device = os.ttyname(slave)
    env = {"ZORVIK_HOME": home}
    zorvik = "%s %s 115200 --direct" % (binary, device)
    try:
        config = os.path.join(home, "ZORVIK.CFG")
        timed_start(zorvik, ZORVIK_READY, env)  # the first start writes ZORVIK.CFG
        wait_until(lambda: os.path.exists(config), 30, config)
        results = {}
        for label, hold in (("zorvik, hold 2.5 s", 25), ("zorvik, hold 0.0 s", 0)):
            data = bytearray(open(config, "rb").read())
            data[HOLD_OFFSET] = hold
            open(config, "wb").write(bytes(data))
            results[label] = [timed_start(zorvik, ZORVIK_READY, env) for _ in range(runs)]
        if shutil.which("picocom"):
            results["picocom"] = [timed_start("picocom -b 115200 %s" % device, PICOCOM_READY, {})
                                  for _ in range(runs)]
        for label, times in results.items():
            print("%-20s median %.3f s  (min %.3f, max %.3f, %d runs)"
                  % (label, statistics.median(times), min(times), max(times), runs))
    finally:
        os.close(master)
        os.close(slave)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
