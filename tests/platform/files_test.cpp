// The file services the logic reaches the file system through: what a path
// names without following links, wildcard listing and file times, and the safe
// reads and saves of the program's own files, in a scratch directory.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/child_checks.h"
#include "common/file_size_limit.h"

namespace zorvik {
namespace {

struct Files : ::testing::Test {
  std::string dir;  // ends in "/"
  Files() {
    char tmpl[] = "/tmp/zorvik-files-XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
  }
  ~Files() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void write(const std::string& name, const std::string& data) {
    std::ofstream(dir + name, std::ios::binary) << data;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names in the directory, sorted: nothing left behind by a save.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A character device node like /dev/null, made here; FALSE when not root.
  bool make_device(const std::string& name) {
    return ::mknod((dir + name).c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  }
  static bool is_char_device(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  }
  static bool is_fifo(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  }
};

TEST_F(Files, PathKindDoesNotFollowLinks) {
  write("file", "x");
  std::filesystem::create_directory(dir + "sub");
  ASSERT_EQ(::symlink((dir + "file").c_str(), (dir + "to-file").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "gone").c_str(), (dir + "dangling").c_str()), 0);
  EXPECT_EQ(path_kind_no_follow(dir + "file"), PathKind::File);
  EXPECT_EQ(path_kind_no_follow(dir + "sub"), PathKind::Directory);
  EXPECT_EQ(path_kind_no_follow(dir + "to-file"), PathKind::Link);
  EXPECT_EQ(path_kind_no_follow(dir + "dangling"), PathKind::Link);
  EXPECT_EQ(path_kind_no_follow(dir + "gone"), PathKind::None);
  EXPECT_EQ(path_kind_no_follow("/dev/null"), PathKind::Other);
}

TEST_F(Files, ListingMatchesOrdinaryFilesByWildcard) {
  write("a.txt", "a");
  write("b.txt", "bb");
  write(".hidden.txt", "h");
  write("c.zip", "c");
  std::filesystem::create_directory(dir + "sub.txt");
  ASSERT_EQ(::symlink((dir + "b.txt").c_str(), (dir + "link.txt").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "gone").c_str(), (dir + "dangling.txt").c_str()), 0);
  std::vector<DirectoryEntry> found;
  ASSERT_EQ(list_directory(dir, "*.txt", found), 0);
  std::sort(found.begin(), found.end(),
            [](const DirectoryEntry& x, const DirectoryEntry& y) { return x.name < y.name; });
  // No directory, no hidden file, no link to nowhere; a link to a file is the file.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "a.txt");
  EXPECT_EQ(found[1].name, "b.txt");
  EXPECT_EQ(found[1].size, 2);
  EXPECT_EQ(found[2].name, "link.txt");

