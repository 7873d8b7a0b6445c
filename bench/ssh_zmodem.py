"""A Zmodem download through SSH: the whole program (the binary in an 80 x 25 tmux
pane, Alt-M to the board's ssh:// address, "sz" on the board, the automatic
download) against lrzsz over the same sshd (rz here, joined by socat to
`ssh host sz FILE`), in one run. Prints the times, the rates and the ratio.

    python3 bench/ssh_zmodem.py build-release/zorvik [MiB] [runs]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from ssh_e2e import BOARD_SCRIPT, accepts, free_port  # noqa: E402
from tmux_driver import Pane, wait_until  # noqa: E402


def arrived(path, size):
    return os.path.exists(path) and os.path.getsize(path) == size


def lrzsz_run(board_dir, port, into, size):
    os.makedirs(into)
    key = os.path.join(board_dir, "client", "id_ed25519")
    ssh = ("ssh -T -p %d -i %s -o IdentitiesOnly=yes -o BatchMode=yes "
           "-o UserKnownHostsFile=%s/bench_known_hosts -o StrictHostKeyChecking=accept-new "
           "127.0.0.1 sz board.bin" % (port, key, board_dir))
    start = time.monotonic()
    subprocess.run(["socat", "EXEC:rz -q -y", "EXEC:%s" % ssh], cwd=into, timeout=600,
                   capture_output=True)
    took = time.monotonic() - start
    if not arrived(os.path.join(into, "board.bin"), size):
        raise SystemExit("lrzsz: the file did not arrive whole")
    return took


def zorvik_run(binary, board_dir, port, home, size):
    downloads = os.path.join(home, "Downloads")
    shutil.rmtree(downloads, ignore_errors=True)
    pane = Pane(binary, com2=False, width=80, height=25,
                env_extra={"ZORVIK_COM2": "modem", "ZORVIK_MODEM_LISTEN": "127.0.0.1:0",
                           "HOME": home, "XDG_DOWNLOAD_DIR": "", "SSH_AUTH_SOCK": ""})
    try:
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        pane.wait_for("OK")
        pane.keys("M-m")
        pane.wait_for("Enter phone number:")
        pane.keys("ssh://127.0.0.1:%d" % port, "Enter")
        if "Trust this host key" in pane.wait_for(re.compile("Board>|Trust this host key"), 30):
            pane.keys("y")
        pane.wait_for("Board>", timeout=30)
        pane.keys("sz board.bin", "Enter")
        start = time.monotonic()
        stored = os.path.join(downloads, "board.bin")
        wait_until(lambda: arrived(stored, size), 600, "the download")
        took = time.monotonic() - start
        pane.keys("M-h")
        pane.wait_for("Hang Up Modem?")
        pane.keys("Enter")
        return took
    finally:
        pane.close()


def main():
    binary = os.path.abspath(sys.argv[1])
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 16
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    size = mib << 20
    work = tempfile.mkdtemp(prefix="zb-")  # short: ~/Downloads must fit a 40-character field
    board_dir = os.path.join(work, "board")
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".ssh"), mode=0o700)
    os.mkdir(board_dir)
    port = free_port()
    sshd = subprocess.Popen(["bash", BOARD_SCRIPT, board_dir, str(port)])
    try:
        wait_until(lambda: accepts(port), 15, "sshd")
        for name in ("id_ed25519", "id_ed25519.pub"):
            shutil.copy(os.path.join(board_dir, "client", name), os.path.join(home, ".ssh", name))
        with open(os.path.join(board_dir, "files", "board.bin"), "wb") as f:
            f.write(os.urandom(size))
        for run in range(runs):
            peer = lrzsz_run(board_dir, port, os.path.join(work, "lrzsz%d" % run), size)
            ours = zorvik_run(binary, board_dir, port, home, size)
            print("run %d: %d MiB through SSH: zorvik %.2f s (%.1f MiB/s), lrzsz %.2f s "
                  "(%.1f MiB/s), zorvik/lrzsz time ratio %.2f"
                  % (run + 1, mib, ours, mib / ours, peer, mib / peer, ours / peer))
    finally:
        sshd.terminate()
        sshd.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
