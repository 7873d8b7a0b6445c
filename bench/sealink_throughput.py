"""SEAlink against YModem-1K between two zorvik processes over a pseudo-terminal
pair (socat), driven through tmux: the time for one file of the given size to
arrive whole, medians of several runs, and the ratio SEAlink / YModem-1K.

    python3 bench/sealink_throughput.py build/zorvik [MiB] [runs]
"""
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from tmux_driver import Pane  # noqa: E402

KEYS = {"SEAlink": "s", "YModem-1K": "y"}


def one_run(binary, key, size):
    work = tempfile.mkdtemp(prefix="zorvik-bench-")
    a, b = os.path.join(work, "a"), os.path.join(work, "b")
    socat = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rx = tx = None
    try:
        while not (os.path.exists(a) and os.path.exists(b)):
            time.sleep(0.05)
        src = os.path.join(work, "bench.dat")
        with open(src, "wb") as f:
            f.write(os.urandom(size))
        # The receiver's download folder (its factory download directory).
        incoming = os.path.join(work, "in")
        os.mkdir(incoming)
        rx = Pane(binary, env_extra={"ZORVIK_COM2": os.path.realpath(b),
                                     "XDG_DOWNLOAD_DIR": incoming}, com2=False, name="brx")
        tx = Pane(binary, env_extra={"ZORVIK_COM2": os.path.realpath(a)}, com2=False, name="btx")
        for p in (rx, tx):
            p.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        rx.keys("PgDn")
        rx.wait_for("Down Load")
        rx.keys(key)
        rx.wait_for("Download")
        tx.keys("PgUp")
        tx.wait_for("Up Load")
        tx.keys(key)
        tx.wait_for("Wildcards Allowed")
        tx.keys("C-y")
        tx.keys("-l", src)
        start = time.time()
        tx.keys("Enter")
        got = os.path.join(incoming, "bench.dat")
        while time.time() - start < 600:
            if os.path.exists(got) and os.path.getsize(got) == size and \
                    filecmp.cmp(got, src, shallow=False):
                return time.time() - start
            time.sleep(0.05)
        raise RuntimeError("the file did not arrive")
    finally:
        for p in (tx, rx):
            if p is not None:
                p.close()
        socat.kill()
        shutil.rmtree(work, ignore_errors=True)


def main():
    binary = os.path.abspath(sys.argv[1])
    mib = float(sys.argv[2]) if len(sys.argv) > 2 else 16
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    size = int(mib * 1024 * 1024)
    times = {name: [] for name in KEYS}
    for _ in range(runs):
        for name, key in KEYS.items():
            times[name].append(one_run(binary, key, size))
    print("one %.0f MiB file between two zorvik processes over a pty pair, %d runs" % (mib, runs))
    for name, t in times.items():
        print("  %-9s median %.2f s  (%s)" % (name, statistics.median(t),
                                           ", ".join("%.2f" % x for x in t)))
    print("  ratio SEAlink / YModem-1K: %.2f" % (statistics.median(times["SEAlink"]) /
                                                 statistics.median(times["YModem-1K"])))


if __name__ == "__main__":
    main()
