/*
 * Formats a line speed for display, writing whole millions with an M suffix.
 */
#include "records/line_speeds.h"

namespace zorvik {

std::string speed_text(int32_t bps) {
  constexpr int32_t kMillion = 1000000;
  if (bps < kMillion) return std::to_string(bps);
  std::string text = std::to_string(bps / kMillion);
  // For 2500000, rest 500000 pads to "500000"; its trailing zeros are cut, giving "2.5M".
  if (int32_t rest = bps % kMillion; rest != 0) {
    std::string fraction = std::to_string(kMillion + rest).substr(1);  // six digits
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text + "M";
}

}  // namespace zorvik
