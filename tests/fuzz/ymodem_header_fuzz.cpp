// Arbitrary bytes as the data of a YModem block 0 (or a Zmodem file header).
// Besides the sanitizers' checks: the parser never reads past the block, a name
// it gives is never longer than the block, a size is only valid when it came
// as digits, and whatever name comes out is either refused or a plain name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transfer/file_helpers.h"
#include "transfer/ymodem.h"

namespace {
void check(bool ok) {
  if (!ok) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zorvik::HeaderInfo info;
  const bool announced = zorvik::parse_header_block(data, size, info);
  check(info.name.size() <= size);
  check(!announced || size > 0);
  if (!info.size_valid) check(info.size == 0);
  std::string name;
  if (zorvik::received_file_name(info.name, name)) {
    check(!name.empty() && name != "." && name != "..");
    check(name.find_first_of("/\\:") == std::string::npos);
    for (char c : name) check(static_cast<uint8_t>(c) >= 32 && static_cast<uint8_t>(c) != 127);
  }
  // A header built from what was parsed parses back to the same values.
  if (announced && !info.name.empty() && info.name.find('\0') == std::string::npos) {
    const auto block = zorvik::build_header_block(info.name, info.size, info.mtime);
    zorvik::HeaderInfo again;
    check(zorvik::parse_header_block(block.data(), block.size(), again));
    if (info.name.size() < 900) {
      check(again.name == info.name);
      check(again.size == info.size);
      check(again.mtime == info.mtime);
    }
  }
  return 0;
}
