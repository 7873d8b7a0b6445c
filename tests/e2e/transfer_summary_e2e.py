"""A download the user can follow: ~/Downloads already holds game.zip, the far end
runs sz game.zip, and the automatic Zmodem download stores game0.zip (the
extension kept). The summary names game0.zip with its bytes and result, stays
after sz has finished, and goes after the message hold. Nothing of the Zmodem start ("**",
the ZDLE shown as an arrow, the header's hex) is left on the terminal screen."""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

from download_e2e import run_sz
from tmux_driver import Failure, Pane, wait_until

SIZE = 60000


def main(binary):
    if shutil.which("sz") is None:
        print("transfer summary e2e: skipped, lrzsz is not installed")
        return
    # The download directory is stored in 40 characters: a short path.
    work = tempfile.mkdtemp(prefix="zx-")
    home = os.path.join(work, "home")
    outgoing = os.path.join(work, "outgoing")
    os.mkdir(home)
    os.mkdir(outgoing)
    sent = os.path.join(outgoing, "game.zip")
    with open(sent, "wb") as f:
        f.write(os.urandom(SIZE))

    master, slave = os.openpty()
    subprocess.run(["stty", "-F", os.ttyname(slave), "raw", "-echo"], check=True)
    pane = Pane(binary, com2=False, env_extra={"ZORVIK_COM2": os.ttyname(slave), "HOME": home,
                                               "XDG_DOWNLOAD_DIR": ""})
    try:
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        downloads = os.path.join(home, "Downloads")
        first = os.path.join(downloads, "game.zip")
        with open(first, "wb") as f:
            f.write(b"the first copy")
        os.utime(first, (1000000000, 1000000000))  # not a copy to resume

        rc, _ = run_sz(master, outgoing, ["game.zip"], 60)
        if rc != 0:
            raise Failure("sz ended with %s; screen:\n%s" % (rc, pane.screen()))
        # sz has finished: what is on the screen now is the summary that stays.
        summary = pane.wait_for("Transfer Complete", timeout=5)
        for wanted in ("game0.zip", "Bytes Recd:", str(SIZE), "Xfer Time:", "Approx. CPS:"):
            if wanted not in summary:
                raise Failure("the summary lacks %r:\n%s" % (wanted, summary))
        stored = os.path.join(downloads, "game0.zip")
        if not os.path.exists(stored) or not filecmp.cmp(stored, sent, shallow=False):
            raise Failure("game0.zip did not arrive whole: %s" % sorted(os.listdir(downloads)))
        with open(first, "rb") as f:
            if f.read() != b"the first copy":
                raise Failure("the first game.zip changed")

        # It goes by itself after the message hold (a key would close it sooner).
        wait_until(lambda: "Zmodem Download" not in pane.screen(), 10, "the summary to close")
        screen = pane.screen()
        for trace in ("**", "\u2191", "B00000000", "B01000000"):
            if trace in screen:
                raise Failure("the Zmodem start %r is on the screen:\n%s" % (trace, screen))

        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?")
        pane.keys("Enter")
        pane.wait_for("EXITED rc=0", timeout=30)
        print("transfer summary e2e: 1 passed, 0 failed")
    finally:
        pane.close()
        os.close(master)
        os.close(slave)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("transfer summary e2e FAILED:", e)
        sys.exit(1)
