#include "directory/phone_list.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/child_checks.h"
#include "common/screen_recorder.h"
#include "common/temp_dir.h"
#include "config/config.h"
#include "platform/files.h"
#include "real/termination.h"
#include "screen/messages.h"
#include "screen/window.h"
#include "sim/sim.h"

namespace zorvik {
namespace {

using testing::ScreenRecorder;
using testing::TempDir;

// A record image as the phone file holds it.
using Image = std::array<uint8_t, PhoneEntry::kBytes>;

PhoneEntry named(const std::string& name, const std::string& number = "555-0100") {
  PhoneEntry e;
  e.Name.set_padded(name);
  e.Number.set_padded(number);
  return e;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string records(const std::vector<PhoneEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    const Image img = encode(e);
    out.append(reinterpret_cast<const char*>(img.data()), img.size());
  }
  return out;
}

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// The kind of thing a name is, without following a link: S_IFREG, S_IFIFO, ...
unsigned kind_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & S_IFMT;
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

const std::string kDeviceText = dos_error_text(dos::kDeviceInvalidHere);

class PhoneListTest : public ::testing::Test {
 protected:
  PhoneListTest() {
    set_config_defaults(config, dir.path());
    config.DefaultEntry.Name.set_padded("");
    config.PhoneFilePath.set_padded(phone_path());
  }
  std::string phone_path() const { return dir.path() + "ZORVIK.PHN"; }
  std::filesystem::path backup_path() const { return dir.file("PHONE.OLD"); }

  void load() { load_phone_list(ui, phones, config); }
  void reload() {
    free_phone_list(ui, phones.list, false);
    load();
  }
  // The list's entries, in list order, checking the links and numbers on the way.
  std::vector<PhoneEntry> entries() {
    std::vector<PhoneEntry> out;
    const PhoneNode* prev = nullptr;
    int index = 0;
    for (const PhoneNode* n = phones.list.Head; n; prev = n, n = n->Next) {
      EXPECT_EQ(n->Prev, prev);
      EXPECT_EQ(n->Index, ++index);
      out.push_back(n->Entry);
    }
    EXPECT_EQ(phones.list.Tail, prev);
    EXPECT_EQ(phones.list.Count, index);
    return out;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : entries()) out.push_back(e.Name.value());
    return out;
  }
  // A list of the given names, built the way the Add command grows it.
  void build(const std::vector<std::string>& list_names) {
    free_phone_list(phones.list);
    PhoneNode* at = nullptr;
    for (const auto& n : list_names) {
      at = insert_entry_after(phones.list, at, config.DefaultEntry);
      at->Entry = named(n);
    }
    phones.view.Top = phones.view.Current = phones.list.Head;
    phones.view.Row = 1;
  }
  PhoneNode* node(int index) {
    PhoneNode* n = phones.list.Head;
    while (n && n->Index != index) n = n->Next;
    return n;
  }

