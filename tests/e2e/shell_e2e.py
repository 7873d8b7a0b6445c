"""Other programs beside the terminal, as a user meets them: the Alt-O command prompt
(a listing, F3, cd, a child's terminal mode, bytes from the remote side held while a
child runs) and the lrzsz external protocols from examples/ over a pseudo-terminal
and over the built-in modem's TCP call, the files compared."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from tmux_driver import Failure, Pane, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
TERMINAL = "Press <Alt-D> for Dial Screen"
AFTER_CHILD = "Press any key to return to Zorvik"


def prompt_session(binary):
    pane = Pane(binary)
    try:
        pane.wait_for(TERMINAL, timeout=30)
        before = pane.screen()
        listed = tempfile.mkdtemp(prefix="zs-ls-")
        for name in ("alpha.txt", "beta.txt"):
            open(os.path.join(listed, name), "w").close()

        pane.keys("M-o")
        pane.wait_for("Enter DOS command or type EXIT to return to Zorvik...")
        pane.keys("ls " + listed, "Enter")
        pane.wait_for("beta.txt")
        pane.keys("F3")  # the last line back from the template
        screen = pane.wait_for(">ls " + listed)
        pane.keys("BSpace")
        for _ in range(len("ls " + listed) - 1):
            pane.keys("BSpace")
        pane.keys("cd /tmp", "Enter")
        pane.wait_for("/tmp>")
        pane.keys("stty -a | tr ' ;' '\\n\\n' | grep -cx -e icanon -e echo", "Enter")
        # The child has the terminal in its own cooked mode: both words plain.
        pane.wait_for("\n2\n")
        pane.keys("sleep 2", "Enter")
        time.sleep(0.5)
        pane.send_line(b"SENT-WHILE-THE-CHILD-RAN")
        time.sleep(2)
        pane.keys("exit", "Enter")
        screen = pane.wait_for("SENT-WHILE-THE-CHILD-RAN")
        # Back on line with the screen as it was, the remote's bytes added.
        for line in before.splitlines():
            # The status line's clock has moved on meanwhile; it is checked apart.
            if "Alt-Z Help" in line:
                assert "Alt-Z Help" in screen.splitlines()[-1], screen
                continue
            if line.strip():
                if line not in screen:
                    raise Failure("screen not restored: %r missing in\n%s" % (line, screen))
        shutil.rmtree(listed, ignore_errors=True)
    finally:
        pane.close()


def patch(cfg, offset, data):
    cfg[offset:offset + len(data)] = data


def pstring(text, width):
    raw = text.encode()
    if len(raw) > width:
        raise Failure("%r longer than %d" % (text, width))
    return bytes([len(raw)]) + raw.ljust(width, b" ")


def make_config(binary, home, upload_path, download_dir):
    """The program's defaults from a first run, then the external protocols set."""
    pane = Pane(binary, com2=False, name="cfg", env_extra={"ZORVIK_HOME": home})
    try:
        cfg_path = os.path.join(home, "ZORVIK.CFG")
        wait_until(lambda: os.path.exists(cfg_path) and os.path.getsize(cfg_path) == 1155, 30,
                   "the default configuration")
        pane.keys("M-x")
        pane.keys("y")
        time.sleep(0.5)
    finally:
        pane.close()
    cfg = bytearray(open(cfg_path, "rb").read())
    patch(cfg, 656, pstring(download_dir, 40))       # DownloadDir
    patch(cfg, 697, pstring(upload_path, 40))        # UploadDir: the file's whole name
    patch(cfg, 1020, b"\x00")                        # no automatic Zmodem download
    for k, (name, up, down) in enumerate((("lrzsz Zmodem", "zsend", "zrecv"),
                                          ("lrzsz Ymodem", "ysend", "yrecv"))):
        base = 752 + 41 * k
        patch(cfg, base, pstring(name, 12) + pstring(up, 12) + pstring(down, 12) + b"\x00")
    open(cfg_path, "wb").write(bytes(cfg))


