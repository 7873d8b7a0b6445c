/*
 * Drives the dialing directory screen on a simulated machine: layout, date styles, bar movement
 * and paging, and the Add, Delete, mark, Find, Load, Sort, Move and Print commands. It also covers
 * the editor, the info screen and the Call and Manual exits. The fixture builds a configuration in
 * a temporary directory, a phone list of numbered entries, and a DirectoryContext bound to all of
 * them. run types keys into the simulated keyboard a second apart and calls dial_screen, while a
 * ScreenRecorder keeps the shots. Tests check the list's links and indexes, the view's Top,
 * Current and Row, and recorded rows made readable.
 */
#include "directory/dial_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/keys.h"
#include "common/screen_recorder.h"
#include "common/temp_dir.h"
#include "config/config.h"
#include "platform/files.h"
#include "screen/messages.h"
#include "screen/window.h"
#include "serial/driver.h"
#include "session/commands.h"
#include "sim/sim.h"

namespace zorvik {
namespace {

using testing::ext;
using testing::ScreenRecorder;
using testing::TempDir;
namespace key = testing::key;

// Extended keys built from scan codes with ext; these are the keys that move the bar.
const std::string kUp = ext(scan::Up), kDown = ext(scan::Down), kPgUp = ext(scan::PgUp),
                  kPgDn = ext(scan::PgDn), kHome = ext(scan::Home), kEnd = ext(scan::End);
const std::string kEsc(1, key::Esc), kEnter(1, key::Enter);

// Pads to two digits: 7 gives "07" and 12 gives "12". The entry names and numbers are built from
// it, for example "Entry 07" and "555-0007".
std::string two_digits(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

// Reads binary into a string so CR LF pairs and form feeds in a listing compare byte for byte. It
// gives an empty string when the file cannot be opened.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A row as the user reads it: the frame's code page 437 characters as ASCII.
std::string readable(std::string row) {
  // Maps each frame byte listed to |, - or +, and one byte to the > used for marks; every other
  // byte is kept.
  for (char& c : row) {
    switch (static_cast<uint8_t>(c)) {
      case 179: c = '|'; break;
      case 196: c = '-'; break;
      case 218:
      case 191:
      case 192:
      case 217:
      case 195:
      case 180: c = '+'; break;
      case 175: c = '>'; break;
      default: break;
    }
  }
  // Trims trailing spaces. An all-space row becomes empty because npos + 1 wraps to 0.
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// Runs a test in another current directory, and goes back afterwards.
struct InDirectory {
  // Remembers the current directory and switches to p. The destructor switches back even when an
  // ASSERT returns from the test early. Relative names typed into Load resolve against p.
  explicit InDirectory(const std::filesystem::path& p) : saved(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
  }
  ~InDirectory() { std::filesystem::current_path(saved); }
  std::filesystem::path saved;
};

class DialScreenTest : public ::testing::Test {
 protected:
  DialScreenTest() {
    // Date style 1 is the one the layout test's "07/04/93" expects, and the phone file lives in
    // the temporary directory.
    set_config_defaults(config, dir.path());
    config.PhoneFilePath.set_padded(dir.path() + "ZORVIK.PHN");
    config.DateFormat = 1;
  }

  // Entries "Entry 01".. with numbers "555-0001".., never called.
  void entries(int n) {
    // Frees the previous list first, so a case loop can rebuild the list on each pass. Each entry
    // starts from DefaultEntry and is inserted after the one before, which keeps list order 1 to
    // n. The view is reset to the head on row 1.
    free_phone_list(phones.list);
    PhoneNode* at = nullptr;
    for (int i = 1; i <= n; ++i) {
      at = insert_entry_after(phones.list, at, config.DefaultEntry);
      at->Entry.Name.set_padded("Entry " + two_digits(i));
      at->Entry.Number.set_padded("555-00" + two_digits(i));
    }
    phones.view.Top = phones.view.Current = phones.list.Head;
    phones.view.Row = 1;
  }
  // Linear search by Index; nullptr when no node has that index.
  PhoneNode* node(int index) {
    for (PhoneNode* n = phones.list.Head; n; n = n->Next)
      if (n->Index == index) return n;
    return nullptr;
  }
  // Besides collecting names, it checks the links. Indexes must run 1 to n without a gap, each
  // Prev must be the node before, and Tail and Count must match, so each test that calls it also
  // checks renumbering.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    int index = 0;
    const PhoneNode* prev = nullptr;
    for (const PhoneNode* n = phones.list.Head; n; prev = n, n = n->Next) {
      EXPECT_EQ(n->Index, ++index);
      EXPECT_EQ(n->Prev, prev);
      out.push_back(n->Entry.Name.value());
    }
    EXPECT_EQ(phones.list.Tail, prev);
    EXPECT_EQ(phones.list.Count, index);
    return out;
  }
  // Dereferences Current unchecked, so the list must be non-empty. Deleting the last entry leaves
  // a blank one, so this holds after Delete too.
  std::string current_name() const { return phones.view.Current->Entry.Name.value(); }
  std::string top_name() const { return phones.view.Top->Entry.Name.value(); }

  // Runs the screen on the keys, each a second after the one before, so every
  // step is a screen the recorder keeps; Esc at the end leaves it.
  void run(const std::vector<std::string>& steps, bool leave = true) {
    // Keys are spaced 1000 apart, so each step's screen is kept. A second run in the same test
    // starts from the view the first one left. leave is false for commands that end the screen
    // themselves.
    for (const auto& k : steps) m.keyboard.type(k, 1000);
    if (leave) m.keyboard.type(kEsc, 1000);
    dial_screen(ctx);
  }
  // Row r of the last screen shown before the dial screen closed.
  std::string last_row(int r) const {
    // shots.at throws when nothing was recorded, because size() - 1 wraps instead of indexing.
    return readable(shown.shots.at(shown.shots.size() - 1).row_text(r));
  }
  // The list window's rows as they were in shot `shot`.
  std::string shot_row(int shot, int r) const {
    return readable(shown.shots.at(static_cast<size_t>(shot)).row_text(r));
  }

  // Members initialize in declaration order. m comes before the Toolkit and driver built on its
  // platform, dir comes before program_dir and config's path, and ctx comes after everything it
  // refers to.
  TempDir dir{"zv-dial"};
  sim::SimMachine m;
  Toolkit ui{m.platform};
  SerialDriver driver{m.platform};
  ConfigRecord config;
  PhoneDirectory phones;
  PhoneEntry current_entry;
  bool local_echo = false;
  uint32_t connect_time = 0;
  std::string program_dir = dir.path();
  DirectoryContext ctx{ui,         driver,       config,      phones,          current_entry,
                       local_echo, connect_time, program_dir, protocol_field()};
  ScreenRecorder shown{m};
};

TEST_F(DialScreenTest, ShowsTheDirectoryAsLaidOut) {
  entries(3);
  // Entry 2 is marked and shows > after its number. Entry 3's stored "93/07/04" shows as
  // "07/04/93" under style 1, and entries never called show 00/00/00.
  node(2)->Marked = true;
  node(3)->Entry.LastCallDate.set("93/07/04");
  node(3)->Entry.CallCount = 4;
  run({});
  ASSERT_FALSE(shown.shots.empty());
  const std::vector<std::string> want = {
      "+--------------------------------------------------------------+ Dial Screen ++",
      "|                                                                             |",
      "|   #   Name                         Phone Number               Last Call     |",
      "|                                                                             |",
      "|   1   Entry 01                    555-0001                    00/00/00      |",
      "|   2 > Entry 02                    555-0002                    00/00/00      |",
      "|   3   Entry 03                    555-0003                    07/04/93      |",
  };
  for (size_t r = 0; r < want.size(); ++r) EXPECT_EQ(shot_row(0, static_cast<int>(r) + 1), want[r]);
  for (int r = 8; r <= 19; ++r)
    EXPECT_EQ(shot_row(0, r),
              "|                                                                             |")
        << r;
  EXPECT_EQ(shot_row(0, 20),
            "+-----------------------------------------------------------------------------+");
  EXPECT_EQ(shot_row(0, 21),
            "|                                                                             |");
  EXPECT_EQ(shot_row(0, 22),
            "|     Add   Edit   DeleTe   Call   Info   Manual   (Un)MarK   Find   Load     |");
  EXPECT_EQ(shot_row(0, 23),
            "|                           Sort   MoVe   Print                               |");
  EXPECT_EQ(shot_row(0, 25),
            "+-----------------------------------------------------------------------------+");

  // The bar covers the entry's text (screen columns 9 to 73), not its number.
  const Screen& s = shown.shots[0];
  // The normal attribute is taken from the number column and the bar's from column 8 of entry 1's
  // row. at is zero-based, so columns 8 to 72 are screen columns 9 to 73.
  const uint8_t normal = s.at(3, 4).attr, bar = s.at(8, 4).attr;
  EXPECT_NE(normal, bar);
  for (int col = 8; col <= 72; ++col) EXPECT_EQ(s.at(col, 4).attr, bar) << col;
  EXPECT_EQ(s.at(73, 4).attr, normal);
  EXPECT_EQ(s.at(8, 5).attr, normal);
  // The mark is highlighted; the hot letters of the labels too.
  EXPECT_NE(s.at(6, 5).attr, normal);
  // "DeleTe" starts at column 19, so column 23 is the T and column 24 the e after it.
  EXPECT_NE(s.at(19 + 4, 21).attr, s.at(19 + 5, 21).attr);  // "DeleTe": T bright, e not
  // The screen is put back as it was.
  EXPECT_EQ(window_depth(ui), 0);
}

TEST_F(DialScreenTest, DatesFollowTheConfiguredStyle) {
  entries(1);
  node(1)->Entry.LastCallDate.set("93/07/04");
  // Each style reorders the stored "93/07/04": style 1 gives 07/04/93, style 2 gives 04/07/93, and
  // style 3 keeps it. Columns 64 to 71 are the Last Call field.
  for (auto [style, text] : {std::pair{1, "07/04/93"}, {2, "04/07/93"}, {3, "93/07/04"}}) {
    config.DateFormat = static_cast<uint8_t>(style);
    shown.clear();
    run({});
    EXPECT_EQ(shot_row(0, 5).substr(64, 8), text) << style;
  }
}

TEST_F(DialScreenTest, SelectionKeysMoveTheBarAndPage) {
  // The window shows 15 rows of the 40 entries. With 16 Downs, the bar reaches row 15 on entry 15,
  // and two more steps scroll Top to 3 with entry 17 current. PgDn moves 15, from 1 to 16. PgUp
  // from entry 17 on row 2 goes to 17 - 15 = 2. From entry 15 it would go below the first entry,
  // so it stops at entry 1.
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    int current, top, row, bells;
  } cases[] = {
      {"Up on the first entry does nothing", {kUp}, 1, 1, 1, 0},
      {"Home on the first entry beeps", {kHome}, 1, 1, 1, 1},
      {"Down moves the bar", {kDown, kDown}, 3, 1, 3, 0},
      {"Down past row 15 scrolls", std::vector<std::string>(16, kDown), 17, 3, 15, 0},
      {"PgDn shows the next page", {kPgDn}, 16, 16, 1, 0},
      {"PgDn stops at the last", {kPgDn, kPgDn, kPgDn}, 40, 40, 1, 0},
      {"End shows the last alone", {kEnd}, 40, 40, 1, 0},
      {"End on the last beeps", {kEnd, kEnd}, 40, 40, 1, 1},
      {"PgDn on the last beeps", {kEnd, kPgDn}, 40, 40, 1, 1},
      {"Down on the last does nothing", {kEnd, kDown}, 40, 40, 1, 0},
      {"Up on row 1 scrolls back", {kEnd, kUp}, 39, 39, 1, 0},
      {"PgUp with the first on top beeps", {kDown, kDown, kPgUp}, 3, 1, 3, 1},
      {"PgUp goes back a page", {kPgDn, kPgDn, kPgUp}, 16, 16, 1, 0},
      {"PgUp steps back 15 from the bar", {kPgDn, kDown, kPgUp}, 2, 2, 1, 0},
      {"PgUp stops at the first", {kPgDn, kUp, kPgUp}, 1, 1, 1, 0},
      {"Home goes to the first", {kPgDn, kDown, kHome}, 1, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    entries(40);
    // The bell count carries over between cases on the same machine, so each case counts only the
    // bells its own keys rang.
    const int bells = m.display.bells;
    run(c.keys);
    EXPECT_EQ(phones.view.Current->Index, c.current);
    EXPECT_EQ(phones.view.Top->Index, c.top);
    EXPECT_EQ(phones.view.Row, c.row);
    EXPECT_EQ(m.display.bells - bells, c.bells);
  }
}

TEST_F(DialScreenTest, ScrollingKeepsTheRowsInStep) {
  entries(20);
  // After 14 Downs the bar is on entry 15 on the bottom row. The fifteenth scrolls, so Top becomes
  // 2 and entry 16 sits on row 15. Shot rows 5 and 19 are the window's first and last list rows.
  run(std::vector<std::string>(15, kDown));
  // The last screen before Esc: entries 2..16, 16 under the bar on row 15.
  const int last = static_cast<int>(shown.shots.size()) - 1;
  EXPECT_EQ(shot_row(last, 5).substr(0, 16), "|   2   Entry 02");
  EXPECT_EQ(shot_row(last, 19).substr(0, 16), "|  16   Entry 16");
  const Screen& s = shown.shots.back();
  EXPECT_NE(s.at(8, 18).attr, s.at(8, 17).attr);  // the bar on the bottom row
  EXPECT_EQ(phones.view.Row, 15);
}

TEST_F(DialScreenTest, AddPutsABlankEntryBelowTheBar) {
  entries(3);
  config.DefaultEntry.Name.set_padded("New One");
  // Add inserts after the bar's entry 2, so the new entry is number 3 with DefaultEntry's name and
  // Entry 03 becomes 4. The bar moves onto the new entry. Adding alone leaves Modified false.
  run({kDown, "a"});
  EXPECT_EQ(names(), (std::vector<std::string>{"Entry 01", "Entry 02", "New One", "Entry 03"}));
  EXPECT_EQ(current_name(), "New One");
  EXPECT_EQ(phones.view.Row, 3);
  EXPECT_FALSE(phones.list.Modified);
  EXPECT_EQ(last_row(7).substr(0, 16), "|   3   New One ");
  EXPECT_EQ(last_row(8).substr(0, 16), "|   4   Entry 03");
}

TEST_F(DialScreenTest, AddOnTheBottomRowScrolls) {
  entries(20);
  // 14 Downs put entry 15 on the bottom row. The entry added below it becomes 16 and scrolls the
  // window, so Top becomes 2 and the bar stays on row 15.
  std::vector<std::string> keys(14, kDown);
  keys.push_back("A");
  run(keys);
  EXPECT_EQ(phones.view.Current->Index, 16);
  EXPECT_EQ(current_name(), "");
  EXPECT_EQ(phones.view.Top->Index, 2);
  EXPECT_EQ(phones.view.Row, 15);
}

TEST_F(DialScreenTest, AddStopsAt99UntilOneIsDeleted) {
  entries(99);
  // At 99 entries Add shows the limit message and adds nothing. Deleting one and adding again
  // brings the count back to 99 with a blank entry under the bar.
  run({"A"});
  EXPECT_TRUE(shown.ever_shown(kMaximumRecordsText));
  EXPECT_EQ(phones.list.Count, 99);
  run({"T", "Y", "A"});
  EXPECT_EQ(phones.list.Count, 99);
  EXPECT_EQ(current_name(), "");
}

TEST_F(DialScreenTest, DeleteAsksFirstAndRenumbers) {
  entries(5);
  // Enter at the question takes No. The second run starts with the bar still on entry 3, so T and
  // Y delete Entry 03. Entry 04 moves up under the bar, and Modified is set.
  run({kDown, kDown, "t", kEnter});  // No is the default
  EXPECT_EQ(phones.list.Count, 5);
  EXPECT_FALSE(phones.list.Modified);
  EXPECT_TRUE(shown.ever_shown("Delete Item?"));
  run({"T", "Y"});
  EXPECT_EQ(names(), (std::vector<std::string>{"Entry 01", "Entry 02", "Entry 04", "Entry 05"}));
  EXPECT_EQ(current_name(), "Entry 04");
  EXPECT_TRUE(phones.list.Modified);
  EXPECT_EQ(last_row(7).substr(0, 16), "|   3   Entry 04");
}

TEST_F(DialScreenTest, DeletingTheOnlyEntryLeavesABlankOne) {
  entries(1);
  // Deleting the only entry leaves one entry equal to DefaultEntry, so the list and Current are
  // never empty.
  run({"T", "Y"});
  EXPECT_EQ(names(), (std::vector<std::string>{""}));
  EXPECT_EQ(phones.list.Head->Entry, config.DefaultEntry);
  EXPECT_TRUE(phones.list.Modified);
}

TEST_F(DialScreenTest, SpaceAndKToggleTheMark) {
  entries(3);
  // Space marks entry 1 and k marks entry 2. K twice on entry 3 marks then unmarks it, so toggling
  // is case-insensitive.
  run({" ", kDown, "k", kDown, "K", "K"});
  EXPECT_TRUE(node(1)->Marked);
  EXPECT_TRUE(node(2)->Marked);
  EXPECT_FALSE(node(3)->Marked);
  EXPECT_EQ(last_row(5).substr(0, 16), "|   1 > Entry 01");
  EXPECT_EQ(last_row(7).substr(0, 16), "|   3   Entry 03");
}

TEST_F(DialScreenTest, FindPutsTheFirstMatchOnTop) {
  struct Case {
    const char* typed;
    int found;  // 0: not found
  } cases[] = {
      {"entry 07", 7},  // letters in either case
      {"0012", 12},     // digits anywhere in the number
      {"ENTRY", 1},     // the first match in list order
      {"", 1},          // nothing typed matches the first
      {"Nowhere", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    entries(20);
    run({kPgDn, "f", std::string(c.typed) + kEnter});
    if (c.found) {
      EXPECT_EQ(phones.view.Current->Index, c.found);
      EXPECT_EQ(phones.view.Top->Index, c.found);
      EXPECT_EQ(phones.view.Row, 1);
    } else {
      EXPECT_TRUE(shown.ever_shown("String 'Nowhere' Was Not Found"));
      EXPECT_EQ(phones.view.Current->Index, 16);
    }
  }
  EXPECT_TRUE(shown.ever_shown("Enter name or phone #:"));
}

TEST_F(DialScreenTest, LoadReplacesTheListWithoutSavingIt) {
  // Another list on disk, two entries.
  PhoneDirectory other;
  ConfigRecord other_config = config;
  other_config.PhoneFilePath.set_padded(dir.path() + "club.phn");
  PhoneNode* a = insert_entry_after(other.list, nullptr, config.DefaultEntry);
  a->Entry.Name.set_padded("Club A");
  insert_entry_after(other.list, a, config.DefaultEntry)->Entry.Name.set_padded("Club B");
  ASSERT_EQ(save_phone_list(ui, other.list, other_config), 0);

  entries(3);
  phones.list.Modified = true;
  // Load replaces the list and PhoneFilePath. The replaced list is not saved, so ZORVIK.PHN is
  // never created though Modified was true. Modified keeps the value it had.
  run({kDown, "L", dir.path() + "club.phn" + kEnter});
  EXPECT_EQ(names(), (std::vector<std::string>{"Club A", "Club B"}));
  EXPECT_EQ(config.PhoneFilePath.value(), dir.path() + "club.phn");
  EXPECT_TRUE(phones.list.Modified);  // left as it was
  EXPECT_EQ(current_name(), "Club A");
  EXPECT_FALSE(std::filesystem::exists(dir.file("ZORVIK.PHN")));
}

TEST_F(DialScreenTest, LoadOfANewNameStartsAnEmptyDirectory) {
  InDirectory here(dir.path());
  entries(3);
  // A name that does not exist starts one blank entry, and the path is stored absolute with
  // "sub/.." removed. Modified is false, since nothing was edited.
  run({"l", "sub/../fresh.phn" + kEnter});
  EXPECT_EQ(names(), (std::vector<std::string>{""}));
  EXPECT_EQ(config.PhoneFilePath.value(), dir.path() + "fresh.phn");
  EXPECT_FALSE(phones.list.Modified);
}

TEST_F(DialScreenTest, LoadRefusesWhatCannotBeReadOrNamed) {
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero.phn").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo.phn").c_str(), 0600), 0);
  struct Case {
    std::string typed;
    std::string message;
  } cases[] = {
      {dir.sub("adir").string(), dos_error_text(dos::kAccessDenied)},
      {dir.path() + "missing/x.phn", dos_error_text(dos::kPathNotFound)},
      {std::string(30, 'n'), kPathTooLongText},  // made absolute, it no longer fits
      // Not read at all: a device's bytes have no end, a FIFO waits for a writer.
      {dir.path() + "zero.phn", dos_error_text(dos::kDeviceInvalidHere)},
      {dir.path() + "fifo.phn", dos_error_text(dos::kDeviceInvalidHere)},
  };
  InDirectory here(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    entries(3);
    const std::string before = config.PhoneFilePath.value();
    shown.clear();
    run({"L", c.typed + kEnter});
    EXPECT_TRUE(shown.ever_shown(c.message));
    EXPECT_EQ(config.PhoneFilePath.value(), before);
    EXPECT_EQ(phones.list.Count, 3);
  }
  entries(3);
  // Esc at the name prompt loads nothing.
  run({"L", kEsc});
  EXPECT_EQ(phones.list.Count, 3);
}

// A file that is not a phone list (here the configuration) leaves the list and
// its path as they were, so no later save can go into that file.
TEST_F(DialScreenTest, LoadOfAFileThatIsNoPhoneListKeepsTheListAndItsPath) {
  // The configuration file is 1155 bytes and not a phone list. Loading it shows the invalid-list
  // message and keeps the list, the bar on Entry 02, Modified and the old path, whether Modified
  // was false or true. Two later saves must go to ZORVIK.PHN and leave the configuration file
  // unchanged.
  ASSERT_EQ(save_config(ui, config, dir.path()), 0);
  const std::string cfg = read_file(dir.file("ZORVIK.CFG"));
  ASSERT_EQ(cfg.size(), 1155u);
  entries(3);
  for (bool modified : {false, true}) {
    SCOPED_TRACE(modified);
    phones.list.Modified = modified;
    phones.view.Top = phones.view.Current = phones.list.Head;
    phones.view.Row = 1;
    const std::string before = config.PhoneFilePath.value();
    shown.clear();
    run({kDown, "L", dir.path() + "ZORVIK.CFG" + kEnter});
    EXPECT_TRUE(shown.ever_shown(kInvalidPhoneListText));
    EXPECT_EQ(config.PhoneFilePath.value(), before);
    EXPECT_EQ(names(), (std::vector<std::string>{"Entry 01", "Entry 02", "Entry 03"}));
    EXPECT_EQ(current_name(), "Entry 02");
    EXPECT_EQ(phones.list.Modified, modified);
  }
  // Saved twice (the exit's save, an entry's edit): the configuration stays.
  ASSERT_EQ(save_phone_list(ui, phones.list, config), 0);
  ASSERT_EQ(save_phone_list(ui, phones.list, config), 0);
  EXPECT_EQ(read_file(dir.file("ZORVIK.CFG")), cfg);
  EXPECT_EQ(read_file(dir.file("ZORVIK.PHN")).size(), 3 * PhoneEntry::kBytes);
}

// A list too long to load whole is loaded, with what it keeps said.
TEST_F(DialScreenTest, LoadOfALongListSaysWhatItKept) {
  // The file saved holds 255 entries plus one record's worth of spaces from Unloaded. Loading it
  // keeps 255 entries in the list and the remaining record's bytes in Unloaded, shows the cut
  // message, and switches the path.
  PhoneDirectory other;
  for (int i = 0; i < 255; ++i)
    insert_entry_after(other.list, other.list.Tail, config.DefaultEntry);
  other.list.Unloaded.assign(PhoneEntry::kBytes, 0x20);
  ConfigRecord other_config = config;
  other_config.PhoneFilePath.set_padded(dir.path() + "long.phn");
  ASSERT_EQ(save_phone_list(ui, other.list, other_config), 0);
  entries(3);
  run({"L", dir.path() + "long.phn" + kEnter});
  EXPECT_TRUE(shown.ever_shown(kPhoneListCutText));
  EXPECT_EQ(phones.list.Count, 255);
  EXPECT_EQ(phones.list.Unloaded.size(), PhoneEntry::kBytes);
  EXPECT_EQ(config.PhoneFilePath.value(), dir.path() + "long.phn");
}

// The input order is delta, Alpha, charlie, alpha, Bravo, and equal keys keep it. B sorts names
// without regard to case, so Alpha stays before alpha. T puts the most calls first, so Alpha's 5
// precedes charlie's 5. L puts the latest call first: 94/01/01, then on 93/07/04 the 14:30 call
// before " 9:05". The never-called entries come last in input order.
TEST(SortPhoneList, OrdersByEachKeyAndKeepsTies) {
  struct Row {
    const char* name;
    uint16_t calls;
    const char* date;
    const char* time;
  };
  const Row rows[] = {
      {"delta", 2, "93/07/04", " 9:05"},   {"Alpha", 5, "00/00/00", "00:00"},
      {"charlie", 5, "93/07/04", "14:30"}, {"alpha", 1, "94/01/01", " 1:00"},
      {"Bravo", 9, "00/00/00", "00:00"},
  };
  struct Case {
    char key;
    std::vector<std::string> order;
  } cases[] = {
      {'B', {"Alpha", "alpha", "Bravo", "charlie", "delta"}},
      {'T', {"Bravo", "Alpha", "charlie", "delta", "alpha"}},
      {'L', {"alpha", "charlie", "delta", "Alpha", "Bravo"}},
  };
  for (const auto& c : cases) {
    PhoneList list;
    PhoneNode* at = nullptr;
    for (const Row& r : rows) {
      at = insert_entry_after(list, at, PhoneEntry{});
      at->Entry.Name.set_padded(r.name);
      at->Entry.CallCount = r.calls;
      at->Entry.LastCallDate.set(r.date);
      at->Entry.LastCallTime.set(r.time);
      // Only charlie is marked, so the check below shows the mark travels with its node.
      at->Marked = std::string(r.name) == "charlie";
    }
    sort_phone_list(list, c.key);
    std::vector<std::string> got;
    int index = 0;
    for (PhoneNode* n = list.Head; n; n = n->Next) {
      got.push_back(n->Entry.Name.value());
      EXPECT_EQ(n->Index, ++index);
      EXPECT_EQ(n->Marked, n->Entry.Name.value() == "charlie");  // marks travel
    }
    EXPECT_EQ(got, c.order) << c.key;
    free_phone_list(list);
  }
}

TEST_F(DialScreenTest, SortCommandSortsAndStartsAtTheTop) {
  // Calls are 7 for entry 4 and 3 for entry 2, so the order is 4, 2, then the zero-call entries 1,
  // 3, 5 as they were. The bar goes to the head even though it was on entry 3.
  entries(5);
  node(4)->Entry.CallCount = 7;
  node(2)->Entry.CallCount = 3;
  run({kDown, kDown, "S", "T"});
  EXPECT_EQ(names(),
            (std::vector<std::string>{"Entry 04", "Entry 02", "Entry 01", "Entry 03", "Entry 05"}));
  EXPECT_EQ(phones.view.Current, phones.list.Head);
  EXPECT_TRUE(phones.list.Modified);
  EXPECT_TRUE(shown.ever_shown("Sort By..."));
  // Esc in the pick list changes nothing.
  entries(5);
  phones.list.Modified = false;
  run({"S", kEsc});
  EXPECT_FALSE(phones.list.Modified);
  EXPECT_EQ(names()[0], "Entry 01");
}

TEST_F(DialScreenTest, MoveLandsTheEntryAfterTheChosenOne) {
  // After V, x answers the notice. The direction keys pick a target, and Enter puts the moved
  // entry after it. For 5 onto 2, entry 5 lands after entry 2, giving 1, 2, 5, 3, 4. Esc keeps the
  // order but leaves the bar where the keys took it, on 3. Marks on entries 1 and 5 travel with
  // them.
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // after V and its notice's key
    std::vector<int> order;         // old numbers in the new order
    int current;                    // old number of the entry under the bar
  } cases[] = {
      {"5 onto 2",
       {kDown, kDown, kDown, kDown, "V", "x", kUp, kUp, kUp, kEnter},
       {1, 2, 5, 3, 4},
       5},
      {"first onto last", {"V", "x", kEnd, kEnter}, {2, 3, 4, 5, 1}, 1},
      {"onto itself", {kDown, "V", "x", kEnter}, {1, 2, 3, 4, 5}, 2},
      {"Esc keeps the order", {"V", "x", kDown, kDown, kEsc}, {1, 2, 3, 4, 5}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    entries(5);
    node(5)->Marked = true;
    node(1)->Marked = true;
    run(c.keys);
    std::vector<std::string> want;
    for (int i : c.order) want.push_back("Entry " + two_digits(i));
    EXPECT_EQ(names(), want);
    EXPECT_EQ(current_name(), "Entry " + two_digits(c.current));
    for (PhoneNode* n = phones.list.Head; n; n = n->Next) {
      const std::string name = n->Entry.Name.value();
      EXPECT_EQ(n->Marked, name == "Entry 05" || name == "Entry 01") << name;
    }
  }
  EXPECT_TRUE(shown.ever_shown("Use direction Keys to move record to new location"));
  EXPECT_TRUE(shown.ever_shown("Press <Enter> to select location, <Esc> to exit"));
}

// ---- Printing --------------------------------------------------------------

std::string header() {
  // Printed at the top of every page, with CR LF line ends.
  return "Zorvik dialing directory listing\r\n\r\n\r\n"
         "Name                       Phone Number               Last Call\r\n\r\n\r\n";
}

// Name, 17 spaces and 2 more put the number at character 27, under "Phone Number" in the header.
// The number and 19 spaces put the date 27 characters later again.
std::string listing_lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i)
    out += "Entry " + two_digits(i) + std::string(17, ' ') + "  555-00" + two_digits(i) +
           std::string(17, ' ') + "  00/00/00\r\n";
  return out;
}

