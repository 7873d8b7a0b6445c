"""A returning user's first minutes, in the real binary: a key closes the start's
status box at once and still reaches the line; "Message Hold" set to 0.0 on the
Misc. screen and saved makes the next start go straight to the terminal; the
command prompt's Ctrl-C and Up; Alt-R runs the user's $EDITOR for the factory
"/", and a program that fails leaves its error on screen until a key."""
import os
import shutil
import sys
import tempfile
import time

from tmux_driver import Failure, Pane, wait_until

TERMINAL = "Press <Alt-D> for Dial Screen"
READING = "Reading configuration file"
AFTER_CHILD = "Press any key to return to Zorvik"
HOLD_OFFSET = 641        # MessageHoldTenths in ZORVIK.CFG
PROGRAM1_OFFSET = 283 + 41   # ProgramPath[2], "Xter Prog1"


def quit(pane):
    """Alt-X, Yes, and the program ends well."""
    pane.keys("M-x")
    pane.wait_for("Exit from Zorvik?")
    pane.keys("y")
    pane.wait_for("EXITED rc=0")


def first_start(binary, home):
    """The configuration file made by a first start, then the program left."""
    pane = Pane(binary, name="first", env_extra={"ZORVIK_HOME": home})
    try:
        cfg = os.path.join(home, "ZORVIK.CFG")
        wait_until(lambda: os.path.exists(cfg) and os.path.getsize(cfg) == 1155, 30,
                   "the first start's configuration file")
        pane.wait_for(TERMINAL, timeout=30)
        quit(pane)
    finally:
        pane.close()


def gone(pane, text):
    s = pane.screen()
    return s if text not in s and TERMINAL in s else None


def a_key_closes_the_box(binary, home):
    pane = Pane(binary, name="key", env_extra={"ZORVIK_HOME": home})
    try:
        pane.wait_for(READING, timeout=30)
        seen = time.monotonic()
        pane.keys("x")
        wait_until(lambda: gone(pane, READING), 10, "the box to close")
        closed = time.monotonic() - seen
        # The box holds 2.5 s without a key; with one it goes at once.
        if closed > 1.5:
            raise Failure("the status box stayed %.1f s after a key" % closed)
        # The key was not lost: typed after the box, it went to the line.
        pane.read_line(b"x")
        print("a key closed the start's box %.2f s after it was seen" % closed)

        # Message Hold: Misc. screen, item 12, typed as seconds.
        pane.keys("M-u")
        pane.wait_for("Update Configuration")
        pane.keys("o")
        pane.wait_for("Message Hold, in Seconds:")
        for _ in range(11):
            pane.keys("Down")
        pane.keys("Enter")
        pane.keys("0", "Enter")
        pane.wait_for("Message Hold, in Seconds:        0.0")
        pane.keys("Escape")
        pane.wait_for("Save Configuration")
        pane.keys("s")
        cfg = os.path.join(home, "ZORVIK.CFG")
        wait_until(lambda: open(cfg, "rb").read()[HOLD_OFFSET] == 0, 10,
                   "the saved hold of 0.0 s")
        pane.keys("x")
        pane.wait_for(TERMINAL)
        quit(pane)
    finally:
        pane.close()


def start_without_hold(binary, home):
    """With the hold at 0.0 the start shows the terminal without waiting."""
    start = time.monotonic()
    pane = Pane(binary, name="nohold", env_extra={"ZORVIK_HOME": home})
    try:
        pane.wait_for(TERMINAL, timeout=30)
        took = time.monotonic() - start
        if took > 2.0:
            raise Failure("a start with no hold took %.1f s" % took)
        print("a returning start with Message Hold 0.0 reached the terminal in %.2f s" % took)
    finally:
        pane.close()


def prompt_and_programs(binary, home):
    cfg_path = os.path.join(home, "ZORVIK.CFG")
    cfg = bytearray(open(cfg_path, "rb").read())
    text = b"nosuchprog"
    cfg[PROGRAM1_OFFSET:PROGRAM1_OFFSET + 41] = bytes([len(text)]) + text.ljust(40, b" ")
    open(cfg_path, "wb").write(bytes(cfg))
    editor = os.path.join(home, "ed.sh")
    marker = os.path.join(home, "edited")
    with open(editor, "w") as f:
        f.write("#!/bin/sh\ntouch '%s'\n" % marker)
    os.chmod(editor, 0o755)
    pane = Pane(binary, name="prog", env_extra={"ZORVIK_HOME": home, "VISUAL": "",
                                                "EDITOR": editor})
    try:
        pane.wait_for(TERMINAL, timeout=30)

        # The command prompt: Ctrl-C clears a line, Up brings back the last one.
        pane.keys("M-o")
        pane.wait_for("Enter DOS command or type EXIT to return to Zorvik...")
        pane.keys("echo one-$((40+2))", "Enter")
        pane.wait_for("one-42")
        pane.keys("echo junk-$((1+1))")
        pane.keys("C-c")
        pane.keys("Up", "Enter")
        wait_until(lambda: pane.screen().count("one-42") >= 2, 10, "the recalled command")
        if "junk-2" in pane.screen() or "$'\\003" in pane.screen():
            raise Failure("Ctrl-C did not clear the line:\n" + pane.screen())
        pane.keys("exit", "Enter")
        pane.wait_for(TERMINAL)

        # Alt-R: the factory "/" of the editor slot is the user's $EDITOR.
        pane.keys("M-r")
        pane.wait_for("Run Editor:               " + editor)
        pane.keys("Enter")
        wait_until(lambda: os.path.exists(marker), 10, "the editor's run")
        pane.wait_for(TERMINAL)

        # A program that is not there: the shell's complaint and the status stay
        # on screen until a key; that key goes nowhere else.
        pane.keys("M-r")
        pane.wait_for("Run External Program - 1:")
        pane.keys("Down", "Enter")
        screen = pane.wait_for("Exit status 127. " + AFTER_CHILD)
        if "nosuchprog" not in screen or "not found" not in screen:
            raise Failure("the shell's complaint is not on screen:\n" + screen)
        time.sleep(1)
        if TERMINAL in pane.screen():
            raise Failure("the screen came back without a key")
        pane.drain_line()
        pane.keys("q")
        pane.wait_for(TERMINAL)
        time.sleep(0.5)
        try:
            os.read(pane.master, 100)
            raise Failure("the prompt's key went to the line")
        except BlockingIOError:
            pass
        quit(pane)
    finally:
        pane.close()


def main(binary):
    home = tempfile.mkdtemp(prefix="zux-")
    try:
        first_start(binary, home)
        a_key_closes_the_box(binary, home)
        start_without_hold(binary, home)
        prompt_and_programs(binary, home)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("ux e2e: passed")


if __name__ == "__main__":
    main(sys.argv[1])
