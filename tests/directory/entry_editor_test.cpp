/*
 * Drives the phone entry editor and its info screen on a simulated machine: each test queues
 * keystrokes on the sim keyboard first, then runs the screen, and checks the edited copy of the
 * entry and the screens a ScreenRecorder captured on the way. The fixture points the config's
 * phone file into a temporary directory and builds a test entry from the config's default entry,
 * with its own name, number and password. EntryOnDirectoryTest adds a two-node phone list, with
 * the first node current, and a DirectoryContext. This lets edit_entry and show_entry_info be
 * checked for what they do to the list, to the connected entry and to the file on disk. Checks
 * that must change user run in an EXPECT_EXIT child, whose exit code names the step that failed.
 */
#include "directory/entry_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/child_checks.h"
#include "common/keys.h"
#include "common/screen_recorder.h"
#include "common/temp_dir.h"
#include "directory/directory.h"
#include "directory/phone_list.h"
#include "session/commands.h"
#include "sim/sim.h"

namespace zorvik {
namespace {

using testing::ext;
using testing::ScreenRecorder;
using testing::TempDir;

// Each of these is one extended-key sequence, so a run of Downs can be typed as a single step
// string.
const std::string kUp = ext(scan::Up), kDown = ext(scan::Down);
// Ctrl-Y, key code 25, empties the line editor's text before a new value is typed.
constexpr char kCtrlY = 25;

// The first rows inside the editor's and the info screen's windows, the same
// in both: the items that show a value, on the test's entry.
const std::string kEntryRows =
    "\n"
    " Name:                 Old Board\n"
    " Number:               5551234\n"
    " Baud Rate:  2400      Data Bits: 8\n"
    " Data Parity: None     Stop Bits: 1\n"
    " Default Protocol:     ASCII\n"
    " Dial Prefix: 1        ATDT*70\n"
    " Logon Name:           Your Name|\n"
    " Password:             **********\n"
    " Terminal Type: ANSI\n"
    " Local Echo: No\n"
    " Received BS Destructive: Yes\n"
    " BS Key Sends BS or DELete: BS\n"
    " Strip Hi Bits? (Pure ASCII): No\n"
    " Add LF after incoming CR?: No\n";

class EntryEditorTest : public ::testing::Test {
 protected:
  // Starting from DefaultEntry makes every item the test leaves alone show the default values
  // listed in kEntryRows.
  EntryEditorTest() {
    config.PhoneFilePath.set_padded(dir.path() + "ZORVIK.PHN");
    entry = config.DefaultEntry;
    entry.Name.set_padded("Old Board");
    entry.Number.set_padded("5551234");
    // The password is set unpadded and is exactly ten characters, so the masked row shows ten
    // asterisks.
    entry.Password.set("Sesame|   ");
  }

  // Each step of keys a tenth of a second after the one before: the line editor
  // drops type-ahead when an edit ends, as it does for a person.
  void steps(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) m.keyboard.type(k, 100);
  }
  // The inside of the window from screen column left to right, rows top to
  // bottom: the frame is left out (it is drawn in the PC's line characters).
  std::string inside(const Screen& s, int left, int top, int right, int bottom) const {
    std::string out;
    for (int r = top + 1; r < bottom; ++r) {
      // Worked example: inside(s, 14, 1, 67, 25) keeps rows 2 to 24 and, from each, the 52
      // characters starting at index 14.
      std::string row =
          s.row_text(r).substr(static_cast<size_t>(left), static_cast<size_t>(right - left - 1));
      // A row of spaces only gives npos, and npos + 1 wraps to 0, so that row becomes empty rather
      // than being left untrimmed.
      row.erase(row.find_last_not_of(' ') + 1);
      out += row + "\n";
    }
    return out;
  }

