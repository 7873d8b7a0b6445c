// Arbitrary bytes from the network through the built-in modem's line coding, in
// pieces whose sizes the input chooses, with the terminal's own bytes and breaks
// going the other way in between. The first byte picks the line's mode and the
// piece size, the second which pieces go out instead of coming in. Besides the
// sanitizers' checks: a call gives the terminal no more bytes than came in (but
// for one IAC held over from the call before), sends out at most twice what the
// terminal gave, a decided mode never changes again, and a raw line passes every
// byte unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "modem/telnet_line.h"

using zorvik::modem::LineMode;
using zorvik::modem::TelnetLine;

namespace {
void check(bool ok) {
  if (!ok) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const LineMode kModes[] = {LineMode::Auto, LineMode::Telnet, LineMode::Raw,
                                    LineMode::Auto};
  const LineMode start = kModes[data[0] & 3];
  const size_t piece = ((data[0] >> 2) & 15) + 1;
  const uint8_t outgoing = data[1];

  TelnetLine line(start);
  std::string net_out, data_out;
  line.start(net_out);
  check(start == LineMode::Telnet || net_out.empty());

  std::string came_in, went_to_terminal;
  LineMode decided = line.mode();
  size_t index = 0;
  for (size_t at = 2; at < size; at += piece, ++index) {
    const size_t n = size - at < piece ? size - at : piece;
    const uint8_t* bytes = data + at;
    if (outgoing & (1u << (index % 8))) {
      if (index % 5 == 4) {
        net_out.clear();
        line.send_break(net_out);
        check(net_out.size() <= 2);
      }
      net_out.clear();
      line.to_net(bytes, n, net_out);
      check(net_out.size() <= 2 * n);
      if (line.mode() != LineMode::Telnet)
        check(net_out == std::string(reinterpret_cast<const char*>(bytes), n));
    } else {
      data_out.clear();
      net_out.clear();
      line.from_net(bytes, n, data_out, net_out);
      check(data_out.size() <= n + 1);
      came_in.append(reinterpret_cast<const char*>(bytes), n);
      went_to_terminal += data_out;
    }
    if (decided != LineMode::Auto) check(line.mode() == decided);
    decided = line.mode();
  }
  if (line.mode() == LineMode::Raw) check(went_to_terminal == came_in);
  check(went_to_terminal.size() <= came_in.size());
  return 0;
}
