"""Looking back and writing down, briefly, on the real binary: a few hundred
received lines, Alt-K showing the newest page first and the oldest after Home,
then Alt-W writing the screen as shown in UTF-8 and saying which file it wrote."""
import os
import re
import select
import sys
import time

from tmux_driver import Failure, Pane, wait_until

LINES = 300
NUMBER = re.compile(r"row (\d{4}) ")


def line(n):
    # Code page 437 shades and a box line: bytes that are not UTF-8 as received.
    return b"row %04d \xb0\xb1\xb2 \xc4\xc4 end\r\n" % n


def send(pane, data, timeout=30):
    """All of data to the far end of the line (the pseudo-terminal takes it in parts)."""
    end = time.monotonic() + timeout
    while data:
        if time.monotonic() > end:
            raise Failure("the program stopped reading the line")
        if select.select([], [pane.master], [], 0.5)[1]:
            try:
                data = data[os.write(pane.master, data):]
            except BlockingIOError:
                pass


def numbers(text):
    return [int(m.group(1)) for m in NUMBER.finditer(text)]


def text_area(pane):
    """The viewer's 22 rows of text, above its help bar."""
    return numbers("\n".join(pane.screen().splitlines()[:22]))


def board_rows(pane):
    return pane.screen().splitlines()[:25]


def main(binary):
    # A board's CP437 text: the board terminal, as --ansi asks on a direct line.
    pane = Pane(binary, name="look-back", args=["--ansi"])
    try:
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        send(pane, b"".join(line(n) for n in range(LINES)))
        pane.wait_for("row %04d \u2591\u2592\u2593 \u2500\u2500 end" % (LINES - 1), timeout=30)
        # The board's 25 rows; the status line below them has a running clock.
        terminal = board_rows(pane)

        pane.keys("M-k")
        pane.wait_for("Scroll Back Buffer")
        newest = wait_until(lambda: text_area(pane), 10, "text in the viewer")
        if max(newest) != LINES - 1 or 0 in newest:
            raise Failure("Alt-K did not open at the newest page: %s" % newest)
        pane.keys("Home")
        oldest = wait_until(lambda: (lambda a: a if a and a[0] == 0 else None)(text_area(pane)),
                            10, "Home to show the oldest line")
        if oldest != list(range(len(oldest))):
            raise Failure("Home shows %s" % oldest)
        pane.keys("End")
        wait_until(lambda: text_area(pane) == newest, 10, "End to show the newest page")
        pane.keys("Escape")
        wait_until(lambda: board_rows(pane) == terminal, 10, "the terminal as it was")

        pane.keys("M-w")
        said = pane.wait_for(re.compile(r"Sent screen to file \S*ZORVIK\.SCR"))
        path = os.path.join(pane.dir, "ZORVIK.SCR")
        name = re.search(r"Sent screen to file (\S+)", said).group(1)
        if not path.endswith(name.lstrip(".")):
            raise Failure("the message names %r, the file is %r" % (name, path))
        dump = open(path, "rb").read().decode("utf-8")  # raises if not UTF-8
        rows = dump.split("\n")
        if len(rows) != 27 or rows[25] != "" or any(len(r) != 80 for r in rows[:25]):
            raise Failure("not 25 rows of 80 and an empty line:\n%s" % dump)
        if "row %04d \u2591\u2592\u2593 \u2500\u2500 end" % (LINES - 1) not in dump:
            raise Failure("the last line is not in the dump as shown:\n%s" % dump)

        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?")
        pane.keys("y")
        pane.wait_for("EXITED rc=0")
    finally:
        pane.close()
    print("look back e2e: passed")


if __name__ == "__main__":
    started = time.monotonic()
    try:
        main(sys.argv[1])
    except Failure as e:
        print("look back e2e FAILED:", e)
        sys.exit(1)
    print("took %.1f s" % (time.monotonic() - started))
