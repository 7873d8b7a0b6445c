#pragma once
// The header block before each file of a batch, in its two layouts, as pure
// functions: the YModem text (which the Zmodem file header reuses) and the
// SEAlink fields.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// What a header announces (the YModem text, or SEAlink's fields).
struct HeaderInfo {
  std::string name;         // the text drops any path here; check it with received_file_name
  uint32_t size = 0;        // 0 when absent or not a number
  bool size_valid = false;  // in the text, decimal digits that fit in 32 bits
  uint32_t mtime = 0;       // seconds since 1970 UTC; 0 when absent
};

// ---- The YModem text -------------------------------------------------------------

// The block-0 text: name NUL size " " "0"+octal time " 0 1" NUL. The name
// keeps its letter case (names are case-sensitive here). mtime is seconds
// since 1970 UTC.
std::string header_text(std::string_view name, uint32_t size, uint32_t mtime);
// The text NUL-padded to 128 bytes, or to 1,024 (an STX block 0) when it is
// longer than 128; a text longer than 1,024 is cut.
std::vector<uint8_t> build_header_block(std::string_view name, uint32_t size, uint32_t mtime);
// "0" followed by the octal digits of t ("0" for 0).
std::string file_time_text(uint32_t t);

// Parses the data bytes of a block 0 (or of a Zmodem file header's data).
// TRUE when a file is announced (the name field is not empty, even if nothing
// is left of it once the path is dropped); FALSE for the end of a batch.
// Never reads past len; a size with other characters than digits, or digits
// beyond what 32 bits hold, leaves the field absent, as does a time too large.
bool parse_header_block(const uint8_t* data, size_t len, HeaderInfo& info);

// ---- The SEAlink fields ------------------------------------------------------------

// Size (32 bits, low byte first), date (always 0), the name in a 17-byte
// NUL-padded field (cut to 16 characters, so that a NUL always ends it),
// "Zorvik" in a 15-byte field, the overdrive request (always 0), zeros.
std::array<uint8_t, 128> build_sealink_header(std::string_view name, uint32_t size);

// Reads the data of a block 0: the size (size_valid unless the value sent has
// its top bit set; a valid 0 is an empty file, or no size given), the unused
// date, and the name up to the first NUL, as sent (never past len). TRUE when
// the name is not empty.
bool parse_sealink_header(const uint8_t* data, size_t len, HeaderInfo& info);

}  // namespace zorvik
