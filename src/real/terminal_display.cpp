/*
 * Drives the user's terminal with ncursesw: start refuses anything but a terminal of at least the
 * screen's size, then sets up raw input, colour pairs and a SIGWINCH handler. present draws only
 * the cells changed since the last frame, and suspend and resume lend the terminal to a child.
 * restore ends curses for good and prints the last screen. The resize flag and pipe are
 * process-wide, and clearing have_last_ forces the next frame to be drawn whole.
 */
#include "real/terminal_display.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "real/presenter.h"

namespace zorvik {

namespace {

// SIGWINCH marks the window changed and makes a pipe readable, so that the wait
// cannot sleep through a resize that comes just before it blocks.
volatile std::sig_atomic_t g_resized = 0;
int g_resize_pipe[2] = {-1, -1};

// Only a flag store and a write to the non-blocking pipe, which are safe in a signal handler;
// errno is saved so the interrupted code does not see it change.
void on_resize(int) {
  const int saved = errno;
  g_resized = 1;
  if (g_resize_pipe[1] >= 0) {
    const char b = 1;
    (void)!write(g_resize_pipe[1], &b, 1);  // a full pipe is readable anyway
  }
  errno = saved;
}

// The read end is non-blocking, so the loop ends once the pipe is empty and a handled resize no
// longer wakes the wait.
void drain_resize_pipe() {
  char buf[64];
  if (g_resize_pipe[0] >= 0)
    while (read(g_resize_pipe[0], buf, sizeof buf) > 0) {
    }
}

// The user's terminal takes pastes marked at both ends (bracketed paste), so a
// remote side that asks for them can be told what was pasted.
constexpr const char* kPasteMarksOn = "\x1b[?2004h";
constexpr const char* kPasteMarksOff = "\x1b[?2004l";

// Goes straight to standard output, past curses; EINTR retries, and any other error or a zero
// write drops the rest.
void write_all(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(STDOUT_FILENO, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// tigetstr gives null for a capability the terminal lacks and (char*)-1 for a name that is not a
// string capability; both become empty.
std::string capability(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return s;
}

// The nearest the terminal's own line-drawing set has, for terminals without
// UTF-8; ch is the PC character.
chtype ascii_fallback(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return ch;
  switch (ch) {
    case 0xB3:
    case 0xBA: return ACS_VLINE;
    case 0xC4:
    case 0xCD: return ACS_HLINE;
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6: return ACS_ULCORNER;
    case 0xBF:
    case 0xBB:
    case 0xB7:
    case 0xB8: return ACS_URCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4: return ACS_LLCORNER;
    case 0xD9:
    case 0xBC:
    case 0xBD:
    case 0xBE: return ACS_LRCORNER;
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7: return ACS_LTEE;
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6: return ACS_RTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2: return ACS_TTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0: return ACS_BTEE;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8: return ACS_PLUS;
    case 0xB0:
    case 0xB1:
    case 0xB2: return ACS_CKBOARD;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xFE: return ACS_BLOCK;
    case 0x18:
    case 0x1E: return ACS_UARROW;
    case 0x19:
    case 0x1F: return ACS_DARROW;
    case 0x1A:
    case 0x10: return ACS_RARROW;
    case 0x1B:
    case 0x11: return ACS_LARROW;
    case 0x07:
    case 0xF9:
    case 0xFA: return ACS_BULLET;
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xE3: return ACS_PI;
    case 0x9C: return ACS_STERLING;
    case 0x00:
    case 0xFF: return ' ';
    default: return '?';
  }
}

}  // namespace

TerminalDisplay::Start TerminalDisplay::start(std::string& message) {
  // Checked before curses is touched, so this failure leaves the terminal as found.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    message = "Zorvik must be started on a terminal.";
    return Start::NotATerminal;
  }
  // Only after setlocale does nl_langinfo report the user's codeset; UTF-8 decides between Unicode
  // cells and ascii_fallback.
  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  termios t{};
  if (tcgetattr(STDIN_FILENO, &t) == 0 && t.c_cc[VERASE] != 0 && t.c_cc[VERASE] != _POSIX_VDISABLE)
    erase_ = t.c_cc[VERASE];

  SCREEN* term = newterm(nullptr, stdout, stdin);
  if (!term) {
    const char* name = std::getenv("TERM");
    message = std::string("Zorvik cannot use the terminal type \"") + (name ? name : "") + "\".";
    return Start::Failed;
  }
  set_term(term);
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  // Too small: curses is ended and the SCREEN freed again before returning.
  if (rows < Screen::kRows || cols < Screen::kCols) {
    endwin();
    delscreen(term);
    message = "Zorvik needs a terminal of at least 80 x 25 characters; this one has " +
              std::to_string(cols) + " x " + std::to_string(rows) + ".";
    return Start::TooSmall;
  }
  term_ = term;
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // keys are decoded by the keyboard, not by curses
  intrflush(stdscr, FALSE);
  typeahead(-1);  // never cut a frame short because a key is waiting
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);

