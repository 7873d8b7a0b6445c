"""Where a download lands, as a new user meets it: the program starts on a fresh
home (no configuration yet, no XDG_DOWNLOAD_DIR), the far end of COM2 runs sz, and
the automatic Zmodem download puts the files in ~/Downloads, made for it. A pushed
ZORVIK.MAP does not reach the program directory (the map there is unchanged) and a
pushed .profile arrives as "profile". Then, with ~/Downloads gone, sz is told at
once that its file is skipped and the user reads "Path not found"."""
import filecmp
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

from tmux_driver import Failure, Pane, wait_until


def run_sz(master, outgoing, names, bound):
    """sz on the master side of the line; returns its exit code and how long it ran."""
    start = time.monotonic()
    proc = subprocess.Popen(["sz", "-q"] + names, cwd=outgoing, stdin=master, stdout=master,
                            stderr=subprocess.DEVNULL)
    try:
        rc = proc.wait(timeout=bound)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        rc = None
    return rc, time.monotonic() - start


def drain(fd):
    while select.select([fd], [], [], 0)[0]:
        if not os.read(fd, 4096):
            break


def main(binary):
    if shutil.which("sz") is None:
        print("download e2e: skipped, lrzsz is not installed")
        return
    work = tempfile.mkdtemp(prefix="zorvik-dl-")
    home = os.path.join(work, "home")
    os.mkdir(home)
    outgoing = os.path.join(work, "outgoing")
    os.mkdir(outgoing)
    pushed = {"report.bin": os.urandom(150000),
              "ZORVIK.MAP": b"5551234 = elsewhere.example:23\n",
              ".profile": b"echo planted\n"}
    for name, data in pushed.items():
        with open(os.path.join(outgoing, name), "wb") as f:
            f.write(data)

    master, slave = os.openpty()
    subprocess.run(["stty", "-F", os.ttyname(slave), "raw", "-echo"], check=True)
    pane = Pane(binary, com2=False, env_extra={"ZORVIK_COM2": os.ttyname(slave), "HOME": home,
                                               "XDG_DOWNLOAD_DIR": ""})
    try:
        program_dir = pane.dir
        own_map = os.path.join(program_dir, "ZORVIK.MAP")
        with open(own_map, "wb") as f:
            f.write(b"5551234 = 127.0.0.1:2323\n")
        pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        downloads = os.path.join(home, "Downloads")
        if not os.path.isdir(downloads):
            raise Failure("~/Downloads was not made at the first start")
        before = sorted(os.listdir(program_dir))

        rc, took = run_sz(master, outgoing, list(pushed), 60)
        wanted = {"report.bin": "report.bin", "ZORVIK.MAP": "ZORVIK.MAP", ".profile": "profile"}

        def arrived():
            return all(os.path.exists(os.path.join(downloads, stored)) and
                       os.path.getsize(os.path.join(downloads, stored)) == len(pushed[sent])
                       for sent, stored in wanted.items())
        try:
            wait_until(arrived, 30, "the batch in ~/Downloads")
        except Failure as e:
            raise Failure("%s (sz rc=%s); screen:\n%s" % (e, rc, pane.screen()))
        for sent, stored in wanted.items():
            if not filecmp.cmp(os.path.join(downloads, stored), os.path.join(outgoing, sent),
                               shallow=False):
                raise Failure("%s arrived different" % stored)
        with open(own_map, "rb") as f:
            if f.read() != b"5551234 = 127.0.0.1:2323\n":
                raise Failure("the program's own ZORVIK.MAP changed")
        after = sorted(os.listdir(program_dir))
        if after != before:
            raise Failure("the download wrote into the program directory: %s" %
                          sorted(set(after) - set(before)))
        for hidden in (os.path.join(downloads, ".profile"), os.path.join(home, ".profile")):
            if os.path.exists(hidden):
                raise Failure("%s was planted" % hidden)
        # The status window closes once the receiver's last word is answered or
        # given up (lrzsz may flush its "OO" away); a second sz before that would
        # be read as that answer.
        wait_until(lambda: "Zmodem Download" not in pane.screen(), 15, "the status window to close")

        # The download folder is gone: sz hears at once that its file is skipped.
        # What the first sz left unread on the line (a last ZFIN after its "OO")
        # is no business of the second.
        drain(master)
        shutil.rmtree(downloads)
        rc, took = run_sz(master, outgoing, ["report.bin"], 30)
        try:
            pane.wait_for("Path not found", timeout=10)
        except Failure as e:
            raise Failure("%s\n(sz rc=%s after %.1f s)" % (e, rc, took))
        if took > 5:
            raise Failure("sz took %.1f s to finish against a missing directory" % took)
        if os.path.exists(downloads):
            raise Failure("a missing download directory was made by the download")

        wait_until(lambda: "Zmodem Download" not in pane.screen(), 15, "the status window to close")
        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?")
        pane.keys("Enter")
        pane.wait_for("EXITED rc=0", timeout=30)
        print("download e2e: 1 passed, 0 failed")
    finally:
        pane.close()
        os.close(master)
        os.close(slave)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("download e2e FAILED:", e)
        sys.exit(1)
