"""Zmodem through the whole program: the real zorvik in an 80 x 25 tmux pane, its
COM2 one end of a socat pseudo-terminal pair, lrzsz on the other end; beside it
lrzsz's sz -> rz on a socat pair of its own, in the same round.

  download: sz starts; Zorvik sees its start sequence in the terminal and
            downloads by itself; timed from sz's start until sz ends.
  upload:   PgUp, Zmodem, the file name typed as a person would; rz starts on the
            far end and Enter is pressed; timed from Enter until rz ends.
  lrzsz:    sz -> rz, timed from their start until sz ends, the reference of
            both directions. (rz itself often waits 30 s more for an "OO" that
            sz's flush at its exit threw away, so its end says nothing.)

Each round runs lrzsz, the download and the upload in turn (lrzsz first in odd
rounds, last in even ones) and checks every received file byte for byte. The end
prints the medians and the ratios lrzsz time / Zorvik time (at least 1.0: Zorvik
is as fast or faster), with the median of the ratios within a round beside them
(the machine drifts between rounds). The CPU seconds each side used are shown
too: on a busy machine they drift less than the times do.

    python3 bench/zmodem_program.py BUILD_DIR/zorvik [MiB] [runs]

Zorvik runs with a fresh program directory (ZORVIK_HOME), a home of its own and the
default configuration, whose download directory is that home's Downloads folder.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from tmux_driver import Failure, Pane  # noqa: E402

BOUND = 600  # seconds any one transfer may take
STATUS_TITLE = "Zmodem "  # the status window's title, "Zmodem Download" / "Zmodem Upload"


def make_file(path, mib):
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(os.urandom(1 << 20))
    os.utime(path, (1400000000, 1400000000))


def same(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


class PtyPair:
    """socat joining two pseudo-terminals, both raw; a and b are their paths."""

    def __init__(self, work, name):
        self.a = os.path.join(work, name + "-a")
        self.b = os.path.join(work, name + "-b")
        self.proc = subprocess.Popen(
            ["socat", "pty,raw,echo=0,link=" + self.a, "pty,raw,echo=0,link=" + self.b],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(self.a) and os.path.exists(self.b):
                return
            time.sleep(0.05)
        raise Failure("socat did not make its pseudo-terminals")

    def check(self):
        if self.proc.poll() is not None:
            raise Failure("socat for %s ended (stopped by something else on this machine?)" % self.a)

    def close(self):
        self.proc.kill()
        self.proc.wait()


class Peer:
    """An lrzsz program on a pseudo-terminal; ended() gives the time it ended and
    the CPU seconds it used, reaped by a thread so that the end is seen at once."""

    def __init__(self, args, cwd, device, log):
        fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
        try:
            self.proc = subprocess.Popen(args, cwd=cwd, stdin=fd, stdout=fd, stderr=log,
                                         start_new_session=True)
        finally:
            os.close(fd)
        self.end = None
        self.cpu = None
        self.thread = threading.Thread(target=self.reap, daemon=True)
        self.thread.start()

    def reap(self):
        _, _, usage = os.wait4(self.proc.pid, 0)
        self.end = time.monotonic()
        self.cpu = usage.ru_utime + usage.ru_stime
        self.proc.returncode = 0  # reaped here; Popen must not wait for it again

    def ended(self, deadline):
        """(end time, CPU seconds), or (None, None) when it still ran at the deadline
        (it is killed then)."""
        self.thread.join(max(0.0, deadline - time.monotonic()))
        if self.thread.is_alive():
            self.stop()
            return None, None
        return self.end, self.cpu

    def stop(self):
        if self.thread.is_alive():
            try:
                os.kill(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.thread.join()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def zorvik_pid(pane):
    shell = pane.pane_value("#{pane_pid}")
    for _ in range(50):
        # The pane's shell has one child: the program (env runs it in its place).
        found = subprocess.run(["pgrep", "-P", shell], capture_output=True,
                               text=True).stdout.split()
        if found:
            return int(found[0])
        time.sleep(0.1)
    raise Failure("zorvik is not running in the pane")


def wait_terminal(pane, timeout=30):
    """Until the status window has closed and the program is back in its terminal."""
    end = time.time() + timeout
    while time.time() < end:
        if STATUS_TITLE not in pane.screen():
            return
        time.sleep(0.1)
    raise Failure("the status window stayed open:\n" + pane.screen())


def remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


class Result:
    def __init__(self, seconds=None, cpu=None, cpu_other=None):
        self.seconds = seconds      # None: failed
        self.cpu = cpu              # CPU seconds of the receiving side (lrzsz: rz)
        self.cpu_other = cpu_other  # lrzsz: sz's


def run_lrzsz(pair, src, outdir, log):
    """sz -> rz, timed until sz ended. rz has closed the file before it sends the
    ZFIN that lets sz end."""
    target = os.path.join(outdir, os.path.basename(src))
    remove(target)
    start = time.monotonic()
    rz = Peer(["rz", "-q"], outdir, pair.a, log)
    sz = Peer(["sz", "-q", os.path.basename(src)], os.path.dirname(src), pair.b, log)
    end, sz_cpu = sz.ended(start + BOUND)
    # rz may wait for the "OO" that sz's flush threw away; its CPU is spent by now.
    rz.ended(time.monotonic() + 0.5)
    rz.stop()
    ok = end is not None and same(src, target)
    remove(target)
    return Result(end - start, rz.cpu, sz_cpu) if ok else Result()


def run_download(pane, zpid, line, src, downloads, log):
    target = os.path.join(downloads, os.path.basename(src))
    remove(target)
    cpu = cpu_seconds(zpid)
    start = time.monotonic()
    sz = Peer(["sz", "-q", os.path.basename(src)], os.path.dirname(src), line, log)
    end, _ = sz.ended(start + BOUND)
    cpu = cpu_seconds(zpid) - cpu
    wait_terminal(pane)
    ok = end is not None and os.path.exists(target) and same(src, target)
    remove(target)
    return Result(end - start, cpu) if ok else Result()


def run_upload(pane, zpid, line, src, outdir, log):
    target = os.path.join(outdir, os.path.basename(src))
    remove(target)
    pane.keys("PgUp")
    pane.wait_for("Up Load")
    pane.keys("z")
    pane.wait_for("Wildcards Allowed")
    pane.keys("C-y")
    pane.keys("-l", src)
    pane.wait_for(src)
    rz = Peer(["rz", "-q"], outdir, line, log)
    cpu = cpu_seconds(zpid)
    start = time.monotonic()
    pane.keys("Enter")
    end, _ = rz.ended(start + BOUND)
    cpu = cpu_seconds(zpid) - cpu
    wait_terminal(pane)
    ok = end is not None and os.path.exists(target) and same(src, target)
    remove(target)
    return Result(end - start, cpu) if ok else Result()


def median_of(values):
    good = [v for v in values if v is not None]
    return statistics.median(good) if good else float("nan")


def show(r):
    return "FAILED" if r.seconds is None else "%5.2f s" % r.seconds


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 16
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    for prog in ("sz", "rz", "socat", "tmux"):
        if shutil.which(prog) is None:
            print(prog + " is not installed")
            return 2
    work = tempfile.mkdtemp(prefix="zorvik-zmprog-")
    # A tmux server of our own: others' tests on this machine may stop the shared one.
    os.environ["TMUX_TMPDIR"] = work
    pane = zpair = lpair = None
    home = None
    try:
        srcdir = os.path.join(work, "src")
        outdir = os.path.join(work, "out")
        os.makedirs(srcdir)
        os.makedirs(outdir)
        src = os.path.join(srcdir, "data.bin")
        make_file(src, mib)
        log = open(os.path.join(work, "lrzsz.log"), "ab")
        zpair = PtyPair(work, "zorvik")
        lpair = PtyPair(work, "lrzsz")
        # Short enough for the download folder to fit the 40-character field.
        home = tempfile.mkdtemp(prefix="zh-")
        downloads = os.path.join(home, "Downloads")
        pane = Pane(binary, env_extra={"ZORVIK_COM2": os.path.realpath(zpair.a), "HOME": home,
                                       "XDG_DOWNLOAD_DIR": ""},
                    com2=False, width=80, height=25, name="zmprog")
        # A fresh program directory: the default configuration is made and saved first.
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=60)
        if not os.path.isdir(downloads):
            raise Failure("the download folder %s was not made" % downloads)

        zpid = zorvik_pid(pane)
        rows = []
        for i in range(runs):
            zpair.check()
            lpair.check()
            # Who goes first alternates, so that neither always meets the
            # machine as the other left it.
            if i % 2 == 0:
                ref = run_lrzsz(lpair, src, outdir, log)
            down = run_download(pane, zpid, zpair.b, src, downloads, log)
            up = run_upload(pane, zpid, zpair.b, src, outdir, log)
            if i % 2 == 1:
                ref = run_lrzsz(lpair, src, outdir, log)
            rows.append((ref, down, up))
            print("round %2d: lrzsz %s  download %s  upload %s   CPU s: rz %.2f sz %.2f, "
                  "zorvik receiving %.2f sending %.2f" %
                  (i + 1, show(ref), show(down), show(up), ref.cpu or 0, ref.cpu_other or 0,
                   down.cpu or 0, up.cpu or 0), flush=True)

        ref, down, up = (median_of([r[k].seconds for r in rows]) for k in range(3))
        ratio_down = median_of([r[0].seconds / r[1].seconds for r in rows
                                if r[0].seconds and r[1].seconds])
        ratio_up = median_of([r[0].seconds / r[2].seconds for r in rows
                              if r[0].seconds and r[2].seconds])
        failures = sum(r[k].seconds is None for r in rows for k in range(3))
        print()
        print("whole program, %d MiB, %d rounds (median seconds, MiB/s; median CPU seconds):" %
              (mib, runs))
        print("  lrzsz sz -> rz    %6.2f s  %6.1f MiB/s   CPU rz %.2f, sz %.2f" %
              (ref, mib / ref, median_of([r[0].cpu for r in rows]),
               median_of([r[0].cpu_other for r in rows])))
        print("  sz -> Zorvik      %6.2f s  %6.1f MiB/s   CPU Zorvik %.2f" %
              (down, mib / down, median_of([r[1].cpu for r in rows])))
        print("  Zorvik -> rz      %6.2f s  %6.1f MiB/s   CPU Zorvik %.2f" %
              (up, mib / up, median_of([r[2].cpu for r in rows])))
        print("  download ratio lrzsz/zorvik: %.2f (median of the rounds' ratios %.2f)" %
              (ref / down, ratio_down))
        print("  upload   ratio lrzsz/zorvik: %.2f (median of the rounds' ratios %.2f)" %
              (ref / up, ratio_up))
        if failures:
            print("  %d transfers FAILED" % failures)
        return 1 if failures else 0
    finally:
        if pane is not None:
            pane.close()
        for p in (zpair, lpair):
            if p is not None:
                p.close()
        shutil.rmtree(work, ignore_errors=True)
        if home is not None:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print("FAILED:", e)
        sys.exit(1)
