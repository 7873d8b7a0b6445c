"""SSH through the built-in modem as a user meets it: the board's ssh:// address in
the dialing directory, Alt-D, mark it, C; the new host key is shown and trusted
with Y; the board's CP437 banner appears; "sz" on the board starts the automatic
Zmodem download, which arrives byte for byte; "rz" on the board and PgUp, Zmodem
and a file name send a file back, byte for byte; Alt-H and Yes end the call, and
the board sees the hang-up within half a second."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from dial_e2e import DEFAULT_ENTRY_AT, PHONE_PATH_AT, entry, read_pstring
from tmux_driver import Failure, Pane, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
BOARD_SCRIPT = os.path.join(HERE, "..", "interop", "ssh_board.sh")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def fingerprint(pub):
    out = subprocess.run(["ssh-keygen", "-l", "-E", "sha256", "-f", pub], capture_output=True,
                         text=True, check=True).stdout
    return out.split()[1]


def arrives_whole(pane, path, data, what):
    """Waits for a transfer's file to reach its size and the board's prompt to come
    back, then compares the file byte for byte."""
    wait_until(lambda: os.path.exists(path) and os.path.getsize(path) == len(data), 60,
               what + " to arrive")
    pane.wait_for("Board>", timeout=30)
    with open(path, "rb") as f:
        if f.read() != data:
            raise Failure(what + ": the file differs from what was sent")


def main(binary):
    if not os.access("/usr/sbin/sshd", os.X_OK) or shutil.which("sz") is None:
        print("ssh e2e: skipped, sshd or lrzsz is not installed")
        return
    # Short: the download directory must fit the program's 40-character path field.
    work = tempfile.mkdtemp(prefix="zs-")
    board_dir = os.path.join(work, "board")
    os.mkdir(board_dir)
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".ssh"), mode=0o700)
    port = free_port()
    sshd = subprocess.Popen(["bash", BOARD_SCRIPT, board_dir, str(port)])
    pane = None
    try:
        wait_until(lambda: accepts(port), 15, "sshd to take calls")
        # The user's key is the one the board authorises.
        for name in ("id_ed25519", "id_ed25519.pub"):
            shutil.copy(os.path.join(board_dir, "client", name), os.path.join(home, ".ssh", name))
        os.chmod(os.path.join(home, ".ssh", "id_ed25519"), 0o600)
        data = os.urandom(200000) + bytes(range(256)) * 64
        with open(os.path.join(board_dir, "files", "board.bin"), "wb") as f:
            f.write(data)

        env = {"ZORVIK_HOME": home, "ZORVIK_COM2": "modem", "ZORVIK_MODEM_LISTEN": "127.0.0.1:0",
               "HOME": home, "XDG_DOWNLOAD_DIR": "", "SSH_AUTH_SOCK": ""}
        # A first start writes the factory files; the board then goes into the directory.
        pane = Pane(binary, com2=False, env_extra=env, name="ssh-setup")
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?")
        pane.keys("Enter")
        pane.wait_for("EXITED rc=0", timeout=30)
        pane.close()
        cfg = open(os.path.join(home, "ZORVIK.CFG"), "rb").read()
        phone_path = read_pstring(cfg, PHONE_PATH_AT).rstrip()
        if not phone_path.startswith("/"):
            phone_path = os.path.join(home, phone_path)
        with open(phone_path, "wb") as f:
            f.write(entry(cfg[DEFAULT_ENTRY_AT:], "SSH Board", "ssh://127.0.0.1:%d" % port))

        pane = Pane(binary, com2=False, env_extra=env, name="ssh")
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        pane.wait_for("OK")
        pane.keys("M-d")
        pane.wait_for("SSH Board")
        pane.keys("k")
        pane.keys("c")
        screen = pane.wait_for("Trust this host key and connect?", timeout=30)
        expected = fingerprint(os.path.join(board_dir, "host_ed25519.pub"))
        assert expected in screen, "fingerprint %s not shown:\n%s" % (expected, screen)
        assert "ED25519" in screen, screen
        pane.keys("y")
        screen = pane.wait_for("Zorvik SSH Test Board", timeout=30)
        assert "╔═══╗ Zorvik SSH Test Board ╔═══╗" in screen, screen
        pane.wait_for("TERM=ansi")
        known = open(os.path.join(home, ".ssh", "known_hosts")).read()
        assert known.count("\n") == 1 and known.startswith("[127.0.0.1]:%d " % port), known

        pane.keys("sz board.bin", "Enter")
        arrives_whole(pane, os.path.join(home, "Downloads", "board.bin"), data,
                      "the automatic download")

        # Upload: the board waits in rz; PgUp, Zmodem, the file's name.
        upload = os.path.join(work, "up.bin")
        sent = os.urandom(100000)
        with open(upload, "wb") as f:
            f.write(sent)
        pane.keys("rz", "Enter")
        pane.keys("PgUp")
        pane.wait_for("Up Load")
        pane.keys("z")
        pane.wait_for("Wildcards Allowed")
        pane.keys("C-y")
        pane.keys("-l", upload)
        pane.keys("Enter")
        arrives_whole(pane, os.path.join(board_dir, "files", "up.bin"), sent,
                      "the upload to the board")

        pane.keys("M-h")
        pane.wait_for("Hang Up Modem?")
        hung_up = os.path.join(board_dir, "hung-up")
        start = time.monotonic()
        pane.keys("Enter")
        wait_until(lambda: os.path.exists(hung_up), 10, "the board to see the hang-up")
        took = time.monotonic() - start
        print("ssh e2e: the board saw the hang-up %.3f s after Yes" % took)
        if took > 0.5:
            raise Failure("the hang-up took %.3f s to reach the board" % took)
        pane.wait_for("Modem Has Released Line", timeout=30)
        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?")
        pane.keys("Enter")
        pane.wait_for("EXITED rc=0", timeout=30)
        print("ssh e2e: 1 passed, 0 failed")
    except (Failure, AssertionError):
        if pane:
            print(pane.screen())
        raise
    finally:
        if pane:
            pane.close()
        sshd.terminate()
        sshd.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("ssh e2e FAILED:", e)
        sys.exit(1)