  TempDir dir{"zorvik-editor"};
  sim::SimMachine m;
  // ui is built from m.platform, so m must stay declared before ui, because members are
  // constructed in declaration order.
  Toolkit ui{m.platform};
  ConfigRecord config;
  PhoneEntry entry;
};

TEST_F(EntryEditorTest, TheEditorShowsAllItemsWithThePasswordMasked) {
  // Esc leaves the item list, and "N" answers the save question, so the editor returns false.
  steps({"\x1b", "N"});
  ScreenRecorder shown(m);
  PhoneEntry w = entry;
  EXPECT_FALSE(run_entry_editor(ui, config, protocol_field(), w));
  ASSERT_FALSE(shown.shots.empty());
  const Screen& s = shown.shots.front();
  EXPECT_NE(s.row_text(1).find(" Edit "), std::string::npos);
  EXPECT_EQ(inside(s, 14, 1, 67, 25), kEntryRows +
                                          " Clear last date called and number of calls?\n"
                                          "\n\n\n\n"
                                          "   Use Up and Down Arrows to move between items\n"
                                          "        Hit <Enter> to edit, <Esc> to Quit\n"
                                          "\n");
  // row_attrs holds two bytes per screen cell, so substr(2 * 15, 2) is the cell at column 15 (the
  // label) and 2 * 38 is the value column.
  EXPECT_EQ(s.row_attrs(3).substr(2 * 15, 2), s.row_attrs(3).substr(2 * 38, 2))
      << "item 1 starts highlighted, label and value alike";
  // Row 4 is item 2; its attributes differing from row 3's shows that only item 1 carries the
  // highlight.
  EXPECT_NE(s.row_attrs(3).substr(2 * 15, 2), s.row_attrs(4).substr(2 * 15, 2));
  EXPECT_TRUE(shown.ever_shown("Save any Changes?"));
  // An empty window stack shows that the editor closed every window it opened, the save question
  // included.
  EXPECT_EQ(ui.window_stack, nullptr);
}

TEST_F(EntryEditorTest, EveryItemEditedInTurnAndSaved) {
  entry.CallCount = 12;
  entry.LastCallDate.set("26/11/02");
  entry.LastCallTime.set("17:45");
  // No Down keys are needed between items: finishing an edit with Enter moves the highlight on to
  // the next item. The final Esc and Enter answer the save question with yes.
  steps({"\r",   std::string(1, kCtrlY) + "New Name\r",   // 1
         "\r",   std::string(1, kCtrlY) + "host:2323\r",  // 2
         "\r9",                                           // 3: 9600
         "\r7",                                           // 4
         "\rE",                                           // 5
         "\r2",                                           // 6
         "\rZ",                                           // 7: Zmodem
         "\r3",                                           // 8
         "\r",   std::string(1, kCtrlY) + "Me|\r",        // 9
         "\r",   std::string(1, kCtrlY) + "secret|\r",    // 10
         "\rT",                                           // 11
         "\rY",                                           // 12
         "\rN",                                           // 13
         "\rD",                                           // 14
         "\rY",                                           // 15
         "\rY",                                           // 16
         "\rY",                                           // 17
         "\x1b", "\r"});
  ScreenRecorder shown(m);
  PhoneEntry w = entry;
  ASSERT_TRUE(run_entry_editor(ui, config, protocol_field(), w));

  // Texts come back padded to their field widths: 25 for the name and the number, 20 for the logon
  // name, 10 for the password.
  EXPECT_EQ(w.Name.str(), "New Name                 ");
  EXPECT_EQ(w.Number.str(), "host:2323                ");
  // The "9" pressed in the baud pick list stores index 5, shown as 9600.
  EXPECT_EQ(w.BaudIndex, 5);
  EXPECT_EQ(w.DataBits, 7);
  EXPECT_EQ(w.Parity, 'E');
  EXPECT_EQ(w.StopBits, 2);
  EXPECT_EQ(w.DefaultProtocol, 7);
  EXPECT_EQ(w.DialPrefixNumber, 3);
  EXPECT_EQ(w.LogonName.str(), "Me|                 ");
  EXPECT_EQ(w.Password.str(), "secret|   ");
  EXPECT_EQ(w.TerminalType, kTerminalTty);
  EXPECT_TRUE(w.LocalEcho);
  EXPECT_FALSE(w.DestructiveBs);
  EXPECT_FALSE(w.BsKeySendsBs);
  EXPECT_TRUE(w.StripHiBits);
  EXPECT_TRUE(w.AddLfAfterCr);
  // Answering Y on item 17 zeroes the call count and resets the date and time texts to zeros.
  EXPECT_EQ(w.CallCount, 0);
  EXPECT_EQ(w.LastCallDate.str(), "00/00/00");
  EXPECT_EQ(w.LastCallTime.str(), "00:00");
  EXPECT_EQ(w.FormatMark, PhoneEntry::kFormatMark);

  // What the screen showed on the way: the choices' values and the password in
  // the clear once it was being edited.
  EXPECT_TRUE(shown.ever_shown("Baud Rate:  9600"));
  EXPECT_TRUE(shown.ever_shown("Default Protocol:     Zmodem"));
  EXPECT_TRUE(shown.ever_shown("Dial Prefix: 3        ATDT 1"));
  EXPECT_TRUE(shown.ever_shown("Password:             secret|"));
  // The old password shows only once its item is being edited (item 8 is done by then).
  EXPECT_GT(shown.find("Sesame"), shown.find("Dial Prefix: 3"));
  EXPECT_TRUE(shown.ever_shown("BS Key Sends BS or DELete: DEL"));
}

TEST_F(EntryEditorTest, EscKeepsTextsPickListValuesAndYesNoItems) {
  entry.LocalEcho = true;
  entry.StripHiBits = true;
  entry.BaudIndex = 6;
  entry.TerminalType = kTerminalTty;
  // Esc also moves the highlight on: after Esc on items 1, 2 and 3 it stands on 4, and seven Downs
  // reach 11. In the same way, Esc on 11 and 12 leaves it on 13, and two Downs reach 15.
  steps({"\r", "abc\x1b",                                        // 1: typed, then Esc
         "\r\x1b",                                               // 2: Esc at once
         "\r\x1b",                                               // 3: pick list
         kDown + kDown + kDown + kDown + kDown + kDown + kDown,  // to 11
         "\r\x1b",                                               // 11: pick list
         "\r\x1b",                                               // 12: Yes/No
         kDown + kDown,                                          // to 15
         "\r\x1b",                                               // 15: Yes/No
         "\x1b", "\r"});
  PhoneEntry w = entry;
  ASSERT_TRUE(run_entry_editor(ui, config, protocol_field(), w));
  EXPECT_EQ(w.Name.str(), entry.Name.str());
  EXPECT_EQ(w.Number.str(), entry.Number.str());
  EXPECT_EQ(w.BaudIndex, 6);
  EXPECT_EQ(w.TerminalType, kTerminalTty);
  EXPECT_TRUE(w.LocalEcho);
  EXPECT_TRUE(w.StripHiBits);
}

// The terminal type and character set are one choice; what each stores, and a
// stored type the list does not know (3 meant "show nothing") shown blank and
// kept when the choice is left with Esc.
TEST_F(EntryEditorTest, TerminalChoicesStoreTypeAndCharacterSet) {
  // Ten Downs from item 1 reach item 11.
  const std::string to11 = kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown +
                           kDown + kDown;
  struct Case {
    uint8_t type_before;
    std::string pick;  // keys in the pick list
    uint8_t type, charset;
    const char* shown;
  } cases[] = {
      {kTerminalAnsi, "V", kTerminalVt, kCharsetByType, "Terminal Type: VT"},
      {kTerminalAnsi, "C", kTerminalVt, kCharsetCp437, "Terminal Type: VT CP437"},
      {kTerminalVt, "U", kTerminalAnsi, kCharsetUtf8, "Terminal Type: ANSI UTF-8"},
      {kTerminalVt, "T", kTerminalTty, kCharsetByType, "Terminal Type: TTY"},
      {3, "\x1b", 3, kCharsetByType, "blank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    entry.TerminalType = c.type_before;
    // Keys are queued again on each pass because the previous run used up its own.
    steps({to11, "\r", c.pick, "\x1b", "\r"});
    ScreenRecorder shown(m);
    PhoneEntry w = entry;
    ASSERT_TRUE(run_entry_editor(ui, config, protocol_field(), w));
    EXPECT_EQ(w.TerminalType, c.type);
    EXPECT_EQ(w.CharacterSet, c.charset);
    // Type 3 is the one the pick list does not know: no terminal name may ever be drawn for it,
    // and the Esc keeps it.
    if (c.type == 3) {
      for (const char* text : {"Terminal Type: TTY", "Terminal Type: ANSI", "Terminal Type: VT"})
        EXPECT_FALSE(shown.ever_shown(text)) << text;
    } else {
      EXPECT_TRUE(shown.ever_shown(c.shown));
    }
  }
}

TEST_F(EntryEditorTest, TheHighlightWrapsBothWays) {
  // Up from item 1 is item 17; Enter there (answered No) moves on to item 1.
  steps({kUp, "\r", "N", kUp + kUp, "\x1b", "N"});
  ScreenRecorder shown(m);
  PhoneEntry w = entry;
  EXPECT_FALSE(run_entry_editor(ui, config, protocol_field(), w));
  // Find the shot after the first Up: item 17 (row 17) highlighted.
  bool saw17 = false, saw1_after = false, saw16 = false;
  for (const Screen& s : shown.shots) {
    // Items 3 and 4 share row 5, and items 5 and 6 share row 6, so item 17 (the clearing question)
    // sits on row 17 and item 16 on row 16.
    const std::string a17 = s.row_attrs(17).substr(2 * 15, 2);
    const std::string a3 = s.row_attrs(3).substr(2 * 15, 2);
    const std::string a16 = s.row_attrs(16).substr(2 * 15, 2);
    // Row 5, column 15 is item 3's label, which this run never highlights, so its attributes serve
    // as the plain look.
    const std::string plain = s.row_attrs(5).substr(2 * 15, 2);
    if (a17 != plain) saw17 = true;
    // The flags can only be set in order, so they prove the sequence 17, then 1, then 16, not
    // merely that each was highlighted at some point.
    if (saw17 && a3 != plain) saw1_after = true;
    if (saw1_after && a16 != plain) saw16 = true;
  }
  EXPECT_TRUE(saw17);
  EXPECT_TRUE(saw1_after);
  EXPECT_TRUE(saw16) << "two Ups from item 1 reach item 16";
  EXPECT_EQ(w, entry) << "No to the clearing and No to saving changed nothing";
}

TEST_F(EntryEditorTest, TheInfoScreenShowsTheEntryAndItsStatistics) {
  // Date style 1 turns the stored "93/07/04" into 07/04/93, and the 12-hour clock turns 00:00 into
  // 12:00 Am.
  config.DateFormat = 1;
  config.Use12HourClock = true;
  entry.CallCount = 7;
  entry.LastCallDate.set("93/07/04");
  entry.LastCallTime.set("00:00");
  steps({"x"});
  ScreenRecorder shown(m);
  // Any key other than E closes the info screen and returns false.
  EXPECT_FALSE(run_entry_info(ui, config, protocol_field(), entry));
  ASSERT_FALSE(shown.shots.empty());
  EXPECT_NE(shown.shots.front().row_text(1).find(" Phone Item Info "), std::string::npos);
  EXPECT_EQ(inside(shown.shots.front(), 10, 1, 60, 24),
            kEntryRows +
                "\n"
                " Last Call Date:       07/04/93\n"
                " Last Call Time:       12:00 Am\n"
                " Number of Calls:             7\n"
                "\n"
                "           Press \"E\" to Edit Record\n"
                "\n");
  EXPECT_EQ(ui.window_stack, nullptr);
}

TEST_F(EntryEditorTest, TheInfoScreenOpensTheEditorOnEOnly) {
  for (const std::string& k : {std::string("E"), std::string("e")}) {
    steps({k});
    // Both cases of E open the editor; an extended key with the code of 'E' does not count as E.
    EXPECT_TRUE(run_entry_info(ui, config, protocol_field(), entry)) << k;
  }
  for (const std::string& k : {std::string("x"), std::string("\r"), ext('E'), ext(scan::F1)}) {
    steps({k});
    EXPECT_FALSE(run_entry_info(ui, config, protocol_field(), entry));
  }
}

// ---- on the directory: the node, the phone file and the connected entry ----

class EntryOnDirectoryTest : public EntryEditorTest {
 protected:
  EntryOnDirectoryTest() {
    // A null anchor starts the list, so the test entry becomes the head and "Other Board" the
    // tail.
    PhoneNode* a = insert_entry_after(phones.list, nullptr, config.DefaultEntry);
    a->Entry = entry;
    PhoneNode* b = insert_entry_after(phones.list, a, config.DefaultEntry);
    b->Entry.Name.set_padded("Other Board");
    phones.view.Top = phones.view.Current = a;
  }
  PhoneDirectory phones;
  SerialDriver driver{m.platform};
  PhoneEntry current;
  bool local_echo = false;
  uint32_t connect_time = 0;
  std::string program_dir;
  // ctx is declared last, so every member it is built from is already constructed when it is
  // initialised.
  DirectoryContext ctx{ui,         driver,       config,      phones,          current,
                       local_echo, connect_time, program_dir, protocol_field()};
};

TEST_F(EntryOnDirectoryTest, SavingTheConnectedEntryRenamedAppliesItAtOnceAndWritesTheFile) {
  current = entry;
  driver.CarrierDetected = true;
  // Enter on item 1 leaves the highlight on item 2, so nine Downs reach item 11, and "T" picks
  // TTY.
  steps({"\r", std::string(1, kCtrlY) + "Renamed\r",
         kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown,  // to 11
         "\rT", "\x1b", "\r"});
  edit_entry(ctx);
  EXPECT_EQ(phones.list.Head->Entry.Name.value(), "Renamed");
  EXPECT_EQ(current.Name.value(), "Renamed");
  EXPECT_EQ(current.TerminalType, kTerminalTty);
  EXPECT_FALSE(phones.list.Modified);
  // Both nodes are written: 2 × 132 bytes.
  EXPECT_EQ(std::filesystem::file_size(dir.file("ZORVIK.PHN")), 2 * PhoneEntry::kBytes);
}

TEST_F(EntryOnDirectoryTest, EditingAnotherEntryOrWithoutCarrierLeavesCurrentEntryAlone) {
  current = entry;
  for (bool carrier : {true, false}) {
    driver.CarrierDetected = carrier;
    phones.view.Current = carrier ? phones.list.Tail : phones.list.Head;
    // Ten Downs from item 1 reach item 11. With carrier, the tail is the entry being edited, not
    // the connected one; without carrier, the head is edited. Either way, current must stay as it
    // was.
    steps({kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown, "\rT",
           "\x1b", "\r"});
    edit_entry(ctx);
    EXPECT_EQ(phones.view.Current->Entry.TerminalType, kTerminalTty);
    EXPECT_EQ(current, entry) << carrier;
  }
}

TEST_F(EntryOnDirectoryTest, NoToSaveDiscardsEveryChangeAndWritesNothing) {
  steps({"\r", std::string(1, kCtrlY) + "Renamed\r", "\x1b", "N"});
  edit_entry(ctx);
  EXPECT_EQ(phones.list.Head->Entry, entry);
  // With the changes discarded, no save runs, so the phone file is never created.
  EXPECT_FALSE(std::filesystem::exists(dir.file("ZORVIK.PHN")));
}

TEST_F(EntryOnDirectoryTest, InfoThenEEditsTheCurrentEntry) {
  // "e" on the info screen opens the editor, sixteen Downs reach item 17, and Y clears the count
  // that is set to 3 below, before the run.
  steps({"e",
         kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown +
             kDown + kDown + kDown + kDown + kDown,  // to 17
         "\rY", "\x1b", "\r"});
  phones.list.Head->Entry.CallCount = 3;
  show_entry_info(ctx);
  EXPECT_EQ(phones.list.Head->Entry.CallCount, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.file("ZORVIK.PHN")));
}

// The edit's save failing (a phone file the user may not write) leaves the
// list marked changed, so the save at the end of the program tries again.
TEST_F(EntryOnDirectoryTest, AnEditWhoseSaveFailsLeavesTheListChanged) {
  const auto phone = dir.file("ZORVIK.PHN");
  std::ofstream(phone, std::ios::binary) << "kept";
  std::filesystem::permissions(phone, std::filesystem::perms::owner_read);
  // Cleared so that the check below shows the failing save setting the mark itself.
  phones.list.Modified = false;
  steps({"\r", std::string(1, kCtrlY) + "Renamed\r", "\x1b", "\r"});
  edit_entry(ctx);
  EXPECT_EQ(phones.list.Head->Entry.Name.value(), "Renamed");
  EXPECT_TRUE(phones.list.Modified);
  // The four bytes "kept" are still all the file holds.
  EXPECT_EQ(std::filesystem::file_size(phone), 4u);
}

// Another user's phone file, which this user cannot read: the load says so, and
// leaving an entry unchanged with Esc and Yes does not replace it.
TEST_F(EntryOnDirectoryTest, AnEditNeverSavesOverAPhoneFileThatCouldNotBeRead) {
  const auto phone = dir.file("ZORVIK.PHN");
  std::ofstream(phone, std::ios::binary) << "another user's list";
  testing::make_foreign(phone, 0600);
  testing::open_to_others(dir.path());
  // The child drops to another user, who cannot read the file. Exit codes 2 to 5 each name the
  // step that failed, and 0 means the load reported the refusal, the save refused to replace the
  // file and left the list marked changed.
  EXPECT_EXIT(
      {
        testing::bound_child(20);
        if (!testing::become_other_user()) std::_Exit(2);
        ScreenRecorder shown(m);
        free_phone_list(phones.list);
        load_phone_list(ui, phones, config);
        if (!shown.ever_shown("File access denied")) std::_Exit(3);
        steps({"\x1b", "\r"});
        edit_entry(ctx);
        if (!shown.ever_shown(kPhoneFileNotReplacedText)) std::_Exit(4);
        std::_Exit(phones.list.Modified ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
  std::filesystem::permissions(phone, std::filesystem::perms::owner_read);
  std::ifstream in(phone, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "another user's list");
  // The refused save did not move the old file aside as a backup either.
  EXPECT_FALSE(std::filesystem::exists(dir.file("PHONE.OLD")));
}

}  // namespace
}  // namespace zorvik
