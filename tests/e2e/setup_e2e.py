"""The setup menus in the real binary: Alt-U, the text colour set to Yellow and the
download directory changed (in mixed case), "Save Configuration", then a restart
that shows the start screen in yellow and offers the new directory for an ASCII
download, whose file arrives there."""
import os
import re
import shutil
import sys
import tempfile

from tmux_driver import Failure, Pane, wait_until

START = "Press <Alt-D> for Dial Screen"


def start(binary, home, name):
    # The board terminal's start screen, as --ansi keeps it on a direct line.
    pane = Pane(binary, env_extra={"ZORVIK_HOME": home}, name=name, args=["--ansi"])
    pane.wait_for(START, timeout=30)
    return pane


def quit_program(pane):
    pane.keys("M-x")
    pane.wait_for("Exit from Zorvik?")
    pane.keys("Enter")
    pane.wait_for("EXITED rc=0", timeout=30)


def yellow_cells(pane, text):
    """The escapes tmux gives for the line holding text."""
    for line in pane.screen(escapes=True).splitlines():
        if text in re.sub(r"\x1b\[[0-9;]*m", "", line):
            return line
    raise Failure("no line with %r" % text)


def is_yellow(line):
    """Some SGR sequence in line sets a bright yellow foreground."""
    for params in re.findall(r"\x1b\[([0-9;]*)m", line):
        p = params.split(";")
        if "93" in p or "38;5;11" in params or ("1" in p and "33" in p):
            return True
    return False


def main(binary):
    home = tempfile.mkdtemp(prefix="zs-")  # short: paths have 40 characters
    downloads = os.path.join(home, "In", "Files")
    os.makedirs(downloads)
    first = second = None
    try:
        first = start(binary, home, "first")
        before = yellow_cells(first, "Press <F1> for Help")

        first.keys("M-u")
        first.wait_for("Update Configuration")
        first.keys("o")
        first.wait_for("Misc. Options Setup")
        first.keys("Down", "Enter")
        first.wait_for("F: White")
        first.keys("e")
        first.wait_for(re.compile(r"Screen Text Color:\s+Yellow"))
        first.keys("Escape")
        first.wait_for("Paths and Filenames")
        first.keys("p")
        first.wait_for("Paths Setup")
        first.keys("Enter", "C-y")
        first.keys("-l", downloads)
        first.keys("Enter")
        first.wait_for("Directory to Download files to:  %s/" % downloads)
        first.keys("Escape")
        first.wait_for("Save Configuration")
        first.keys("s")
        first.wait_for("Updating configuration file")
        wait_until(lambda: "Updating configuration file" not in first.screen(), 10,
                   "the status box to close")
        first.keys("x")
        first.wait_for(START)
        quit_program(first)

        config = open(os.path.join(home, "ZORVIK.CFG"), "rb").read()
        assert len(config) == 1155, "ZORVIK.CFG holds %d bytes" % len(config)
        assert config[632] == 14, "TextColor saved as %d" % config[632]
        stored = config[657:657 + config[656]].decode().rstrip()
        assert stored == downloads + "/", "DownloadDir saved as %r" % stored
        assert os.stat(os.path.join(home, "ZORVIK.CFG")).st_mode & 0o777 == 0o600

        second = start(binary, home, "second")
        after = yellow_cells(second, "Press <F1> for Help")
        assert after != before, "the start screen has the same colours as before:\n%r" % after
        assert is_yellow(after), "the start screen is not yellow: %r" % after

        second.keys("PgDn")
        second.wait_for("Down Load")
        second.keys("a")
        second.wait_for(downloads + "/")
        second.keys("End")
        second.keys("-l", "got.txt")
        second.keys("Enter")
        # The download wakes the far end with a carriage return; its answer starts
        # the file.
        second.read_line(rb"\r")
        # More than the 128 characters after which a download writes to its file
        # and counts them in the window: the count is the sign that the text has
        # been taken, so Esc cannot come before it.
        second.send_line(b"\r\nHello from the far end\r\n" + b"." * 120 + b"\r\n")
        second.wait_for(re.compile(r"Bytes Recd: +\d"))
        second.keys("Escape")
        got = os.path.join(downloads, "got.txt")
        try:
            wait_until(lambda: os.path.exists(got) and b"Hello from the far end" in
                       open(got, "rb").read(), 10, "the received text in the new directory")
        except Failure as e:
            raise Failure("%s; files there: %s; screen:\n%s"
                          % (e, os.listdir(downloads), second.screen()))
        print("setup e2e: 1 passed, 0 failed")
    finally:
        for p in (first, second):
            if p is not None:
                p.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("setup e2e FAILED:", e)
        sys.exit(1)
