/*
 * Tests the record's byte layout and its factory values without touching files. The tests check
 * the sizes, encode/decode round trips of random images, single fields read at their offsets, and
 * set_config_defaults byte for byte against the golden spans. Case tables drive the two
 * path-choosing functions, default_directory and default_download_directory. HomeGuard fixes HOME
 * and clears XDG_DOWNLOAD_DIR so the expected download folder can be written down in each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/config_golden.h"
#include "config/env_guard.h"
#include "support/text.h"

namespace zorvik {
namespace {

// Offsets of every boolean byte of the record: only 0 and 1 are meaningful there.
std::vector<size_t> boolean_offsets() {
  // 998, 999 and 1000 are the flags at the start of the Ascii block; the rest are top-level and
  // transfer flags.
  std::vector<size_t> v = {630, 642, 643, 644, 645, 646,  649,  739,  742,  743,
                           744, 745, 998, 999, 1000, 1017, 1018, 1019, 1020};
  // The AskFileName byte of each of the six protocol slots, at 39 within its 41 bytes.
  for (size_t k = 0; k < 6; ++k) v.push_back(752 + k * 41 + 39);
  // The default entry's flags, relative to its start at 1023.
  for (size_t off : {69, 71, 72, 73, 74}) v.push_back(1023 + off);
  return v;
}

using testing::EnvGuard;

// HOME for one test, with no XDG_DOWNLOAD_DIR: the download folder is
// HOME + "/Downloads/".
struct HomeGuard {
  // home_ is set before xdg_ clears XDG_DOWNLOAD_DIR; on destruction they are restored in the
  // reverse order.
  explicit HomeGuard(const char* home) : home_("HOME", home) {}
  EnvGuard home_;
  EnvGuard xdg_{"XDG_DOWNLOAD_DIR", nullptr};
};

// d and downloads are the directories the golden paths are built from.
void expect_golden(const std::array<uint8_t, ConfigRecord::kBytes>& image, const std::string& d,
                   const std::string& downloads) {
  for (const auto& span : golden::config_defaults(d, downloads)) {
    // A failing ASSERT here returns from this helper only. It keeps the slice below from running
    // past the end of the image.
    ASSERT_LE(span.offset + span.bytes.size(), image.size()) << span.what;
    std::vector<uint8_t> got(image.begin() + span.offset,
                             image.begin() + span.offset + span.bytes.size());
    EXPECT_EQ(got, span.bytes) << span.what << " at " << span.offset;
  }
}

TEST(ConfigRecordLayout, SizesAreThoseOfTheFile) {
  EXPECT_EQ(ConfigRecord::kBytes, 1155u);
  EXPECT_EQ(TransferSettings::kBytes, 367u);
  EXPECT_EQ(PhoneEntry::kBytes, 132u);
  // The transfer settings start at 656 and end where the default entry starts. 656 + 367 = 1023,
  // and 1023 + 132 = 1155 closes the record.
  EXPECT_EQ(656u + TransferSettings::kBytes, 1023u);
  EXPECT_EQ(1023u + PhoneEntry::kBytes, ConfigRecord::kBytes);
}

TEST(ConfigRecordLayout, EveryByteSurvivesARoundTripSparesIncluded) {
  const auto bools = boolean_offsets();
  // Twenty seeds give twenty different random images.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    std::array<uint8_t, ConfigRecord::kBytes> image{};
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    // Flag bytes are masked to 0 or 1, since the record keeps only those two values there and the
    // round trip could not be exact otherwise.
    for (size_t off : bools) image[off] &= 1;
    ConfigRecord c;
    decode(c, image.data());
    EXPECT_EQ(encode(c), image) << "seed " << seed;
    // The transfer settings alone, as the transfer code copies them.
    std::array<uint8_t, TransferSettings::kBytes> t{};
    encode(c.Transfer, t.data());
    EXPECT_TRUE(std::equal(t.begin(), t.end(), image.begin() + 656));
  }
}

TEST(ConfigRecordLayout, NamedFieldsReadTheirOffsets) {
  std::array<uint8_t, ConfigRecord::kBytes> image{};
  image[633] = 4;                // ComPort
  image[636] = 200;              // DialWaitSeconds
  // PortBase is stored low byte first: 0xE8 and 0x03 read as 0x3E8.
  image[639] = 0xE8;             // PortBase low
  image[640] = 0x03;             // PortBase high
  image[745] = 1;                // Transfer.DsrDtr
  // Slot 6 starts at 752 + 5 × 41 = 957, so its AskFileName is byte 996.
  image[752 + 5 * 41 + 39] = 0;  // ExternalProtocols[6].AskFileName
  // The tenth byte of the Ascii block, which starts at 998.
  image[998 + 9] = 24;           // Ascii.RemoteAbortChar
  image[1020] = 1;               // ZmodemAutoDownload
  image[1023 + 56] = 'S';        // DefaultEntry.Parity
  // A string starts with its length byte: 3, then the three characters.
  image[447] = 3;                // TagLine
  image[448] = 'H';
  image[449] = 'i';
  image[450] = '!';
  ConfigRecord c;
  decode(c, image.data());
  EXPECT_EQ(c.ComPort, 4);
  EXPECT_EQ(c.DialWaitSeconds, 200);
  EXPECT_EQ(c.PortBase, 0x3E8);
  EXPECT_TRUE(c.Transfer.DsrDtr);
  EXPECT_FALSE(c.Transfer.ExternalProtocols[5].AskFileName);
  EXPECT_EQ(c.Transfer.Ascii.RemoteAbortChar, 24);
  EXPECT_TRUE(c.Transfer.ZmodemAutoDownload);
  EXPECT_EQ(c.DefaultEntry.Parity, 'S');
  EXPECT_EQ(c.TagLine.str(), "Hi!");
}

TEST(ConfigDefaults, EveryValuedByteMatchesTheTablesAndOnlySpareTextsTailIsKept) {
  HomeGuard home("/home/u");
  // Start from a record full of junk: the defaults must set every byte that
  // carries a value.
  std::array<uint8_t, ConfigRecord::kBytes> junk;
  // 0xEE differs from every default byte, so any byte the defaults fail to set stands out.
  junk.fill(0xEE);
  ConfigRecord c;
  // Decoding the junk first means every field starts out holding junk.
  decode(c, junk.data());
  set_config_defaults(c, "/opt/zorvik/");
  const auto image = encode(c);
  expect_golden(image, "/opt/zorvik/", "/home/u/Downloads/");

  // covered holds every byte offset that any golden span spans.
  std::set<size_t> covered;
  for (const auto& span : golden::config_defaults("/opt/zorvik/", "/home/u/Downloads/"))
    for (size_t i = 0; i < span.bytes.size(); ++i) covered.insert(span.offset + i);
  for (size_t i = 0; i < ConfigRecord::kBytes; ++i) {
    // SpareText keeps 25 characters at 79 to 103; 104 to 118 is the rest of its 41-byte field,
    // which the defaults leave untouched.
    const bool spare_text_tail = i >= 79 + 25 && i < 78 + 41;
    if (spare_text_tail)
      EXPECT_EQ(image[i], 0xEE) << "SpareText tail byte " << i << " must stay as it was";
    else
      EXPECT_TRUE(covered.count(i)) << "byte " << i << " is not set by the defaults";
  }
}

TEST(ConfigDefaults, ANewRecordHasZerosAfterSpareTextsLength) {
  ConfigRecord c;
  set_config_defaults(c, "/opt/zorvik/");
  const auto image = encode(c);
  // Where no junk was decoded first, the SpareText tail bytes 104 to 118 hold zeros.
  for (size_t i = 104; i < 119; ++i) EXPECT_EQ(image[i], 0) << i;
}

TEST(ConfigDefaults, DefaultDirectoryChoice) {
  // 30 characters plus "ZORVIK.PHN" (10) make exactly the 40 that a path field holds.
  const std::string dir30 = "/home/someone/apps/zorvik/bin/";
  const std::string dir31 = "/home/someone/apps/zorvik/bin2/";
  ASSERT_EQ(dir30.size(), 30u);
  ASSERT_EQ(dir31.size(), 31u);
  struct Case {
    std::string program_dir, home, expected;
  } cases[] = {
      {dir30, "/home/u", dir30},
      {"", "/home/u", ""},
      {dir31, "/home/u", "/home/u/.zorvik/"},
      {dir31, "/home/u/", "/home/u/.zorvik/"},
      {dir31, "/", "/.zorvik/"},
      {dir31, "", ""},
      // 21 + 9 characters fill the 30; one more letter is too many.
      {dir31, "/h/abcdefghijklmnopqr", "/h/abcdefghijklmnopqr/.zorvik/"},
      {dir31, "/h/abcdefghijklmnopqrs", ""},
  };
  // The table shows the rule: a program directory of up to 30 characters is used as it is. A
  // longer one gives HOME + "/.zorvik/", without doubling a trailing slash. The result is "" when
  // HOME is empty or too long: "/h/abcdefghijklmnopqr" is 21 characters, plus 9 for "/.zorvik/"
  // makes 30, and one more letter makes it 31.
  for (const auto& c : cases)
    EXPECT_EQ(default_directory(c.program_dir, c.home), c.expected)
        << c.program_dir << " / " << c.home;
}

TEST(ConfigDefaults, ADirectoryOf30CharactersFillsThePathFieldsExactly) {
  const std::string dir30 = "/home/someone/apps/zorvik/bin/";
  HomeGuard home("/home/u");
  ConfigRecord c;
  // The golden spans are built from dir30 itself, so the path fields hold it unchanged with no
  // fallback.
  set_config_defaults(c, dir30);
  expect_golden(encode(c), dir30, "/home/u/Downloads/");
  // len is the stored length byte; 30 + 10 = 40 fills the field with no padding.
  EXPECT_EQ(c.PhoneFilePath.len, 40);
  EXPECT_EQ(c.PhoneFilePath.str(), dir30 + "ZORVIK.PHN");
  EXPECT_EQ(c.SessionCapturePath.str(), dir30 + "ZORVIK.SES");
}

TEST(ConfigDefaults, ADirectoryOf31CharactersFallsBackToTheHomeDirectory) {
  const std::string dir31 = "/home/someone/apps/zorvik/bin2/";
  {
    HomeGuard home("/home/u");
    ConfigRecord c;
    set_config_defaults(c, dir31);
    expect_golden(encode(c), "/home/u/.zorvik/", "/home/u/Downloads/");
    EXPECT_EQ(c.PhoneFilePath.value(), "/home/u/.zorvik/ZORVIK.PHN");
    EXPECT_EQ(c.Transfer.UploadDir.value(), "/home/u/.zorvik/");
  }
  {
    // HOME plus "/.zorvik/" is longer than 30 characters, so the default directory is "" and every
    // path is a bare name.
    HomeGuard home("/a/home/directory/far/too/long/for/the/field");
    ConfigRecord c;
    set_config_defaults(c, dir31);
    expect_golden(encode(c), "", "");
    EXPECT_EQ(c.PhoneFilePath.value(), "ZORVIK.PHN");
  }
  {
    // An unset HOME gives bare names too.
    HomeGuard home(nullptr);
    ConfigRecord c;
    set_config_defaults(c, dir31);
    EXPECT_EQ(c.ScreenCapturePath.value(), "ZORVIK.SCR");
  }
}

TEST(ConfigDefaults, AnEmptyProgramDirectoryGivesBareNames) {
  HomeGuard home(nullptr);
  ConfigRecord c;
  set_config_defaults(c, "");
  expect_golden(encode(c), "", "");
  // Bare names are still padded with spaces to the 40-character field, and the directory fields
  // hold only spaces.
  EXPECT_EQ(c.PhoneFilePath.str(), "ZORVIK.PHN" + std::string(30, ' '));
  EXPECT_EQ(c.Transfer.DownloadDir.str(), std::string(40, ' '));
  EXPECT_EQ(c.Transfer.UploadDir.str(), std::string(40, ' '));
  EXPECT_EQ(c.HomeDir.str(), std::string(40, ' '));
}

// Downloads go to the user's download folder, not into the program directory
// where a pushed file could take the place of one of the program's own.
TEST(ConfigDefaults, TheDownloadDirectoryIsTheUsersDownloadFolder) {
  {
    HomeGuard home("/home/u");
    ConfigRecord c;
    set_config_defaults(c, "/home/u/.zorvik/");
    // str() includes the padding; pad_right builds the same 40-character field for the comparison.
    EXPECT_EQ(c.Transfer.DownloadDir.str(), pad_right("/home/u/Downloads/", 40));
    EXPECT_EQ(c.Transfer.UploadDir.value(), "/home/u/.zorvik/");  // only the download side moves
  }
  {
    HomeGuard home("/home/u");
    EnvGuard xdg("XDG_DOWNLOAD_DIR", "/data/Fetched");
    ConfigRecord c;
    set_config_defaults(c, "/home/u/.zorvik/");
    EXPECT_EQ(c.Transfer.DownloadDir.value(), "/data/Fetched/");
  }
}

TEST(ConfigDefaults, DownloadFolderChoice) {
  // 29 characters plus "/Downloads/" (11) make exactly 40.
  const std::string home29 = "/home/" + std::string(23, 'h');  // + "/Downloads/" = 40
  ASSERT_EQ(home29.size(), 29u);
  // 39 characters plus the added "/" make exactly 40.
  const std::string xdg39 = "/" + std::string(38, 'x');  // + "/" = 40
  struct Case {
    std::string xdg, home, expected;
  } cases[] = {
      {"", "/home/u", "/home/u/Downloads/"},
      {"", "/home/u/", "/home/u/Downloads/"},
      {"/data/In", "/home/u", "/data/In/"},
      {"/data/In//", "/home/u", "/data/In/"},
      {"/", "/home/u", "/"},
      {"relative/dl", "/home/u", "/home/u/Downloads/"},  // not a valid XDG value
      {xdg39, "/home/u", xdg39 + "/"},
      // Too long for the field: the next choice.
      {xdg39 + "x", "/home/u", "/home/u/Downloads/"},
      {"", home29, home29 + "/Downloads/"},
      {"", home29 + "h", ""},  // the current directory
      {"", "", ""},
      {"/", "", "/"},
  };
  // The table shows the order of choice. An absolute XDG_DOWNLOAD_DIR that fits comes first, with
  // its trailing slashes cut to one. HOME + "/Downloads/" comes next. A relative or too-long XDG
  // value falls through to HOME, and an empty or too-long HOME gives "", the current directory.
  for (const auto& c : cases)
    EXPECT_EQ(default_download_directory(c.xdg, c.home), c.expected) << c.xdg << " / " << c.home;
}

TEST(ConfigDefaults, PathsKeepTheirCase) {
  ConfigRecord c;
  // The directory is used as given, with no change of case.
  set_config_defaults(c, "/Users/Mixed/Case/");
  EXPECT_EQ(c.PhoneFilePath.value(), "/Users/Mixed/Case/ZORVIK.PHN");
}

}  // namespace
}  // namespace zorvik