  TempDir dir{"zv-phones"};
  sim::SimMachine m;
  Toolkit ui{m.platform};
  ScreenRecorder shown{m};
  ConfigRecord config;
  PhoneDirectory phones;
};

// ---- The file --------------------------------------------------------------

// Each field set on its own, saved and loaded back: the loaded entry is the
// saved one, and the byte at the field's offset is what the record puts there.
TEST_F(PhoneListTest, EveryFieldSurvivesSaveAndLoad) {
  struct Case {
    const char* field;
    size_t offset;
    std::function<void(PhoneEntry&)> set;
    uint8_t byte_at_offset;
  } cases[] = {
      {"CallCount", 0, [](PhoneEntry& e) { e.CallCount = 0xBEEF; }, 0xEF},
      {"Name", 2, [](PhoneEntry& e) { e.Name.set("Night Owl"); }, 9},
      {"Number", 28, [](PhoneEntry& e) { e.Number.set("1-800-555-0199"); }, 14},
      {"BaudIndex", 54, [](PhoneEntry& e) { e.BaudIndex = 9; }, 9},
      {"DataBits", 55, [](PhoneEntry& e) { e.DataBits = 7; }, 7},
      {"Parity", 56, [](PhoneEntry& e) { e.Parity = 'M'; }, 'M'},
      {"StopBits", 57, [](PhoneEntry& e) { e.StopBits = 2; }, 2},
      {"SpareText", 58, [](PhoneEntry& e) { e.SpareText.set("xy"); }, 2},
      {"TerminalType", 67, [](PhoneEntry& e) { e.TerminalType = 1; }, 1},
      {"DefaultProtocol", 68, [](PhoneEntry& e) { e.DefaultProtocol = 105; }, 105},
      {"AddLfAfterCr", 69, [](PhoneEntry& e) { e.AddLfAfterCr = true; }, 1},
      {"SpareByte", 70, [](PhoneEntry& e) { e.SpareByte = 0x5A; }, 0x5A},
      {"LocalEcho", 71, [](PhoneEntry& e) { e.LocalEcho = true; }, 1},
      {"StripHiBits", 72, [](PhoneEntry& e) { e.StripHiBits = true; }, 1},
      {"DestructiveBs", 73, [](PhoneEntry& e) { e.DestructiveBs = false; }, 0},
      {"BsKeySendsBs", 74, [](PhoneEntry& e) { e.BsKeySendsBs = false; }, 0},
      {"DialPrefixNumber", 75, [](PhoneEntry& e) { e.DialPrefixNumber = 3; }, 3},
      {"LogonName", 76, [](PhoneEntry& e) { e.LogonName.set("Jo|"); }, 3},
      {"Password", 97, [](PhoneEntry& e) { e.Password.set("s3cret|"); }, 7},
      {"LastCallDate", 108, [](PhoneEntry& e) { e.LastCallDate.set("93/07/04"); }, 8},
      {"LastCallTime", 117, [](PhoneEntry& e) { e.LastCallTime.set("14:30"); }, 5},
      {"CharacterSet", 124, [](PhoneEntry& e) { e.CharacterSet = kCharsetUtf8; }, 2},
      {"Spare", 125, [](PhoneEntry& e) { e.Spare = {0xFF, 1, 2, 3, 4, 5, 0x80}; }, 0xFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    PhoneEntry e = named("Before");
    c.set(e);
    build({"first"});
    phones.list.Head->Entry = e;
    ASSERT_EQ(save_phone_list(ui, phones.list, config), 0);
    const std::string bytes = read_file(phone_path());
    ASSERT_EQ(bytes.size(), PhoneEntry::kBytes);
    EXPECT_EQ(static_cast<uint8_t>(bytes[c.offset]), c.byte_at_offset);
    reload();
    ASSERT_EQ(phones.list.Count, 1);
    EXPECT_EQ(phones.list.Head->Entry, e);
  }
}

// One entry's bytes as they are laid down by hand, not by the encoder.
TEST_F(PhoneListTest, SavedEntryIsTheKnownRecordByteForByte) {
  PhoneEntry e;
  e.CallCount = 258;
  e.Name.set_padded("Night Owl BBS");
  e.Number.set_padded("555-1234");
  e.BaudIndex = 6;
  e.DataBits = 8;
  e.Parity = 'N';
  e.StopBits = 1;
  e.SpareText.set_padded("");
  e.TerminalType = 2;
  e.DefaultProtocol = 7;
  e.AddLfAfterCr = false;
  e.SpareByte = 1;
  e.LocalEcho = false;
  e.StripHiBits = false;
  e.DestructiveBs = true;
  e.BsKeySendsBs = true;
  e.DialPrefixNumber = 2;
  e.LogonName.set_padded("Jo Smith|");
  e.Password = PString<10>{};
  e.Password.set("pw|");
  e.LastCallDate.set("93/07/04");
  e.LastCallTime.set(" 9:05");
  e.FormatMark = 6;
  e.Spare = {};
  build({"x"});
  phones.list.Head->Entry = e;
  ASSERT_EQ(save_phone_list(ui, phones.list, config), 0);

  std::string want;
  want += std::string("\x02\x01", 2);  // 258
  want +=
      "\x19"
      "Night Owl BBS            ";  // string[25]
  want +=
      "\x19"
      "555-1234                 ";          // string[25]
  want += std::string("\x06\x08N\x01", 4);  // 19200 8N1
  want +=
      "\x08"
      "        ";                                                  // spare string[8]
  want += std::string("\x02\x07\x00\x01\x00\x00\x01\x01\x02", 9);  // 67..75
  want +=
      "\x14"
      "Jo Smith|           ";                        // string[20]
  want += std::string("\x03pw|\0\0\0\0\0\0\0", 11);  // string[10]
  want +=
      "\x08"
      "93/07/04";  // string[8]
  want +=
      "\x05"
      " 9:05";                                     // string[5]
  want += std::string("\x06\0\0\0\0\0\0\0\0", 9);  // mark, spare
  ASSERT_EQ(want.size(), 132u);
  EXPECT_EQ(read_file(phone_path()), want);
}

TEST_F(PhoneListTest, LoadBuildsOneNodePerWholeRecord) {
  PhoneEntry bad_mark = named("odd");
  bad_mark.FormatMark = 9;
  const std::string five = records({named("a"), named("b"), named("c"), named("d"), named("e")});
  struct Case {
    const char* what;
    std::string bytes;  // "missing" for no file at all
    std::vector<std::string> names;
    bool invalid_shown;
  } cases[] = {
      {"no file", "missing", {""}, false},
      {"empty file", "", {""}, false},
      {"part of one record", five.substr(0, 131), {""}, true},
      {"one record", records({named("a")}), {"a"}, false},
      {"133 bytes", records({named("a")}) + "X", {"a"}, false},
      {"five records and a half", five + five.substr(0, 66), {"a", "b", "c", "d", "e"}, false},
      {"first record not an entry", records({bad_mark, named("b")}), {""}, true},
      {"later records with any mark",
       records({named("a"), bad_mark, named("c")}),
       {"a", "odd", "c"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(phone_path());
    if (std::string(c.bytes) != "missing") write_file(phone_path(), c.bytes);
    shown.clear();
    reload();
    EXPECT_EQ(names(), c.names);
    EXPECT_EQ(shown.ever_shown(kInvalidPhoneListText), c.invalid_shown);
    EXPECT_EQ(phones.view.Top, phones.list.Head);
    EXPECT_EQ(phones.view.Current, phones.list.Head);
    EXPECT_EQ(phones.view.Row, 1);
    EXPECT_FALSE(phones.list.Modified);
    // The file is never touched by a load.
    if (std::string(c.bytes) != "missing") {
      EXPECT_EQ(read_file(phone_path()), c.bytes);
    }
  }
}

TEST_F(PhoneListTest, InvalidFileGivesOneBlankEntryFromTheDefault) {
  config.DefaultEntry.Name.set_padded("Template");
  PhoneEntry bad = named("x");
  bad.FormatMark = 0;
  write_file(phone_path(), records({bad}));
  reload();
  ASSERT_EQ(phones.list.Count, 1);
  EXPECT_EQ(phones.list.Head->Entry, config.DefaultEntry);
}

// What the list cannot hold (records past 255, a part-record at the end) is
// kept as it was and written back after the entries loaded; the load says so,
// once, and a save says nothing of it.
TEST_F(PhoneListTest, RecordsPast255AndAPartRecordAreKeptAndWrittenBack) {
  std::vector<PhoneEntry> many;
  for (int i = 1; i <= 300; ++i) many.push_back(named("n" + std::to_string(i)));
  const std::string part = "a part-record: " + std::string(30, '\xB0');
  struct Case {
    const char* what;
    std::string bytes;
    size_t loaded;
    const char* message;
  } cases[] = {
      {"300 records", records(many), 255, kPhoneListCutText},
      {"300 records and a part", records(many) + part, 255, kPhoneListCutText},
      {"256 records", records(std::vector<PhoneEntry>(many.begin(), many.begin() + 256)), 255,
       kPhoneListCutText},
      {"five records and a part", records({many.begin(), many.begin() + 5}) + part, 5,
       kPartRecordText},
      {"a record and a byte", records({many.front()}) + "X", 1, kPartRecordText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(phone_path(), c.bytes);
    shown.clear();
    reload();
    const auto got = names();
    ASSERT_EQ(got.size(), c.loaded);
    EXPECT_EQ(got.front(), "n1");
    EXPECT_EQ(got.back(), "n" + std::to_string(c.loaded));
    EXPECT_TRUE(shown.ever_shown(c.message));
    EXPECT_EQ(shown.ever_shown(kPhoneListCutText), c.message == kPhoneListCutText);
    EXPECT_FALSE(shown.ever_shown(kInvalidPhoneListText));

    // An edit of the first entry: everything after it goes back as it was.
    phones.list.Head->Entry.Name.set_padded("edited");
    shown.clear();
    ASSERT_EQ(save_phone_list(ui, phones.list, config), 0);
    EXPECT_FALSE(shown.ever_shown(c.message));
    EXPECT_EQ(read_file(phone_path()), records({named("edited")}) + c.bytes.substr(132));
    EXPECT_EQ(read_file(backup_path()), c.bytes);
  }
  // The list itself is full: nothing more goes in.
  write_file(phone_path(), records(many));
  reload();
  EXPECT_EQ(phones.list.Tail->Index, 255);
  EXPECT_EQ(insert_entry_after(phones.list, phones.list.Tail, config.DefaultEntry), nullptr);
  EXPECT_EQ(phones.list.Count, 255);
}

// A file larger than a phone file is read is loaded only in part, said, and
// never replaced by what little of it the list holds.
TEST_F(PhoneListTest, AFileTooLargeToHoldIsLoadedInPartAndNeverSavedOver) {
  std::string bytes = records({named("first")});
  bytes.resize(kMaxPhoneFileBytes + 1, 'Z');
  write_file(phone_path(), bytes);
  reload();
  EXPECT_EQ(phones.list.Head->Entry.Name.value(), "first");
  EXPECT_EQ(phones.list.Count, 255);
  EXPECT_TRUE(shown.ever_shown(kPhoneFileTooLargeText));
  shown.clear();
  EXPECT_NE(save_phone_list(ui, phones.list, config), 0);
  EXPECT_TRUE(shown.ever_shown(kPhoneFileNotReplacedText));
  EXPECT_TRUE(phones.list.Modified);
  EXPECT_EQ(read_file(phone_path()), bytes);
  EXPECT_FALSE(std::filesystem::exists(backup_path()));
}

// A file that is not a phone list is not replaced by the blank entry it gave.
TEST_F(PhoneListTest, AFileThatIsNoPhoneListIsNeverSavedOver) {
  PhoneEntry bad = named("not an entry");
  bad.FormatMark = 0;
  const std::string bytes = records({bad, named("b")});
  write_file(phone_path(), bytes);
  reload();
  EXPECT_TRUE(shown.ever_shown(kInvalidPhoneListText));
  shown.clear();
  EXPECT_NE(save_phone_list(ui, phones.list, config), 0);
  EXPECT_TRUE(shown.ever_shown(kPhoneFileNotReplacedText));
  EXPECT_NE(save_phone_list(ui, phones.list, config, true), 0);
  EXPECT_EQ(read_file(phone_path()), bytes);
  EXPECT_FALSE(std::filesystem::exists(backup_path()));
  // Another name in PhoneFilePath is written as usual.
  config.PhoneFilePath.set_padded(dir.path() + "new.phn");
  EXPECT_EQ(save_phone_list(ui, phones.list, config), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.file("new.phn")));
}

// A phone file that is there but cannot be read (another user's, a FIFO, a
// device, a directory) is said with its DOS text at once, without waiting for a
// FIFO's writer or reading a device's endless bytes; the list is one blank
// entry, and no save, not even an unchanged entry's, replaces what is there.
TEST_F(PhoneListTest, AFileThatCannotBeReadIsSaidAndNeverSavedOver) {
  const std::string phone = phone_path();
  const std::string original = records({named("theirs"), named("more")});
  const bool root = testing::running_as_root();
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* message;
    unsigned kind;  // of the name afterwards, unchanged
    bool as_other_user = false;
    bool needs_root = false;
  } cases[] = {
      {"another user's, mode 0600",
       [&] {
         write_file(phone, original);
         testing::make_foreign(phone, 0600);
       },
       "File access denied", S_IFREG, true},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(phone.c_str(), 0600), 0); }, kDeviceText.c_str(), S_IFIFO},
      {"a link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", phone.c_str()), 0); },
       kDeviceText.c_str(), S_IFLNK},
      {"a directory", [&] { std::filesystem::create_directory(phone); }, "File access denied",
       S_IFDIR},
      {"a device node", [&] { ASSERT_EQ(mknod(phone.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
       kDeviceText.c_str(), S_IFCHR, false, true},
      {"a link to a device node",
       [&] {
         ASSERT_EQ(mknod(dir.file("node").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         ASSERT_EQ(symlink(dir.file("node").c_str(), phone.c_str()), 0);
       },
       kDeviceText.c_str(), S_IFLNK, false, true},
  };
  testing::open_to_others(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) continue;
    std::filesystem::remove_all(phone);
    std::filesystem::remove(dir.file("node"));
    c.make();
    const auto before = names_in(dir.path());
    EXPECT_EXIT(
        {
          testing::bound_child(10);
          if (c.as_other_user && !testing::become_other_user()) std::_Exit(2);
          load();
          if (!shown.ever_shown(c.message) || names() != std::vector<std::string>{""})
            std::_Exit(3);
          shown.clear();
          // What the entry editor does on Esc and Yes, even with nothing changed.
          if (save_phone_list(ui, phones.list, config) == 0) std::_Exit(4);
          if (!shown.ever_shown(kPhoneFileNotReplacedText) || !phones.list.Modified) std::_Exit(5);
          // Nor at the end of the program, on a signal.
          if (save_phone_list(ui, phones.list, config, true) == 0) std::_Exit(6);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(kind_of(phone), c.kind);
    if (c.kind == S_IFREG) {
      EXPECT_EQ(read_file(phone), original);
    }
    if (c.needs_root && c.kind == S_IFLNK) {
      EXPECT_EQ(kind_of(dir.file("node")), unsigned{S_IFCHR});
    }
    EXPECT_EQ(names_in(dir.path()), before) << "no PHONE.OLD, nothing left beside it";
    chmod(phone.c_str(), 0600);
  }
  if (!root) GTEST_SKIP() << "the device-node cases need root (mknod)";
}

TEST_F(PhoneListTest, FirstSaveCreatesTheFileOwnerOnlyAndNoBackup) {
  build({"a", "b"});
  phones.list.Modified = true;
  EXPECT_EQ(save_phone_list(ui, phones.list, config), 0);
  EXPECT_EQ(read_file(phone_path()), records(entries()));
  EXPECT_FALSE(std::filesystem::exists(backup_path()));
  EXPECT_EQ(mode_of(phone_path()), 0600u);
  EXPECT_FALSE(phones.list.Modified);
  EXPECT_EQ(window_depth(ui), 0);
}

TEST_F(PhoneListTest, SecondSaveKeepsThePreviousFileAsPhoneOld) {
  build({"a", "b"});
  ASSERT_EQ(save_phone_list(ui, phones.list, config), 0);
  const std::string first = read_file(phone_path());
  build({"c"});
  ASSERT_EQ(save_phone_list(ui, phones.list, config), 0);
  EXPECT_EQ(read_file(backup_path()), first);
  EXPECT_EQ(mode_of(backup_path()), 0600u);
  EXPECT_EQ(read_file(phone_path()), records({named("c")}));
  // A third save moves the backup on.
  build({"d"});
  ASSERT_EQ(save_phone_list(ui, phones.list, config), 0);
  EXPECT_EQ(read_file(backup_path()), records({named("c")}));
}

TEST_F(PhoneListTest, BackupGoesBesideThePhoneFileWhateverItsName) {
  const auto sub = dir.sub("lists");
  config.PhoneFilePath.set_padded(sub.string() + "/club.lst");
  build({"a"});
  ASSERT_EQ(save_phone_list(ui, phones.list, config), 0);
  ASSERT_EQ(save_phone_list(ui, phones.list, config), 0);
  EXPECT_TRUE(std::filesystem::exists(sub / "PHONE.OLD"));
  EXPECT_FALSE(std::filesystem::exists(backup_path()));
}

TEST_F(PhoneListTest, SaveWritesThroughASymbolicLinkToItsTarget) {
  const auto real = dir.sub("store") / "real.phn";
  write_file(real, records({named("old")}));
  std::filesystem::create_symlink(real, phone_path());
  build({"new"});
  ASSERT_EQ(save_phone_list(ui, phones.list, config), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(phone_path()));
  EXPECT_EQ(read_file(real), records({named("new")}));
  EXPECT_EQ(read_file(backup_path()), records({named("old")}));
}

// Links planted where a save writes (the backup's name, the temporary name the
// program once used) are never written through: what they point at stays.
TEST_F(PhoneListTest, SaveNeverWritesThroughPlantedNames) {
  write_file(dir.file("victim-a"), "precious a");
  write_file(dir.file("victim-b"), "precious b");
  std::filesystem::create_symlink(dir.file("victim-a"), backup_path());
  std::filesystem::create_symlink(dir.file("victim-b"), phone_path() + ".tmp");
  write_file(phone_path(), records({named("old")}));
  build({"new"});
  ASSERT_EQ(save_phone_list(ui, phones.list, config), 0);
  EXPECT_EQ(read_file(dir.file("victim-a")), "precious a");
  EXPECT_EQ(read_file(dir.file("victim-b")), "precious b");
  EXPECT_EQ(kind_of(backup_path()), unsigned{S_IFREG});
  EXPECT_EQ(read_file(backup_path()), records({named("old")}));
  EXPECT_EQ(mode_of(backup_path()), 0600u);
  EXPECT_EQ(read_file(phone_path()), records({named("new")}));
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"PHONE.OLD", "ZORVIK.PHN", "ZORVIK.PHN.tmp", "victim-a",
                                      "victim-b"}));
}

// A save that cannot write keeps the file on disk and the list, says why, and
// leaves the list marked changed, even when it was not marked before (an entry
// edit saves at once), so the exit tries again.
TEST_F(PhoneListTest, FailedSaveKeepsFileAndListAndLeavesItModified) {
  write_file(phone_path(), records({named("on disk")}));
  std::filesystem::permissions(phone_path(), std::filesystem::perms::owner_read);
  build({"in memory", "second"});
  phones.list.Modified = false;
  shown.clear();
  EXPECT_EQ(save_phone_list(ui, phones.list, config), dos::kAccessDenied);
  EXPECT_TRUE(shown.ever_shown(dos_error_text(dos::kAccessDenied)));
  // Said over the window that tells of the save.
  EXPECT_TRUE(shown.ever_shown("Updating Phone File"));
  EXPECT_TRUE(phones.list.Modified);
  EXPECT_EQ(names(), (std::vector<std::string>{"in memory", "second"}));
  EXPECT_EQ(read_file(phone_path()), records({named("on disk")}));
  EXPECT_FALSE(std::filesystem::exists(backup_path())) << "nor is the backup moved on";
  EXPECT_EQ(window_depth(ui), 0);
  // Once it can be written, the save goes through and the mark goes.
  std::filesystem::permissions(phone_path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(save_phone_list(ui, phones.list, config), 0);
  EXPECT_FALSE(phones.list.Modified);
  EXPECT_EQ(read_file(phone_path()), records({named("in memory"), named("second")}));
}

// Past a file-size limit (ulimit -f) the save fails like one on a full disk and
// the program goes on, the file on disk whole.
TEST_F(PhoneListTest, AFileSizeLimitIsSaidLikeAFullDisk) {
  write_file(phone_path(), records({named("on disk")}));
  std::vector<std::string> many;
  for (int i = 0; i < 20; ++i) many.push_back("entry " + std::to_string(i));
  EXPECT_EXIT(
      {
        testing::bound_child(10);
        // As the program sets up its signals, and nothing else.
        install_termination_handlers();
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 1000;
        setrlimit(RLIMIT_FSIZE, &limit);
        build(many);
        if (save_phone_list(ui, phones.list, config) != dos::kDiskFull) std::_Exit(3);
        if (!shown.ever_shown("Error! Destination Disk is Full!") || !phones.list.Modified)
          std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(phone_path()), records({named("on disk")}));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"PHONE.OLD", "ZORVIK.PHN"}));
}

