/*
 * Tests load_config and save_config against a real file on disk. Each test gets a simulated
 * machine, a Toolkit over its platform, a fresh program directory and a home directory of its own,
 * with XDG_DOWNLOAD_DIR cleared so the factory download folder lands in that home. A
 * ScreenRecorder attached before a call keeps the screen at every wait, and messages() reduces
 * those shots to the known box texts in the order they appeared. Byte checks compare the file with
 * encode() of the record and with the golden spans. Tests that need another user run their body in
 * a forked child through EXPECT_EXIT.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/child_checks.h"
#include "common/screen_recorder.h"
#include "common/temp_dir.h"
#include "config/config.h"
#include "config/config_golden.h"
#include "config/env_guard.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "screen/window.h"
#include "sim/sim.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using testing::ScreenRecorder;

// A file that cannot be opened gives an empty vector, because the stream buffer reports end of
// input at once.
std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so an empty vector leaves a zero-length file, which is how the empty-file case
// is made.
void write_all(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// encode gives a fixed-size array; a vector can be compared with read_all's result and can be cut
// short or lengthened to make short and long files.
std::vector<uint8_t> image_of(const ConfigRecord& c) {
  const auto a = encode(c);
  return std::vector<uint8_t>(a.begin(), a.end());
}

class ConfigFile : public ::testing::Test {
 protected:
  // The directory path is empty when mkdtemp failed, and every name below is cut from it. For a
  // path such as "/tmp/zorvik-test-AbC123/", root_ drops the final slash so it can be listed and
  // made the current directory, and path_ is the configuration file inside it.
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    dir_ = tmp_.path();
    root_ = dir_.substr(0, dir_.size() - 1);
    path_ = dir_ + "ZORVIK.CFG";
    downloads_ = home_.path() + "Downloads/";
  }

  // The status and error boxes, in the order they appeared.
  std::vector<std::string> messages(const ScreenRecorder& log) const {
    // A text that stays up across several shots in a row is kept once, because only a repeat of
    // the last entry is skipped. Two different known texts on one shot are added in the order of
    // the list below.
    std::vector<std::string> out;
    const char* known[] = {"Configuration file not found",
                           "Configuration file cannot be read",
                           "Using default configuration",
                           "Reading configuration file",
                           "Updating configuration file",
                           "File access denied",
                           "Path not found",
                           "PRN, LPT1, LPT2, COM1, etc, invalid here"};
    // Shots are walked in recording order, so the result follows the order in which the boxes
    // appeared on screen.
    for (const Screen& s : log.shots)
      for (const char* k : known)
        if (s.to_text().find(k) != std::string::npos && (out.empty() || out.back() != k))
          out.push_back(k);
    return out;
  }

  // Members are built in declaration order. ui needs m.platform, and the two environment guards
  // read home_.path(). On teardown the environment is restored before the directories are removed.
  sim::SimMachine m;
  Toolkit ui{m.platform};
  testing::TempDir tmp_;
  // The factory download folder is made in HOME: a home of the test's own.
  testing::TempDir home_{"zhome"};
  // HOME points at home_, so downloads_ (home_ + "Downloads/") is where the factory download
  // folder is expected.
  testing::EnvGuard home_env_{"HOME", home_.path().c_str()};
  testing::EnvGuard xdg_env_{"XDG_DOWNLOAD_DIR", nullptr};
  std::string root_, dir_, path_, downloads_;
};

TEST_F(ConfigFile, NoFileShowsTheBoxesAndWritesTheDefaults) {
  ScreenRecorder log(m);
  ConfigRecord c;
  load_config(ui, c, dir_);

  EXPECT_EQ(messages(log),
            (std::vector<std::string>{"Configuration file not found", "Using default configuration",
                                      "Updating configuration file"}));
  // The error box: titled, from row 12 to row 16, the text on its third row.
  const int shot = log.find("Configuration file not found");
  // find returns -1 when no shot holds the text, and indexing shots with it would read out of
  // range.
  ASSERT_GE(shot, 0);
  const Screen& s = log.shots[shot];
  const std::string msg = "Configuration file not found";
  // The box is centred on column 40. For this 28-character message left is 40 - 14 = 26, the text
  // starts at column 29 of row 14, and the corner is read at 0-based (25, 15).
  const int left = 40 - static_cast<int>(msg.size()) / 2;
  EXPECT_EQ(ScreenRecorder::cells(s, 14, left + 3, msg.size()), msg);
  EXPECT_NE(s.row_text(12).find("Error!"), std::string::npos);
  EXPECT_EQ(s.at(left - 1, 15).ch, cp437_char(192)) << "bottom-left corner on row 16";
  // Every box the load opened has been closed again by the time it returns.
  EXPECT_EQ(window_depth(ui), 0);

  const auto file = read_all(path_);
  // 1155 is ConfigRecord::kBytes, the full record as the layout test fixes it.
  ASSERT_EQ(file.size(), 1155u);
  // Each golden span is compared at its own offset, so a mismatch names the field through
  // span.what.
  for (const auto& span : golden::config_defaults(dir_, downloads_))
    EXPECT_TRUE(std::equal(span.bytes.begin(), span.bytes.end(), file.begin() + span.offset))
        << span.what;
  EXPECT_EQ(file, image_of(c)) << "the file holds the record in memory";
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // Only the owner's read and write bits are set; group and others get nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the sign-on password";
  // No ".tmp" sibling may be left behind once the defaults have been written.
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));
}

// The factory download directory is the user's download folder, made when
// missing; a file that names another keeps it, and nothing is made then.
TEST_F(ConfigFile, TheFactoryDownloadFolderIsMadeAndAStoredDirectoryKept) {
  ConfigRecord c;
  load_config(ui, c, dir_);
  // With XDG_DOWNLOAD_DIR cleared, the factory download folder is HOME + "Downloads/", and the
  // load creates it.
  EXPECT_EQ(c.Transfer.DownloadDir.value(), downloads_);
  EXPECT_TRUE(fs::is_directory(downloads_));
  EXPECT_NE(c.Transfer.DownloadDir.value(), dir_) << "never the program directory by default";

  fs::remove(downloads_);
  ConfigRecord stored;
  set_config_defaults(stored, dir_);
  stored.Transfer.DownloadDir.set_padded(dir_);  // the user chose the program directory
  write_all(path_, image_of(stored));
  ConfigRecord loaded;
  load_config(ui, loaded, dir_);
  EXPECT_EQ(loaded.Transfer.DownloadDir.value(), dir_);
  EXPECT_FALSE(fs::exists(downloads_));

  // An XDG_DOWNLOAD_DIR that is missing is made too, with its parents.
  fs::remove(path_);
  const std::string xdg = home_.path() + "my/dl";
  testing::EnvGuard xdg_env("XDG_DOWNLOAD_DIR", xdg.c_str());
  ConfigRecord fresh;
  load_config(ui, fresh, dir_);
  // The stored value gains a trailing slash, while the directory made on disk is the path as
  // given, parents included.
  EXPECT_EQ(fresh.Transfer.DownloadDir.value(), xdg + "/");
  EXPECT_TRUE(fs::is_directory(xdg));
}

TEST_F(ConfigFile, SaveThenLoadGivesBackEveryByte) {
  // A fixed seed keeps every run on the same random image.
  std::mt19937 rng(7);
  std::array<uint8_t, ConfigRecord::kBytes> image{};
  for (auto& b : image) b = static_cast<uint8_t>(rng());
  ConfigRecord saved;
  // Decoding random bytes fills every field, spares included, with values unlike the defaults, so
  // a field the save or the load dropped would show.
  decode(saved, image.data());
  // Booleans normalise to 0 and 1; everything else, spares included, is random.
  const auto expected = encode(saved);

  // save_config returns 0 on success; other values are error codes, as the failing cases below
  // show.
  ASSERT_EQ(save_config(ui, saved, dir_), 0);
  ConfigRecord loaded;
  ScreenRecorder log(m);
  load_config(ui, loaded, dir_);
  // A file that exists and can be read shows only the reading box, with no error and no defaults.
  EXPECT_EQ(messages(log), (std::vector<std::string>{"Reading configuration file"}));
  EXPECT_EQ(encode(loaded), expected);
  EXPECT_EQ(loaded, saved);
}

TEST_F(ConfigFile, TheStoredMessageHoldIsTakenBeforeTheFirstBox) {
  // stored is the byte written to the file in tenths of a second; held is the wait in milliseconds
  // expected while the reading box is up. For example 3 tenths gives 300 ms, and 26 or 47 give
  // 2500 ms like 25.
  struct Case {
    uint8_t stored;
    int64_t held;
  };
  // 47 is what the DOS program left in the byte: the factory hold.
  for (Case c : {Case{0, 0}, Case{3, 300}, Case{25, 2500}, Case{26, 2500}, Case{47, 2500}}) {
    SCOPED_TRACE(static_cast<int>(c.stored));
    ConfigRecord stored;
    set_config_defaults(stored, dir_);
    stored.MessageHoldTenths = c.stored;
    write_all(path_, image_of(stored));
    // Each case starts from the same 2500 ms, so a hold left by the case before cannot pass for
    // this one.
    ui.message_hold_ms = 2500;
    ConfigRecord loaded;
    // The simulated clock moves only through waits, so the difference is exactly the time the
    // reading box was held.
    const int64_t start = m.clock.now_ms();
    load_config(ui, loaded, dir_);
    // This also shows that the new hold is already in force for the box that announces the read.
    EXPECT_EQ(m.clock.now_ms() - start, c.held) << "the \"Reading configuration file\" box";
    EXPECT_EQ(ui.message_hold_ms, c.held);
    EXPECT_EQ(loaded.MessageHoldTenths, c.stored) << "kept as stored";
  }
}

TEST_F(ConfigFile, AShortFileKeepsTheFieldsItLacksAtTheirDefaults) {
  ConfigRecord written;
  set_config_defaults(written, dir_);
  written.InitString.set_padded("ATZ|");
  written.ComPort = 3;
  written.Transfer.ZmodemAutoDownload = false;  // beyond the cut: must not arrive
  written.DefaultEntry.BaudIndex = 9;           // beyond the cut too
  auto bytes = image_of(written);
  // The cut keeps InitString (offset 119) and ComPort (633) but drops ZmodemAutoDownload (1020)
  // and the default entry (from 1023).
  bytes.resize(700);
  write_all(path_, bytes);

  // Memory holds junk before the load: none of it may survive.
  std::array<uint8_t, ConfigRecord::kBytes> junk;
  // Every byte is set to 0x5A, so any field that the load neither reads from the file nor sets to
  // its default keeps 0x5A and breaks the checks below.
  junk.fill(0x5A);
  ConfigRecord c;
  decode(c, junk.data());
  load_config(ui, c, dir_);

  EXPECT_EQ(c.InitString.value(), "ATZ|");
  EXPECT_EQ(c.ComPort, 3);
  // Both fields lie past byte 700, so they come back as the factory values and not as those
  // written.
  EXPECT_TRUE(c.Transfer.ZmodemAutoDownload);
  EXPECT_EQ(c.DefaultEntry.BaudIndex, 3);
  // DownloadDir is at 656, inside the 700 bytes, so it is taken from the file.
  EXPECT_EQ(c.Transfer.DownloadDir, written.Transfer.DownloadDir);
  EXPECT_EQ(c.DefaultEntry.Password.str(), "LogonWord|");
  // The short file is not rewritten or padded out to the full record.
  EXPECT_EQ(read_all(path_).size(), 700u) << "loading never writes";

  // An empty file is all defaults.
  write_all(path_, {});
  // The same junk is loaded first, so the result can match a defaults record built over that junk:
  // bytes the defaults leave alone keep 0x5A on both sides.
  ConfigRecord d;
  decode(d, junk.data());
  load_config(ui, d, dir_);
  ConfigRecord defaults;
  decode(defaults, junk.data());
  set_config_defaults(defaults, dir_);
  EXPECT_EQ(encode(d), encode(defaults));
}

TEST_F(ConfigFile, ALongFileIsReadOnlyUpToTheRecordsLength) {
  ConfigRecord written;
  set_config_defaults(written, dir_);
  // Values unlike the defaults, spares included, show that the first kBytes bytes are really read
  // from the file.
  written.TextColor = 14;
  written.DefaultEntry.CharacterSet = 9;
  written.DefaultEntry.Spare = {8, 7, 6, 5, 4, 3, 2};
  auto bytes = image_of(written);
  // 300 trailing 0xFF bytes, which must reach neither the record nor a rewrite of the file.
  for (int i = 0; i < 300; ++i) bytes.push_back(0xFF);
  write_all(path_, bytes);

  ConfigRecord c;
  load_config(ui, c, dir_);
  EXPECT_EQ(c, written);
  EXPECT_EQ(read_all(path_), bytes) << "the file is left as it was";
}

// Something that is no file in its place is said and left alone, without
// waiting for a FIFO's writer or reading a device; the run goes on with the
// factory values and writes nothing.
TEST_F(ConfigFile, AFifoDeviceOrDirectoryIsSaidAndLeftAlone) {
  // what names the case in the trace, make puts the object at path_, message is the middle box
  // expected, and left is the kind path_ must still have afterwards.
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* message;
    PathKind left;
  } cases[] = {
      {"fifo", [&] { ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0); },
       "PRN, LPT1, LPT2, COM1, etc, invalid here", PathKind::Other},
      {"link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", path_.c_str()), 0); },
       "PRN, LPT1, LPT2, COM1, etc, invalid here", PathKind::Link},
      {"directory", [&] { fs::create_directory(path_); }, "File access denied",
       PathKind::Directory},
  };
  // Each case removes what the previous case made, so every load meets exactly one kind of object.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path_);
    // For the link case the target is /dev/zero, which would give endless bytes if it were
    // followed and read.
    c.make();
    ScreenRecorder log(m);
    ConfigRecord c_in_memory;
    load_config(ui, c_in_memory, dir_);
    EXPECT_EQ(messages(log), (std::vector<std::string>{"Configuration file cannot be read",
                                                       c.message, "Using default configuration"}));
    // 2 and dir_ + "ZORVIK.PHN" are the factory values from the golden table, so the run went on
    // with the defaults.
    EXPECT_EQ(c_in_memory.ComPort, 2);
    EXPECT_EQ(c_in_memory.PhoneFilePath.value(), dir_ + "ZORVIK.PHN");
    // The check does not follow links, so it sees the object itself, a link to /dev/zero included,
    // and not what a link points to.
    EXPECT_EQ(path_kind_no_follow(path_), c.left);
    // The program directory holds a single entry, the object at path_: no defaults file and no
    // temporary file was written beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1)
        << "nothing written beside it";
  }
}

// A file the user owns but may not write is loaded as usual; only a save is
// refused, and the file stays as it was.
TEST_F(ConfigFile, AReadOnlyFileIsUsedAndASaveIsRefused) {
  ConfigRecord written;
  set_config_defaults(written, dir_);
  written.ComPort = 4;
  written.DialWaitSeconds = 99;
  const auto bytes = image_of(written);
  write_all(path_, bytes);
  // The owner's write bit is taken away too, so the owner may read the file but not write it.
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);

  ScreenRecorder log(m);
  ConfigRecord c;
  load_config(ui, c, dir_);
  EXPECT_EQ(messages(log), (std::vector<std::string>{"Reading configuration file"}));
  EXPECT_EQ(c, written);

  log.clear();
  c.ComPort = 1;
  // The save returns the access-denied code, and the screen shows "File access denied".
  EXPECT_EQ(save_config(ui, c, dir_), dos::kAccessDenied);
  EXPECT_EQ(messages(log),
            (std::vector<std::string>{"Updating configuration file", "File access denied"}));
  // The failed save left the file's bytes, mode and directory as they were.
  EXPECT_EQ(read_all(path_), bytes);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

// Another user's configuration in the program directory: read when it can be
// read, said and left alone when not; never replaced by factory values, and a
// save by this user is refused.
TEST_F(ConfigFile, AnotherUsersFileIsReadOrLeftAloneButNeverReplaced) {
  ConfigRecord written;
  set_config_defaults(written, dir_);
  written.ComPort = 4;
  const auto bytes = image_of(written);
  // Lets the other user reach the program directory; the foreign file itself is set up for each
  // case by make_foreign.
  testing::open_to_others(root_);
  struct Case {
    mode_t mode;
    std::vector<std::string> at_load;
    int com_port;
  } cases[] = {
      {0600,
       {"Configuration file cannot be read", "File access denied", "Using default configuration"},
       2},
      {0644, {"Reading configuration file"}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    write_all(path_, bytes);
    // With mode 0600 the other user cannot read the file, so the load must fail; with 0644 it can
    // read it and loads ComPort 4.
    testing::make_foreign(path_, c.mode);
    // The block runs in a child process. Each failing step exits with its own code, 2 to 5, and a
    // clean pass exits with 0. std::_Exit leaves the child without running destructors or atexit
    // handlers.
    EXPECT_EXIT(
        {
          testing::bound_child(20);
          if (!testing::become_other_user()) std::_Exit(2);
          ScreenRecorder log(m);
          ConfigRecord loaded;
          load_config(ui, loaded, dir_);
          if (messages(log) != c.at_load || loaded.ComPort != c.com_port) std::_Exit(3);
          log.clear();
          if (save_config(ui, loaded, dir_) != dos::kAccessDenied) std::_Exit(4);
          if (!log.ever_shown("File access denied")) std::_Exit(5);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent checks afterwards that neither the load nor the refused save touched the file or
    // its owner.
    EXPECT_EQ(read_all(path_), bytes);
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid()) << "still the owner's file";
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
    // The owner mode is set back to 0600 so the next case can rewrite the file with write_all.
    chmod(path_.c_str(), 0600);
  }
}

TEST_F(ConfigFile, AFailedSaveShowsItsErrorAndReturnsTheCode) {
  ConfigRecord c;
  set_config_defaults(c, dir_);
  ScreenRecorder log(m);
  // The directory does not exist. The save returns 3, which appears here together with the "Path
  // not found" box.
  EXPECT_EQ(save_config(ui, c, dir_ + "no/such/dir/"), 3);
  EXPECT_EQ(messages(log),
            (std::vector<std::string>{"Updating configuration file", "Path not found"}));
  // The error box is closed before save_config returns.
  EXPECT_EQ(window_depth(ui), 0);
}

TEST_F(ConfigFile, AnEmptyProgramDirectoryMeansTheCurrentDirectory) {
  const fs::path old = fs::current_path();
  // With an empty program directory the current directory is used, so the test moves into root_
  // for the load.
  fs::current_path(root_);
  ConfigRecord c;
  load_config(ui, c, "");
  const bool written = fs::exists(root_ + "/ZORVIK.CFG");
  // The old current directory is restored before any check, so later tests and the removal of the
  // directory are unaffected.
  fs::current_path(old);
  EXPECT_TRUE(written);
  // With an empty program directory the default paths are bare file names.
  EXPECT_EQ(c.PhoneFilePath.value(), "ZORVIK.PHN");
}

TEST_F(ConfigFile, ALongProgramDirectoryPutsTheDefaultsInAPrivateHomeDirectory) {
  testing::TempDir home_dir("zh");  // short enough for the fallback to fit
  const std::string home = home_dir.path().substr(0, home_dir.path().size() - 1);
  // HOME is saved by hand and put back after the load. When it was unset it is unset again.
  const char* old_home = std::getenv("HOME");
  const std::optional<std::string> saved_home =
      old_home ? std::optional<std::string>(old_home) : std::nullopt;
  setenv("HOME", home.c_str(), 1);

  // A program directory longer than 30 characters leaves no room for "ZORVIK.PHN" in a
  // 40-character field, so the defaults move to HOME + "/.zorvik/".
  const std::string long_dir = dir_ + "a/rather/long/program/directory/";
  ASSERT_GT(long_dir.size(), 30u);
  fs::create_directories(long_dir);
  ConfigRecord c;
  load_config(ui, c, long_dir);

  if (saved_home)
    setenv("HOME", saved_home->c_str(), 1);
  else
    unsetenv("HOME");

  // Only the default paths move; the configuration file is still written to the program directory
  // it was loaded from.
  EXPECT_TRUE(fs::exists(long_dir + "ZORVIK.CFG")) << "the file stays in the program directory";
  EXPECT_EQ(c.PhoneFilePath.value(), home + "/.zorvik/ZORVIK.PHN");
  struct stat st;
  ASSERT_EQ(stat((home + "/.zorvik").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The fallback directory is created, open to its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace zorvik
