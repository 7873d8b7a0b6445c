"""XModem-1K, YModem-1K and SEAlink through a noisy line, Zorvik beside lrzsz.

Each transfer runs between two pseudo-terminals joined by the proxy of
noisy_line.py, paced like a serial line of the given speed and damaging one byte
in N in both directions. In every round, for each speed and protocol, through
the same proxy with the same damage pattern, in turn:
  zorvik receives   lrzsz's sender (sx -k, sb -k) -> Zorvik
  zorvik sends      Zorvik -> lrzsz's receiver (rx -c, rb)
  lrzsz             lrzsz's sender -> lrzsz's receiver, the reference
SEAlink has no lrzsz peer: one Zorvik sends to another (both directions at
once), with nothing to compare the time with.

A run is judged by the file that arrived (byte for byte) and by what the ends
said (exit status). The end judged is Zorvik's own end (its receiver or its
sender; for SEAlink either end), and lrzsz's receiver in the reference runs:
  identical       the file arrived byte-identical (XModem, which carries no
                  length: the file followed by nothing but SUB bytes; the
                  padding is listed below the table)
  failed, said    it did not, and the judged end reported a failure (fine)
  FALSE SUCCESS   it did not, and the judged end reported success (the fault)
  hung            the judged end had not ended by the bound and was killed
The time runs from the start of both ends until the received file has its full
length; the ratio is the median, over the rounds in which both arrived, of
Zorvik's time / lrzsz's time (below 1.0: Zorvik is faster).

    python3 bench/noisy_transfers.py BUILD_DIR [rounds] [lines] [protocols]

lines: SPEED:BYTES:ONE_IN, comma-separated (default
2400:4096:1000,115200:262144:65536; sizes a whole number of
1,024-byte blocks, so that XModem needs no padding); protocols: xmodem1k, ymodem1k, sealink
(also xmodem, ymodem with 128-byte blocks), comma-separated, all three by
default. BUILD_DIR holds zorvik_bench (scripts/build); its `transfer`
measurement is Zorvik's end of each transfer. The logs of runs that failed are
kept and their folder is printed.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

from noisy_line import Proxy, make_file, raw_pty, same, wait_for_size

DEFAULT_LINES = "2400:4096:1000,115200:262144:65536"
# Each way, as a modem link has at least; without it lrzsz's rb, which empties
# its input right after asking for a block, loses the block sb sends at once.
LINE_DELAY = 0.010
NAME = "data.bin"

# lrzsz's sender and receiver arguments per protocol (the receiver's for XModem
# name the file), and the name Zorvik's measurement knows it by.
LRZSZ = {
    "xmodem1k": (["sx", "-q", "-k", NAME], ["rx", "-q", "-c", NAME]),
    "xmodem": (["sx", "-q", NAME], ["rx", "-q", "-c", NAME]),
    "ymodem1k": (["sb", "-q", "-k", NAME], ["rb", "-q"]),
    "ymodem": (["sb", "-q", NAME], ["rb", "-q"]),
}
TITLES = {"xmodem1k": "XModem-1K", "xmodem": "XModem", "ymodem1k": "YModem-1K",
          "ymodem": "YModem", "sealink": "SEAlink"}


def kinds_of(protocol):
    if protocol == "sealink":
        return ["zorvik-zorvik"]
    return ["zorvik-receives", "zorvik-sends", "lrzsz"]


class Run:
    def __init__(self):
        self.identical = False
        self.tx_ok = self.rx_ok = None  # None: killed at the bound
        self.secs = None
        self.damaged = 0
        self.padded = 0  # XModem: SUB bytes after the file's end


def start(args, cwd, fd, log, device=None):
    """A program on a pty slave: lrzsz on fd as its standard input and output,
    zorvik_bench opening the device itself."""
    if device is None:
        return subprocess.Popen(args, cwd=cwd, stdin=fd, stdout=fd, stderr=log,
                                start_new_session=True)
    return subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=log,
                            stderr=subprocess.STDOUT, start_new_session=True)


def verdicts(procs, judged, deadline, grace=5):
    """Waits for the judged programs until the deadline, for the others a grace
    after that; kills what is left. Exit status per program, None if killed."""
    result = {}
    for name in judged:
        p = procs[name]
        try:
            p.wait(timeout=max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
    end = time.monotonic() + grace
    for name, p in procs.items():
        try:
            p.wait(timeout=max(0.1, min(end, deadline) - time.monotonic()))
            result[name] = p.returncode == 0
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            result[name] = None
    return result


def one_run(bench, protocol, kind, src, work, bps, one_in, seed, bound, keep):
    size = os.path.getsize(src)
    recv = os.path.join(work, "recv")
    shutil.rmtree(recv, ignore_errors=True)
    os.makedirs(recv)
    target = os.path.join(recv, NAME)
    logpath = os.path.join(work, "run.log")
    log = open(logpath, "wb")
    srcdir = os.path.dirname(src)
    ma, sa, sa_path = raw_pty(bps)  # the sender's line
    mb, sb, sb_path = raw_pty(bps)  # the receiver's line
    proxy = Proxy(ma, mb, one_in, seed, bps, LINE_DELAY)
    t0 = time.monotonic()
    deadline = t0 + bound
    procs = {}
    zorvik_rx = [bench, "transfer", protocol, "receive", str(bps), sb_path,
                 target if protocol.startswith("xmodem") else recv]
    zorvik_tx = [bench, "transfer", protocol, "send", str(bps), sa_path, src]
    if kind == "zorvik-zorvik":
        procs["rx"] = start(zorvik_rx, recv, None, log, sb_path)
        procs["tx"] = start(zorvik_tx, srcdir, None, log, sa_path)
        judged = ["rx", "tx"]
    else:
        sender, receiver = LRZSZ[protocol]
        if kind == "zorvik-receives":
            procs["rx"] = start(zorvik_rx, recv, None, log, sb_path)
            procs["tx"] = start(sender, srcdir, sa, log)
            judged = ["rx"]
        elif kind == "zorvik-sends":
            procs["rx"] = start(receiver, recv, sb, log)
            procs["tx"] = start(zorvik_tx, srcdir, None, log, sa_path)
            judged = ["tx"]
        else:
            procs["rx"] = start(receiver, recv, sb, log)
            procs["tx"] = start(sender, srcdir, sa, log)
            judged = ["rx"]
    done = wait_for_size(target, size, list(procs.values()), deadline)
    ends = verdicts(procs, judged, deadline)
    proxy.close()
    for fd in (ma, sa, mb, sb):
        os.close(fd)
    log.close()
    run = Run()
    run.tx_ok, run.rx_ok = ends["tx"], ends["rx"]
    run.damaged = proxy.changed
    run.identical = os.path.exists(target) and same(src, target)
    if not run.identical and protocol.startswith("xmodem") and os.path.exists(target):
        # XModem carries no length: the file arrives padded with SUB to a block.
        with open(src, "rb") as f, open(target, "rb") as g:
            sent, got = f.read(), g.read()
        run.padded = len(got) - len(sent)
        run.identical = got[:len(sent)] == sent and got[len(sent):] == b"\x1a" * run.padded
    if run.identical and done is not None:
        run.secs = done - t0
    if not run.identical or None in ends.values() or not all(ends.values()):
        os.makedirs(keep, exist_ok=True)
        shutil.copy(logpath, os.path.join(keep, "%s-%s-%d-%d.log" % (protocol, kind, bps, seed)))
    return run


def said_ok(kind, run):
    """The judged end's word: True success, False failure, None killed."""
    if kind == "zorvik-receives":
        return run.rx_ok
    if kind == "zorvik-sends":
        return run.tx_ok
    if kind == "lrzsz":
        return run.rx_ok
    # Two Zorvik ends: a success claimed by either is a claim.
    if run.rx_ok or run.tx_ok:
        return True
    return None if run.rx_ok is None and run.tx_ok is None else False


