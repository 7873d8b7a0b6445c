"""The line the bench scripts put between two programs: each program sits on the
slave of its own pseudo-terminal, as on a serial port, and a proxy copies bytes
between the two masters. The proxy can damage one byte in N (random positions,
a random new value, both directions) and can pace each direction like a serial
line of a given speed (ten bits a byte), with a delay each way as a modem link
has.

Used by zmodem_throughput.py and noisy_transfers.py.
"""
import os
import pty
import random
import select
import subprocess
import termios
import threading
from collections import deque
import time
import tty

SPEEDS = {300: termios.B300, 1200: termios.B1200, 2400: termios.B2400, 4800: termios.B4800,
          9600: termios.B9600, 19200: termios.B19200, 38400: termios.B38400,
          57600: termios.B57600, 115200: termios.B115200}


def make_file(path, mib, seed, size=None):
    """A file of random bytes: mib MiB, or size bytes when given."""
    rnd = random.Random(seed)
    with open(path, "wb") as f:
        if size is not None:
            f.write(rnd.randbytes(size))
        else:
            for _ in range(mib):
                f.write(rnd.randbytes(1 << 20))
    os.utime(path, (1400000000, 1400000000))


def same(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def raw_pty(bps=0):
    """A pseudo-terminal pair in raw mode, the slave set to bps when given (as a
    program at the far end of a serial port would find it)."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    if bps in SPEEDS:
        attrs = termios.tcgetattr(slave)
        attrs[4] = attrs[5] = SPEEDS[bps]
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
    return master, slave, os.ttyname(slave)


def wait_for_size(path, size, procs, deadline):
    """Polls until path has size bytes; returns the time or None."""
    while time.monotonic() < deadline:
        try:
            if os.path.getsize(path) >= size:
                return time.monotonic()
        except OSError:
            pass
        if all(p.poll() is not None for p in procs):
            try:
                return time.monotonic() if os.path.getsize(path) >= size else None
            except OSError:
                return None
        time.sleep(0.002)
    return None


def finish(procs, grace=10):
    end = time.monotonic() + grace
    for p in procs:
        try:
            p.wait(timeout=max(0.1, end - time.monotonic()))
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


class Proxy:
    """Copies between two pty masters, changing one byte in `one_in` (0: none).

    bps 0 copies as fast as the pseudo-terminals go; otherwise each direction
    carries at most bps / 10 bytes a second, and holds about a second of the
    line in flight (a serial port's buffer, not megabytes). delay: seconds each
    byte takes from one end to the other on top of that (0: none)."""

    def __init__(self, a, b, one_in, seed, bps=0, delay=0.0):
        self.a, self.b = a, b
        self.one_in = one_in
        self.bps = bps
        self.delay = delay
        self.rnd = random.Random(seed)
        self.changed = 0
        self.stop = False
        self.next = {a: self.gap(), b: self.gap()}
        # A modem-sized buffer: a line holds a few kilobytes in flight at most.
        self.hold = 4096 if not bps else max(64, min(4096, bps // 10))
        # Bytes written at once on a paced line: a few milliseconds' worth.
        self.chunk = 65536 if not bps else max(1, bps // 7200)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def gap(self):
        return int(self.rnd.expovariate(1.0 / self.one_in)) if self.one_in else -1

    def corrupt(self, src, data):
        if not self.one_in:
            return data
        data = bytearray(data)
        pos = self.next[src]
        while pos < len(data):
            data[pos] ^= self.rnd.randrange(1, 256)
            self.changed += 1
            pos += 1 + self.gap()
        self.next[src] = pos - len(data)
        return bytes(data)

    def run(self):
        # Per fd to write to: pieces [time it may leave, bytes] in order.
        pending = {self.a: deque(), self.b: deque()}
        held = {self.a: 0, self.b: 0}
        free = {self.a: 0.0, self.b: 0.0}  # when the line towards that fd is free again
        other = {self.a: self.b, self.b: self.a}
        while not self.stop:
            now = time.monotonic()
            ready = {fd: max(free[fd], pending[fd][0][0]) if pending[fd] else None
                     for fd in (self.a, self.b)}
            rd = [fd for fd in (self.a, self.b) if held[other[fd]] < self.hold]
            wr = [fd for fd in (self.a, self.b) if ready[fd] is not None and ready[fd] <= now]
            waits = [ready[fd] - now for fd in (self.a, self.b)
                     if ready[fd] is not None and ready[fd] > now]
            timeout = min(waits + [0.1])
            try:
                r, w, _ = select.select(rd, wr, [], timeout)
            except (OSError, ValueError):
                return
            for fd in r:
                try:
                    data = os.read(fd, min(65536, self.hold))
                except OSError:
                    return
                if not data:
                    return
                to = other[fd]
                pending[to].append([time.monotonic() + self.delay, self.corrupt(fd, data)])
                held[to] += len(data)
            for fd in w:
                piece = pending[fd][0]
                try:
                    n = os.write(fd, piece[1][:self.chunk])
                except BlockingIOError:
                    continue
                except OSError:
                    return
                piece[1] = piece[1][n:]
                held[fd] -= n
                if not piece[1]:
                    pending[fd].popleft()
                if self.bps:
                    # The next chunk leaves when this one has gone down the line.
                    free[fd] = max(free[fd], time.monotonic()) + n * 10.0 / self.bps

    def close(self):
        self.stop = True
        self.thread.join(2)
