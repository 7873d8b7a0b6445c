"""VT mode against a reference terminal: the same byte stream (UTF-8 text, box
and DEC line drawing, colours, a scroll region, inserted and deleted lines and
characters) is shown by the program on its direct line and by tmux itself, and
the two screens must agree character by character, cursor included."""
import os
import re
import subprocess
import sys
import tempfile

from tmux_driver import Failure, Pane, wait_until

COLS, ROWS = 80, 24  # the remote screen: the program's 80 x 25 pane less its status line


def sample():
    # More lines than the screen holds: the first ones scroll away.
    out = [b"\x1b[H\x1b[2J"]
    out += [b"line %02d of the scrolling text\r\n" % i for i in range(1, 31)]
    # A scroll region on rows 5-10: the text in it scrolls, the rest stays.
    out.append(b"\x1b[5;10r\x1b[10;1H")
    out += [b"\nregion %d" % i for i in range(1, 9)]
    out.append(b"\x1b[r")
    # Insert and delete lines and characters, erase to the end of a line.
    out.append(b"\x1b[15;1H\x1b[2Linserted one\r\ninserted two")
    out.append(b"\x1b[3;1H\x1b[M")
    out.append(b"\x1b[18;1Habcdefghij\x1b[18;3H\x1b[3@XYZ\x1b[18;12H\x1b[2P")
    out.append(b"\x1b[19;5H\x1b[K\x1b[20;10H\x1b[1K")
    # UTF-8 text with colours, box drawing and DEC line drawing over rows 1-4
    # and 11-13, each row erased to its end first.
    out.append("\x1b[1;1H\x1b[K\x1b[1;31mred\x1b[0m caf\u00e9 \u20ac 5 \u2500\u2500 na\u00efve "
               "\x1b[44;33mon blue\x1b[m".encode())
    out.append(b"\x1b[2;1H\x1b[K\x1b(0lqqqk x mjn\x1b(B ascii again")
    out.append("\x1b[11;1H\x1b[K\u250c\u2500\u2500\u2500\u2500\u2510\r\n\x1b[K\u2502 box\u2502"
               "\r\n\x1b[K\u2514\u2500\u2500\u2500\u2500\u2518 \u00c5ngstr\u00f6m \u00bd \u00b1 \u00df"
               .encode())
    out.append(b"\x1b[24;70Hthe end\x1b[22;40HEND-MARK")
    return b"".join(out)


# tmux's capture gives DEC line drawing as the letters between SO and SI (with
# -e); shown, they are these characters.
DEC_GRAPHICS = dict(zip("`afgjklmnopqrstuvwxyz{|}~",
                        "\u25c6\u2592\u00b0\u00b1\u2518\u2510\u250c\u2514\u253c\u23ba\u23bb"
                        "\u2500\u23bc\u23bd\u251c\u2524\u2534\u252c\u2502\u2264\u2265"
                        "\u03c0\u2260\u00a3\u00b7"))
SGR = re.compile(r"\x1b\[[0-9;:]*m")


def as_shown(captured):
    """The text of a capture made with -e: colours dropped, line drawing drawn."""
    out, graphics = [], False
    for c in SGR.sub("", captured):
        if c == "\x0e":
            graphics = True
        elif c == "\x0f":
            graphics = False
        else:
            out.append(DEC_GRAPHICS.get(c, c) if graphics else c)
    return "".join(out)


def rows_of(screen, count):
    rows = screen.split("\n")
    rows += [""] * (count - len(rows))
    return [r.rstrip() for r in rows[:count]]


def main(binary):
    stream = sample()
    pane = Pane(binary, width=COLS, height=ROWS + 1, name="vtref")
    ref_session = "zorvik-e2e-%d-reference" % os.getpid()
    ref_file = tempfile.NamedTemporaryFile(prefix="zorvik-vtref-", delete=False)
    try:
        ref_file.write(stream)
        ref_file.close()
        # The reference: tmux shows the bytes unchanged (no output processing).
        subprocess.run(["tmux", "new-session", "-d", "-s", ref_session, "-x", str(COLS), "-y",
                        str(ROWS), "sh", "-c",
                        "stty raw -echo; cat %s; sleep 600" % ref_file.name],
                       check=True, env=dict(os.environ, TERM="xterm-256color"))

        def reference_screen():
            return as_shown(subprocess.run(["tmux", "capture-pane", "-p", "-e", "-t", ref_session],
                                           capture_output=True, text=True).stdout)

        pane.wait_for("Alt-Z Help", timeout=30)
        pane.send_line(stream)
        pane.wait_for("END-MARK")
        wait_until(lambda: "END-MARK" in reference_screen(), 10, "the reference screen")

        got = rows_of(pane.screen(), ROWS)
        want = rows_of(reference_screen(), ROWS)
        differing = ["row %d:\n  zorvik    %r\n  reference %r" % (i + 1, g, w)
                     for i, (g, w) in enumerate(zip(got, want)) if g != w]
        if differing:
            raise Failure("the screens differ:\n" + "\n".join(differing))
        cursor = pane.pane_value("#{cursor_x},#{cursor_y}")
        ref_cursor = subprocess.run(["tmux", "display", "-p", "-t", ref_session,
                                     "#{cursor_x},#{cursor_y}"],
                                    capture_output=True, text=True).stdout.strip()
        if cursor != ref_cursor:
            raise Failure("cursor at %s, the reference at %s" % (cursor, ref_cursor))

        pane.keys("M-x")
        pane.wait_for("Exit from Zorvik?")
        pane.keys("Enter")
        pane.wait_for("EXITED rc=0")
    finally:
        subprocess.run(["tmux", "kill-session", "-t", ref_session], capture_output=True)
        os.unlink(ref_file.name)
        pane.close()


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (Failure, AssertionError) as e:
        print("vt reference e2e FAILED:", e)
        sys.exit(1)
    print("vt reference e2e: ok")
