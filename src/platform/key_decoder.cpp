/*
 * Turns terminal input bytes into BIOS-style key codes with a small state machine. feed() first
 * settles any held sequence whose time is up, then passes each byte to take(), which dispatches on
 * state_. ground() handles bytes outside a sequence and starts Esc or UTF-8 collection; the
 * finish_ functions translate a complete sequence, and settle() gives what a cut-off one means.
 * Held bytes go into pending_ through hold(), and every result goes through emit or emit_extended
 * into keys_, which read_key drains in order.
 */
#include "platform/key_decoder.h"

#include "platform/control_bytes.h"
#include "platform/keyboard.h"

namespace zorvik {

namespace {

// Alt+letter scan codes, 'A'..'Z'.
constexpr std::array<uint8_t, 26> kAltLetter = {
    scan::AltA, scan::AltB, scan::AltC, scan::AltD, scan::AltE, scan::AltF, scan::AltG,
    scan::AltH, scan::AltI, scan::AltJ, scan::AltK, scan::AltL, scan::AltM, scan::AltN,
    scan::AltO, scan::AltP, scan::AltQ, scan::AltR, scan::AltS, scan::AltT, scan::AltU,
    scan::AltV, scan::AltW, scan::AltX, scan::AltY, scan::AltZ};

// Alt+1 .. Alt+9, Alt+0, Alt+-, Alt+= on the PC.
constexpr uint8_t kAlt1 = 0x78, kAlt0 = 0x81, kAltMinus = 0x82, kAltEquals = 0x83;
// Scan codes read after a 0: Shift+Tab, and the 3 that follows the 0 for Ctrl-@.
constexpr uint8_t kShiftTab = 0x0F, kCtrlAt = 0x03, kF11 = scan::F11, kF12 = scan::F12;

bool has_alt_code(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '=';
}

// Callers check has_alt_code first; letters of either case share one scan code.
uint8_t alt_scan(uint8_t c) {
  if (c >= 'a' && c <= 'z') return kAltLetter[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kAltLetter[c - 'A'];
  if (c == '0') return kAlt0;
  // Digits 1..9 are consecutive from kAlt1, so '3' gives 0x78 + 2 = 0x7A; '0' comes after '9' and
  // has its own constant.
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(kAlt1 + (c - '1'));
  // Only '-' or '=' get here once has_alt_code has passed.
  return c == '-' ? kAltMinus : kAltEquals;
}

// "ESC [ n ~" (and rxvt's ^ $ @ finals, which only add modifiers).
uint8_t tilde_key(int n) {
  // A number with no key gives 0, which callers take as emitting nothing.
  switch (n) {
    case 1:
    case 7: return scan::Home;
    case 2: return scan::Ins;
    case 3: return scan::Del;
    case 4:
    case 8: return scan::End;
    case 5: return scan::PgUp;
    case 6: return scan::PgDn;
    case 11: return scan::F1;
    case 12: return scan::F2;
    case 13: return scan::F3;
    case 14: return scan::F4;
    case 15: return scan::F5;
    case 17: return scan::F6;
    case 18: return scan::F7;
    case 19: return scan::F8;
    case 20: return scan::F9;
    case 21: return scan::F10;
    case 23: return kF11;
    case 24: return kF12;
    case 200: return scan::PasteBegin;
    case 201: return scan::PasteEnd;
    default: return 0;
  }
}

// The final letter of a CSI or SS3 key that needs no number.
uint8_t letter_key(uint8_t f) {
  // Lowercase a..d give the same arrows as uppercase; any other final gives 0.
  switch (f) {
    case 'A':
    case 'a': return scan::Up;
    case 'B':
    case 'b': return scan::Down;
    case 'C':
    case 'c': return scan::Right;
    case 'D':
    case 'd': return scan::Left;
    case 'H': return scan::Home;
    case 'F': return scan::End;
    case 'P': return scan::F1;
    case 'Q': return scan::F2;
    case 'R': return scan::F3;
    case 'S': return scan::F4;
    default: return 0;
  }
}

}  // namespace

void KeyDecoder::set_options(const Options& options) {
  options_ = options;
  from_unicode_.clear();
  if (options_.charset) {
    // emplace keeps the first entry, so when two bytes share a Unicode value the lower byte is the
    // one typed.
    for (int b = 0x80; b <= 0xFF; ++b) from_unicode_.emplace((*options_.charset)[b], b);
  }
}

uint8_t KeyDecoder::read_key() {
  character_ = 0;
  // With nothing queued this returns 0 and character() becomes 0.
  if (keys_.empty()) return 0;
  const Key k = keys_.front();
  keys_.pop_front();
  character_ = k.character;
  return k.code;
}

void KeyDecoder::emit(uint8_t code, char32_t character) {
  // Past kMaxQueued the key is dropped without notice.
  if (keys_.size() < kMaxQueued) keys_.push_back({code, character});
}

void KeyDecoder::emit_extended(uint8_t scan_code) {
  // Both codes or neither: half a key would turn the next one into a command.
  if (keys_.size() + 2 > kMaxQueued) return;
  keys_.push_back({0, 0});
  keys_.push_back({scan_code, 0});
}

void KeyDecoder::alt(uint8_t c) {
  if (has_alt_code(c)) emit_extended(alt_scan(c));
}

// The high bit is stripped, so 0xE1 reads as Alt+A; a byte whose low seven bits have no Alt code
// gives nothing.
void KeyDecoder::meta(uint8_t b) { alt(static_cast<uint8_t>(b & 0x7F)); }

void KeyDecoder::feed(const uint8_t* data, size_t len, int64_t now_ms) {
  // Settling first means an Esc held past its deadline becomes a lone Esc before new bytes arrive,
  // so Esc and 'x' sent 100 ms apart read as Esc then x, not Alt+X.
  timeout(now_ms);
  for (size_t i = 0; i < len; ++i) take(data[i]);
  // Each feed that leaves bytes held restarts the 50 ms from now.
  if (pending_len_) deadline_ = now_ms + kEscTimeoutMs;
}

void KeyDecoder::timeout(int64_t now_ms) {
  if (pending_len_ && now_ms >= deadline_) settle();
}

void KeyDecoder::settle() {
  switch (state_) {
    case State::Ground: break;
    case State::Esc: emit(ctl::ESC); break;
    case State::Csi:
      // "ESC [" alone is Esc and '[' typed quickly; a longer stub is a cut sequence.
      if (pending_len_ == 2) {
        emit(ctl::ESC);
        emit('[');
      }
      break;
    case State::CsiBracket: break;
    case State::Ss3:
      if (pending_len_ == 2) alt('O');  // Alt+Shift+O
      break;
    case State::Utf8:
      for (size_t i = 0; i < pending_len_ && i < pending_.size(); ++i) meta(pending_[i]);
      break;
  }
  reset();
}

void KeyDecoder::take(uint8_t b) {
  switch (state_) {
    case State::Ground: ground(b); return;

    case State::Esc:
      if (b == '[') {
        state_ = State::Csi;
        hold(b);
      } else if (b == 'O') {
        state_ = State::Ss3;
        hold(b);
      } else if (b == ctl::ESC) {
        // pending_ still holds one ESC, so the state stays Esc for the second one.
        emit(ctl::ESC);  // the first Esc was a key; the second starts anew
      } else if (has_alt_code(b)) {
        alt(b);
        reset();
      } else {
        emit(ctl::ESC);
        reset();
        ground(b);
      }
      return;

    case State::Csi:
      if (pending_len_ == 2 && b == '[') {
        state_ = State::CsiBracket;
        hold(b);
      } else if (b == '$' && pending_len_ > 2) {
        finish_csi(b);  // rxvt's shifted keys end in '$'
        reset();
      } else if (b >= 0x20 && b <= 0x3F) {
        hold(b);
        // hold() counts past the 32 slots, so the 33rd byte abandons the sequence and the bytes
        // after it reach ground() as ordinary keys.
        if (pending_len_ > pending_.size()) reset();  // no key is that long
      } else if (b >= 0x40 && b <= 0x7E) {
        finish_csi(b);
        reset();
      } else {
        reset();
        ground(b);
      }
      return;

    case State::CsiBracket:
      if (b >= 'A' && b <= 'E') {
        emit_extended(static_cast<uint8_t>(scan::F1 + (b - 'A')));
        reset();
      } else if (b >= 0x20 && b <= 0x7E) {
        // Any other final byte after "ESC [ [" is swallowed.
        reset();
      } else {
        reset();
        ground(b);
      }
      return;

    case State::Ss3:
      // Only digits and ; < = > ? count as parameters here.
      if (b >= 0x30 && b <= 0x3F) {
        hold(b);
        if (pending_len_ > pending_.size()) reset();
      } else if (b >= 0x40 && b <= 0x7E) {
        finish_ss3(b);
        reset();
      } else {
        if (pending_len_ == 2) alt('O');
        reset();
        ground(b);
      }
      return;

    case State::Utf8:
      if ((b & 0xC0) == 0x80) {
        hold(b);
        utf8_value_ = (utf8_value_ << 6) | (b & 0x3F);
        if (--utf8_need_ == 0) {
          finish_utf8();
          reset();
        }
      } else {
        // A byte that is no continuation turns the held bytes into meta keys: 0xC3 then 'a' gives
        // Alt+C, then 'a'.
        settle();
        ground(b);
      }
      return;
  }
}

void KeyDecoder::ground(uint8_t b) {
  if (b == ctl::ESC) {
    state_ = State::Esc;
    pending_len_ = 0;
    hold(b);
    return;
  }
  if (b == 0) {
    // 0 then 3, the BIOS form of Ctrl-@.
    emit_extended(kCtrlAt);
    return;
  }
  if (b == 0x08) {
    emit(8);
    return;
  }
  if (b == 0x7F) {
    // With erase 0x7F this byte is Backspace and gives 8; with erase 0x08 it gives 127.
    emit(options_.erase == 0x7F ? 8 : 127);
    return;
  }
  if (b < 0x80) {
    emit(b);
    return;
  }
  if (options_.utf8) {
    int need = 0;
    char32_t value = 0;
    // 0x80..0xC1 and 0xF5..0xFF cannot start a valid sequence and fall through to meta().
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      value = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      value = b & 0x07;
    }
    if (need) {
      state_ = State::Utf8;
      pending_len_ = 0;
      hold(b);
      utf8_need_ = need;
      utf8_value_ = value;
      return;
    }
  }
  meta(b);
}

void KeyDecoder::finish_csi(uint8_t f) {
  // pending_ holds ESC '[' then the parameter bytes.
  const size_t n = pending_len_ < pending_.size() ? pending_len_ : pending_.size();
  if (n > 2) {
    uint8_t first = pending_[2];
    // Sequences with these prefixes emit nothing.
    if (first == '?' || first == '<' || first == '>' || first == '=') return;  // not a key
  }
  if (f == '~' || f == '^' || f == '$' || f == '@') {
    int number = 0;
    // Only the leading digits count: "ESC [ 15;2~" reads 15, F5, and the modifier is ignored.
    for (size_t i = 2; i < n && pending_[i] >= '0' && pending_[i] <= '9'; ++i) {
      number = number * 10 + (pending_[i] - '0');
      // Stops the number growing without bound; any value over 1000 emits nothing.
      if (number > 1000) return;
    }
    if (uint8_t key = tilde_key(number)) emit_extended(key);
    return;
  }
  if (f == 'Z') {
    emit_extended(kShiftTab);
    return;
  }
  // A modifier such as "1;5" before the letter is ignored, since only the final byte is looked at.
  if (uint8_t key = letter_key(f)) emit_extended(key);
}

void KeyDecoder::finish_ss3(uint8_t f) {
  if (uint8_t key = letter_key(f)) {
    emit_extended(key);
    return;
  }
  // The keypad in application mode.
  if (f >= 'p' && f <= 'y') {
    // 'p'..'y' give '0'..'9', so 's' gives '3'.
    emit(static_cast<uint8_t>('0' + (f - 'p')));
    return;
  }
  switch (f) {
    case 'M': emit(13); break;
    case 'j': emit('*'); break;
    case 'k': emit('+'); break;
    case 'l': emit(','); break;
    case 'm': emit('-'); break;
    case 'n': emit('.'); break;
    case 'o': emit('/'); break;
    case 'X': emit('='); break;
    default: break;
  }
}

void KeyDecoder::finish_utf8() {
  const char32_t c = utf8_value_;
  // Overlong forms and surrogates are no characters.
  const size_t len = pending_len_;
  // The smallest value each length may encode: "E0 80 80" decodes to 0, below 0x800, and emits
  // nothing.
  const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
  // A character the PC character set lacks reads as '?' for the program's own
  // fields and a CP437 line; a UTF-8 line sends the character itself.
  auto it = from_unicode_.find(c);
  // Without a charset the map is empty, so every non-ASCII character reads as '?' carrying the
  // character.
  if (it != from_unicode_.end())
    emit(it->second);
  else
    emit('?', c);
}

}  // namespace zorvik