TEST_F(DialScreenTest, PrintWritesPagesOf49Entries) {
  // Pages hold 49 entries and each ends with "\f\r\n". Exactly 49 entries still print a second
  // page holding only the header, and the 50th entry starts page two.
  struct Case {
    int count;
    std::string want;
  } cases[] = {
      {3, header() + listing_lines(1, 3) + "\f\r\n"},
      {49, header() + listing_lines(1, 49) + "\f\r\n" + header() + "\f\r\n"},
      {50,
       header() + listing_lines(1, 49) + "\f\r\n" + header() + listing_lines(50, 50) + "\f\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    entries(c.count);
    node(1)->Entry.LastCallDate.set("00/00/00");
    config.DateFormat = 2;  // the listing keeps the stored form
    const std::string out = dir.path() + "list" + std::to_string(c.count) + ".txt";
    shown.clear();
    run({"P", out + kEnter});
    EXPECT_EQ(read_file(out), c.want);
    EXPECT_TRUE(shown.ever_shown("Printing Complete"));
  }
}

TEST_F(DialScreenTest, AWriteErrorStopsThePrinting) {
  entries(3);
  // Writes to /dev/full fail with no space left. Either disk message is accepted, but printing
  // must have started, never finished, and closed every window.
  run({"P", "/dev/full" + kEnter});
  EXPECT_TRUE(shown.ever_shown(dos_error_text(dos::kDiskFull)) ||
              shown.ever_shown(dos_error_text(dos::kWriteError)));
  EXPECT_TRUE(shown.ever_shown("Printing Phone List.  Press <Esc> to Quit"));
  EXPECT_FALSE(shown.ever_shown("Printing Complete"));
  EXPECT_EQ(window_depth(ui), 0);
}

TEST_F(DialScreenTest, PrintAsksBeforeReplacingAFileAndNoKeepsIt) {
  entries(2);
  const std::string out = dir.path() + "kept.txt";
  const std::string listing = header() + listing_lines(1, 2) + "\f\r\n";
  struct Case {
    const char* what;
    std::string answer;
    bool replaced;
  } cases[] = {
      {"Enter takes No", kEnter, false},
      {"N", "N", false},
      {"Esc", kEsc, false},
      {"Y", "Y", true},
  };
  // The older document is rewritten before each case. Enter, N and Esc keep it, and only Y
  // replaces it with the listing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(out, std::ios::binary) << "an older document\r\n";
    shown.clear();
    run({"P", out + kEnter, c.answer});
    EXPECT_TRUE(shown.ever_shown("Overwrite " + out + "?"));
    EXPECT_EQ(read_file(out), c.replaced ? listing : "an older document\r\n");
    EXPECT_EQ(shown.ever_shown("Printing Complete"), c.replaced);
    EXPECT_EQ(window_depth(ui), 0);
  }
  // A new file is written without a question.
  shown.clear();
  run({"P", dir.path() + "new.txt" + kEnter});
  EXPECT_FALSE(shown.ever_shown("Overwrite"));
  EXPECT_EQ(read_file(dir.file("new.txt")), listing);
}

