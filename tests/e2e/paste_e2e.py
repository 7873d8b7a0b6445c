"""Pasting into the program must never freeze it: 1 MiB pasted to an echoing far end
arrives whole and in order and its echo is shown; with a far end that has stopped
reading, Alt-X still answers and the program waits instead of spinning."""
import hashlib
import os
import signal
import subprocess
import sys
import tempfile
import time

from tmux_driver import Failure, Pane

PASTE_BYTES = 1024 * 1024


def paste_text():
    lines = []
    size = 0
    n = 0
    while size < PASTE_BYTES:
        line = "%07d the quick brown fox jumps over the lazy dog\r\n" % n
        lines.append(line)
        size += len(line)
        n += 1
    return "".join(lines)[:PASTE_BYTES - 2] + "\r\n"


class FarEnd:
    """socat with a pseudo-terminal for the program and a command on the other side."""

    def __init__(self, workdir, command, name):
        self.link = os.path.join(workdir, name)
        self.proc = subprocess.Popen(
            ["socat", "PTY,link=%s,raw,echo=0" % self.link, "EXEC:%s,pty,raw,echo=0" % command],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(self.link):
                return
            time.sleep(0.05)
        raise Failure("socat made no pseudo-terminal")

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGCONT)
            self.proc.terminate()
            self.proc.wait(timeout=5)


def zorvik_pid(pane):
    # The program is the shell's child in the pane.
    shell = pane.pane_value("#{pane_pid}")
    for _ in range(50):
        out = subprocess.run(["pgrep", "-P", shell], capture_output=True, text=True).stdout.split()
        for pid in out:
            if os.path.basename(os.readlink("/proc/%s/exe" % pid)) == "zorvik":
                return int(pid)
        time.sleep(0.1)
    raise Failure("no zorvik process in the pane")


def cpu_ticks(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def paste(pane, text, workdir):
    path = os.path.join(workdir, "paste.txt")
    with open(path, "w") as f:
        f.write(text)
    buffer = "zorvik-paste-%d" % os.getpid()
    subprocess.run(["tmux", "load-buffer", "-b", buffer, path], check=True)
    # Pasted as it stands (-r): carriage return and line feed end each line.
    subprocess.run(["tmux", "paste-buffer", "-r", "-d", "-b", buffer, "-t", pane.session],
                   check=True)


def start(binary, link, name):
    pane = Pane(binary, com2=False, name=name, args=[link])
    pane.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
    return pane


def echoing(binary, workdir):
    received = os.path.join(workdir, "received.bin")
    far = FarEnd(workdir, "tee %s" % received, "echo")
    pane = start(binary, far.link, "echo")
    try:
        text = paste_text()
        sent = text.encode()
        paste(pane, text, workdir)
        want = hashlib.sha256(sent).hexdigest()
        end = time.time() + 120
        while time.time() < end:
            if os.path.exists(received) and os.path.getsize(received) >= len(sent):
                break
            time.sleep(0.2)
        got = open(received, "rb").read()
        assert len(got) == len(sent), "far end got %d of %d bytes" % (len(got), len(sent))
        assert hashlib.sha256(got).hexdigest() == want, "far end got the paste changed or out of order"
        print("echoing far end: %d bytes back, sha256 %s" % (len(got), want[:16]))
        # The echo is shown to its end, the last lines one after another in order.
        lines = text.rstrip("\r\n").split("\r\n")
        pane.wait_for(lines[-1], timeout=30)
        # The status line under the remote screen is not the echo's.
        shown = [l.strip() for l in pane.screen().splitlines()
                 if l.strip() and "Alt-Z Help" not in l]
        assert shown[-20:] == lines[-20:], "the last lines shown are not the echo's:\n%s" % "\n".join(shown)
        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?")
        pane.keys("Enter")
        pane.wait_for("EXITED rc=0", timeout=30)
    finally:
        pane.close()
        far.close()


def stopped(binary, workdir):
    far = FarEnd(workdir, "cat", "stopped")
    pane = start(binary, far.link, "stopped")
    try:
        pid = zorvik_pid(pane)
        far.proc.send_signal(signal.SIGSTOP)  # the far end reads no more
        text = paste_text()[:200 * 1024]
        paste(pane, text, workdir)
        # More than the program queues: the rest is refused, and said.
        pane.wait_for("Typing Refused", timeout=10)
        # The status box goes, then tmux hands over the rest of the paste as the
        # program takes it in (refusing it); wait for that to end, then measure.
        deadline = time.time() + 30
        while "Typing Refused" in pane.screen() and time.time() < deadline:
            time.sleep(0.2)
        while time.time() < deadline:
            before = cpu_ticks(pid)
            time.sleep(1)
            if cpu_ticks(pid) == before:
                break
        before = cpu_ticks(pid)
        time.sleep(2)
        used = (cpu_ticks(pid) - before) / os.sysconf("SC_CLK_TCK")
        assert used < 0.1, "%.2f s of CPU in 2 s while blocked" % used
        started = time.time()
        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?", timeout=5)
        pane.keys("Enter")
        pane.wait_for("EXITED rc=0", timeout=5)
        took = time.time() - started
        assert took < 1.0, "Alt-X and Enter took %.2f s to end the program" % took
        print("stopped far end: %.2f s of CPU in 2 s blocked; Alt-X, Enter to exit in %.2f s"
              % (used, took))
    finally:
        pane.close()
        far.close()


def main(binary):
    workdir = tempfile.mkdtemp(prefix="zorvik-paste-")
    try:
        echoing(binary, workdir)
        stopped(binary, workdir)
    finally:
        subprocess.run(["rm", "-rf", workdir])
    print("paste e2e: 2 passed, 0 failed")


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("paste e2e FAILED:", e)
        sys.exit(1)
