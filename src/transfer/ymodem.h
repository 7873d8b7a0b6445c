#pragma once
// The YModem block 0: its text and its parser, pure functions, so that the
// Zmodem file header can reuse them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik {

// name NUL size " " "0"+octal time " 0 1" NUL, lower-cased, NUL-padded to 128.
// A text that would not fit in 128 bytes is cut (the name first), always
// keeping the NUL after the name.
std::array<uint8_t, 128> build_header_block(std::string_view name, uint32_t size,
                                             uint32_t mtime);
// "0" followed by the octal digits of t ("0" for 0).
std::string file_time_text(uint32_t t);

struct HeaderInfo {
  std::string name;     // after the last "/", ":" or "\"; not yet checked further
  uint32_t size = 0;    // 0 when absent or not a number
  uint32_t mtime = 0;   // seconds since 1970 UTC; 0 when absent
  bool size_valid = false;
};

// Parses the data bytes of a block 0 (or of a Zmodem file header's data).
// TRUE when the name is not empty; an empty name is the end of a batch.
// Never reads past len; digits beyond what 32 bits hold make the field absent.
bool parse_header_block(const uint8_t* data, size_t len, HeaderInfo& info);

}  // namespace zorvik
