#pragma once
// The YModem block 0: its text and its parser, pure functions, so that the
// Zmodem file header can reuse them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// The block-0 text: name NUL size " " "0"+octal time " 0 1" NUL. The name
// keeps its letter case (names are case-sensitive here). mtime is seconds
// since 1970 UTC.
std::string header_text(std::string_view name, uint32_t size, uint32_t mtime);
// The text NUL-padded to 128 bytes, or to 1,024 (an STX block 0) when it is
// longer than 128; a text longer than 1,024 is cut.
std::vector<uint8_t> build_header_block(std::string_view name, uint32_t size, uint32_t mtime);
// "0" followed by the octal digits of t ("0" for 0).
std::string file_time_text(uint32_t t);

// What a block 0 announces (this text, or SEAlink's fields).
struct HeaderInfo {
  std::string name;         // the text drops any path here; check it with received_file_name
  uint32_t size = 0;        // 0 when absent or not a number
  bool size_valid = false;  // in the text, decimal digits that fit in 32 bits
  uint32_t mtime = 0;       // seconds since 1970 UTC; 0 when absent
};

// Parses the data bytes of a block 0 (or of a Zmodem file header's data).
// TRUE when a file is announced (the name field is not empty, even if nothing
// is left of it once the path is dropped); FALSE for the end of a batch.
// Never reads past len; a size with other characters than digits, or digits
// beyond what 32 bits hold, leaves the field absent, as does a time too large.
bool parse_header_block(const uint8_t* data, size_t len, HeaderInfo& info);

}  // namespace zorvik
