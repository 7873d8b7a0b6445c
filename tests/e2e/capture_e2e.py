"""Session capture, scroll-back and screen to file on the real binary: a few MiB
streamed from the far end while capture is open land in the file byte for byte;
Alt-K shows a line that has scrolled off the screen and Esc gives the screen back;
Alt-W appends the screen; the file is complete after Alt-X and after SIGTERM."""
import hashlib
import os
import re
import select
import signal
import sys
import time

from tmux_driver import Failure, Pane, wait_until

STREAM_BYTES = 3 * 1024 * 1024
LINE_RE = re.compile(r"(\d{7}) the quick brown fox")


def stream_text(size):
    """Numbered lines, each with a few code page 437 bytes beyond ASCII."""
    lines = []
    total = 0
    n = 0
    while total < size:
        line = b"%07d the quick brown fox \xb0\xb1\xb2 jumps over the lazy dog\r\n" % n
        lines.append(line)
        total += len(line)
        n += 1
    return lines


def line_text(line):
    """A sent line as the screen shows it: code page 437 block shades as Unicode."""
    return line.rstrip(b"\r\n").decode("latin-1").replace("\xb0", "\u2591") \
        .replace("\xb1", "\u2592").replace("\xb2", "\u2593")


def send_all(pane, data, timeout=300):
    """Writes data to the far end of the line as fast as the program takes it."""
    view = memoryview(data)
    end = time.monotonic() + timeout
    while view:
        if time.monotonic() > end:
            raise Failure("the program stopped taking the stream (%d bytes left)" % len(view))
        _, w, _ = select.select([], [pane.master], [], 0.5)
        if w:
            try:
                view = view[os.write(pane.master, view[:65536]):]
            except BlockingIOError:
                pass
        pane.drain_line()


def start(binary, name):
    # A board's CP437 art: the board terminal, as --ansi asks on a direct line.
    pane = Pane(binary, name=name, args=["--ansi"])
    pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
    return pane


def open_capture(pane):
    """Alt-S, taking the name offered (ZORVIK.SES in the program directory)."""
    pane.keys("M-s")
    pane.wait_for("Enter [Drive:][Path\\]Filename")
    pane.keys("Enter")
    wait_until(lambda: "Filename" not in pane.screen(), 10, "the file name dialog to close")
    return os.path.join(pane.dir, "ZORVIK.SES")


def wait_same_file(path, data, timeout=30):
    def same():
        return os.path.exists(path) and os.path.getsize(path) == len(data) and \
            open(path, "rb").read() == data
    try:
        wait_until(same, timeout, "the capture file to hold the stream")
    except Failure:
        got = open(path, "rb").read() if os.path.exists(path) else b""
        at = next((i for i in range(min(len(got), len(data))) if got[i] != data[i]),
                  min(len(got), len(data)))
        raise Failure("capture file holds %d of %d bytes; first difference at %d" %
                      (len(got), len(data), at))


def shown_numbers(screen):
    return [int(m.group(1)) for m in LINE_RE.finditer(screen)]


def long_session(binary):
    pane = start(binary, "capture")
    try:
        capture = open_capture(pane)
        lines = stream_text(STREAM_BYTES)
        data = b"".join(lines)
        started = time.monotonic()
        send_all(pane, data)
        last = line_text(lines[-1])
        pane.wait_for(last, timeout=120)
        took = time.monotonic() - started
        terminal = pane.screen()
        on_terminal = shown_numbers(terminal)

        # Alt-K: the viewer opens at the newest page; Home goes to the oldest text
        # kept, lines long scrolled off.
        pane.keys("M-k")
        viewer = pane.wait_for("Scroll Back Buffer")
        assert "Use Up, Down, PgUp, PgDn, Home and End to move about, press <Esc> to Exit" \
            in viewer, viewer

        def area():
            return shown_numbers("\n".join(pane.screen().splitlines()[:22]))
        newest = shown_numbers("\n".join(viewer.splitlines()[:22]))
        assert newest and max(newest) == max(on_terminal), \
            "viewer shows %s, terminal %s" % (newest, on_terminal)
        pane.keys("Home")
        wait_until(lambda: area() and max(area()) < min(on_terminal), 10, "Home to the oldest")
        viewer = pane.screen()
        in_viewer = area()
        # A whole line that scrolled off, as it was received (the first row may
        # start in the middle of a line).
        n = in_viewer[1]
        assert line_text(lines[n]) in viewer, "line %d not whole in:\n%s" % (n, viewer)
        # PgDn brings the next page, End the newest again.
        pane.keys("PgDn")
        wait_until(lambda: area() and min(area()) > max(in_viewer), 10, "PgDn to the next page")
        pane.keys("End")
        wait_until(lambda: area() == newest, 10, "End to the newest page")
        pane.keys("Escape")
        wait_until(lambda: pane.screen() == terminal, 10, "the screen as it was")

        # Alt-W appends the screen: 25 rows of 80 and an empty line.
        pane.keys("M-w")
        pane.wait_for("Sent screen to file")
        dump = open(os.path.join(pane.dir, "ZORVIK.SCR"), "rb").read().decode("utf-8")
        dump_rows = dump.split("\n")
        assert len(dump_rows) == 27 and dump_rows[25] == "" and \
            all(len(r) == 80 for r in dump_rows[:25]), dump
        assert line_text(lines[-1]) + " " * 10 in dump, dump

        # Alt-X with capture open: the file holds the whole stream.
        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?")
        pane.keys("Enter")
        pane.wait_for("EXITED rc=0", timeout=30)
        wait_same_file(capture, data)
        print("long session: %d bytes captured whole in %.1f s, sha256 %s" %
              (len(data), took, hashlib.sha256(data).hexdigest()[:16]))
    finally:
        pane.close()


def terminated(binary):
    """SIGTERM with capture open still writes out what the buffer held."""
    pane = start(binary, "capture-term")
    try:
        capture = open_capture(pane)
        lines = stream_text(100 * 1024 + 300)  # not a whole number of buffers
        data = b"".join(lines)
        send_all(pane, data)
        pane.wait_for(line_text(lines[-1]), timeout=60)
        os.kill(pane.program_pid(), signal.SIGTERM)
        pane.wait_for("EXITED rc=", timeout=30)
        wait_same_file(capture, data)
        print("SIGTERM: %d bytes captured whole" % len(data))
    finally:
        pane.close()


def main(binary):
    long_session(binary)
    terminated(binary)
    print("capture e2e: 2 passed, 0 failed")


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("capture e2e FAILED:", e)
        sys.exit(1)
