"""Two real zorvik processes joined by a pseudo-terminal pair: a three-file SEAlink
batch upload from one arrives whole at the other, driven through tmux as a person
would (PgDn on the receiving side, PgUp with a wildcard on the sending side)."""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

from tmux_driver import Failure, Pane, wait_until


def main(binary):
    work = tempfile.mkdtemp(prefix="zorvik-sealink-")
    a, b = os.path.join(work, "a"), os.path.join(work, "b")
    socat = subprocess.Popen(
        ["socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sender = receiver = None
    try:
        wait_until(lambda: os.path.exists(a) and os.path.exists(b), 10, "socat's pseudo-terminals")
        outgoing = os.path.join(work, "outgoing")
        os.mkdir(outgoing)
        sizes = {"first.dat": 1000, "second.dat": 70000, "third.dat": 200001}
        for name, size in sizes.items():
            with open(os.path.join(outgoing, name), "wb") as f:
                f.write(os.urandom(size))

        # The receiver's download folder (its factory download directory).
        incoming = os.path.join(work, "in")
        os.mkdir(incoming)
        receiver = Pane(binary, env_extra={"ZORVIK_COM2": os.path.realpath(b),
                                           "XDG_DOWNLOAD_DIR": incoming}, com2=False, name="rx",
                        args=["--ansi"])
        # Both ends as board terminals (--ansi), where PgUp and PgDn are the transfer keys.
        sender = Pane(binary, env_extra={"ZORVIK_COM2": os.path.realpath(a)}, com2=False,
                      name="tx", args=["--ansi"])
        for p in (receiver, sender):
            p.wait_for("Press <Alt-D> for Dial Screen", timeout=30)

        receiver.keys("PgDn")
        receiver.wait_for("Down Load")
        receiver.keys("s")
        receiver.wait_for("Download")

        sender.keys("PgUp")
        sender.wait_for("Up Load")
        sender.keys("s")
        sender.wait_for("Wildcards Allowed")
        sender.keys("C-y")
        sender.keys("-l", os.path.join(outgoing, "*.dat"))
        sender.keys("Enter")
        sender.wait_for("Upload")

        def arrived():
            return all(os.path.exists(os.path.join(incoming, n)) and
                       os.path.getsize(os.path.join(incoming, n)) == s
                       for n, s in sizes.items())
        try:
            wait_until(arrived, 120, "the batch to arrive")
        except Failure as e:
            raise Failure("%s; receiver screen:\n%s" % (e, receiver.screen()))
        for name in sizes:
            got = os.path.join(incoming, name)
            if not os.path.exists(got):
                raise Failure("%s did not arrive; receiver screen:\n%s" % (name, receiver.screen()))
            if not filecmp.cmp(got, os.path.join(outgoing, name), shallow=False):
                raise Failure("%s arrived different" % name)
        print("sealink e2e: 1 passed, 0 failed")
    finally:
        for p in (sender, receiver):
            if p is not None:
                p.close()
        socat.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("sealink e2e FAILED:", e)
        sys.exit(1)
