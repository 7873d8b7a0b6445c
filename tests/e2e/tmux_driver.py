"""Drives the real zorvik binary in a tmux pane, as a person would, with a
pseudo-terminal as COM2 whose far end the test plays."""
import os
import re
import select
import shutil
import subprocess
import tempfile
import time


class Failure(Exception):
    pass


def wait_until(condition, timeout, what):
    """Polls condition() on the monotonic clock until it gives a true value, which
    is returned; past the timeout the test fails, saying what it waited for."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            raise Failure("timed out after %gs waiting for %s" % (timeout, what))
        time.sleep(0.05)


class Pane:
    def __init__(self, binary, env_extra=None, width=100, height=30, com2=True, name="main",
                 args=()):
        self.dir = tempfile.mkdtemp(prefix="zorvik-e2e-")
        binary = os.path.abspath(binary)
        self.binary = binary
        self.session = "zorvik-e2e-%d-%s" % (os.getpid(), name)
        self.master = None
        env = {"ZORVIK_HOME": self.dir}
        if com2:
            self.master, slave = os.openpty()
            # The far end stays raw: what the program sends is read back unchanged.
            subprocess.run(["stty", "-F", os.ttyname(slave), "raw", "-echo"], check=True)
            env["ZORVIK_COM2"] = os.ttyname(slave)
            os.set_blocking(self.master, False)
            self.slave = slave
        env.update(env_extra or {})
        exports = " ".join("%s=%s" % (k, v) for k, v in env.items())
        command = " ".join([binary] + list(args))
        script = (
            "stty -g > {d}/stty.before; env {e} {b}; echo \"EXITED rc=$?\"; "
            "stty -g > {d}/stty.after; sleep 600"
        ).format(d=self.dir, e=exports, b=command)
        subprocess.run(["tmux", "kill-session", "-t", self.session], capture_output=True)
        subprocess.run(
            ["tmux", "new-session", "-d", "-s", self.session, "-x", str(width), "-y",
             str(height), "sh", "-c", script],
            check=True,
            env=dict(os.environ, TERM="xterm-256color"),
        )

    def screen(self, escapes=False):
        args = ["tmux", "capture-pane", "-p", "-t", self.session]
        if escapes:
            args.append("-e")
        return subprocess.run(args, capture_output=True, text=True).stdout

    def wait_for(self, text, timeout=20, escapes=False):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            s = self.screen(escapes)
            if (text.search(s) if hasattr(text, "search") else text in s):
                return s
            time.sleep(0.1)
        raise Failure("did not see %r; screen was:\n%s" % (text, self.screen()))

    def program_pid(self, timeout=10):
        """The pid of this pane's own zorvik: the child of the pane's shell that runs
        the binary (never some other zorvik on the machine)."""
        shell = int(self.pane_value("#{pane_pid}"))

        def find():
            try:
                with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
                    children = [int(p) for p in f.read().split()]
            except OSError:
                return None
            for pid in children:
                try:
                    if os.readlink("/proc/%d/exe" % pid) == os.path.realpath(self.binary):
                        return pid
                except OSError:
                    pass
            return None

        return wait_until(find, timeout, "the pane's zorvik process")

    def keys(self, *keys):
        subprocess.run(["tmux", "send-keys", "-t", self.session] + list(keys), check=True)

    def send_line(self, data):
        os.write(self.master, data)

    def read_line(self, expect, timeout=10):
        """Reads from the far end until the regex matches; returns the match."""
        got = b""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            r, _, _ = select.select([self.master], [], [], 0.1)
            if r:
                try:
                    got += os.read(self.master, 4096)
                except BlockingIOError:
                    pass
                m = re.search(expect, got)
                if m:
                    return m
        raise Failure("far end did not receive %r; got %r" % (expect, got))

    def drain_line(self):
        try:
            while os.read(self.master, 4096):
                pass
        except (BlockingIOError, OSError):
            pass

    def pane_value(self, fmt):
        return subprocess.run(["tmux", "display", "-p", "-t", self.session, fmt],
                              capture_output=True, text=True).stdout.strip()

    def close(self):
        subprocess.run(["tmux", "kill-session", "-t", self.session], capture_output=True)
        if self.master is not None:
            os.close(self.master)
            os.close(self.slave)
        shutil.rmtree(self.dir, ignore_errors=True)
