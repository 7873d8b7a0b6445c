"""F1, Alt-L and Alt-A in the real binary: the help screen leaves its closing key to
the terminal, the line status names the device and its clock runs without costing
CPU, and chat shows each side in its own half and gives the terminal screen back."""
import os
import re
import sys
import time

from tmux_driver import Failure, Pane, wait_until


def cpu_ticks(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def rows(screen):
    return screen.split("\n")


def main(binary):
    # The DOS screens and keys (F1 help) of the board terminal: --ansi on a direct line.
    pane = Pane(binary, width=80, height=25, name="screens", args=["--ansi"])
    try:
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        device = os.ttyname(pane.slave)

        # Help: every key listed; the key that closes it goes on to the line.
        pane.keys("F1")
        screen = pane.wait_for("Zorvik Commands")
        for text in ("Alt A  Activate Chat Mode", "Alt L  Current Line Status",
                     "PgUp   Upload Files", "F4     Send Tagline"):
            assert text in screen, "help lacks %r:\n%s" % (text, screen)
        pane.keys("x")
        pane.read_line(b"x")
        wait_until(lambda: "Zorvik Commands" not in pane.screen(), 10, "the help screen to close")

        # Line status: the device, a direct line, a clock that runs once a second.
        pane.keys("M-l")
        screen = pane.wait_for("Present Line Status")
        assert "Device: " + device in screen, "device %s not named:\n%s" % (device, screen)
        assert "Online: direct" in screen, screen
        clock = re.compile(r"Current Time: *([ 0-9:]+?) +Date:")
        first = clock.search(screen).group(1)
        wait_until(lambda: clock.search(pane.screen()).group(1) != first, 3, "the clock to move")
        pid = pane.program_pid()
        before = cpu_ticks(pid)
        time.sleep(3)
        used = cpu_ticks(pid) - before
        # A poll loop would use most of a CPU; waiting to the second uses next to none.
        assert used <= 10, "line status used %d ticks of CPU in 3 s" % used
        print("line status: clock runs, %d CPU ticks in 3 s" % used)
        pane.keys("Escape")
        wait_until(lambda: "Present Line Status" not in pane.screen(), 10, "line status to close")

        # Chat: theirs above the divider, mine below, Esc gives the terminal back.
        before_chat = pane.screen()
        pane.keys("M-a")
        pane.wait_for("Chat Mode, Hit Esc to Exit")
        pane.send_line(b"hello from them\r")
        pane.wait_for("hello from them")
        pane.keys("hello from me", "Enter")
        pane.read_line(b"hello from me\r")
        screen = rows(pane.wait_for("hello from me"))
        divider = next(i for i, r in enumerate(screen) if "Chat Mode, Hit Esc to Exit" in r)
        assert divider == 12, "divider on row %d" % (divider + 1)
        assert screen[9].startswith("hello from them"), screen
        assert screen[22].startswith("hello from me"), screen
        pane.drain_line()
        pane.keys("Escape")
        wait_until(lambda: pane.screen() == before_chat, 10, "the terminal screen to come back")
        time.sleep(0.3)
        try:
            left = os.read(pane.master, 100)
        except BlockingIOError:
            left = b""
        assert b"\x1b" not in left, "Esc was sent: %r" % left

        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?")
        pane.keys("Enter")
        pane.wait_for("EXITED rc=0", timeout=30)
        print("screens e2e: passed")
    finally:
        pane.close()


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("screens e2e FAILED: %s" % e)
        sys.exit(1)
