"""VT mode as a serial console user meets it: bash on the far end of the program's
pseudo-terminal line. UTF-8 text is shown right, typed characters (the PC's and
others) go out as UTF-8, readline's editing lands where it
should, the window-size question is answered with the window's size (less the
status line) and follows a resize of the window."""
import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import sys
import termios
import threading

from tmux_driver import Failure, Pane, wait_until


class Console:
    """bash on a pseudo-terminal of its own, joined to the program's line; what
    the program sends is kept."""

    def __init__(self, line_fd):
        self.line = line_fd
        self.from_program = b""
        self.lock = threading.Lock()
        pid, fd = pty.fork()
        if pid == 0:
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm",
                   "LANG": "C.UTF-8", "PS1": "$ ", "HOME": os.environ.get("HOME", "/")}
            os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
        self.pid, self.fd = pid, fd
        self.stop = False
        self.thread = threading.Thread(target=self.relay, daemon=True)
        self.thread.start()

    def set_size(self, cols, rows):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def relay(self):
        while not self.stop:
            r, _, _ = select.select([self.line, self.fd], [], [], 0.1)
            try:
                if self.line in r:
                    data = os.read(self.line, 4096)
                    with self.lock:
                        self.from_program += data
                    os.write(self.fd, data)
                if self.fd in r:
                    os.write(self.line, os.read(self.fd, 4096))
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                return

    def received(self, data):
        with self.lock:
            return data in self.from_program

    def close(self):
        self.stop = True
        self.thread.join(2)
        try:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        except OSError:
            pass
        os.close(self.fd)


class ScreenRow:
    """Matches a screen whose row (0-based) holds the text."""

    def __init__(self, row, text):
        self.row, self.text = row, text

    def search(self, screen):
        rows = screen.splitlines()
        return len(rows) > self.row and self.text in rows[self.row]

    def __repr__(self):
        return "%r on row %d" % (self.text, self.row + 1)


def main(binary):
    pane = Pane(binary, width=100, height=30)
    console = None
    try:
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        # The status line takes the last row: the remote screen is 100 x 29.
        screen = pane.wait_for("Alt-Z Help")
        last = screen.splitlines()[29]
        assert "VT" in last and "8N1" in last, last
        console = Console(pane.master)
        console.set_size(100, 29)
        pane.wait_for(re.compile(r"^\$", re.M))

        # UTF-8 from the far end, and a PC character typed goes out as UTF-8.
        pane.keys("-l", r"printf 'caf\303\251 \342\202\254 5 \342\224\200\342\224\200 ok\n'")
        pane.keys("Enter")
        pane.wait_for("café € 5 ── ok")
        pane.keys("-l", "echo ça")
        pane.keys("Enter")
        wait_until(lambda: "\nça" in "\n" + pane.screen().replace("$ echo ça", ""), 10,
                   "the typed ç echoed back")
        # A character the PC set lacks goes out as its UTF-8 too, not as "?".
        pane.keys("-l", "echo 5€")
        pane.keys("Enter")
        wait_until(lambda: "\n5€" in "\n" + pane.screen().replace("$ echo 5€", ""), 10,
                   "the typed € echoed back")
        assert console.received("echo 5€".encode()), "€ did not go out as UTF-8"

        # Readline: typed, moved left, a letter inserted, Enter.
        pane.keys("-l", "echo helo")
        pane.keys("Left", "l", "Enter")
        screen = pane.wait_for("$ echo hello\nhello")

        # The size question, answered by the program on the line.
        pane.keys("-l", r"printf '\e[18t'; sleep 1")
        pane.keys("Enter")
        wait_until(lambda: console.received(b"\x1b[8;29;100t"), 10, "the 18t answer")

        # A bigger window: the remote screen follows (SIGWINCH wakes the program).
        pane.keys("C-u")
        subprocess.run(["tmux", "resize-window", "-t", pane.session, "-x", "120", "-y", "40"],
                       check=True)
        pane.wait_for(ScreenRow(39, "Alt-Z Help"))
        pane.keys("-l", r"printf '\e[18t'; sleep 1")
        pane.keys("Enter")
        wait_until(lambda: console.received(b"\x1b[8;39;120t"), 10, "the 18t answer at 120 x 39")

        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?")
        pane.keys("Enter")
        pane.wait_for("EXITED rc=0")
    finally:
        if console:
            console.close()
        pane.close()


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("vt e2e FAILED:", e)
        sys.exit(1)
    print("vt e2e: ok")
