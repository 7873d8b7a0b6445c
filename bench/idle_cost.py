"""Idle cost: CPU used by zorvik on line (a pseudo-terminal as COM2, so carrier is
present) and idle for 10 s, and its resident memory. Beside it, the same for
`cat` waiting on the same kind of line, measured in the same run.

    python3 bench/idle_cost.py build/zorvik [seconds]
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from tmux_driver import Pane  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def measure(pid, seconds):
    t0, c0 = time.monotonic(), cpu_ticks(pid)
    time.sleep(seconds)
    t1, c1 = time.monotonic(), cpu_ticks(pid)
    return 100.0 * (c1 - c0) / TICKS / (t1 - t0), rss_kib(pid) / 1024.0


def main():
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    pane = Pane(binary, width=80, height=25)
    try:
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        pid = pane.program_pid()
        cpu, rss = measure(pid, seconds)
    finally:
        pane.close()
    print("idle cost over %.0f s on line" % seconds)
    print("  zorvik: %.2f%% of one core, resident %.1f MB" % (cpu, rss))
    peer = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    try:
        cpu_c, rss_c = measure(peer.pid, seconds)
    finally:
        peer.kill()
    print("  cat:    %.2f%% of one core, resident %.1f MB" % (cpu_c, rss_c))


if __name__ == "__main__":
    main()
