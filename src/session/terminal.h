#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/config.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "records/phone_entry.h"

namespace zorvik {

// Takes the received characters the terminal keeps beyond the screen (session
// capture, scroll-back), in order; a run of text comes in one call.
class CharacterSink {
 public:
  virtual void put(std::span<const uint8_t> chars) = 0;

 protected:
  ~CharacterSink() = default;
};

// Text attribute from the configured colours.
uint8_t configured_attr(const ConfigRecord& config);

// The received-character path: bytes from the line in, shown as TTY or ANSI per the
// current entry, and out the replies the remote side asked for (the cursor-position
// report). Capture gets what is shown, with the added line feeds and the escape
// sequences; scroll-back gets what is not part of an escape sequence. It never
// touches the line or the machine: the caller sends the replies and gives the XOFF
// notice.
class Terminal {
 public:
  // The entry and the configuration are read on every byte: a new call or a setup
  // change acts at once.
  Terminal(Screen& screen, Console& console, AnsiConsole& console_out, const PhoneEntry& entry,
           const ConfigRecord& config, CharacterSink& capture, CharacterSink& scroll_back);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  struct Fed {
    // Bytes taken. Fewer than given only after an XOFF or when the replies have
    // filled their buffer: send the replies, then feed the rest.
    size_t used = 0;
    // The last byte taken was an XOFF; it is never shown, captured or stored.
    bool xoff = false;
    // For the line, in order; valid until the next feed.
    std::string_view replies;
  };
  Fed feed(std::span<const uint8_t> bytes);

  // Resets the ANSI driver's attributes and clears the screen in the configured colours.
  void clear_screen();
  // Forgets an escape sequence in progress.
  void reset();

  bool in_escape() const { return in_escape_; }
  // ESC ... so far, at most 255 characters.
  std::string_view escape_text() const { return {escape_.data(), escape_len_}; }

 private:
  static constexpr size_t kMaxEscape = 255;
  // Room for one cursor report, whatever the numbers.
  static constexpr size_t kMaxReply = 32;

  // A run of printable characters outside escape sequences, shown and kept in one go.
  void show_text(std::span<const uint8_t> text);
  void show_character(uint8_t c);
  void erase_left();
  // True when c belongs to an escape sequence.
  bool show_ansi(uint8_t c);
  void finish_escape_sequence();

  Screen& screen_;
  Console& console_;
  AnsiConsole& console_out_;
  const PhoneEntry& entry_;
  const ConfigRecord& config_;
  CharacterSink& capture_;
  CharacterSink& scroll_back_;

  bool in_escape_ = false;
  std::array<char, kMaxEscape> escape_{};
  size_t escape_len_ = 0;
  std::array<char, 8 * kMaxReply> replies_{};
  size_t replies_len_ = 0;
};

}  // namespace zorvik
