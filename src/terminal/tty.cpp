/*
 * Shows received bytes the plainest way: the whole run goes to the scroll-back as text and is
 * written to the console layer. When add_lf_after_cr is set, a line feed is written after each
 * carriage return.
 */
#include "terminal/tty.h"

namespace zorvik {

namespace {

class Tty final : public Emulation {
 public:
  explicit Tty(Console& console) : console_(console) {}

  void show(std::span<const uint8_t> bytes, bool add_lf_after_cr, EmulationOutput& out) override {
    out.text(bytes);
    std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!add_lf_after_cr) {
      console_.write(rest);
      return;
    }
    // Each pass writes up to and including one CR, then a LF, then drops that part from rest.
    for (size_t cr = rest.find('\r'); cr != std::string_view::npos; cr = rest.find('\r')) {
      console_.write(rest.substr(0, cr + 1));
      console_.write('\n');
      rest.remove_prefix(cr + 1);
    }
    console_.write(rest);
  }

 private:
  Console& console_;
};

}  // namespace

std::unique_ptr<Emulation> make_tty(const EmulationParts& parts) {
  return std::make_unique<Tty>(parts.console);
}

}  // namespace zorvik
