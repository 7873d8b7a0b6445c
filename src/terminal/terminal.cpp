/*
 * Turns bytes received from the line into screen output. feed splits the input into runs that no
 * line option touches. pass hands each run to the emulation chosen by the entry's TerminalType and
 * to the capture sink. The bytes an option acts on (XOFF, NUL, backspace and DEL, high-bit bytes)
 * are handled one at a time. The emulation calls back into text, reply and clear_screen as its
 * EmulationOutput. One emulation of each kind is built at construction and kept in kEmulations
 * order, and replies_ is emptied at the start of each feed.
 */
#include "terminal/terminal.h"

#include <array>

#include "platform/control_bytes.h"
#include "terminal/ansi_bbs.h"
#include "terminal/tty.h"
#include "terminal/vt.h"

namespace zorvik {

namespace {

// The bytes a line option acts on, by StripHiBits * 2 + DestructiveBs; everything
// else passes in runs.
using ByteSet = std::array<bool, 256>;
// NUL and XOFF are in every set. With stripping and destructive backspace both on (index 3), 0x08,
// 0x7F and every byte from 0x80 up are stepped through singly.
constexpr ByteSet option_bytes(bool strip, bool destructive_bs) {
  ByteSet set{};
  set[0] = set[ctl::XOFF] = true;
  if (destructive_bs) set[0x08] = set[0x7F] = true;
  if (strip)
    for (int c = 0x80; c < 256; ++c) set[c] = true;
  return set;
}
// The index must be computed exactly as feed computes it: StripHiBits gives 2, DestructiveBs gives
// 1.
constexpr ByteSet kNeedsOption[4] = {option_bytes(false, false), option_bytes(false, true),
                                     option_bytes(true, false), option_bytes(true, true)};

// The order of these rows fixes the order of emulations_; emulation() pairs index i of both.
constexpr EmulationKind kKinds[] = {
    {kTerminalTty, make_tty},
    {kTerminalAnsi, make_ansi_bbs},
    {kTerminalVt, make_vt},
};
}  // namespace

const std::span<const EmulationKind> kEmulations = kKinds;

uint8_t configured_attr(const ConfigRecord& config) {
  // The background is masked to three bits, so the blink bit 0x80 stays clear; BackgroundColor 1
  // and TextColor 14 give 0x1E.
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
      scroll_back_(scroll_back) {
  const EmulationParts parts{screen, console, console_out, entry, config};
  // Every kind is built now, so switching TerminalType later finds an emulation with its state
  // intact.
  for (const EmulationKind& kind : kEmulations) emulations_.push_back(kind.make(parts));
}

// Returns nullptr when no row has the entry's TerminalType; pass then only stores the text.
Emulation* Terminal::emulation() const {
  for (size_t i = 0; i < kEmulations.size(); ++i)
    if (kEmulations[i].terminal_type == entry_.TerminalType) return emulations_[i].get();
  return nullptr;
}

Terminal::Fed Terminal::feed(std::span<const uint8_t> bytes) {
  // Fed.replies views this string, so it stays valid only until the next feed.
  replies_.clear();
  Emulation* const shown_by = emulation();
  const bool destructive_bs = entry_.DestructiveBs;
  const auto& needs_option = kNeedsOption[(entry_.StripHiBits ? 2 : 0) + (destructive_bs ? 1 : 0)];
  size_t i = 0;
  while (i < bytes.size()) {
    size_t end = i;
    while (end < bytes.size() && !needs_option[bytes[end]]) ++end;
    if (end > i) {
      pass(bytes.subspan(i, end - i), shown_by);
      i = end;
      continue;
    }
    uint8_t c = bytes[i++];
    // used counts the XOFF itself; the bytes after it are not taken and must be fed again by the
    // caller.
    if (c == ctl::XOFF) return {i, true, replies_};
    // The destructive backspace consumes the byte; the test is on the byte as received.
    if (destructive_bs && (c == 0x08 || c == 0x7F)) {
      erase_left();
      continue;
    }
    // A NUL is neither shown nor captured.
    if (c == 0) continue;
    // With stripping on, only high-bit bytes get here, so 0xC1 is passed as 'A'.
    c &= 0x7F;
    pass({&c, 1}, shown_by);
  }
  return {i, false, replies_};
}

void Terminal::pass(std::span<const uint8_t> run, Emulation* shown_by) {
  if (shown_by)
    shown_by->show(run, entry_.AddLfAfterCr, *this);
  else
    text(run);
  // Capture takes the run as received, not what the emulation made of it.
  capture(run);
}

void Terminal::capture(std::span<const uint8_t> run) {
  if (!capture_.taking()) return;
  if (!entry_.AddLfAfterCr) {
    capture_.put(run);
    return;
  }
  // Splits after each CR so a line feed can follow it: "a\rb" goes in as "a\r", "\n", "b".
  while (!run.empty()) {
    size_t n = 0;
    while (n < run.size() && run[n] != '\r') ++n;
    if (n == run.size()) {
      capture_.put(run);
      return;
    }
    capture_.put(run.first(n + 1));
    capture_.put({&ctl::LF, 1});
    run = run.subspan(n + 1);
  }
}

void Terminal::text(std::span<const uint8_t> chars) { scroll_back_.put(chars); }

void Terminal::text(std::span<const uint8_t> chars, std::span<const uint8_t> attrs) {
  scroll_back_.put(chars, attrs);
}

void Terminal::reply(std::string_view bytes) { replies_ += bytes; }

void Terminal::erase_left() {
  // Steps back, covers the character with a blank, then steps back again so the next character
  // lands in that column.
  console_.goto_xy(console_.where_x() - 1, console_.where_y());
  console_.write(' ');
  console_.goto_xy(console_.where_x() - 1, console_.where_y());
}

void Terminal::clear_screen() {
  if (entry_.TerminalType == kTerminalVt) {
    // VT keeps its own screen: cleared there, in its own colours.
    show_locally("\x1b[0m\x1b[H\x1b[2J");
    return;
  }
  screen_.cursor_shape = CursorShape::Normal;
  // Clears the blink and bright bits before the ANSI driver's reset is written.
  console_.text_attr &= 0x77;
  console_out_.write("\x1b[0m\r\n");
  console_.text_attr = configured_attr(config_);
  console_.clear_screen();
}

std::string Terminal::key_sequence(uint8_t scan_code) {
  Emulation* e = emulation();
  return e ? e->key_sequence(scan_code) : std::string{};
}

void Terminal::show_locally(std::string_view text) {
  // Swallows everything the emulation hands back, so locally shown text never reaches the line,
  // the capture or the scroll-back. The using declaration keeps the two-argument text overload
  // from being hidden.
  class Discard final : public EmulationOutput {
    using EmulationOutput::text;
    void text(std::span<const uint8_t>) override {}
    void reply(std::string_view) override {}
    void clear_screen() override {}
  } discard;
  if (Emulation* e = emulation())
    e->show({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, false, discard);
}

void Terminal::resize(int cols, int rows) {
  // Every emulation is resized, not just the current one, so a later switch finds the right size.
  for (auto& e : emulations_) e->resize(cols, rows);
}

void Terminal::reset() {
  // Resets every emulation, whichever one is current.
  for (auto& e : emulations_) e->reset();
}

std::string_view Terminal::escape_text() const {
  const Emulation* e = emulation();
  return e ? e->pending_sequence() : std::string_view{};
}

}  // namespace zorvik
