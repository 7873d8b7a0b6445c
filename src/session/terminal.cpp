/*
 * Turns bytes from the line into screen output and copies what is shown to the capture and
 * scroll-back sinks. feed sends runs of printable bytes through show_text. Every other byte goes
 * one at a time through show_character, which writes it to the console or hands it to show_ansi.
 * show_ansi gathers escape sequences until a final letter. finish_escape_sequence then either
 * writes a cursor report into the reply buffer or passes the sequence on. The escape state lasts
 * across feed calls until a final letter or reset.
 */
#include "session/terminal.h"

#include <charconv>

namespace zorvik {

namespace {
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kXoff = 0x13;

bool is_backspace(uint8_t c) { return c == 0x08 || c == 0x7F; }
bool is_final(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Shown as they are whatever the entry's options, and no part of a sequence.
bool is_plain(uint8_t c) { return c >= 0x20 && c < 0x7F; }
}  // namespace

uint8_t configured_attr(const ConfigRecord& config) {
  // Background's low 3 bits go to the high nibble, text's 4 bits to the low one: background 1 and
  // text 14 give 0x1E.
  return static_cast<uint8_t>(((config.BackgroundColor & 7) << 4) | (config.TextColor & 15));
}

Terminal::Terminal(Screen& screen, Console& console, AnsiConsole& console_out,
                   const PhoneEntry& entry, const ConfigRecord& config, CharacterSink& capture,
                   CharacterSink& scroll_back)
    : screen_(screen),
      console_(console),
      console_out_(console_out),
      entry_(entry),
      config_(config),
      capture_(capture),
      scroll_back_(scroll_back) {}

Terminal::Fed Terminal::feed(std::span<const uint8_t> bytes) {
  // The previous call's replies are dropped here, which is why Fed.replies lasts only until the
  // next feed.
  replies_len_ = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    // Plain text, the bulk of what arrives, goes on in runs; every other byte one
    // at a time.
    if (entry_.TerminalType != kTerminalAnsi || !in_escape_) {
      size_t end = i;
      while (end < bytes.size() && is_plain(bytes[end])) ++end;
      if (end > i) {
        show_text(bytes.subspan(i, end - i));
        i = end;
        continue;
      }
    }
    const uint8_t c = bytes[i++];
    // The XOFF is counted in used but goes no further.
    if (c == kXoff) return {i, true, {replies_.data(), replies_len_}};
    show_character(c);
    // Stops while at least kMaxReply bytes are still free, so the next cursor report always fits.
    if (replies_.size() - replies_len_ < kMaxReply) break;
  }
  return {i, false, {replies_.data(), replies_len_}};
}

void Terminal::show_text(std::span<const uint8_t> text) {
  const std::string_view chars(reinterpret_cast<const char*>(text.data()), text.size());
  // Other terminal types show nothing but are still captured and stored.
  if (entry_.TerminalType == 1)
    console_.write(chars);
  else if (entry_.TerminalType == kTerminalAnsi)
    console_out_.write(chars);
  capture_.put(text);
  scroll_back_.put(text);
}

void Terminal::show_character(uint8_t c) {
  // The destructive backspace consumes the byte; the test is on the byte as received.
  if (is_backspace(c) && entry_.DestructiveBs) {
    erase_left();
    return;
  }
  // NUL bytes are dropped before capture as well as display.
  if (c == 0) return;
  // Stripping comes after the backspace test, so 0xFF never counts as 0x7F there.
  if (entry_.StripHiBits) c &= 0x7F;

  bool in_sequence = false;
  switch (entry_.TerminalType) {
    case 1:
      console_.write(c);
      if (c == '\r' && entry_.AddLfAfterCr) console_.write('\n');
      break;
    case 2: in_sequence = show_ansi(c); break;
    default: break;
  }
  static constexpr uint8_t kCrLf[] = {'\r', '\n'};
  // Capture gets the added line feed too, matching the screen.
  if (c == '\r' && entry_.AddLfAfterCr)
    capture_.put(kCrLf);
  else
    capture_.put({&c, 1});
  // Scroll-back gets no byte of an escape sequence.
  if (!in_sequence) scroll_back_.put({&c, 1});
}

void Terminal::erase_left() {
  console_.goto_xy(console_.where_x() - 1, console_.where_y());
  console_.write(' ');
  console_.goto_xy(console_.where_x() - 1, console_.where_y());
}

bool Terminal::show_ansi(uint8_t c) {
  if (in_escape_) {
    // Past 255 bytes further characters are lost.
    if (escape_len_ < kMaxEscape)
      escape_[escape_len_++] = static_cast<char>(c);
    else if (is_final(c))
      // A cut sequence keeps its final letter, or the console would end it with
      // the next letter of the text.
      escape_[escape_len_ - 1] = static_cast<char>(c);
    if (is_final(c)) {
      finish_escape_sequence();
      in_escape_ = false;
      escape_len_ = 0;
    }
    return true;
  }
  if (c == kEsc) {
    in_escape_ = true;
    escape_[0] = static_cast<char>(kEsc);
    escape_len_ = 1;
    return true;
  }
  console_out_.write(c);
  if (c == '\r' && entry_.AddLfAfterCr) console_out_.write('\n');
  // A form feed is written to the ANSI console and also clears the screen.
  if (c == 0x0C) clear_screen();
  return false;
}

void Terminal::finish_escape_sequence() {
  const std::string_view text = escape_text();
  const char final = text.back();
  // Sequences ending in 'h' or 'p' are dropped and never reach the console.
  if (final == 'h' || final == 'p') return;
  if (final == 'n' && text.find("\x1b[") != std::string_view::npos) {
    // The remote asks where the cursor is; the answer is always the position.
    char* out = replies_.data() + replies_len_;
    char* const end = replies_.data() + replies_.size();
    *out++ = '\x1b';
    *out++ = '[';
    // With the cursor at row 5, column 12, the reply is ESC [5;12R followed by a backspace.
    out = std::to_chars(out, end, console_.where_y()).ptr;
    *out++ = ';';
    out = std::to_chars(out, end, console_.where_x()).ptr;
    *out++ = 'R';
    *out++ = '\b';
    replies_len_ = static_cast<size_t>(out - replies_.data());
    return;
  }
  console_out_.write(text);
}

void Terminal::clear_screen() {
  screen_.cursor_shape = CursorShape::Normal;
  console_.text_attr &= 0x77;
  console_out_.write("\x1b[0m\r\n");
  // The configured attribute is set before clearing, so the cleared screen takes those colours.
  console_.text_attr = configured_attr(config_);
  console_.clear_screen();
}

void Terminal::reset() {
  in_escape_ = false;
  escape_len_ = 0;
}

}  // namespace zorvik