  // Pair 0 is never initialised, since curses fixes it: both numberings give grey on black pair 0,
  // as in colour_pair(7, 0) = 0 * 8 + (7 - 7) = 0.
  if (has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64) {
    sixteen_ = COLORS >= 16 && COLOR_PAIRS >= 128;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < (sixteen_ ? 16 : 8); ++fg)
        if (int pair = sixteen_ ? colour_pair16(fg, bg) : colour_pair(fg, bg))
          init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
    colours_ = true;
  }
  shape_cap_ = capability("Ss");
  shape_reset_cap_ = capability("Se");

  // Made once per process; if pipe2 fails both ends stay -1 and a resize is seen through the flag
  // alone, at the next frame.
  if (g_resize_pipe[0] < 0 && pipe2(g_resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    g_resize_pipe[0] = g_resize_pipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = on_resize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);

  // werase, clearok and have_last_ false make the first present repaint every cell.
  werase(stdscr);
  clearok(curscr, TRUE);
  active_ = true;
  have_last_ = false;
  write_all(kPasteMarksOn);
  return Start::Ok;
}

WindowSize TerminalDisplay::window_size() {
  // Takes in a pending resize first; the result is never below the screen size, which is also what
  // it gives before start has made a terminal.
  if (active_) check_resize();
  int rows = 0, cols = 0;
  if (term_) getmaxyx(stdscr, rows, cols);
  return {std::max(cols, Screen::kCols), std::max(rows, Screen::kRows)};
}

bool TerminalDisplay::ResizeSource::ready() const { return false; }

void TerminalDisplay::ResizeSource::wait_fds(std::vector<WaitFd>& out) const {
  if (g_resize_pipe[0] >= 0) out.push_back({g_resize_pipe[0], true, false});
}

void TerminalDisplay::check_resize() {
  // The pipe is emptied before the flag is tested, so a signal between the two either sets the
  // flag for this call or refills the pipe for the next wait.
  drain_resize_pipe();
  if (!g_resized) return;
  g_resized = 0;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  // Whatever the terminal did with the old picture, draw it all again.
  clearok(curscr, TRUE);
  have_last_ = false;
}

void TerminalDisplay::draw_cell(int row, int col, Cell cell) {
  // Without colours a non-black background is shown reversed; bold and blink are set either way.
  const CellStyle s = cell_style(cell.attr, sixteen_);
  attr_t a = A_NORMAL;
  short pair = 0;
  if (colours_) {
    pair = static_cast<short>(sixteen_ ? colour_pair16(s.fg, s.bg) : colour_pair(s.fg, s.bg));
  } else if (s.bg != COLOR_BLACK) {
    a |= A_REVERSE;
  }
  if (s.bright) a |= A_BOLD;
  if (s.blink) a |= A_BLINK;
  if (utf8_) {
    // A NULL is drawn as a space, as the PC draws it.
    wchar_t wc[2] = {static_cast<wchar_t>(cell.ch == 0 ? U' ' : cell.ch), 0};
    cchar_t cc;
    setcchar(&cc, wc, a, pair, nullptr);
    // The bottom right cell reports an error (the cursor cannot move on), but is drawn.
    mvwadd_wch(stdscr, row, col, &cc);
  } else {
    mvwaddch(stdscr, row, col, ascii_fallback(cp437_byte(cell.ch)) | a | COLOR_PAIR(pair));
  }
}

void TerminalDisplay::apply_shape(CursorShape shape) {
  switch (shape) {
    case CursorShape::Hidden: curs_set(0); return;
    case CursorShape::Normal:
      curs_set(1);
      if (!shape_cap_.empty()) {
        write_all(tiparm(shape_cap_.c_str(), 3));  // blinking underline
        shape_sent_ = true;
      }
      return;
    case CursorShape::Block:
      if (!shape_cap_.empty()) {
        curs_set(1);
        write_all(tiparm(shape_cap_.c_str(), 1));  // blinking block
        shape_sent_ = true;
      } else {
        curs_set(2);  // "very visible", a block on the linux console
      }
      return;
  }
}

void TerminalDisplay::reset_shape() {
  // A sent shape is undone with Se, or else with Ss and parameter 0; the cursor is made visible in
  // any case.
  if (shape_sent_) {
    if (!shape_reset_cap_.empty())
      write_all(shape_reset_cap_);
    else
      write_all(tiparm(shape_cap_.c_str(), 0));
    shape_sent_ = false;
  }
  curs_set(1);
}

void TerminalDisplay::present(const Screen& screen) {
  if (!active_) return;
  check_resize();
  // With no trusted last frame, diff_screens gets null and reports every cell, the cursor and the
  // shape.
  const ScreenChanges changes = diff_screens(have_last_ ? &last_ : nullptr, screen);
  if (changes.empty()) return;
  for (const CellRun& run : changes.runs)
    for (int col = run.col; col < run.col + run.count; ++col)
      draw_cell(run.row, col, screen.at(col, run.row));
  // A visible cursor is clamped inside the screen before the move.
  if (screen.cursor_shape != CursorShape::Hidden)
    wmove(stdscr, std::clamp(screen.cursor_row, 0, screen.rows - 1),
          std::clamp(screen.cursor_col, 0, screen.cols - 1));
  wnoutrefresh(stdscr);
  doupdate();
  if (changes.shape_changed) apply_shape(screen.cursor_shape);
  last_ = screen;
  have_last_ = true;
}

void TerminalDisplay::bell() {
  if (active_) beep();
}

void TerminalDisplay::suspend() {
  if (!active_) return;
  write_all(kPasteMarksOff);
  reset_shape();
  endwin();
  active_ = false;
}

void TerminalDisplay::resume() {
  // Nothing before start, while active, or after restore.
  if (!term_ || active_ || restored_) return;
  active_ = true;
  // The child drew over everything: repaint the whole screen in our mode.
  clearok(curscr, TRUE);
  have_last_ = false;
  refresh();
  write_all(kPasteMarksOn);
}

void TerminalDisplay::restore(const Screen* final_screen) {
  // Also blocks resume from ever starting curses again.
  if (restored_) return;
  restored_ = true;
  if (active_) {
    write_all(kPasteMarksOff);
    reset_shape();
    endwin();
    active_ = false;
  }
  if (!term_ || !final_screen) return;
  std::string text;
  // Prints only the rows above the cursor row, with trailing spaces trimmed: with the cursor on
  // row 3, that is rows 0 to 2. Without UTF-8, anything but printable ASCII becomes '?'.
  for (int row = 0; row < std::clamp(final_screen->cursor_row, 0, final_screen->rows); ++row) {
    std::string line;
    for (int col = 0; col < final_screen->cols; ++col) {
      const char32_t c = final_screen->at(col, row).ch;
      if (c == 0 || c == U' ')
        line += ' ';
      else if (utf8_)
        append_utf8(line, c);
      else
        line += c < 0x7F && c >= 0x20 ? static_cast<char>(c) : '?';
    }
    // On an all-space line find_last_not_of gives npos, and npos + 1 wraps to 0, so the line
    // becomes empty.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  write_all(text);
}

}  // namespace zorvik
