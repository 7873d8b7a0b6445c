"""Zmodem throughput against lrzsz over pseudo-terminals.

Clean line, in the same run, alternating:
  download: sz -> Zorvik          beside  sz -> rz
  upload:   Zorvik -> rz          beside  sz -> rz
Each run is timed from the start of both ends until the received file has its
full length, and the file is checked byte for byte. Prints the medians and the
ratios lrzsz time / Zorvik time (at least 1.0: Zorvik is as fast or faster).

Noisy line: a proxy between two pseudo-terminals changes one byte in N (random
positions, a random new value) in both directions; Zorvik downloads from sz and
uploads to rz through it, the file must arrive identical, and the time is
compared with a clean run through the same proxy. Each noisy transfer runs
[noise runs] times with different damage; the median of those that arrived is
shown, and any that did not is a failure.

    python3 bench/zmodem_throughput.py BUILD_DIR [MiB] [runs] [noise MiB] [noise runs]

BUILD_DIR holds zorvik_bench (a release build: scripts/build); its `zmodem`
measurement is Zorvik's end of each transfer.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from noisy_line import Proxy, finish, make_file, raw_pty, same, wait_for_size

BOUND = 600  # seconds any one transfer may take


def zorvik(bench, device, mode, path, log):
    return subprocess.Popen([bench, "zmodem", mode, device, path],
                            stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


def lrzsz(args, cwd, fd, log):
    return subprocess.Popen(args, cwd=cwd, stdin=fd, stdout=fd, stderr=log, start_new_session=True)


def run_pair(kind, bench, src, work, size, proxy_one_in=None, seed=0):
    """One transfer; returns seconds, or None when the file did not arrive whole.

    kind: zorvik-download (sz -> Zorvik), zorvik-upload (Zorvik -> rz),
          lrzsz (sz -> rz)."""
    outdir = os.path.join(work, "recv")
    shutil.rmtree(outdir, ignore_errors=True)
    os.makedirs(outdir)
    name = os.path.basename(src)
    target = os.path.join(outdir, name)
    log = open(os.path.join(work, kind + ".log"), "ab")
    fds = []
    proxy = None
    if proxy_one_in is None:
        # Peer on the master, the other end on the slave.
        master, slave, slave_path = raw_pty()
        peer_fd, other_fd, other_path = master, slave, slave_path
        fds = [master, slave]
    else:
        ma, sa, _ = raw_pty()
        mb, sb, sb_path = raw_pty()
        proxy = Proxy(ma, mb, proxy_one_in, seed)
        peer_fd, other_fd, other_path = sa, sb, sb_path
        fds = [ma, sa, mb, sb]
    start = time.monotonic()
    procs = []
    srcdir = os.path.dirname(src)
    if kind == "zorvik-download":
        procs.append(lrzsz(["sz", "-q", name], srcdir, peer_fd, log))
        procs.append(zorvik(bench, other_path, "receive", outdir, log))
    elif kind == "zorvik-upload":
        procs.append(lrzsz(["rz", "-q"], outdir, peer_fd, log))
        procs.append(zorvik(bench, other_path, "send", src, log))
    else:
        procs.append(lrzsz(["sz", "-q", name], srcdir, peer_fd, log))
        procs.append(lrzsz(["rz", "-q"], outdir, other_fd, log))
    done = wait_for_size(target, size, procs, start + BOUND)
    finish(procs)
    if proxy:
        proxy.close()
    for fd in fds:
        os.close(fd)
    log.close()
    if done is None or not same(src, target):
        return None
    return done - start


def median_of(times):
    good = [t for t in times if t is not None]
    return statistics.median(good) if good else float("nan")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    bench = os.path.join(sys.argv[1], "zorvik_bench")
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    noise_mib = int(sys.argv[4]) if len(sys.argv) > 4 else 16
    noise_runs = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    for prog in ("sz", "rz"):
        if shutil.which(prog) is None:
            print(prog + " is not installed (lrzsz)")
            return 2
    work = tempfile.mkdtemp(prefix="zorvik-zmbench-")
    try:
        src = os.path.join(work, "src", "data.bin")
        os.makedirs(os.path.dirname(src))
        make_file(src, mib, 1)
        size = os.path.getsize(src)
        times = {"zorvik-download": [], "zorvik-upload": [], "lrzsz": []}
        for i in range(runs):
            for kind in times:
                t = run_pair(kind, bench, src, work, size)
                times[kind].append(t)
                print("run %d %-16s %s" % (i + 1, kind, "FAILED" if t is None else "%.2f s" % t),
                      flush=True)
        med = {k: median_of(v) for k, v in times.items()}
        failures = sum(t is None for v in times.values() for t in v)
        print()
        print("clean line, %d MiB, %d runs (median seconds, MiB/s):" % (mib, runs))
        for k, m in med.items():
            print("  %-16s %6.2f s  %7.1f MiB/s" % (k, m, mib / m))
        print("  download ratio lrzsz/zorvik: %.2f" % (med["lrzsz"] / med["zorvik-download"]))
        print("  upload   ratio lrzsz/zorvik: %.2f" % (med["lrzsz"] / med["zorvik-upload"]))

        nsrc = os.path.join(work, "src", "noise.bin")
        make_file(nsrc, noise_mib, 2)
        nsize = os.path.getsize(nsrc)
        print()
        print("noisy line through a proxy, %d MiB:" % noise_mib)
        for kind in ("zorvik-download", "zorvik-upload"):
            clean = run_pair(kind, bench, nsrc, work, nsize, proxy_one_in=0)
            print("  %-16s clean through the proxy: %s" % (kind, "FAILED" if clean is None else "%.2f s" % clean),
                  flush=True)
            failures += clean is None
            for one_in in (100000, 10000):
                times = [run_pair(kind, bench, nsrc, work, nsize, proxy_one_in=one_in, seed=one_in + i)
                         for i in range(noise_runs)]
                lost = sum(t is None for t in times)
                failures += lost
                arrived = "" if noise_runs == 1 else ", %d of %d arrived" % (noise_runs - lost, noise_runs)
                if lost == noise_runs:
                    print("  %-16s 1 in %6d: FAILED%s" % (kind, one_in, arrived), flush=True)
                else:
                    t = median_of(times)
                    print("  %-16s 1 in %6d: %.2f s, %.2fx the clean time%s" %
                          (kind, one_in, t, t / clean if clean else float("nan"), arrived), flush=True)
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
