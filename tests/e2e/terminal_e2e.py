"""The program on a pseudo-terminal line: start-up, ANSI colour from the remote side,
the cursor-position answer, typing, Alt-X and the exit screen, the terminal restored."""
import os
import signal
import stat
import sys

from tmux_driver import Failure, Pane, wait_until


def too_small(binary):
    """A terminal smaller than 80 x 25 gets a clear message and a clean exit."""
    pane = Pane(binary, width=70, height=20)
    try:
        screen = pane.wait_for("EXITED rc=")
        assert "80" in screen and "25" in screen, screen
        assert "EXITED rc=1" in screen, screen
    finally:
        pane.close()


def terminated(binary):
    """SIGTERM ends the program through the exit screen and gives the terminal back."""
    pane = Pane(binary)
    try:
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        os.kill(pane.program_pid(), signal.SIGTERM)
        screen = pane.wait_for("EXITED rc=")
        assert "Thank you for using Zorvik Version 1.20" in screen, screen
        wait_file(os.path.join(pane.dir, "stty.after"))
        assert open(os.path.join(pane.dir, "stty.before")).read() == \
            open(os.path.join(pane.dir, "stty.after")).read()
        assert pane.pane_value("#{alternate_on}") == "0"
    finally:
        pane.close()


def wait_file(path):
    def written():
        return os.path.exists(path) and open(path).read()
    wait_until(written, 5, path)


def main(binary):
    too_small(binary)
    terminated(binary)
    # The board terminal on a direct line, as --ansi asks (VT is the default there).
    pane = Pane(binary, args=["--ansi"])
    try:
        pane.wait_for("Configuration file not found")
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        cfg = os.path.join(pane.dir, "ZORVIK.CFG")
        st = os.stat(cfg)
        assert st.st_size == 1155, st.st_size
        assert stat.S_IMODE(st.st_mode) == 0o600, oct(st.st_mode)

        # A pseudo-terminal has no modem lines: a direct line, nothing is sent to it.
        pane.drain_line()
        pane.send_line(b"\x1b[1;31mRED LINE\x1b[0m plain\r\n")
        screen = pane.wait_for("RED LINE plain", escapes=False)
        coloured = pane.screen(escapes=True)
        line = [l for l in coloured.splitlines() if "RED LINE" in l][0]
        assert "31" in line or "91" in line, "no red in %r" % line

        # The start screen leaves the cursor on row 6; the red line moved it to row 7.
        pane.send_line(b"\x1b[6n")
        pane.read_line(rb"\x1b\[7;1R\x08")

        pane.keys("hello")
        pane.read_line(rb"hello")

        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?")
        pane.keys("Enter")
        # A direct line has no modem to hang up: the program ends without asking (a
        # "Hang Up Modem?" would wait for an answer and the exit would never come).
        screen = pane.wait_for("EXITED rc=0")
        assert "Hang Up Modem?" not in screen, screen
        assert "Thank you for using Zorvik Version 1.20" in screen, screen
        before = open(os.path.join(pane.dir, "stty.before")).read()
        after_path = os.path.join(pane.dir, "stty.after")
        wait_file(after_path)
        after = open(after_path).read()
        assert before == after, "terminal modes changed: %r -> %r" % (before, after)
        assert pane.pane_value("#{alternate_on}") == "0"
        print("terminal e2e: 3 passed, 0 failed")
    finally:
        pane.close()


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("terminal e2e FAILED:", e)
        sys.exit(1)
