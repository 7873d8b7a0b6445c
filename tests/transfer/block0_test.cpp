// Block 0 as it comes off the line, in both of its layouts: the frame check
// and what the header announces, for whole, damaged and malformed blocks.
#include "transfer/block0.h"
#include "transfer/batch_header.h"
#include "transfer_fixture.h"

namespace zorvik::transfer_test {
namespace {

// A block 0 after its start byte, as the line brings it.
std::string block0(const std::string& data, bool crc, size_t length = 128) {
  // frame() builds a whole block with its start byte; parse_block0 is given only what follows that
  // byte, so the first byte is cut off.
  return frame(0, data, crc, length).substr(1);
}
// A YModem header: the name, then the remaining fields, each ended by a NUL.
std::string ymodem_text(const std::string& name, const std::string& rest) {
  return name + std::string(1, '\0') + rest + std::string(1, '\0');
}
std::string sealink_data(const std::string& name, uint32_t size) {
  const auto b = build_sealink_header(name, size);
  return std::string(b.begin(), b.end());
}

TEST(Block0, FrameCheckThenTheLayoutsHeader) {
  using L = Block0Layout;
  const std::string readme = ymodem_text("readme.txt", "1234 05130420504 0 1");
  const std::string good = block0(readme, true);
  // Returns a copy of the frame with the byte at index at replaced by c; index 0 is the block
  // number and 1 its complement, so data begins at 2, and in a 128-byte checksum block index 130
  // is the checksum.
  auto with = [](std::string s, size_t at, char c) {
    s[at] = c;
    return s;
  };
  struct Case {
    const char* what;
    std::string frame;
    bool crc;
    L layout;
    Block0 result;
    std::string name;
    uint32_t size;
    bool size_valid;
    uint32_t mtime;
  };
  // YModem cuts a path to its last part, while SEAlink keeps "a/b" whole; a SEAlink size with its
  // top bit set leaves size 0 and size_valid false; a nameless SEAlink header ends the batch yet
  // still reports its size.
  const Case cases[] = {
      {"a YModem header", good, true, L::Ymodem, Block0::File, "readme.txt", 1234, true, 694296900},
      {"the path is dropped", block0(ymodem_text("/usr/pub/data.arc", "9"), true), true, L::Ymodem,
       Block0::File, "data.arc", 9, true, 0},
      {"a long name in a 1,024-byte block",
       block0(ymodem_text(std::string(300, 'n'), "5"), true, 1024), true, L::Ymodem, Block0::File,
       std::string(300, 'n'), 5, true, 0},
      {"the end of a batch", block0(std::string(128, '\0'), true), true, L::Ymodem,
       Block0::BatchEnd, "", 0, false, 0},
      {"a SEAlink header", block0(sealink_data("PROG.ZIP", 70000), false), false, L::Sealink,
       Block0::File, "PROG.ZIP", 70000, true, 0},
      {"a SEAlink header with a CRC", block0(sealink_data("a/b", 0), true), true, L::Sealink,
       Block0::File, "a/b", 0, true, 0},
      {"a SEAlink size with its top bit set", block0(sealink_data("f", 0x80000001u), false), false,
       L::Sealink, Block0::File, "f", 0, false, 0},
      {"a SEAlink header without a name", block0(sealink_data("", 5), false), false, L::Sealink,
       Block0::BatchEnd, "", 5, true, 0},
      // Damaged or malformed: nothing of the data is taken.
      {"a data byte changed", with(good, 5, 'X'), true, L::Ymodem, Block0::Damaged, "", 0, false,
       0},
      {"the CRC changed", with(good, good.size() - 1, good.back() ^ 1), true, L::Ymodem,
       Block0::Damaged, "", 0, false, 0},
      {"the checksum changed",
       with(block0(sealink_data("f", 1), false), 130, block0(sealink_data("f", 1), false)[130] ^ 1),
       false, L::Sealink, Block0::Damaged, "", 0, false, 0},
      {"numbered 1", frame(1, readme, true).substr(1), true, L::Ymodem, Block0::Damaged, "", 0,
       false, 0},
      {"a wrong complement", with(good, 1, '\xFE'), true, L::Ymodem, Block0::Damaged, "", 0, false,
       0},
      {"read as CRC but sent with a checksum", block0(readme, false), true, L::Ymodem,
       Block0::Damaged, "", 0, false, 0},
      {"one byte short", good.substr(0, good.size() - 1), true, L::Ymodem, Block0::Damaged, "", 0,
       false, 0},
      {"one byte over", good + "x", true, L::Ymodem, Block0::Damaged, "", 0, false, 0},
      {"nothing at all", "", true, L::Ymodem, Block0::Damaged, "", 0, false, 0},
      {"number and complement only", std::string("\x00\xFF", 2), false, L::Sealink, Block0::Damaged,
       "", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // info starts filled with leftovers, so every case, damaged ones included, shows that
    // parse_block0 resets name, size, size_valid and mtime before it decides.
    HeaderInfo info;
    info.name = "left over";
    info.size = 7;
    // The flag says whether a two-byte CRC or a one-byte checksum ends the frame, so a checksum
    // frame read as CRC comes up one byte short and counts as damaged.
    EXPECT_EQ(parse_block0(reinterpret_cast<const uint8_t*>(c.frame.data()), c.frame.size(), c.crc,
                           c.layout, info),
              c.result);
    EXPECT_EQ(info.name, c.name);
    EXPECT_EQ(info.size, c.size);
    EXPECT_EQ(info.size_valid, c.size_valid);
    EXPECT_EQ(info.mtime, c.mtime);
  }
}

}  // namespace
}  // namespace zorvik::transfer_test
