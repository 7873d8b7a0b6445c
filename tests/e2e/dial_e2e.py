"""The dialer as a user meets it, through the built-in modem: three marked entries,
the first a refused port (BUSY), the second a host that never answers within the
dial time, the third a local board that greets. The rotation moves on from each
failure, the third call connects, the board's banner shows in the terminal, and the
phone file written at exit holds the new statistics of the entry that answered."""
import datetime
import os
import shutil
import socket
import sys
import tempfile
import threading

from tmux_driver import Failure, Pane, wait_until

ENTRY = 132
CONFIG = 1155
DEFAULT_ENTRY_AT = CONFIG - ENTRY
DIAL_WAIT_AT, REDIAL_PAUSE_AT = 636, 637
PHONE_PATH_AT = 201


class Board(threading.Thread):
    """A raw TCP board on loopback that greets whoever calls."""

    def __init__(self):
        super().__init__(daemon=True)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.sock.settimeout(120)
        self.port = self.sock.getsockname()[1]
        self.calls = 0

    def run(self):
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return
        self.calls += 1
        conn.sendall(b"\r\nWELCOME TO THE DIALER TEST BOARD\r\n")
        conn.settimeout(120)
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass
        conn.close()


def refused_port():
    """A loopback port nothing listens on."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def pstring(text, width):
    text = text.ljust(width).encode("ascii")
    return bytes([width]) + text


def entry(default, name, number):
    e = bytearray(default)
    e[2:28] = pstring(name, 25)
    e[28:54] = pstring(number, 25)
    return e


def read_pstring(data, at):
    return data[at + 1: at + 1 + data[at]].decode("ascii")


def make_defaults(binary, home):
    """The configuration file the program writes on its first start."""
    pane = Pane(binary, env_extra={"ZORVIK_HOME": home, "ZORVIK_COM2": "modem",
                                   "ZORVIK_MODEM_LISTEN": "127.0.0.1:0"},
                com2=False, name="dial-setup")
    try:
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?")
        pane.keys("Enter")
        pane.wait_for("EXITED rc=0", timeout=30)
    finally:
        pane.close()


def main(binary):
    home = tempfile.mkdtemp(prefix="zorvik-dial-")
    board = Board()
    board.start()
    try:
        make_defaults(binary, home)
        cfg_path = os.path.join(home, "ZORVIK.CFG")
        cfg = bytearray(open(cfg_path, "rb").read())
        assert len(cfg) == CONFIG, len(cfg)
        cfg[DIAL_WAIT_AT] = 4
        cfg[REDIAL_PAUSE_AT] = 1
        with open(cfg_path, "wb") as f:
            f.write(cfg)
        phone_path = read_pstring(cfg, PHONE_PATH_AT).rstrip()
        if not phone_path.startswith("/"):
            phone_path = os.path.join(home, phone_path)
        default = cfg[DEFAULT_ENTRY_AT:]
        entries = [
            entry(default, "Refused Board", "127.0.0.1:%d" % refused_port()),
            entry(default, "Silent Board", "nosuch.invalid"),
            entry(default, "Test Board", "127.0.0.1:%d" % board.port),
        ]
        with open(phone_path, "wb") as f:
            f.write(b"".join(entries))

        pane = Pane(binary, env_extra={"ZORVIK_HOME": home, "ZORVIK_COM2": "modem",
                                       "ZORVIK_MODEM_LISTEN": "127.0.0.1:0"},
                    com2=False, name="dial")
        try:
            pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
            pane.wait_for("OK")
            pane.keys("M-d")
            pane.wait_for("Dial Screen")
            pane.wait_for("Test Board")
            # Mark all three, from the top, and call.
            pane.keys("k")
            pane.keys("Down")
            pane.keys("k")
            pane.keys("Down")
            pane.keys("k")
            pane.keys("c")
            pane.wait_for("Calling: Refused Board")
            pane.wait_for("Last Status: BUSY", timeout=20)
            pane.wait_for("Calling: Silent Board", timeout=20)
            pane.wait_for("Try # 2")
            pane.wait_for("Dial Time:")
            pane.wait_for("Last Status: Timed Out", timeout=20)
            pane.wait_for("Calling: Test Board", timeout=20)
            pane.wait_for("Try # 3")
            pane.wait_for("WELCOME TO THE DIALER TEST BOARD", timeout=20)
            wait_until(lambda: board.calls == 1, 5, "the board to see one call")

            pane.keys("M-x")
            pane.wait_for("Exit from Zorvik?")
            pane.keys("Enter")
            pane.wait_for("Hang Up Modem?", timeout=20)
            pane.keys("Enter")
            pane.wait_for("EXITED rc=0", timeout=40)
        finally:
            pane.close()

        data = open(phone_path, "rb").read()
        assert len(data) == 3 * ENTRY, len(data)
        today = datetime.date.today().strftime("%y/%m/%d")
        stats = []
        for i in range(3):
            e = data[i * ENTRY:(i + 1) * ENTRY]
            stats.append((e[0] | e[1] << 8, read_pstring(e, 108)))
        assert stats[0] == (0, "00/00/00"), stats
        assert stats[1] == (0, "00/00/00"), stats
        assert stats[2][0] == 1, stats
        # A call just before midnight may stamp yesterday.
        yesterday = (datetime.date.today() - datetime.timedelta(days=1)).strftime("%y/%m/%d")
        assert stats[2][1] in (today, yesterday), stats
        print("dial e2e: 1 passed, 0 failed")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("dial e2e FAILED:", e)
        sys.exit(1)
