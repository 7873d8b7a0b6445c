"""Open failures in the real binary: a device named on the command line that cannot
be opened ends the program with the reason on standard error and status 1, like
picocom; a configured port says the device and the reason under "Invalid COM Port"
and in the port detection dialog; the line's UUCP lock file names the process that
has it, and is gone once that process has ended."""
import os
import sys

from tmux_driver import Failure, Pane, wait_until


def lock_file(device):
    name = device[len("/dev/"):] if device.startswith("/dev/") else device
    return "/var/lock/LCK.." + name.replace("/", "_")


def main(binary):
    first = Pane(binary, width=80, height=25, name="first")
    panes = [first]
    try:
        first.wait_for("Press <Alt-D> for Dial Screen", timeout=30)
        device = os.ttyname(first.slave)
        pid = first.program_pid()
        lock = lock_file(device)
        if os.access("/var/lock", os.W_OK):
            with open(lock) as f:
                content = f.read()
            assert content == "%10d\n" % pid, "lock file holds %r, not pid %d" % (content, pid)
            print("lock file %s names pid %d" % (lock, pid))
        in_use = "%s: in use by process %d" % (device, pid)

        # The same line named on the command line: a word on standard error, status 1.
        named = Pane(binary, width=80, height=25, com2=False, name="named", args=[device])
        panes.append(named)
        screen = named.wait_for("EXITED rc=", timeout=30)
        assert "zorvik: " + in_use in screen, screen
        assert "EXITED rc=1" in screen, screen
        print("named device in use: %r, status 1" % in_use)

        # A device that does not exist.
        missing = Pane(binary, width=80, height=25, com2=False, name="missing",
                       args=["/dev/ttyUSB_zorvik_none"])
        panes.append(missing)
        screen = missing.wait_for("EXITED rc=", timeout=30)
        assert "zorvik: /dev/ttyUSB_zorvik_none: no such device" in screen, screen
        assert "EXITED rc=1" in screen, screen
        print("missing device: no such device, status 1")

        # The same line as the configured port: the DOS texts stay, the reason is shown.
        configured = Pane(binary, width=80, height=25, com2=False, name="configured",
                          env_extra={"ZORVIK_COM2": device})
        panes.append(configured)
        screen = configured.wait_for("Invalid COM Port", timeout=30)
        assert in_use in screen, "no reason under Invalid COM Port:\n" + screen
        screen = configured.wait_for("Would you like to install one of those? (Y/N)", timeout=30)
        assert "There was a problem initializing" in screen, screen
        assert in_use in screen, "no reason in the dialog:\n" + screen
        configured.keys("n")
        configured.wait_for("EXITED rc=0", timeout=30)
        print("configured port in use: reason under Invalid COM Port and in the dialog")

        # The first copy still has its line, and leaves no lock behind.
        first.keys("M-x")
        first.wait_for("Exit from Zorvik?")
        first.keys("Enter")
        first.wait_for("EXITED rc=0", timeout=30)
        assert not os.path.exists(lock), "lock file %s left behind" % lock
        print("lock file removed at exit")
    finally:
        for pane in panes:
            pane.close()
    print("open failures: ok")


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("FAIL: %s" % e, file=sys.stderr)
        sys.exit(1)
