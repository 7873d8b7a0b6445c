"""XModem and YModem-1K receive throughput against lrzsz over pseudo-terminals.

lrzsz's sx (XModem, CRC, 128-byte blocks) or sb -k (YModem batch, 1K blocks)
sends a random file to Zorvik's receiver, and in the same run, alternating, to
lrzsz's own rx -c or rb. Sender and receiver each sit on the slave of a
pseudo-terminal pair and a relay copies bytes between the two masters, paced
like a serial line of the given speed (115,200 bps by default; 0 = as fast as
the pseudo-terminals go). Each receive is timed from the sender's start to the
receiver's end, and the file is checked for its length (Zorvik's own tests check
the contents).

At full pseudo-terminal speed lrzsz's rx and rb lose blocks: they empty their
input right after each answer, and sx answers faster than that, so a block is
thrown away unread now and then and costs rx a 5-second time-out. Paced like a
real line, both receivers see the same stop-and-wait traffic.

Two figures per protocol, medians over the runs:
  total     the time for the largest file, as the user waits for it; it holds
            each receiver's fixed costs (lrzsz's rx waits a second after EOT,
            rb a second before it starts and after each file);
  rate      the steady rate, (large - small) bytes / (time large - time small),
            which cancels the fixed costs of both.
Ratios are Zorvik's speed over lrzsz's (lrzsz time / Zorvik time); the target is
at least 0.9.

    python3 bench/xmodem_throughput.py BUILD_DIR [runs] [small,large bytes] [bps] [protocols]

protocols: xmodem, ymodem1k or both (the default), comma-separated.

BUILD_DIR holds zorvik_bench (a release build: scripts/build), whose
`xymodem` measurement runs the transfers.
"""
import os
import statistics
import subprocess
import sys

BOUND = 1800  # seconds the whole measurement of one protocol may take


def measure(bench, protocol, runs, sizes, bps):
    out = subprocess.run(
        [bench, "xymodem", protocol, str(runs), ",".join(str(s) for s in sizes), str(bps)],
        capture_output=True, text=True, timeout=BOUND)
    rows = []
    for line in out.stdout.splitlines():
        if line.startswith("BENCH "):
            _, proto, receiver, size, secs, ok = line.split()
            rows.append((receiver, int(size), float(secs), ok == "1"))
    if out.returncode != 0 or not rows:
        sys.stderr.write(out.stdout[-4000:] + out.stderr[-2000:])
        raise SystemExit(f"{protocol}: the measurement failed")
    return rows


def summarise(protocol, rows, sizes):
    small, large = min(sizes), max(sizes)
    failed = [r for r in rows if not r[3]]
    result = {}
    for receiver in ("zorvik", "lrzsz"):
        times = {s: [r[2] for r in rows if r[0] == receiver and r[1] == s and r[3]] for s in sizes}
        total = statistics.median(times[large])
        pairs = list(zip(times[small], times[large]))
        rates = [(large - small) / (tl - ts) for ts, tl in pairs if tl > ts]
        result[receiver] = (total, statistics.median(rates) if rates else float("nan"), len(pairs))
    z, l = result["zorvik"], result["lrzsz"]
    print(f"{protocol}: {small} and {large} bytes, {z[2]} runs" + (f", {len(failed)} failed receives" if failed else ""))
    print(f"  total  zorvik {z[0]:8.3f} s   lrzsz {l[0]:8.3f} s   ratio {l[0] / z[0]:.2f}")
    print(f"  rate   zorvik {z[1] / 1024:8.1f} KiB/s   lrzsz {l[1] / 1024:8.1f} KiB/s   ratio {z[1] / l[1]:.2f}")
    return l[0] / z[0], z[1] / l[1]


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    bench = os.path.join(sys.argv[1], "zorvik_bench")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    sizes = [int(s) for s in sys.argv[3].split(",")] if len(sys.argv) > 3 else [32768, 131072]
    bps = int(sys.argv[4]) if len(sys.argv) > 4 else 115200
    protocols = sys.argv[5].split(",") if len(sys.argv) > 5 else ["xmodem", "ymodem1k"]
    for tool in ("sx", "rx", "sb", "rb"):
        if subprocess.run(["sh", "-c", f"command -v {tool}"], capture_output=True).returncode:
            raise SystemExit(f"{tool} is not installed (lrzsz)")
    print(f"line: {'pseudo-terminal speed' if bps == 0 else f'{bps} bps'}")
    ratios = []
    for protocol in protocols:
        ratios.append(summarise(protocol, measure(bench, protocol, runs, sizes, bps), sizes))
    worst = min(min(r) for r in ratios)
    print(f"lowest ratio {worst:.2f} (target at least 0.9)")


if __name__ == "__main__":
    main()
