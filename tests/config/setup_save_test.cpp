// "Save Configuration": every field edited through the screens and saved, the
// file compared with bytes written out by hand; and the saves that fail.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/file_size_limit.h"
#include "config/config.h"
#include "config/config_golden.h"
#include "config/setup_fixture.h"
#include "config/setup_menus.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using golden::pstring;
using golden::Span;
using testing::kClearField;
using testing::kEnterKey;
using testing::kEscKey;
using testing::SetupTest;

// Reads the whole file as raw bytes through an istreambuf_iterator, so no newline translation or
// whitespace skipping happens. A file that cannot be opened gives an empty vector, which the size
// assertion in the round-trip test catches.
std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncates the file, then writes the bytes exactly as given. This lays down a file of known
// content, such as the three-byte target the link test points at.
void write_all(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Keys that clear a text field, type text and end with Enter.
std::string text(const std::string& t) { return kClearField + t + "\r"; }

// The fixture opens a port with default PortParams and makes it the driver's current port before
// any keys run. path names the configuration file inside the temporary directory: it is what the
// tests read back, chmod and replace with a link.
struct SaveTest : SetupTest {
  void SetUp() override {
    PortParams p;
    ASSERT_EQ(driver.open_port(p), 0);
    driver.CurrentPort = p;
    path = dir.path() + "ZORVIK.CFG";
  }
  // Hands the keys to steps before building the context and calling update_configuration, so the
  // keys are in place when the setup screens read them.
  void run(const std::vector<std::string>& keys) {
    steps(keys);
    SetupContext s = context();
    update_configuration(s);
  }
  std::string path;
};

// Each edited field is checked twice. Its expected bytes start from golden::config_defaults and
// are overwritten span by span at their offsets. Loading the file back must give a record equal to
// config in memory.
TEST_F(SaveTest, EveryFieldEditedThroughTheScreensIsSavedAndLoadedBack) {
  std::vector<std::string> keys = {
      // Modem Setup: COM1 at 115,200 bps 7E2, then every other item in turn.
      "M", kEnterKey, "1", "5", "7", "E", "2", "Y", kEnterKey, text("ATZ|"), kEnterKey, text("@@@"),
      kEnterKey, text("ATH|"), kEnterKey, text("ATA0|"), kEnterKey, text("X|"), kEnterKey,
      text("S|"), kEnterKey, text("120"), kEnterKey, text("30"), kEnterKey, "Y", kEnterKey, "N",
      kEnterKey, "N", kEnterKey, "Y", kEnterKey, "Y", kEnterKey, text("ATDT"), kEnterKey,
      text("ATDP"), kEnterKey, text("ATD"), kEscKey,
      // Paths.
      "P", kEnterKey, text("/srv/In"), kEnterKey, text("/srv/Out/"), kEnterKey,
      text("/srv/Screen.txt"), kEnterKey, text("/srv/Session.log"), kEnterKey,
      text("/srv/Phone.phn"), kEnterKey, text("/usr/bin/vi"), kEnterKey, text("/usr/bin/top"),
      kEnterKey, text("/usr/bin/mc"), kEnterKey, text("/bin/Bash"), kEscKey,
      // Transfer options: ASCII, Zmodem, external protocols.
      "F", "A", kEnterKey, "Y", kEnterKey, text("24"), kEnterKey, "S", kEnterKey, "A", kEnterKey,
      "Y", kEnterKey, "Y", kEnterKey, text("5"), kEnterKey, text("2"), kEnterKey, text("17"),
      kEnterKey, "A", kEnterKey, "S", kEscKey, "Z", kEnterKey, "N", kEnterKey, "N", kEnterKey, "Y",
      kEnterKey, "Y", kEscKey, "E"};
  // Protocol k gets "Proto k", "upk.sh" and "dnk.sh", and its yes/no answer alternates. Odd k
  // answers N and even k answers Y, so protocol 1 saves 0 and protocol 2 saves 1, matching k % 2
  // with the zero-based k below.
  for (int k = 1; k <= 6; ++k) {
    const std::string n = std::to_string(k);
    for (const std::string& step : {kEnterKey, text("Proto " + n), text("up" + n + ".sh"),
                                    text("dn" + n + ".sh"), std::string(k % 2 ? "N" : "Y")})
      keys.push_back(step);
  }
  // After the sixth protocol, Esc leaves External Protocols and X leaves Protocol Setup. Misc.
  // options follow, and the final S and X save and leave the menu.
  keys.insert(keys.end(),
              {kEscKey, "X",
               // Misc. options.
               "O", kEnterKey, "2", kEnterKey, "E", kEnterKey, "Y", kEnterKey, "2", kEnterKey, "N",
               kEnterKey, "N", kEnterKey, "N", kEnterKey, text("Ann|"), kEnterKey, text("pw|"),
               kEnterKey, text("73 de Ann"), kEnterKey, "N", kEscKey, "S", "X"});
  run(keys);
  EXPECT_TRUE(shown.ever_shown("Updating configuration file"));
  EXPECT_FALSE(shown.ever_shown("Error!"));

  // The expected file: the factory bytes, then every edited field, by offset.
  const std::string d = dir.path();
  // The download directory is edited below: its factory value does not matter.
  std::vector<Span> spans = golden::config_defaults(d, d);
  // e is the base for the fields that follow it. Line settings sit at e + 54 = 1077, LogonName at
  // e + 76 = 1099, and Password at e + 97 = 1120.
  const size_t e = 1023;
  const std::vector<Span> edited = {
      {633, {1}, "ComPort"},
      {e + 54, {9, 7, 'E', 2}, "line settings"},
      {119, pstring("ATZ|", 40), "InitString"},
      {570, pstring("@@@", 11), "AttentionString"},
      {582, pstring("ATH|", 11), "HangUpString"},
      {594, pstring("ATA0|", 11), "AnswerString"},
      {606, pstring("X|", 11), "CancelDialString"},
      {618, pstring("S|", 11), "DialSuffix"},
      {636, {120, 30}, "DialWaitSeconds, RedialPauseSeconds"},
      {643, {1}, "LocalEchoDefault"},
      {646, {0}, "HangUpWithDtr"},
      {743, {0, 1, 1}, "XonXoff, CtsRts, DsrDtr"},
      {0, pstring("ATDT", 25), "DialPrefix[1]"},
      {26, pstring("ATDP", 25), "DialPrefix[2]"},
      {52, pstring("ATD", 25), "DialPrefix[3]"},
      {656, pstring("/srv/In/", 40), "DownloadDir"},
      {697, pstring("/srv/Out/", 40), "UploadDir"},
      {242, pstring("/srv/Screen.txt", 40), "ScreenCapturePath"},
      {529, pstring("/srv/Session.log", 40), "SessionCapturePath"},
      {201, pstring("/srv/Phone.phn", 40), "PhoneFilePath"},
      {283, pstring("/usr/bin/vi", 40), "ProgramPath[1]"},
      {324, pstring("/usr/bin/top", 40), "ProgramPath[2]"},
      {365, pstring("/usr/bin/mc", 40), "ProgramPath[3]"},
      {406, pstring("/bin/Bash", 40), "ProgramPath[4]"},
      // Ascii: strip, echo, expand, up CR, up LF, down CR, down LF, char pace,
      // line pace, remote abort, pacing char.
      {998, {1, 1, 1, 1, 2, 2, 1, 2, 5, 24, 17}, "Ascii"},
      {1017, {1, 1, 0, 0}, "Zmodem recv, send, crc32, auto"},
      {631, {1, 14}, "BackgroundColor, TextColor"},
      {638, {3}, "DateFormat"},
      {642, {0}, "Use12HourClock"},
      {644, {0}, "NoiseOnConnect"},
      {739, {0}, "NoiseAfterTransfer"},
      {649, {0}, "DirectVideo"},
      {e + 76, pstring("Ann|", 20), "LogonName"},
      {e + 97, pstring("pw|", 10), "Password"},
      {447, pstring("73 de Ann", 40), "TagLine"},
      {630, {0}, "GuessFilenames"},
  };
  // The edits go after the defaults because the fill loop below writes spans in order, so an
  // edited span overwrites the factory bytes at the same offset.
  spans.insert(spans.end(), edited.begin(), edited.end());
  // The six external protocols are 41-byte records starting at 752. Each has the name at base,
  // upload at base + 13, download at base + 26 and the ask flag at base + 39. Protocol 6 starts at
  // 752 + 5 * 41 = 957, and its flag is at 996.
  for (size_t k = 0; k < 6; ++k) {
    const size_t base = 752 + k * 41;
    const std::string n = std::to_string(k + 1);
    spans.push_back({base, pstring("Proto " + n, 12), "Name"});
    spans.push_back({base + 13, pstring("up" + n + ".sh", 12), "UploadBatch"});
    spans.push_back({base + 26, pstring("dn" + n + ".sh", 12), "DownloadBatch"});
    spans.push_back({base + 39, {static_cast<uint8_t>(k % 2)}, "AskFileName"});
  }
  // Starts all zeros, so the SpareText tail that no span writes is expected to hold zeros.
  std::vector<uint8_t> expected(ConfigRecord::kBytes, 0);
  std::vector<bool> covered(ConfigRecord::kBytes, false);
  for (const Span& s : spans)
    for (size_t i = 0; i < s.bytes.size(); ++i) {
      expected[s.offset + i] = s.bytes[i];
      covered[s.offset + i] = true;
    }
  // Every byte is written out above except the unused end of SpareText, which a
  // fresh record holds as zeros.
  for (size_t i = 0; i < covered.size(); ++i) {
    // Offsets 104 to 118 are the only bytes allowed to lack a span. Any other uncovered byte fails
    // here rather than passing by matching a zero.
    if (i >= 104 && i <= 118) continue;
    ASSERT_TRUE(covered[i]) << "byte " << i << " has no golden value";
  }

  const std::vector<uint8_t> file = read_all(path);
  // The size is checked before the byte loop so a short file fails at once instead of reading past
  // its end.
  ASSERT_EQ(file.size(), ConfigRecord::kBytes);
  for (size_t i = 0; i < file.size(); ++i) EXPECT_EQ(file[i], expected[i]) << "byte " << i;

  // And a fresh start reads it all back.
  ConfigRecord loaded;
  load_config(ui, loaded, dir.path());
  EXPECT_EQ(loaded, config);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the permission bits are compared, and they must be exactly 0600: read and write for the
  // owner, nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The config path is a relative link to real/zorvik.cfg, which holds three bytes. After S, the
// link must still be a link with the same target, and the target must hold encode(config).
TEST_F(SaveTest, SavingBringsTheMenuBackOnSaveAndWritesThroughALink) {
  fs::create_directory(dir.file("real"));
  const std::string target = dir.path() + "real/zorvik.cfg";
  write_all(target, {1, 2, 3});
  fs::create_symlink("real/zorvik.cfg", path);
  config.TextColor = 14;
  run({"S", "X"});
  EXPECT_TRUE(fs::is_symlink(path)) << "the link stays a link";
  EXPECT_EQ(fs::read_symlink(path), "real/zorvik.cfg");
  const auto image = encode(config);
  EXPECT_EQ(read_all(target), std::vector<uint8_t>(image.begin(), image.end()));
  // The menu after the status box: "Save Configuration" under the bar.
  const int status = shown.find("Updating configuration file");
  ASSERT_GE(status, 0);
  // Searching from status + 1 finds the menu drawn after the status box, not the one drawn before
  // the save.
  const int back = shown.find("Save Configuration", status + 1);
  ASSERT_GE(back, 0);
  const Screen& menu = shown.shots[back];
  EXPECT_EQ(menu.row_text(13).substr(29, 18), "Save Configuration");
  // at takes zero-based column and row, the same indexing as the substr on row_text.
  EXPECT_EQ(menu.at(29, 12).attr, 0x70) << "the bar";
  EXPECT_EQ(menu.at(30, 8).attr, 0x07) << "Modem Setup without it";
}

TEST_F(SaveTest, LeavingWithoutSavingKeepsTheChangesInMemoryOnly) {
  // A saved baseline file, so the test can show that leaving without S does not touch it.
  ASSERT_EQ(save_config(ui, config, dir.path()), 0);
  const auto before = read_all(path);
  // Misc. options sets background 3, and two Escs leave without S. The new value stays in memory
  // while the bytes on disk match the baseline.
  run({"O", kEnterKey, "3", kEscKey, kEscKey});
  EXPECT_EQ(config.BackgroundColor, 2);
  EXPECT_EQ(read_all(path), before);
}

// Every failed save shows its message, leaves the file on disk as it was and
// the edited settings in memory.
struct FailedSave : SaveTest {
  // Always edits BackgroundColor to 3 and saves, but runs update_configuration with program_dir
  // replaced so a test can aim the save at a directory that does not exist. Window depth 0
  // requires every window opened for the error to be closed again.
  void edit_and_save(const std::string& program_dir) {
    steps({"O", kEnterKey, "4", kEscKey, "S", "X"});
    SetupContext s = context();
    s.program_dir = program_dir;
    update_configuration(s);
    EXPECT_EQ(config.BackgroundColor, 3) << "the edit stays in memory";
    EXPECT_EQ(window_depth(ui), 0);
  }
  // Writes a good file first, then clears the recorder so ever_shown later sees only the failed
  // save's messages.
  std::vector<uint8_t> old_file() {
    EXPECT_EQ(save_config(ui, config, dir.path()), 0);
    shown.clear();
    return read_all(path);
  }
};

TEST_F(FailedSave, AReadOnlyFile) {
  const auto before = old_file();
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  edit_and_save(dir.path());
  EXPECT_TRUE(shown.ever_shown("File access denied"));
  EXPECT_EQ(read_all(path), before);
  // No file named path + ".tmp" may remain beside the read-only original.
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST_F(FailedSave, AMissingDirectory) {
  edit_and_save(dir.path() + "gone/");
  EXPECT_TRUE(shown.ever_shown("Path not found"));
  // The save must not create the missing directory.
  EXPECT_FALSE(fs::exists(dir.path() + "gone"));
}

TEST_F(FailedSave, AFullDisk) {
  const auto before = old_file();
  {
    // A file-size limit below the record's size fails the write as a full disk does.
    testing::FileSizeLimit limit(512);
    edit_and_save(dir.path());
  }
  EXPECT_TRUE(shown.ever_shown("Error! Destination Disk is Full!"));
  EXPECT_EQ(read_all(path), before);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

}  // namespace
}  // namespace zorvik
