// Arbitrary bytes as a block 0 after its start byte, in both layouts. The first
// byte chooses the layout (YModem text or SEAlink fields), CRC or checksum, and
// whether the rest is taken as it came (mostly a damaged block) or made into an
// intact block 0 of 128 or 1,024 data bytes, so that every input reaches the
// header parsers too. The YModem text parser is also fed the raw bytes at any
// length, as the data of a Zmodem file header. Besides the sanitizers' checks:
// a damaged block gives nothing, an intact one always gives what its layout's
// parser makes of the data, a name is never longer than the data, a size is
// only valid as its layout allows, whatever name comes out is either refused
// or a plain name, and a header built from what was parsed parses back alike.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "transfer/batch_header.h"
#include "transfer/block0.h"
#include "transfer/crc.h"
#include "transfer/file_helpers.h"

namespace {
using zorvik::Block0;
using zorvik::Block0Layout;
using zorvik::HeaderInfo;

void check(bool ok) {
  if (!ok) abort();
}

// Number 0, its complement, the data cut or NUL-padded to length, the check.
std::vector<uint8_t> intact_block(const uint8_t* data, size_t size, size_t length, bool crc) {
  std::vector<uint8_t> f(2 + length, 0);
  f[1] = 255;
  std::copy(data, data + std::min(size, length), f.begin() + 2);
  if (crc) {
    const uint16_t c = zorvik::crc16_block(f.data() + 2, length);
    f.push_back(static_cast<uint8_t>(c >> 8));
    f.push_back(static_cast<uint8_t>(c));
  } else {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + f[2 + i]);
    f.push_back(sum);
  }
  return f;
}

bool parse_data(Block0Layout layout, const uint8_t* data, size_t len, HeaderInfo& info) {
  return layout == Block0Layout::Ymodem ? zorvik::parse_header_block(data, len, info)
                                        : zorvik::parse_sealink_header(data, len, info);
}

void check_name(const HeaderInfo& info, size_t size) {
  check(info.name.size() <= size);
  if (!info.size_valid) check(info.size == 0);
  std::string name;
  if (zorvik::received_file_name(info.name, name)) {
    check(!name.empty() && name != "." && name != "..");
    check(name.find_first_of("/\\:") == std::string::npos);
    for (char c : name) check(static_cast<uint8_t>(c) >= 32 && static_cast<uint8_t>(c) != 127);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t input_size) {
  if (input_size == 0) return 0;
  const uint8_t mode = input[0];
  const uint8_t* data = input + 1;
  const size_t size = input_size - 1;
  const bool crc = mode & 1;
  const Block0Layout layout = mode & 2 ? Block0Layout::Sealink : Block0Layout::Ymodem;
  const bool make_intact = mode & 4;
  const size_t length = mode & 8 ? 1024 : 128;

  // As a Zmodem file header's data: any length.
  HeaderInfo raw;
  const bool announced = zorvik::parse_header_block(data, size, raw);
  check(!announced || size > 0);
  check_name(raw, size);

  const std::vector<uint8_t> frame =
      make_intact ? intact_block(data, size, length, crc) : std::vector<uint8_t>(data, data + size);
  HeaderInfo info;
  const Block0 result = zorvik::parse_block0(frame.data(), frame.size(), crc, layout, info);
  check_name(info, frame.size());
  if (result == Block0::Damaged) {
    check(!make_intact);
    check(info.name.empty() && info.size == 0 && !info.size_valid && info.mtime == 0);
    return 0;
  }
  // Intact: the block's data read in its layout, nothing else.
  const size_t data_length = frame.size() - (crc ? 4 : 3);
  HeaderInfo direct;
  check(parse_data(layout, frame.data() + 2, data_length, direct) == (result == Block0::File));
  check(direct.name == info.name && direct.size == info.size &&
        direct.size_valid == info.size_valid && direct.mtime == info.mtime);
  if (layout == Block0Layout::Sealink) check(info.mtime == 0);
  if (result == Block0::BatchEnd) check(info.name.empty());

  // A header built from what was parsed parses back to the same values.
  if (result == Block0::File && !info.name.empty()) {
    if (layout == Block0Layout::Ymodem && info.name.size() < 900) {
      const auto block = zorvik::build_header_block(info.name, info.size, info.mtime);
      const auto again_frame = intact_block(block.data(), block.size(), block.size(), true);
      HeaderInfo again;
      check(zorvik::parse_block0(again_frame.data(), again_frame.size(), true, layout, again) ==
            Block0::File);
      check(again.name == info.name && again.size == info.size && again.mtime == info.mtime);
    }
    if (layout == Block0Layout::Sealink && info.name.size() < 17 && info.size_valid) {
      const auto block = zorvik::build_sealink_header(info.name, info.size);
      const auto again_frame = intact_block(block.data(), block.size(), block.size(), crc);
      HeaderInfo again;
      check(zorvik::parse_block0(again_frame.data(), again_frame.size(), crc, layout, again) ==
            Block0::File);
      check(again.name == info.name && again.size == info.size && again.size_valid);
    }
  }
  return 0;
}
