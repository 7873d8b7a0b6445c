#include "terminal/ansi_console.h"

#include <algorithm>

#include "platform/cp437.h"

namespace zorvik {

namespace {

constexpr int kCols = Screen::kCols;
constexpr int kRows = Screen::kRows;

}  // namespace

AnsiConsole::AnsiConsole(Screen& screen, Display& display) : screen_(screen), display_(display) {}

// The cursor is shared with the console layer; never trust it to be on screen.
void AnsiConsole::bring_cursor_in() {
  screen_.cursor_col = std::clamp(screen_.cursor_col, 0, kCols - 1);
  screen_.cursor_row = std::clamp(screen_.cursor_row, 0, kRows - 1);
}

void AnsiConsole::write(uint8_t c) {
  bring_cursor_in();
  parser_.feed(c, *this);
}

void AnsiConsole::write(std::string_view text) {
  write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void AnsiConsole::write_printable(std::span<const uint8_t> text) {
  if (parser_.state() != ansi::State::Ground) {
    write(text);
    return;
  }
  bring_cursor_in();
  print_run(text.data(), text.size());
}

void AnsiConsole::write(std::span<const uint8_t> bytes) {
  bring_cursor_in();
  const uint8_t* p = bytes.data();
  const uint8_t* const end = p + bytes.size();
  while (p < end) {
    // Text is the bulk of it: outside a sequence, a run of printable bytes goes
    // straight to the cells.
    if (parser_.state() == ansi::State::Ground) {
      const uint8_t* q = p;
      while (q < end && *q >= 0x20) ++q;
      if (q > p) {
        print_run(p, static_cast<size_t>(q - p));
        p = q;
        continue;
      }
    }
    parser_.feed(*p++, *this);
  }
}

void AnsiConsole::set_attr(uint8_t attr) {
  rendition_ = Rendition{};
  rendition_.fg = attr & 7;
  rendition_.bg = (attr >> 4) & 7;
  rendition_.bold = attr & 8;
  rendition_.blink = attr & 0x80;
  update_attr();
}

// Writing in column 80 moves to the next line at once (no deferred wrap), as
// ANSI.SYS does.
void AnsiConsole::print(uint8_t c) {
  screen_.at(screen_.cursor_col, screen_.cursor_row) = Cell{cp437_char(c), attr_};
  if (++screen_.cursor_col == kCols) {
    screen_.cursor_col = 0;
    line_feed();
  }
}

void AnsiConsole::print_run(const uint8_t* text, size_t n) {
  while (n > 0) {
    const size_t room = static_cast<size_t>(kCols - screen_.cursor_col);
    const size_t k = std::min(n, room);
    Cell* cell = &screen_.at(screen_.cursor_col, screen_.cursor_row);
    for (size_t i = 0; i < k; ++i) cell[i] = Cell{cp437_char(text[i]), attr_};
    text += k;
    n -= k;
    screen_.cursor_col += static_cast<int>(k);
    if (screen_.cursor_col == kCols) {
      screen_.cursor_col = 0;
      line_feed();
    }
  }
}

void AnsiConsole::control(uint8_t c) {
  switch (c) {
    case 7: display_.bell(); return;
    case 8:
      if (screen_.cursor_col > 0) --screen_.cursor_col;
      return;
    case 9: screen_.cursor_col = std::min((screen_.cursor_col / 8 + 1) * 8, kCols - 1); return;
    case 10: line_feed(); return;
    case 13: screen_.cursor_col = 0; return;
    default:
      // The console device shows every other control as its glyph.
      print(c);
      return;
  }
}

void AnsiConsole::line_feed() {
  if (screen_.cursor_row < kRows - 1)
    ++screen_.cursor_row;
  else
    scroll_up(0, 1);
}

void AnsiConsole::move_to(int col, int row) {
  screen_.cursor_col = std::clamp(col, 0, kCols - 1);
  screen_.cursor_row = std::clamp(row, 0, kRows - 1);
}

// from and to count cells of the 80 x 25 screen row by row; the screen may be
// wider (VT mode's whole window), so each row is a run of its own.
void AnsiConsole::erase(int from, int to) {
  for (int i = from; i <= to; ++i) screen_.at(i % kCols, i / kCols) = Cell{' ', attr_};
}

Cell* AnsiConsole::row_cells(int row) { return &screen_.at(0, row); }

// Rows top..25 move up by n; the rows freed at the bottom are blanked.
void AnsiConsole::scroll_up(int top, int n) {
  n = std::min(n, kRows - top);
  for (int r = top; r + n < kRows; ++r) std::copy_n(row_cells(r + n), kCols, row_cells(r));
  erase((kRows - n) * kCols, kRows * kCols - 1);
}

// Rows top..25 move down by n; the rows freed at the top are blanked.
void AnsiConsole::scroll_down(int top, int n) {
  n = std::min(n, kRows - top);
  for (int r = kRows - 1; r - n >= top; --r) std::copy_n(row_cells(r - n), kCols, row_cells(r));
  erase(top * kCols, (top + n) * kCols - 1);
}

void AnsiConsole::escape(uint8_t intermediate, uint8_t final) {
  if (intermediate != 0) return;
  if (final == '7') {
    saved_cursor_ = Saved{screen_.cursor_col, screen_.cursor_row, rendition_};
  } else if (final == '8') {
    move_to(saved_cursor_.col, saved_cursor_.row);
    rendition_ = saved_cursor_.rendition;
    update_attr();
  }
  // Every other escape is dropped.
}

void AnsiConsole::csi(const ansi::CsiSequence& seq) {
  // Private and intermediate forms belong to other terminals; "h" never gets here
  // and "l" is dropped with it, so no mode can be left half set.
  if (seq.marker != 0 || seq.intermediate != 0) return;
  int& col = screen_.cursor_col;
  int& row = screen_.cursor_row;
  const int n = seq.arg(0, 1);
  const int here = row * kCols + col;
  const int line = row * kCols;
  switch (seq.final) {
    case 'A': move_to(col, row - n); break;
    case 'B': move_to(col, row + n); break;
    case 'C': move_to(col + n, row); break;
    case 'D': move_to(col - n, row); break;
    case 'E': move_to(0, row + n); break;
    case 'F': move_to(0, row - n); break;
    case 'G': move_to(n - 1, row); break;
    case 'd': move_to(col, n - 1); break;
    case 'H':
    case 'f': move_to(seq.arg(1, 1) - 1, n - 1); break;
    case 's': saved_position_ = Saved{col, row, rendition_}; break;
    case 'u': move_to(saved_position_.col, saved_position_.row); break;
    case 'J':
      switch (seq.arg(0, 0)) {
        case 0: erase(here, kRows * kCols - 1); break;
        case 1: erase(0, here); break;
        case 2:
          // ANSI.SYS homes the cursor as well; BBS screens count on it.
          erase(0, kRows * kCols - 1);
          move_to(0, 0);
          break;
      }
      break;
    case 'K':
      switch (seq.arg(0, 0)) {
        case 0: erase(here, line + kCols - 1); break;
        case 1: erase(line, here); break;
        case 2: erase(line, line + kCols - 1); break;
      }
      break;
    case '@': {
      // Insert n blanks at the cursor; the rest of the line moves right and what
      // passes column 80 is lost.
      int k = std::min(n, kCols - col);
      Cell* at = row_cells(row) + col;
      std::copy_backward(at, row_cells(row) + kCols - k, row_cells(row) + kCols);
      erase(here, here + k - 1);
      break;
    }
    case 'P': {
      int k = std::min(n, kCols - col);
      Cell* at = row_cells(row) + col;
      std::copy(at + k, row_cells(row) + kCols, at);
      erase(line + kCols - k, line + kCols - 1);
      break;
    }
    case 'X': erase(here, here + std::min(n, kCols - col) - 1); break;
    case 'L':
      scroll_down(row, n);
      col = 0;
      break;
    case 'M':
      scroll_up(row, n);
      col = 0;
      break;
    case 'S': scroll_up(0, n); break;
    case 'T': scroll_down(0, n); break;
    case 'm': select_graphic_rendition(seq); break;
    default:
      // Unknown finals, "l", and "n" (answered before it gets here) are dropped.
      break;
  }
}

// Parameters apply in order. The DOS attribute has no faint and, on colour cards,
// no underline: 2 gives normal intensity and 4 is shown as normal text. Reverse and
// concealed are kept as state and applied when the attribute is made, so 27 and 28
// bring back the colours that were selected meanwhile.
void AnsiConsole::select_graphic_rendition(const ansi::CsiSequence& seq) {
  Rendition& r = rendition_;
  const int count = std::max(seq.count, 1);
  for (int i = 0; i < count; ++i) {
    const int p = i < seq.count ? seq.params[i] : 0;
    if (p >= 30 && p <= 37) {
      r.fg = dos_colour_of_ansi(p - 30);
      r.bright_fg = false;
    } else if (p >= 40 && p <= 47) {
      r.bg = dos_colour_of_ansi(p - 40);
    } else if (p >= 90 && p <= 97) {
      r.fg = dos_colour_of_ansi(p - 90);
      r.bright_fg = true;
    } else {
      switch (p) {
        case 0: r = Rendition{}; break;
        case 1: r.bold = true; break;
        case 2:
        case 22: r.bold = false; break;
        case 5: r.blink = true; break;
        case 25: r.blink = false; break;
        case 7: r.reverse = true; break;
        case 27: r.reverse = false; break;
        case 8: r.concealed = true; break;
        case 28: r.concealed = false; break;
        case 39:
          r.fg = 7;
          r.bright_fg = false;
          break;
        case 49: r.bg = 0; break;
        case 38:
        case 48:
          // Extended colours (5;n or 2;r;g;b) have no DOS attribute; skip their
          // arguments so that they are not read as attributes of their own.
          if (i + 1 < seq.count && seq.params[i + 1] == 5)
            i += 2;
          else if (i + 1 < seq.count && seq.params[i + 1] == 2)
            i += 4;
          break;
        default: break;  // 4 and everything unknown
      }
    }
  }
  update_attr();
}

void AnsiConsole::update_attr() {
  const Rendition& r = rendition_;
  uint8_t fg = r.reverse ? r.bg : r.fg;
  uint8_t bg = r.reverse ? r.fg : r.bg;
  // Intensity stays with the foreground when reversed; concealed text is drawn in
  // the background colour, without intensity, so that it cannot be seen.
  if (r.concealed)
    fg = bg;
  else if (r.bold || r.bright_fg)
    fg |= 8;
  attr_ = static_cast<uint8_t>(fg | bg << 4 | (r.blink ? 0x80 : 0));
}

}  // namespace zorvik