TEST_F(DialScreenTest, PrintWritesToADeviceOrFifoAsToAPrinterAndNeverWaitsInTheOpen) {
  entries(2);
  const std::string listing = header() + listing_lines(1, 2) + "\f\r\n";
  // A character device: no question, nothing to replace.
  run({"P", "/dev/null" + kEnter});
  EXPECT_FALSE(shown.ever_shown("Overwrite"));
  EXPECT_TRUE(shown.ever_shown("Printing Complete"));

  // A FIFO nobody reads: said at once, where a plain open would wait for ever.
  const std::string fifo = dir.path() + "spool";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  shown.clear();
  run({"P", fifo + kEnter});
  // The error shows before printing starts, since the progress message never appears.
  EXPECT_TRUE(shown.ever_shown(dos_error_text(152)));
  EXPECT_FALSE(shown.ever_shown("Printing Phone List."));
  EXPECT_FALSE(shown.ever_shown("Overwrite"));

  // The same FIFO with a reader, as a print spooler would hold it.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  shown.clear();
  run({"P", fifo + kEnter});
  std::string got(4096, '\0');
  const ssize_t n = ::read(reader, got.data(), got.size());
  ::close(reader);
  got.resize(n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_EQ(got, listing);
  EXPECT_FALSE(shown.ever_shown("Overwrite"));
  EXPECT_TRUE(shown.ever_shown("Printing Complete"));
}

// The system printer: a stand-in lpr on the search path keeps what it is given.
class PrinterTest : public DialScreenTest {
 protected:
  // PATH is process-wide and outlives the test, so it is saved here and put back in TearDown after
  // fake_lpr or the empty-directory case has changed it.
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }
  // Writes a shell script named lpr with the given body into dir/bin. It is given read, write and
  // execute for the owner only, and that directory goes first on PATH, ahead of /usr/bin and /bin.
  void fake_lpr(const std::string& body) {
    const auto bin = dir.sub("bin");
    std::ofstream(bin / "lpr") << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(bin / "lpr", std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  }
  std::string saved_path_;
};

TEST_F(PrinterTest, EmptyAnswerPrintsOnTheSystemPrinter) {
  fake_lpr("cat > " + dir.path() + "printed");
  entries(2);
  // An empty answer prints through lpr, and the script's cat stores the listing it receives.
  run({"P", kEnter});
  EXPECT_EQ(read_file(dir.file("printed")), header() + listing_lines(1, 2) + "\f\r\n");
  EXPECT_TRUE(shown.ever_shown("Printing Complete"));
}

TEST_F(PrinterTest, NoPrinterOrARefusalIsSaid) {
  struct Case {
    const char* what;
    std::string lpr;  // empty: none on the path
    std::string message;
  } cases[] = {
      {"no lpr", "", kNoPrinterText},
      {"lpr fails", "cat >/dev/null; exit 1", kPrinterRefusedText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty directory alone on PATH means no lpr can be found. A script that exits 1 counts as
    // the printer refusing. "PRN" goes to the system printer just as an empty answer does.
    if (c.lpr.empty())
      ::setenv("PATH", dir.sub("empty").c_str(), 1);
    else
      fake_lpr(c.lpr);
    entries(2);
    shown.clear();
    run({"P", "PRN" + kEnter});
    EXPECT_TRUE(shown.ever_shown(c.message));
    EXPECT_FALSE(shown.ever_shown("Printing Complete"));
    EXPECT_EQ(phones.list.Count, 2);
  }
}

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

// ---- The editor, the info screen and the dialer from the screen -----------

TEST_F(DialScreenTest, EditSavesTheWholeFileAndRedrawsTheLine) {
  entries(3);
  // E edits the entry under the bar. Esc leaves the editor, and Enter answers Yes to saving, which
  // writes the whole three-entry file. Row 6 is the list's second row, with the bar back on it.
  run({kDown, "E", kEsc, kEnter});  // leave the editor, Yes to saving
  EXPECT_TRUE(shown.ever_shown("Save any Changes?"));
  EXPECT_EQ(read_file(dir.file("ZORVIK.PHN")).size(), 3 * PhoneEntry::kBytes);
  EXPECT_EQ(current_name(), "Entry 02");
  // Back on the list, the bar on the edited entry.
  const Screen& s = shown.shots.back();
  EXPECT_NE(s.at(8, 5).attr, s.at(8, 4).attr);
  EXPECT_EQ(last_row(6).substr(0, 16), "|   2   Entry 02");
}

TEST_F(DialScreenTest, PasswordIsNeverShownInTheClear) {
  entries(2);
  node(1)->Entry.Password.set("s3cret|");
  // Info, x, then E to edit, Esc and N not to save. No recorded shot may contain the password.
  run({"I", "x", "E", kEsc, "N"});
  EXPECT_TRUE(shown.ever_shown("Phone Item Info"));
  EXPECT_FALSE(shown.ever_shown("s3cret"));
  EXPECT_EQ(last_row(5).substr(0, 16), "|   1   Entry 01");
}

TEST_F(DialScreenTest, CallLeavesTheScreenAndDialsTheEntryUnderTheBar) {
  // The simulated modem on port 2 echoes each chunk it receives. Once ATDT has been sent, the next
  // chunk with a CR raises carrier 2000 later.
  sim::LoopbackSerial line{m.clock};
  m.ports.attach(2, &line);
  // A modem that echoes, and answers a dial command with carrier.
  line.on_receive = [&](std::string_view bytes) {
    line.deliver(bytes, 1);
    if (bytes.find('\r') != std::string_view::npos &&
        line.sent_text().find("ATDT") != std::string::npos)
      line.set_carrier(true, 2000);
  };
  PortParams p;
  p.Port = 2;
  p.BaudIndex = 5;
  ASSERT_EQ(driver.open_port(p), 0);
  config.DialPrefix[0].set_padded("ATDT");
  config.NoiseOnConnect = false;
  // Both C and Enter leave the screen and dial. Carrier is dropped and the sent bytes cleared
  // before each pass, and service runs once before the screen is entered again.
  for (const std::string& leave_key : {std::string("C"), kEnter}) {
    SCOPED_TRACE(leave_key);
    line.set_carrier(false);
    line.clear_sent();
    driver.service();
    entries(3);
    // leave is false because the call ends the screen, so no Esc is typed.
    run({kDown, leave_key}, false);
    std::string sent = line.sent_text();
    std::erase(sent, ' ');  // the stored prefix keeps its padding
    EXPECT_NE(sent.find("ATDT555-0002"), std::string::npos);
    EXPECT_EQ(current_entry.Name.value(), "Entry 02");
    EXPECT_EQ(window_depth(ui), 0);
  }
  driver.close_port();  // the line goes with this test
}

TEST_F(DialScreenTest, ManualLeavesTheScreenForTheManualDial) {
  entries(3);
  m.keyboard.type("M", 1000);
  m.keyboard.type(kEsc, 1000);  // out of the number prompt
  dial_screen(ctx);
  // M then Esc out of the number prompt. The prompt's shot has no "Dial Screen", so the screen was
  // closed before the prompt.
  const int prompt = shown.find("Enter phone number:");
  ASSERT_GE(prompt, 0);
  // The dial screen was gone by then.
  EXPECT_EQ(shown.text(prompt).find("Dial Screen"), std::string::npos);
  EXPECT_EQ(window_depth(ui), 0);
}

}  // namespace
}  // namespace zorvik
