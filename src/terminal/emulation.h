#pragma once
// A terminal emulation: received bytes in, changes to the screen and replies for
// the line out. What the line options leave of the received bytes reaches it in
// runs; it says which of them are text (the scroll-back keeps those) and which
// belong to its control sequences.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zorvik {

// What an emulation hands back while it shows bytes.
class EmulationOutput {
 public:
  // Received characters that are not part of a control sequence, in order.
  virtual void text(std::span<const uint8_t> chars) = 0;
  // The same with each character's colours (a DOS attribute each, 0 for the
  // plain colours), for an emulation that knows them when the text is kept.
  virtual void text(std::span<const uint8_t> chars, std::span<const uint8_t> attrs) {
    (void)attrs;
    text(chars);
  }
  // Bytes for the line (the answer to a request of the remote side).
  virtual void reply(std::string_view bytes) = 0;
  // The remote side cleared the screen (a form feed).
  virtual void clear_screen() = 0;

 protected:
  ~EmulationOutput() = default;
};

class Emulation {
 public:
  virtual ~Emulation() = default;
  // Shows a run of received bytes; a control sequence may be split over any
  // number of runs. With add_lf_after_cr a carriage return shown as text is
  // followed by a line feed on the screen.
  virtual void show(std::span<const uint8_t> bytes, bool add_lf_after_cr,
                    EmulationOutput& out) = 0;
  // The control sequence collected so far, empty when none is in progress.
  virtual std::string_view pending_sequence() const { return {}; }
  // Forgets a control sequence in progress.
  virtual void reset() {}
  // What an extended key (its scan code) sends to the line when the emulation
  // sends it itself (its modes may change it); empty for a key it leaves alone.
  virtual std::string key_sequence(uint8_t /*scan_code*/) { return {}; }
  // The remote screen's size, for an emulation that follows the user's window.
  virtual void resize(int /*cols*/, int /*rows*/) {}
};

}  // namespace zorvik