def median_or_nan(values):
    return statistics.median(values) if values else float("nan")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    bench = os.path.abspath(os.path.join(sys.argv[1], "zorvik_bench"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    lines = [tuple(int(x) for x in spec.split(":"))
             for spec in (sys.argv[3] if len(sys.argv) > 3 else DEFAULT_LINES).split(",")]
    protocols = (sys.argv[4] if len(sys.argv) > 4 else "xmodem1k,ymodem1k,sealink").split(",")
    for tool in ("sx", "rx", "sb", "rb"):
        if shutil.which(tool) is None:
            print(tool + " is not installed (lrzsz)")
            return 2
    for p in protocols:
        if p not in TITLES:
            print("unknown protocol " + p)
            return 2
    work = tempfile.mkdtemp(prefix="zorvik-noisy-")
    keep = os.path.join(work, "failed-runs")
    results = {}  # (bps, protocol, kind) -> [Run]
    srcs = {}
    for bps, size, _ in lines:
        srcs[bps] = os.path.join(work, "src-%d" % bps, NAME)
        os.makedirs(os.path.dirname(srcs[bps]))
        make_file(srcs[bps], 0, bps, size=size)
    began = time.monotonic()
    for r in range(rounds):
        for bps, size, one_in in lines:
            line_secs = size * 10.0 / bps
            bound = 4 * line_secs + 120
            for protocol in protocols:
                # The same damage for every kind of run in this round.
                seed = zlib.crc32(("%d %d %s" % (r, bps, protocol)).encode())
                for kind in kinds_of(protocol):
                    run = one_run(bench, protocol, kind, srcs[bps], work, bps, one_in, seed,
                                  bound, keep)
                    results.setdefault((bps, protocol, kind), []).append(run)
                    word = {True: "ok", False: "failed", None: "killed"}
                    print("round %d %6d bps %-9s %-16s %-9s %s  (%d bytes damaged; tx %s, rx %s%s)"
                          % (r + 1, bps, protocol, kind,
                             "identical" if run.identical else "WRONG",
                             "%.1f s" % run.secs if run.secs is not None else "-",
                             run.damaged, word[run.tx_ok], word[run.rx_ok],
                             "; %+d bytes" % run.padded if run.padded else ""), flush=True)
    print()
    print("%d rounds in %.0f s; lines: %s" % (rounds, time.monotonic() - began, ", ".join(
        "%d bps, %d bytes (%.1f s on a clean line), one byte in %d damaged" %
        (bps, size, size * 10.0 / bps, one_in) for bps, size, one_in in lines)))
    print()
    print("| bps | protocol | direction | runs | identical | failed, said so | FALSE SUCCESS |"
          " hung | bytes damaged (median) | median s | Zorvik/lrzsz time |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    serious = 0
    direction = {"zorvik-receives": "Zorvik receives (lrzsz sends)",
                 "zorvik-sends": "Zorvik sends (lrzsz receives)",
                 "lrzsz": "lrzsz -> lrzsz (reference)",
                 "zorvik-zorvik": "Zorvik -> Zorvik (no lrzsz peer)"}
    for bps, _, _ in lines:
        for protocol in protocols:
            ref = results.get((bps, protocol, "lrzsz"))
            for kind in kinds_of(protocol):
                runs = results[(bps, protocol, kind)]
                ident = sum(r.identical for r in runs)
                wrong = [r for r in runs if not r.identical]
                false_ok = sum(said_ok(kind, r) is True for r in wrong)
                hung = sum(said_ok(kind, r) is None for r in wrong)
                failed = len(wrong) - false_ok - hung
                if kind != "lrzsz":
                    serious += false_ok
                ratio = "-"
                if ref is not None and kind != "lrzsz":
                    ratios = [z.secs / l.secs for z, l in zip(runs, ref)
                              if z.secs is not None and l.secs is not None]
                    ratio = "%.2f (%d)" % (statistics.median(ratios), len(ratios)) if ratios else "-"
                print("| %d | %s | %s | %d | %d | %d | %d | %d | %d | %.1f | %s |" % (
                    bps, TITLES[protocol], direction[kind], len(runs), ident, failed, false_ok,
                    hung, statistics.median(r.damaged for r in runs),
                    median_or_nan([r.secs for r in runs if r.secs is not None]), ratio))
    # Runs where the file arrived but an end still said it failed, or hung.
    odd = [(k, r) for k, v in results.items() for r in v if r.identical and
           (r.tx_ok is not True or r.rx_ok is not True)]
    if odd:
        print()
        print("arrived identical, but an end said failure or was killed:")
        for (bps, protocol, kind), r in odd:
            print("  %d bps %s %s: tx %s, rx %s" % (bps, protocol, kind, r.tx_ok, r.rx_ok))
    padded = [(k, r.padded) for k, v in results.items() for r in v if r.padded]
    if padded:
        print()
        print("XModem files that arrived with SUB padding after the file's end (counted identical):")
        for (bps, protocol, kind) in sorted({k for k, _ in padded}):
            sizes = sorted({p for k, p in padded if k == (bps, protocol, kind)})
            print("  %d bps %s %s: %d runs, %s bytes" % (bps, protocol, kind, sum(
                1 for k, _ in padded if k == (bps, protocol, kind)), ", ".join("%+d" % p for p in sizes)))
    if os.path.isdir(keep):
        print()
        print("logs of the runs that went wrong: " + keep)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if serious else 0


if __name__ == "__main__":
    sys.exit(main())
