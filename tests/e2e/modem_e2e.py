"""The built-in modem as a user meets it: the program starts with it on COM2, the user
dials a local telnet-less BBS by typing ATDT in terminal mode, sees CONNECT and the
board's ANSI text, and Alt-H ends the call."""
import os
import socket
import sys
import threading

from tmux_driver import Failure, Pane, wait_until


class Board(threading.Thread):
    """A raw TCP 'bulletin board' on loopback: greets, echoes, notes the hang-up."""

    def __init__(self):
        super().__init__(daemon=True)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.sock.settimeout(60)
        self.port = self.sock.getsockname()[1]
        self.received = b""
        self.closed_by_caller = threading.Event()

    def run(self):
        conn, _ = self.sock.accept()
        conn.settimeout(60)
        conn.sendall(b"\x1b[1;32mWELCOME TO THE TEST BOARD\x1b[0m\r\n")
        while True:
            try:
                data = conn.recv(4096)
            except OSError:
                break
            if not data:
                self.closed_by_caller.set()
                break
            self.received += data
        conn.close()


def main(binary):
    board = Board()
    board.start()
    pane = Pane(binary, env_extra={"ZORVIK_COM2": "modem", "ZORVIK_MODEM_LISTEN": "127.0.0.1:0"},
                com2=False)
    try:
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        pane.wait_for("OK")  # the built-in modem answered the initialisation string
        pane.keys("ATDT 127.0.0.1:%d" % board.port, "Enter")
        pane.wait_for("CONNECT")
        screen = pane.wait_for("WELCOME TO THE TEST BOARD")
        coloured = pane.screen(escapes=True)
        line = [l for l in coloured.splitlines() if "WELCOME" in l][0]
        assert "32" in line or "92" in line, "no green in %r" % line
        pane.keys("hello")
        wait_until(lambda: b"hello" in board.received, 10, "the board to receive what was typed")
        pane.keys("M-h")
        pane.wait_for("Hang Up Modem?")
        pane.keys("Enter")
        pane.wait_for("Modem Has Released Line", timeout=30)
        wait_until(board.closed_by_caller.is_set, 10, "the board to see the call end")
        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?")
        pane.keys("Enter")
        screen = pane.wait_for("EXITED rc=0", timeout=30)
        assert "Thank you for using Zorvik Version 1.20" in screen, screen
        print("modem e2e: 1 passed, 0 failed")
    finally:
        pane.close()


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("modem e2e FAILED:", e)
        sys.exit(1)