TEST_F(PhoneListTest, SaveIntoAMissingDirectorySaysPathNotFound) {
  config.PhoneFilePath.set_padded(dir.path() + "nowhere/ZORVIK.PHN");
  build({"a"});
  phones.list.Modified = true;
  EXPECT_EQ(save_phone_list(ui, phones.list, config), dos::kPathNotFound);
  EXPECT_TRUE(shown.ever_shown(dos_error_text(dos::kPathNotFound)));
  EXPECT_TRUE(phones.list.Modified);
}

TEST_F(PhoneListTest, QuietSaveShowsNothing) {
  build({"a"});
  const int before = static_cast<int>(shown.shots.size());
  ASSERT_EQ(save_phone_list(ui, phones.list, config, true), 0);
  EXPECT_EQ(static_cast<int>(shown.shots.size()), before);
  EXPECT_EQ(read_file(phone_path()), records({named("a")}));
}

// ---- List operations ------------------------------------------------------

TEST_F(PhoneListTest, InsertLinksAfterTheAnchorAndRenumbers) {
  struct Case {
    std::vector<std::string> before;
    int anchor;  // Index of the anchor
    std::vector<std::string> after;
  } cases[] = {
      {{"a"}, 1, {"a", "+"}},
      {{"a", "b", "c"}, 1, {"a", "+", "b", "c"}},
      {{"a", "b", "c"}, 3, {"a", "b", "c", "+"}},
  };
  for (const auto& c : cases) {
    build(c.before);
    PhoneNode* n = insert_entry_after(phones.list, node(c.anchor), config.DefaultEntry);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Entry, config.DefaultEntry);
    EXPECT_FALSE(n->Marked);
    n->Entry.Name.set("+");
    EXPECT_EQ(names(), c.after);
    EXPECT_FALSE(phones.list.Modified);  // a blank entry is not a change
  }
}