class Remote:
    """lrzsz on the far side: behind a pseudo-terminal (socat) or a TCP listener."""

    def __init__(self, workdir, command, tcp=False):
        script = os.path.join(workdir, "remote-%d.sh" % time.monotonic_ns())
        with open(script, "w") as f:
            f.write("#!/bin/sh\ncd '%s' && exec %s 2>/dev/null\n" % (workdir + "/remote", command))
        os.chmod(script, 0o755)
        self.link = os.path.join(workdir, "line-%d" % time.monotonic_ns())
        if tcp:
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
            s.close()
            far = "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % self.port
        else:
            far = "PTY,link=%s,raw,echo=0" % self.link
        self.proc = subprocess.Popen(["socat", far, "EXEC:%s,pty,raw,echo=0" % script],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not tcp:
            wait_until(lambda: os.path.exists(self.link), 10, "socat's pseudo-terminal")
        else:
            time.sleep(0.5)

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def same_file(a, b):
    try:
        return open(a, "rb").read() == open(b, "rb").read()
    except OSError:
        return False


def transfer(binary, work, home, key, digit, remote_command, check, modem=False):
    remote = Remote(work, remote_command, tcp=modem)
    env = {"ZORVIK_HOME": home, "PATH": work + "/bin:$PATH"}
    if modem:
        env.update({"ZORVIK_COM2": "modem", "ZORVIK_MODEM_LISTEN": "127.0.0.1:0"})
        pane = Pane(binary, com2=False, name="xfer", env_extra=env)
    else:
        pane = Pane(binary, com2=False, name="xfer", env_extra=env, args=[remote.link])
    try:
        pane.wait_for(TERMINAL, timeout=30)
        if modem:
            pane.keys("ATDT 127.0.0.1:%d" % remote.port, "Enter")
            pane.wait_for("CONNECT", timeout=20)
            pane.keys(key)
        else:
            # A direct line is in VT mode, where PgUp and PgDn are the remote's:
            # Alt-T and Alt-G start the transfers there.
            pane.keys({"PageUp": "M-t", "PageDown": "M-g"}[key])
        pane.wait_for("Up Load" if key == "PageUp" else "Down Load")
        pane.keys(digit)
        if key == "PageUp":
            pane.wait_for("Enter Filename and Path")
            pane.keys("Enter")
        wait_until(check, 90, "the transferred file")
        # The batch ends and the terminal takes keys again; a batch that ended
        # with a failure (lrzsz's own exit status can be) waits for a key first.
        screen = wait_until(lambda: (lambda s: s if TERMINAL in s or AFTER_CHILD in s else None)(
            pane.screen()), 60, "the batch's end")
        if AFTER_CHILD in screen:
            pane.keys("Enter")
            pane.wait_for(TERMINAL)
        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?", timeout=60)
        pane.keys("y")
    finally:
        pane.close()
        remote.close()


def main(binary):
    if not shutil.which("socat") or not shutil.which("sz") or not shutil.which("rz"):
        print("shell e2e: socat or lrzsz missing, external protocols skipped")
        prompt_session(binary)
        return
    prompt_session(binary)

    work = tempfile.mkdtemp(prefix="zs-")
    try:
        for sub in ("bin", "home", "up", "down", "remote"):
            os.makedirs(os.path.join(work, sub))
        # Exactly the scripts of the README, on the PATH.
        readme = open(os.path.join(HERE, "..", "..", "README.md")).read()
        for name in ("zsend", "zrecv"):
            text = open(os.path.join(EXAMPLES, name)).read()
            if "\n".join("    " + l for l in text.splitlines()) not in readme:
                raise Failure("README does not show examples/%s as it is" % name)
            shutil.copy(os.path.join(EXAMPLES, name), os.path.join(work, "bin", name))
        os.symlink("zsend", os.path.join(work, "bin", "ysend"))
        os.symlink("zrecv", os.path.join(work, "bin", "yrecv"))

        upload = os.path.join(work, "up", "up load.bin")  # a space in the name
        with open(upload, "wb") as f:
            f.write(os.urandom(150 * 1024 + 77))
        home = os.path.join(work, "home")
        make_config(binary, home, upload, os.path.join(work, "down"))

        # Protocol 1, upload: our sz to the remote rz, over a pseudo-terminal.
        got = os.path.join(work, "remote", "up load.bin")
        transfer(binary, work, home, "PageUp", "1", "rz", lambda: same_file(got, upload))
        os.remove(got)

        # Protocol 2, download: the remote's YModem sb to our rb.
        sent = os.path.join(work, "remote", "down.bin")
        with open(sent, "wb") as f:
            f.write(os.urandom(90 * 1024 + 5))
        got = os.path.join(work, "down", "down.bin")
        transfer(binary, work, home, "PageDown", "2", "sz --ymodem down.bin",
                 lambda: same_file(got, sent))

        # Protocol 1 again, download, over the built-in modem's TCP call.
        os.remove(got)
        transfer(binary, work, home, "PageDown", "1", "sz down.bin",
                 lambda: same_file(got, sent), modem=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("shell e2e: passed")


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except Failure as e:
        print("FAILED:", e)
        sys.exit(1)
