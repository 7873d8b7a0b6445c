"""Session capture against a crash: on a slow line every piece of text is in the
capture file within a second of its arrival, so is the end of a stream, and
SIGKILL of the program loses none of it."""
import os
import signal
import sys
import time

from capture_e2e import line_text, open_capture, send_all, start, stream_text
from tmux_driver import Failure, wait_until

HOLD_LIMIT_S = 1.0


def file_bytes(path):
    return open(path, "rb").read() if os.path.exists(path) else b""


def on_disk_within_a_second(path, expected, what):
    """Seconds until the file holds expected; fails past the limit."""
    started = time.monotonic()
    while file_bytes(path) != expected:
        took = time.monotonic() - started
        if took > HOLD_LIMIT_S:
            raise Failure("%s: not on disk after %.2f s (%d of %d bytes)" %
                          (what, took, len(file_bytes(path)), len(expected)))
        time.sleep(0.01)
    return time.monotonic() - started


def main(binary):
    pane = start(binary, "capture-slow")
    try:
        capture = open_capture(pane)
        sent = b""
        worst = 0.0
        # A slow board: a few characters at a time, far less than a buffer, for 8 s.
        text = b"".join(stream_text(840))[:840]
        for at in range(0, len(text), 21):
            piece = text[at:at + 21]
            pane.send_line(piece)
            sent += piece
            worst = max(worst, on_disk_within_a_second(capture, sent, "slow line"))
            time.sleep(0.2)
        print("slow line: %d bytes, each piece on disk within %.3f s" % (len(sent), worst))

        # A stream that does not end on a whole buffer: its tail is on disk at once too.
        lines = stream_text(100 * 1024 + 708)
        data = b"".join(lines)
        send_all(pane, data)
        sent += data
        pane.wait_for(line_text(lines[-1]), timeout=60)
        took = on_disk_within_a_second(capture, sent, "end of a stream")
        print("stream: %d bytes, the last on disk within %.3f s of showing" % (len(data), took))

        # SIGKILL: no exit chain runs, and nothing is lost.
        pid = pane.program_pid()
        os.kill(pid, signal.SIGKILL)
        pane.wait_for("EXITED rc=137", timeout=30)
        got = file_bytes(capture)
        if got != sent:
            raise Failure("after SIGKILL the file holds %d of %d bytes" % (len(got), len(sent)))
        print("SIGKILL: all %d bytes in the file" % len(got))
    finally:
        pane.close()
    print("capture slow e2e: 1 passed, 0 failed")


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("capture slow e2e FAILED:", e)
        sys.exit(1)
