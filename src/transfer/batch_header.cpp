/*
 * Builds and reads the header that precedes each file of a batch, in two layouts. The YModem side
 * is text: header_text joins the name, the decimal size and the "0"-prefixed octal time,
 * build_header_block pads that text into a 128- or 1,024-byte block, and parse_header_block reads
 * such bytes back field by field without going past len. The SEAlink side uses fixed binary
 * offsets, written by build_sealink_header and read back by parse_sealink_header. The functions
 * keep no state and can be called in any order.
 */
#include "transfer/batch_header.h"

#include <algorithm>
#include <cstring>

namespace zorvik {

namespace {
// The SEAlink fields.
constexpr std::string_view kProgramName = "Zorvik";
// The name field covers bytes 8..24 and the program field bytes 25..39, so byte 40, the overdrive
// request, comes right after both.
constexpr size_t kNameAt = 8, kNameField = 17, kProgramAt = 25, kProgramField = 15;
}  // namespace

// ---- The YModem text ------------------------------------------------------------

std::string file_time_text(uint32_t t) {
  std::string digits;
  while (t != 0) {
    // Each step takes the low three bits as one octal digit and puts it in front; for t = 8 the
    // loop yields "10" and the result is "010".
    digits.insert(digits.begin(), static_cast<char>('0' + (t & 7)));
    t >>= 3;
  }
  return "0" + digits;
}

// For name "A.TXT", size 300 and mtime 8, the text is "A.TXT", NUL, "300 010 0 1", NUL.
std::string header_text(std::string_view name, uint32_t size, uint32_t mtime) {
  std::string text(name);
  text += '\0';
  text += std::to_string(size);
  text += ' ';
  text += file_time_text(mtime);
  text += " 0 1";
  text += '\0';
  return text;
}

std::vector<uint8_t> build_header_block(std::string_view name, uint32_t size, uint32_t mtime) {
  const std::string text = header_text(name, size, mtime);
  std::vector<uint8_t> block(text.size() <= 128 ? 128 : 1024, 0);
  std::memcpy(block.data(), text.data(), std::min(text.size(), block.size()));
  return block;
}

bool parse_header_block(const uint8_t* data, size_t len, HeaderInfo& info) {
  info = HeaderInfo{};
  size_t i = 0;
  std::string raw;
  while (i < len && data[i] != 0) raw += static_cast<char>(data[i++]);
  if (i < len) ++i;  // the NUL
  const size_t cut = raw.find_last_of("/:\\");
  info.name = cut == std::string::npos ? raw : raw.substr(cut + 1);

  uint64_t size = 0;
  bool digits_only = true;
  size_t count = 0;
  while (i < len && data[i] != 0 && data[i] != ' ') {
    const uint8_t c = data[i++];
    ++count;
    if (c < '0' || c > '9') {
      digits_only = false;
    } else if (size <= 0xFFFFFFFFull) {
      size = size * 10 + (c - '0');
    }
  }
  if (i < len) ++i;  // the NUL or space
  if (count > 0 && digits_only && size <= 0xFFFFFFFFull) {
    info.size = static_cast<uint32_t>(size);
    info.size_valid = true;
  }

  uint64_t time = 0;
  count = 0;
  while (i < len && data[i] >= '0' && data[i] <= '7') {
    if (time <= 0xFFFFFFFFull) time = time * 8 + (data[i] - '0');
    ++i;
    ++count;
  }
  if (count > 0 && time <= 0xFFFFFFFFull) info.mtime = static_cast<uint32_t>(time);
  return !raw.empty();
}

// ---- The SEAlink fields ---------------------------------------------------------

std::array<uint8_t, 128> build_sealink_header(std::string_view name, uint32_t size) {
  std::array<uint8_t, 128> b{};
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  // Bytes 4..7, the date, stay 0: the file's date is not sent.
  const size_t n = std::min(name.size(), kNameField - 1);
  std::memcpy(b.data() + kNameAt, name.data(), n);
  std::memcpy(b.data() + kProgramAt, kProgramName.data(),
              std::min(kProgramName.size(), kProgramField - 1));
  // Byte 40, the overdrive request, stays 0.
  return b;
}

bool parse_sealink_header(const uint8_t* data, size_t len, HeaderInfo& info) {
  info = HeaderInfo{};
  if (len >= 4) {
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = (size << 8) | data[i];
    // No file is that large: a size with the top bit set is no size.
    info.size_valid = (size & 0x80000000u) == 0;
    info.size = info.size_valid ? size : 0;
  }
  for (size_t i = kNameAt; i < len && data[i] != 0; ++i) info.name += static_cast<char>(data[i]);
  return !info.name.empty();
}

}  // namespace zorvik
