#pragma once
// Turns the bytes a terminal sends for keys into the codes the PC BIOS gives:
// ordinary keys as their character, extended keys as 0 followed by the scan code.
//
// Pure logic with no clock of its own: the caller says what time it is with every
// feed() and timeout(), so tests move time instead of sleeping.
//
// What it understands:
// - Function and cursor keys in the xterm, VT220, rxvt, linux console and tmux
//   forms (ESC O P, ESC [11~, ESC [[A, ESC [A, ESC [H, ESC [1~, ESC [2~ ...);
//   modifier parameters (ESC [1;5A) are stripped.
// - Alt+letter and Alt+digit both as an ESC prefix and as the meta bit (0x80|c).
// - A lone Esc, once no further byte has come for kEscTimeoutMs.
// - Enter (CR) 13, Tab 9, control keys as their bytes; Ctrl-C is 3.
// - Backspace. BIOS keyboards give 8 for Backspace and 127 for Ctrl-Backspace.
//   Terminals send 0x7F or 0x08 for Backspace (the erase character of the
//   terminal says which) and usually the other byte for Ctrl-Backspace. So the
//   erase byte and 0x08 both give 8; 0x7F gives 127 only on a terminal whose
//   erase character is 0x08, where it cannot be Backspace. On the common
//   0x7F terminals Ctrl-Backspace therefore reads as 8 (it cannot be told from
//   Ctrl-H, which is 8 on the PC too).
// - Ctrl-@ (the byte 0) as the BIOS gives it: 0 then 3, so that a lone 0 never
//   swallows the next key.
// - UTF-8 characters: those the character set has in its upper half (0x80..0xFF)
//   come as that byte, others as "?" that remembers the character (character()),
//   so a UTF-8 line can still send it. Without UTF-8 (or when a byte cannot
//   start a complete UTF-8 sequence) a byte with the high bit is meta + the byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "platform/clock.h"

namespace zorvik {

class KeyDecoder {
 public:
  static constexpr int64_t kEscTimeoutMs = 50;
  // Type-ahead beyond this many codes is dropped (a runaway paste).
  static constexpr size_t kMaxQueued = 65536;

  struct Options {
    bool utf8 = true;
    uint8_t erase = 0x7F;  // what the terminal's Backspace key sends
    // The character set's Unicode for each byte; nullptr reads non-ASCII input as "?".
    const std::array<char32_t, 256>* charset = nullptr;
  };

  KeyDecoder() : KeyDecoder(Options{}) {}
  explicit KeyDecoder(const Options& options) { set_options(options); }
  // Keys already decoded stay as they are.
  void set_options(const Options& options);

  void feed(const uint8_t* data, size_t len, int64_t now_ms);
  void feed(std::string_view bytes, int64_t now_ms) {
    feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now_ms);
  }
  // Settles a held partial sequence (a lone Esc) once its time is up.
  void timeout(int64_t now_ms);
  // When timeout() has something to settle; kNever when nothing is held.
  int64_t next_event_ms() const { return pending_len_ ? deadline_ : kNever; }

  bool key_waiting() const { return !keys_.empty(); }
  uint8_t read_key();
  // The character the key last read stands for when the character set lacks it
  // (that key reads as '?'); 0 for every other key.
  char32_t character() const { return character_; }
  size_t queued() const { return keys_.size(); }

 private:
  enum class State { Ground, Esc, Csi, CsiBracket, Ss3, Utf8 };

  void take(uint8_t b);
  void ground(uint8_t b);
  void emit(uint8_t code, char32_t character = 0);
  void emit_extended(uint8_t scan);
  void alt(uint8_t c);   // Alt or meta + c; drops what the PC has no code for
  void meta(uint8_t b);  // a byte with the high bit that is no UTF-8 character
  void finish_csi(uint8_t final_byte);
  void finish_ss3(uint8_t final_byte);
  void finish_utf8();
  // Gives up on the held bytes: what they mean on their own, in order.
  void settle();
  void reset() {
    state_ = State::Ground;
    pending_len_ = 0;
  }
  void hold(uint8_t b) {
    if (pending_len_ < pending_.size()) pending_[pending_len_] = b;
    ++pending_len_;
  }

  Options options_;
  std::unordered_map<char32_t, uint8_t> from_unicode_;
  struct Key {
    uint8_t code;
    char32_t character;  // what a '?' stands for; 0 for every other key
  };
  std::deque<Key> keys_;
  char32_t character_ = 0;

  State state_ = State::Ground;
  std::array<uint8_t, 32> pending_{};
  size_t pending_len_ = 0;
  int64_t deadline_ = 0;
  int utf8_need_ = 0;
  char32_t utf8_value_ = 0;
};

}  // namespace zorvik
