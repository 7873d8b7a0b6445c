"""Display throughput: 20 MiB of ANSI text with colour changes shown in an 80 x 25
tmux pane, by zorvik (from a pseudo-terminal as COM2) in its ANSI-BBS terminal
(--ansi) and in VT mode (a direct line's default), and by cat (from the slave of a
pseudo-terminal), measured in the same run. Prints the medians and the ratios
zorvik / cat (lower is faster for zorvik).

    python3 bench/display_throughput.py build/zorvik [MiB] [runs]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from tmux_driver import Pane  # noqa: E402

MARKER = b"BENCH-END-MARKER"


def make_text(mib):
    colours = [b"31", b"32", b"33", b"34", b"35", b"36", b"37", b"1;33"]
    lines = []
    size = 0
    i = 0
    while size < mib * 1024 * 1024:
        c = colours[i % len(colours)]
        line = b"\x1b[" + c + b"m" + (b"line %08d " % i) + b"x" * 50 + b"\x1b[0m tail\r\n"
        lines.append(line)
        size += len(line)
        i += 1
    return b"".join(lines)


def write_all(fd, data):
    view = memoryview(data)
    while view:
        try:
            n = os.write(fd, view[:65536])
            view = view[n:]
        except BlockingIOError:
            import select
            select.select([], [fd], [], 0.1)


def time_until_marker(pane, fd, data):
    start = time.time()
    t = threading.Thread(target=write_all, args=(fd, data + b"\r\n" + MARKER + b"\r\n"))
    t.start()
    while MARKER.decode() not in pane.screen():
        time.sleep(0.02)
    elapsed = time.time() - start
    t.join()
    return elapsed


def run_zorvik(binary, data, args=()):
    pane = Pane(binary, width=80, height=25, args=args)
    try:
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        return time_until_marker(pane, pane.master, data)
    finally:
        pane.close()


def run_cat(data):
    # The same kind of line as zorvik's: cat reads the slave of a pseudo-terminal.
    master, slave = os.openpty()
    path = os.ttyname(slave)
    subprocess.run(["stty", "-F", path, "raw", "-echo"], check=True)
    session = "zorvik-bench-cat-%d" % os.getpid()
    subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
                    "sh", "-c", "cat %s; sleep 600" % path], check=True)
    try:
        class P:
            def screen(self):
                return subprocess.run(["tmux", "capture-pane", "-p", "-t", session],
                                      capture_output=True, text=True).stdout
        time.sleep(0.5)  # cat has opened the line
        return time_until_marker(P(), master, data)
    finally:
        subprocess.run(["tmux", "kill-session", "-t", session], capture_output=True)
        os.close(master)
        os.close(slave)


def main():
    binary = os.path.abspath(sys.argv[1])
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    data = make_text(mib)
    ansi, vt, c = [], [], []
    for _ in range(runs):
        ansi.append(run_zorvik(binary, data, ["--ansi"]))
        vt.append(run_zorvik(binary, data))
        c.append(run_cat(data))
    cm = statistics.median(c)
    print("display throughput, %d MiB, %d runs" % (mib, runs))
    for name, times in (("zorvik ANSI", ansi), ("zorvik VT", vt), ("cat", c)):
        print("  %-12s median %.2f s  (%s)" % (name + ":", statistics.median(times),
                                              ", ".join("%.2f" % x for x in times)))
    print("  ratio zorvik ANSI/cat: %.2f" % (statistics.median(ansi) / cm))
    print("  ratio zorvik VT/cat:   %.2f" % (statistics.median(vt) / cm))


if __name__ == "__main__":
    main()
