#include "terminal/ansi_bbs.h"

#include <array>
#include <string>

#include "platform/control_bytes.h"
#include "terminal/ansi_parser.h"

namespace zorvik {

namespace {

constexpr uint8_t kFormFeed = 0x0C;
constexpr size_t kMaxEscape = 255;

bool is_final(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A sequence is whatever lies between ESC and the next letter, and is judged by
// that letter only when it is whole. So that the bytes are parsed once, the
// sequence is parsed as it arrives by a parser of its own, and the driver is
// told at the letter; a sequence in which the driver would have been told
// anything before its letter (a control, an ESC 7, a byte of the upper half) or
// that was cut at 255 characters is instead handed to the driver whole at the
// letter, as it was collected.
class AnsiBbs final : public Emulation {
 public:
  AnsiBbs(Console& console, AnsiConsole& console_out)
      : console_(console), console_out_(console_out) {}

  void show(std::span<const uint8_t> bytes, bool add_lf_after_cr, EmulationOutput& out) override {
    size_t i = 0;
    while (i < bytes.size()) {
      if (length_ > 0) {
        i += collect(bytes.subspan(i), out);
        continue;
      }
      // Text up to the next sequence, kept in one go.
      const size_t text_start = i;
      while (i < bytes.size() && bytes[i] != ctl::ESC) {
        size_t end = i;
        while (end < bytes.size() && bytes[end] >= 0x20) ++end;
        if (end > i) {
          console_out_.write_printable(bytes.subspan(i, end - i));
          i = end;
          continue;
        }
        const uint8_t c = bytes[i++];
        console_out_.write(c);
        if (c == '\r' && add_lf_after_cr) console_out_.write('\n');
        if (c == kFormFeed) out.clear_screen();
      }
      if (i > text_start) out.text(bytes.subspan(text_start, i - text_start));
      if (i < bytes.size()) {
        ++i;  // the ESC
        begin_sequence();
      }
    }
  }

  std::string_view pending_sequence() const override {
    return {reinterpret_cast<const char*>(sequence_.data()), length_};
  }

  void reset() override { length_ = 0; }

  // The parser's sink: a call at the sequence's letter is passed on (or dropped
  // or answered), any call before it sends the sequence the long way.
  void print(uint8_t c) {
    if (at_final_) console_out_.print(c);
    else whole_ = false;
  }
  void control(uint8_t c) {
    if (at_final_) console_out_.control(c);
    else whole_ = false;
  }
  void escape(uint8_t intermediate, uint8_t final) {
    if (at_final_) console_out_.escape(intermediate, final);
    else whole_ = false;
  }
  void csi(const ansi::CsiSequence& seq) {
    if (at_final_) console_out_.csi(seq);
    else whole_ = false;
  }

 private:
  void begin_sequence() {
    sequence_[0] = ctl::ESC;
    length_ = 1;
    whole_ = true;
    parser_ = ansi::Parser{};
    parser_.feed(ctl::ESC, *this);
  }

  // Takes bytes of the sequence up to and including its letter; returns how many.
  size_t collect(std::span<const uint8_t> bytes, EmulationOutput& out) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint8_t c = bytes[i];
      const bool final = is_final(c);
      if (length_ < kMaxEscape) {
        sequence_[length_++] = c;
      } else {
        // A cut sequence keeps its final letter, or the driver would end it with
        // the next letter of the text.
        if (final) sequence_[length_ - 1] = c;
        whole_ = false;
      }
      if (!final) {
        if (whole_) parser_.feed(c, *this);
        continue;
      }
      finish_sequence(c, out);
      length_ = 0;
      return i + 1;
    }
    return bytes.size();
  }

  void finish_sequence(uint8_t final, EmulationOutput& out) {
    if (final == 'h' || final == 'p') return;
    const std::string_view text = pending_sequence();
    if (final == 'n' && text.find("\x1b[") != std::string_view::npos) {
      answer_cursor_position(out);
      return;
    }
    if (whole_) {
      at_final_ = true;
      parser_.feed(final, *this);
      at_final_ = false;
      // As if the collected text had gone through the driver's own parser.
      console_out_.end_sequence();
    } else {
      console_out_.write(text);
    }
  }

  // The remote asks where the cursor is; the answer is always the position.
  void answer_cursor_position(EmulationOutput& out) {
    out.reply("\x1b[" + std::to_string(console_.where_y()) + ";" +
              std::to_string(console_.where_x()) + "R\b");
  }

  Console& console_;
  AnsiConsole& console_out_;
  ansi::Parser parser_;
  std::array<uint8_t, kMaxEscape> sequence_{};
  size_t length_ = 0;   // 0: no sequence in progress
  bool whole_ = true;   // parsed as it came, nothing told to the driver yet
  bool at_final_ = false;
};

}  // namespace

std::unique_ptr<Emulation> make_ansi_bbs(const EmulationParts& parts) {
  return std::make_unique<AnsiBbs>(parts.console, parts.console_out);
}

}  // namespace zorvik