  found.clear();
  EXPECT_EQ(list_directory(dir, ".h*", found), 0);
  EXPECT_EQ(found.size(), 1u);
  found.clear();
  EXPECT_EQ(list_directory(dir, "", found), 0);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(list_directory(dir + "missing/", "*", found), dos::kPathNotFound);
  EXPECT_EQ(check_directory(dir + "missing"), dos::kPathNotFound);
  EXPECT_EQ(check_directory(dir), 0);
  EXPECT_EQ(check_directory(""), 0);
}

TEST_F(Files, ModificationTimeIsSetAndRead) {
  write("f", "x");
  ASSERT_TRUE(set_file_mtime(dir + "f", 694296900));
  EXPECT_EQ(file_mtime(dir + "f"), 694296900);
  std::vector<DirectoryEntry> found;
  ASSERT_EQ(list_directory(dir, "f", found), 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].mtime, 694296900);
  EXPECT_FALSE(set_file_mtime(dir + "missing", 1));
  EXPECT_EQ(file_mtime(dir + "missing"), 0);
}

// Saving through a link (a settings file kept in a dotfiles repository) replaces
// the target's contents and keeps the link; a relative link resolves beside it.
TEST_F(Files, AtomicWriteGoesThroughLinks) {
  std::filesystem::create_directory(dir + "real");
  write("real/target", "old");
  ASSERT_EQ(symlink("real/target", (dir + "relative").c_str()), 0);
  ASSERT_EQ(symlink((dir + "relative").c_str(), (dir + "absolute").c_str()), 0);
  for (const char* name : {"relative", "absolute"}) {
    const std::string data = std::string("new through ") + name;
    ASSERT_EQ(write_file_atomically(dir + name, data.data(), data.size(), 0600), 0) << name;
    EXPECT_EQ(path_kind_no_follow(dir + name), PathKind::Link) << name;
    std::ifstream in(dir + "real/target", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), data) << name;
    EXPECT_EQ(std::filesystem::status(dir + "real/target").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // A plain file is still replaced whole.
  write("plain", "old");
  ASSERT_EQ(write_file_atomically(dir + "plain", "abc", 3), 0);
  EXPECT_EQ(path_kind_no_follow(dir + "plain"), PathKind::File);
}

// Nothing but a regular file is opened for the program's own data: a FIFO would
// hold the open (or the read) for ever, a device would be acted on.
TEST_F(Files, OpenRegularRefusesWhatIsNoFileWithoutWaiting) {
  write("file", "data");
  ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir + "sub");
  ASSERT_EQ(::symlink((dir + "fifo").c_str(), (dir + "to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir + "to-zero").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "file").c_str(), (dir + "to-file").c_str()), 0);
  struct Case {
    std::string name;
    int code;
  } cases[] = {
      {"file", 0},
      {"to-file", 0},
      {"fifo", dos::kDeviceInvalidHere},
      {"to-fifo", dos::kDeviceInvalidHere},
      {"to-zero", dos::kDeviceInvalidHere},
      {"sub", dos::kAccessDenied},
      {"missing", dos::kFileNotFound},
      {"file/x", dos::kPathNotFound},
  };
  for (const auto& c : cases) {
    for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite, OpenMode::Write}) {
      SCOPED_TRACE(c.name + " mode " + std::to_string(static_cast<int>(mode)));
      File f;
      EXPECT_EQ(f.open_regular(dir + c.name, mode), c.code == 0);
      EXPECT_EQ(f.last_error, c.code);
    }
  }
  // A file the user may not write is still there to be read.
  write("ro", "r");
  ::chmod((dir + "ro").c_str(), 0444);
  File f;
  EXPECT_FALSE(f.open_regular(dir + "ro", OpenMode::ReadWrite));
  EXPECT_EQ(f.last_error, dos::kAccessDenied);
  EXPECT_TRUE(f.open_regular(dir + "ro", OpenMode::Read));
}

TEST_F(Files, WholeFileReadsStopAtTheirLimit) {
  write("ten", "0123456789");
  std::vector<uint8_t> got;
  bool longer = false;
  EXPECT_EQ(read_regular_file(dir + "ten", 4, got, &longer), 0);
  EXPECT_EQ(std::string(got.begin(), got.end()), "0123");
  EXPECT_TRUE(longer);
  EXPECT_EQ(read_regular_file(dir + "ten", 10, got, &longer), 0);
  EXPECT_EQ(got.size(), 10u);
  EXPECT_FALSE(longer);
  EXPECT_EQ(read_regular_file(dir + "ten", 1000, got, &longer), 0);
  EXPECT_EQ(got.size(), 10u);
  EXPECT_FALSE(longer);
  // A device's endless bytes are not read at all.
  EXPECT_EQ(read_regular_file("/dev/zero", 1000, got, &longer), dos::kDeviceInvalidHere);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(read_regular_file(dir + "missing", 10, got), dos::kFileNotFound);
}

// A link in the target's place is written through only to a regular file: a
// link to a FIFO, a device, a directory or nothing is refused, and what it
// points at is left as it was.
TEST_F(Files, AtomicWriteRefusesALinkToWhatIsNoFile) {
  ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir + "sub");
  const bool device = make_device("device");
  struct Case {
    std::string target;
    int code;
    std::function<bool()> still_there;
  } cases[] = {
      {dir + "fifo", dos::kDeviceInvalidHere, [&] { return is_fifo(dir + "fifo"); }},
      {dir + "sub", dos::kAccessDenied,
       [&] { return path_kind_no_follow(dir + "sub") == PathKind::Directory; }},
      {dir + "gone", dos::kFileNotFound,
       [&] { return path_kind_no_follow(dir + "gone") == PathKind::None; }},
      {dir + "device", dos::kDeviceInvalidHere, [&] { return is_char_device(dir + "device"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    if (c.target == dir + "device" && !device) continue;  // mknod needs root
    std::filesystem::remove(dir + "ZORVIK.PHN");
    ASSERT_EQ(::symlink(c.target.c_str(), (dir + "ZORVIK.PHN").c_str()), 0);
    EXPECT_EQ(write_file_atomically(dir + "ZORVIK.PHN", "new", 3, 0600), c.code);
    EXPECT_TRUE(c.still_there());
    EXPECT_EQ(path_kind_no_follow(dir + "ZORVIK.PHN"), PathKind::Link);
  }
  // Nor is a device, FIFO or directory in the name's own place replaced.
  EXPECT_EQ(write_file_atomically(dir + "fifo", "new", 3), dos::kDeviceInvalidHere);
  EXPECT_TRUE(is_fifo(dir + "fifo"));
  EXPECT_EQ(write_file_atomically(dir + "sub", "new", 3), dos::kAccessDenied);
  if (device) {
    EXPECT_EQ(write_file_atomically(dir + "device", "new", 3, 0600, LinkRule::ReplaceLink),
              dos::kDeviceInvalidHere);
    EXPECT_TRUE(is_char_device(dir + "device"));
  }
  std::vector<std::string> left = {"ZORVIK.PHN", "fifo", "sub"};
  if (device) left.insert(left.begin(), "device");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names(), left) << "no temporary file is left behind";
  if (!device) GTEST_SKIP() << "the device cases need root (mknod)";
}

// The temporary file is a new one under a name nobody could plant beforehand:
// a link waiting under the old predictable name is never written through.
TEST_F(Files, AtomicWriteNeverWritesThroughAPlantedTemporaryName) {
  write("victim", "precious");
  write("ZORVIK.PHN", "old");
  ASSERT_EQ(::symlink((dir + "victim").c_str(), (dir + "ZORVIK.PHN.tmp").c_str()), 0);
  ASSERT_EQ(write_file_atomically(dir + "ZORVIK.PHN", "new list", 8, 0600), 0);
  EXPECT_EQ(read("ZORVIK.PHN"), "new list");
  EXPECT_EQ(read("victim"), "precious");
  EXPECT_EQ(path_kind_no_follow(dir + "ZORVIK.PHN.tmp"), PathKind::Link);
  EXPECT_EQ(path_kind_no_follow(dir + "ZORVIK.PHN"), PathKind::File);
  EXPECT_EQ(names(), (std::vector<std::string>{"ZORVIK.PHN", "ZORVIK.PHN.tmp", "victim"}));
}

// A backup replaces whatever stands under its name, a link included, and never
// writes into what a planted link points at.
TEST_F(Files, ReplacingALinkLeavesItsTargetAlone) {
  write("victim", "precious");
  ASSERT_EQ(::symlink((dir + "victim").c_str(), (dir + "PHONE.OLD").c_str()), 0);
  ASSERT_EQ(write_file_atomically(dir + "PHONE.OLD", "backup", 6, 0600, LinkRule::ReplaceLink), 0);
  EXPECT_EQ(path_kind_no_follow(dir + "PHONE.OLD"), PathKind::File);
  EXPECT_EQ(read("PHONE.OLD"), "backup");
  EXPECT_EQ(read("victim"), "precious");
}

// A write that fails half-way (here past a file-size limit, as on a full disk)
// leaves the old file whole and no temporary file behind.
TEST_F(Files, AFailedAtomicWriteLeavesTheOldFileWhole) {
  write("ZORVIK.CFG", "old settings");
  const std::string big(4000, 'x');
  {
    testing::FileSizeLimit limit(1000);
    EXPECT_EQ(write_file_atomically(dir + "ZORVIK.CFG", big.data(), big.size(), 0600),
              dos::kDiskFull);
  }
  EXPECT_EQ(read("ZORVIK.CFG"), "old settings");
  EXPECT_EQ(names(), (std::vector<std::string>{"ZORVIK.CFG"}));
}

// A file the user may not write is not replaced, even where the directory would
// let a rename go over it; a file another user owns and leaves writable to
// nobody is the same.
TEST_F(Files, AFileTheUserMayNotWriteIsNotReplaced) {
  write("mine-ro", "keep");
  ::chmod((dir + "mine-ro").c_str(), 0444);
  EXPECT_EQ(write_file_atomically(dir + "mine-ro", "new", 3), dos::kAccessDenied);
  EXPECT_EQ(read("mine-ro"), "keep");

  write("theirs", "keep");
  testing::make_foreign(dir + "theirs", 0644);
  testing::open_to_others(dir);
  EXPECT_EXIT(
      {
        testing::bound_child(10);
        if (!testing::become_other_user()) std::_Exit(2);
        std::_Exit(write_file_atomically(dir + "theirs", "new", 3) == dos::kAccessDenied ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read("theirs"), "keep");
  EXPECT_EQ(names(), (std::vector<std::string>{"mine-ro", "theirs"}));
}

}  // namespace
}  // namespace zorvik