TEST_F(PhoneListTest, DeleteRenumbersAndChoosesTheNextCurrent) {
  struct Case {
    const char* what;
    std::vector<std::string> before;
    int current, top;
    std::vector<std::string> after;
    std::string now_current, now_top;
  } cases[] = {
      {"middle of five", {"a", "b", "c", "d", "e"}, 3, 1, {"a", "b", "d", "e"}, "d", "a"},
      {"last", {"a", "b", "c"}, 3, 1, {"a", "b"}, "b", "a"},
      {"first, on top", {"a", "b", "c"}, 1, 1, {"b", "c"}, "b", "b"},
      {"last, alone on top", {"a", "b", "c"}, 3, 3, {"a", "b"}, "b", "b"},
      {"only entry", {"a"}, 1, 1, {""}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    build(c.before);
    node(1)->Marked = true;
    phones.view.Current = node(c.current);
    phones.view.Top = node(c.top);
    delete_current_entry(phones, config.DefaultEntry);
    EXPECT_EQ(names(), c.after);
    EXPECT_EQ(phones.view.Current->Entry.Name.value(), c.now_current);
    EXPECT_EQ(phones.view.Top->Entry.Name.value(), c.now_top);
    EXPECT_TRUE(phones.list.Modified);
  }
  // The blanked only entry keeps its mark and number.
  EXPECT_TRUE(phones.list.Head->Marked);
  EXPECT_EQ(phones.list.Head->Entry, config.DefaultEntry);
}

TEST(EntryTexts, DateInEachStyle) {
  struct Case {
    const char* stored;
    uint8_t style;
    const char* shown;
  } cases[] = {
      {"93/07/04", 1, "07/04/93"}, {"93/07/04", 2, "04/07/93"}, {"93/07/04", 3, "93/07/04"},
      {"93/07/04", 0, "93/07/04"}, {"00/00/00", 1, "00/00/00"}, {"00/00/00", 2, "00/00/00"},
      {"26-12-31", 1, "12-31-26"},  // the separators stay where they are
      {"", 1, "        "},          // a damaged, empty text
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_entry_date(c.stored, c.style), c.shown) << c.stored << " style " << +c.style;
}

TEST(EntryTexts, TimeOn24And12HourClocks) {
  struct Case {
    const char* stored;
    bool twelve;
    const char* shown;
  } cases[] = {
      {"14:30", false, "14:30"},   {"14:30", true, " 2:30 Pm"}, {" 9:05", true, " 9:05 Am"},
      {"12:15", true, "12:15 Pm"}, {"00:00", true, "12:00 Am"}, {" 0:07", true, "12:07 Am"},
      {"11:59", true, "11:59 Am"}, {"23:59", true, "11:59 Pm"}, {"13:00", true, " 1:00 Pm"},
      {"", true, "12:   Am"},  // a damaged, empty text
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_entry_time(c.stored, c.twelve), c.shown) << c.stored << " " << c.twelve;
}

}  // namespace
}  // namespace zorvik
