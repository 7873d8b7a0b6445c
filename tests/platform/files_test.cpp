// The file services the logic reaches the file system through: what a path
// names without following links, wildcard listing and file times, in a scratch
// directory.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace zorvik
