/*
 * Tests the setup menus on the simulated machine. Each test queues keys in timed steps, builds a
 * SetupContext from the fixture and runs one menu function until a trailing Esc or X leaves it,
 * then checks the ConfigRecord, the serial driver or the screens recorded while the program
 * waited. A recorder loop tests run_item_screen's key handling on its own. Golden screens compare
 * whole frames with ASCII borders. The remaining groups cover the text, number, yes/no and list
 * editors, port changes, paths, colours, message hold and sign-on fields. Keys must be queued
 * before the menu call, because the menu reads them as it runs.
 */
#include "config/setup_menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "config/env_guard.h"
#include "config/item_screen.h"
#include "config/setup_fixture.h"
#include "platform/cp437.h"
#include "support/text.h"

namespace zorvik {
namespace {

using testing::ext;
using testing::kClearField;
using testing::kDownKey;
using testing::kEnterKey;
using testing::kEscKey;
using testing::kUpKey;
using testing::SetupTest;

// ---- The item-screen loop ------------------------------------------------------

// A loop over five items that records what it is asked to draw and edit.
struct LoopRecorder {
  // Items whose edit callback ran, in the order they ran.
  std::vector<int> edits;
  // The last item drawn highlighted. Items are numbered from 1, so this stays 0 only if nothing
  // was ever highlighted.
  int selected = 0;
  // The callbacks capture this recorder, so it must outlive the run_item_screen call that uses
  // them.
  ItemLoop loop() {
    ItemLoop l;
    l.count = 5;
    // Draw is also called with on false to remove a highlight; only highlighting updates selected.
    l.draw = [this](int item, bool on) {
      if (on) selected = item;
    };
    l.edit = [this](int item) { edits.push_back(item); };
    return l;
  }
};

// Reuses the setup fixture only for its simulated machine and Toolkit; the configuration is not
// touched.
struct ItemLoopTest : SetupTest {};

TEST_F(ItemLoopTest, KeysMoveTheSelectionAndEnterEditsAndMovesOn) {
  const std::string up = kUpKey, down = kDownKey;
  // keys are typed before a final Esc. For example, "\r" edits item 1 and leaves item 2 selected,
  // and Down then "\r\r" edits items 2 and 3 and ends on 4.
  struct Case {
    std::string keys;
    int selected;
    std::vector<int> edits;
  } cases[] = {
      {"", 1, {}},
      {up, 5, {}},  // from the first to the last
      {down, 2, {}},
      {down + down + down + down + down, 1, {}},  // from the last to the first
      {"H", 5, {}},                               // H is Up's scan code
      {"P", 2, {}},                               // P is Down's scan code
      {"hpxq ", 1, {}},                           // other keys do nothing
      {ext(scan::Left) + ext(scan::PgDn), 1, {}},
      {"\r", 2, {1}},
      {up + "\r", 1, {5}},  // Enter on the last edits it and selects the first
      {down + "\r\r", 4, {2, 3}},
  };
  // A fresh recorder for each case. Keys are typed all at once because the edit callback only
  // records and opens no editor that could drop typed-ahead keys.
  for (const Case& c : cases) {
    LoopRecorder r;
    m.keyboard.type(c.keys + kEscKey);
    run_item_screen(ui, "Test", 40, 5, nullptr, r.loop());
    EXPECT_EQ(r.selected, c.selected) << "keys " << ::testing::PrintToString(c.keys);
    EXPECT_EQ(r.edits, c.edits) << "keys " << ::testing::PrintToString(c.keys);
    // Every case must close its window and restore the cursor, or the next case would start from
    // leftover state.
    EXPECT_EQ(window_depth(ui), 0);
    EXPECT_EQ(m.platform.screen.cursor_shape, CursorShape::Normal);
  }
}

// ---- Golden screens --------------------------------------------------------------

struct Screens : SetupTest {
  // Both guards are destroyed when the constructor ends, so the changed environment lasts only
  // through set_config_defaults. With XDG_DOWNLOAD_DIR removed, the download directory comes from
  // HOME (see PathsSetup's /home/user/Downloads/).
  Screens() {
    testing::EnvGuard home("HOME", "/home/user");
    testing::EnvGuard xdg("XDG_DOWNLOAD_DIR", nullptr);
    // Replaces the temp directory the base constructor used, so the golden paths do not vary
    // between runs.
    set_config_defaults(config, "/home/user/.zorvik/");
  }
};

TEST_F(Screens, MainMenu) {
  // X comes one second later, after the menu is drawn and recorded, and leaves the menu.
  m.keyboard.type("X", 1000);
  SetupContext s = context();
  update_configuration(s);
  EXPECT_EQ(shown_with("Update Configuration"), R"(






                           +[ Update Configuration ]+
                           | Modem Setup            |
                           | Paths and Filenames    |
                           | File Transfer Options  |
                           | Other Stuff for Zorvik |
                           | Save Configuration     |
                           | EXit                   |
                           +------------------------+









)");
  // Leaving the main menu closes its window.
  EXPECT_EQ(window_depth(ui), 0);
}

TEST_F(Screens, ModemSetup) {
  // A single Esc step: the menu draws, is recorded while waiting for the key, then closes.
  steps({kEscKey});
  SetupContext s = context();
  modem_setup(s);
  // The frame starts on row 1, the items on row 3, and the values at column 35. The texts show "|"
  // where the stored string has a CR, as the hint on the screen says.
  EXPECT_EQ(shown_with("Modem Setup"),
            R"(+---------------------------------------------------------------[ Modem Setup ]+
|                                                                              |
| COM Port:                        COM2:   2400, 8, N, 1                       |
| Modem Initialization String:     ATM1X4Q0V1S0=0S11=50&D1&C1S7=50|            |
| Modem Attention String:          +++                                         |
| Modem Hang Up String:            ATH0|                                       |
| Modem Answer String:             ATA|                                        |
| Modem Cancel Dial String:        |                                           |
| Modem Dial Suffix String:        |             Remember: "|" char is CR      |
| Dialing Wait Time, in Seconds:    45           Range: 1 to 240 Seconds       |
| Pause Between Calls, in Seconds:   4           Range: 0 to  60 Seconds       |
| Local Echo on by Default?        No                                          |
| Use DTR to Hang Up Modem?        Yes                                         |
| Use XON/XOFF Flow Control?       Yes                                         |
| Use CTS/RTS Flow Control?        No                                          |
| Use DSR/DTR Flow Control?        No                                          |
| Dialing Prefix #1:               ATDT*70                                     |
| Dialing Prefix #2:               ATDT 9,                                     |
| Dialing Prefix #3:               ATDT 1                                      |
|                                                                              |
|                                                                              |
|                Use Up and Down Arrows to move between items                  |
|                     Hit <Enter> to edit, <Esc> to Quit                       |
|                                                                              |
+------------------------------------------------------------------------------+)");
}

TEST_F(Screens, PathsSetup) {
  steps({kEscKey});
  SetupContext s = context();
  paths_setup(s);
  // The download directory comes from HOME because XDG_DOWNLOAD_DIR was removed. The other paths
  // come from the program directory given to set_config_defaults.
  EXPECT_EQ(shown_with("Paths Setup"), R"(



+---------------------------------------------------------------[ Paths Setup ]+
|                                                                              |
| Directory to Download files to:  /home/user/Downloads/                       |
| Directory to Upload files from:  /home/user/.zorvik/                         |
| Path\File for Screen Capture:    /home/user/.zorvik/ZORVIK.SCR               |
| Path\File for Session Capture:   /home/user/.zorvik/ZORVIK.SES               |
| Path\File for Phone File:        /home/user/.zorvik/ZORVIK.PHN               |
| Path\Filename.Ext for Editor:    /                                           |
| Path\Filename.Ext of Xter Prog1: /                                           |
| Path\Filename.Ext of Xter Prog2: /                                           |
| Path\Filename.Ext of Xter Prog3: /                                           |
|                                                                              |
|                                                                              |
|                Use Up and Down Arrows to move between items                  |
|                     Hit <Enter> to edit, <Esc> to Quit                       |
|                                                                              |
+------------------------------------------------------------------------------+



)");
}

TEST_F(Screens, MiscOptionsSetupWithThePasswordHidden) {
  steps({kEscKey});
  SetupContext s = context();
  misc_options_setup(s);
  // The password row shows stars, not the stored text.
  EXPECT_EQ(shown_with("Misc. Options Setup"), R"(

+-------------------------------------------------------[ Misc. Options Setup ]+
|                                                                              |
| Screen Background Color:         Black                                       |
| Screen Text Color:               Gray                                        |
| Date Format Style:               MMDDYY                                      |
| 12 or 24 Hour Time Format:       12 Hour                                     |
| Make Noise When Calls Connect?:  Yes                                         |
| Make Noise After File Transfers: Yes                                         |
| Use Direct Video? (Faster):      Yes                                         |
| Your Name for sign ons:          Your Name|                                  |
| Password for sign ons:           **********                                  |
| Clever quip for TagLine:         Witty quote goes here...................    |
| Guess Up/Download Filenames:     Yes                                         |
| Message Hold, in Seconds:        2.5           Range: 0.0 to 2.5 Seconds     |
| Wait for a Key After Programs?:  No                                          |
|                                                                              |
|                                                                              |
|                Use Up and Down Arrows to move between items                  |
|                     Hit <Enter> to edit, <Esc> to Quit                       |
|                                                                              |
+------------------------------------------------------------------------------+

)");
}

// The background list labels its entries from 1, so value 1 is item 2 (Blue). The text list labels
// its entries with hex digits equal to the value, so value 14 is E: Yellow. Each list should open
// on the stored value.
TEST_F(Screens, ColourListsAndTheirInitialItems) {
  config.BackgroundColor = 1;
  config.TextColor = 14;
  // Background list, then text colour list: each left with Esc.
  steps({kEnterKey, kEscKey, kEnterKey, kEscKey, kEscKey});
  SetupContext s = context();
  misc_options_setup(s);
  const std::string background = shown_with("8: Gray");
  ASSERT_FALSE(background.empty());
  // Left column 50, top row 3, 10 wide: the items from row 4, column 52.
  const auto split_lines = [](const std::string& t) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= t.size()) {
      const size_t nl = t.find('\n', at);
      out.push_back(t.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
    return out;
  };
  const auto bg = split_lines(background);
  // Zero-based column 49 is screen column 50, the list's left frame edge.
  EXPECT_EQ(bg[2].substr(49, 14), "+------------+");
  EXPECT_EQ(bg[3].substr(49, 14), "| 1: Black   |");
  EXPECT_EQ(bg[10].substr(49, 14), "| 8: Gray    |");
  const int bg_shot = shown.find("8: Gray");
  // at() takes a zero-based column and row. Row 4 is screen row 5, one below "1: Black", which
  // holds item 2, the preselected Blue.
  EXPECT_EQ(shown.shots[bg_shot].at(51, 4).attr, reverse_attribute(ui)) << "Blue preselected";

  const auto text = split_lines(shown_with("F: White"));
  // The text list is 20 wide and its items start at screen row 5, so E: Yellow lands on screen row
  // 19, zero-based 18.
  EXPECT_EQ(text[4].substr(49, 20), "| 0: Black         |");
  EXPECT_EQ(text[18].substr(49, 20), "| E: Yellow        |");
  EXPECT_EQ(text[19].substr(49, 20), "| F: White         |");
  const int text_shot = shown.find("F: White");
  EXPECT_EQ(shown.shots[text_shot].at(51, 18).attr, reverse_attribute(ui)) << "Yellow preselected";
}

TEST_F(Screens, TheSelectedItemIsHighlightedLabelAndValue) {
  steps({kDownKey, kEscKey});
  SetupContext s = context();
  modem_setup(s);
  const int first = shown.find("Modem Setup");
  ASSERT_GE(first, 0);
  const Screen& at_start = shown.shots[first];
  // at() is zero-based, so row 2 is screen row 3 (item 1) and row 3 is item 2. The unselected item
  // 2 gives the base attribute, and a highlight differs from it only in bit 0x08.
  const uint8_t normal = at_start.at(2, 3).attr;  // row 4: item 2, not selected
  EXPECT_EQ(at_start.at(2, 2).attr, normal ^ 0x08) << "item 1's label";
  EXPECT_EQ(at_start.at(35, 2).attr, normal ^ 0x08) << "item 1's value";
  // Down redraws the two items, and the next wait records the changed screen as the following
  // shot.
  const Screen& after_down = shown.shots[first + 1];
  EXPECT_EQ(after_down.at(2, 2).attr, normal);
  EXPECT_EQ(after_down.at(35, 2).attr, normal);
  EXPECT_EQ(after_down.at(2, 3).attr, normal ^ 0x08);
  EXPECT_EQ(after_down.at(35, 3).attr, normal ^ 0x08);
}

// ---- Edit kinds ------------------------------------------------------------------

struct EditKinds : SetupTest {};

TEST_F(EditKinds, TextIsTheWholeFieldCutToItsLength) {
  // Keys typed past the last cell keep replacing that cell. For example, "AB", End, then C through
  // M writes C–J into cells 3–10, K into 11, then L and M over 11, giving ABCDEFGHIJM.
  struct Case {
    std::string stored;  // AttentionString, 11 wide
    std::string keys;
    std::string result;
  } cases[] = {
      {"+++        ", kClearField + "ATZ\r", "ATZ        "},
      {"+++        ", "x\x1b", "+++        "},                             // Esc keeps the text
      {"+++        ", kClearField + "0123456789ABCDEF\r", "0123456789F"},  // typed past the end
      // A shorter stored text is edited over the whole width.
      {"AB", ext(scan::End) + "CDEFGHIJKLM\r", "ABCDEFGHIJM"},
  };
  for (const Case& c : cases) {
    config.AttentionString.set(c.stored);
    // Two Downs select item 3, the Attention String. The typed keys come as a separate step so the
    // editor is open when they arrive.
    steps({kDownKey + kDownKey + kEnterKey, c.keys, kEscKey});
    SetupContext s = context();
    modem_setup(s);
    // str() is the whole field, padded with spaces to 11.
    EXPECT_EQ(config.AttentionString.str(), c.result) << c.keys;
  }
}

TEST_F(EditKinds, NumbersOutsideTheirRangeAreRefusedWithTheRange) {
  struct Case {
    // Item 8 is the dial wait and item 9 the redial pause, as on the golden screen.
    int item;  // Modem Setup 8 or 9
    std::string typed;
    int dial_wait, redial_pause;
    std::string error;
  } cases[] = {
      {8, "120\r", 120, 4, ""},
      {8, "999\r", 45, 4, "Valid range is: 1 to 240"},
      {8, kClearField + "\r", 45, 4, "Valid range is: 1 to 240"},  // empty is 0
      {8, "1\x1b", 45, 4, ""},
      {9, "60\r", 45, 60, ""},
      {9, "61\r", 45, 4, "Valid range is: 0 to 60"},
      {9, kClearField + "\r", 45, 0, ""},
  };
  for (const Case& c : cases) {
    // Both values are reset because every case edits the same configuration.
    config.DialWaitSeconds = 45;
    config.RedialPauseSeconds = 4;
    // Clears the shots so an error box from an earlier case is not found again.
    shown.clear();
    std::string moves;
    // Item - 1 Downs from item 1 reach the item.
    for (int i = 1; i < c.item; ++i) moves += kDownKey;
    steps({moves + kEnterKey, c.typed, kEscKey});
    SetupContext s = context();
    modem_setup(s);
    EXPECT_EQ(config.DialWaitSeconds, c.dial_wait) << c.typed;
    EXPECT_EQ(config.RedialPauseSeconds, c.redial_pause) << c.typed;
    if (!c.error.empty()) {
      EXPECT_TRUE(shown.ever_shown(c.error)) << c.typed;
      EXPECT_TRUE(shown.ever_shown("Error!"));
    } else {
      EXPECT_FALSE(shown.ever_shown("Valid range is")) << c.typed;
    }
  }
}

// Item 10, Local Echo, uses a yes/no list. It opens on the current answer; Enter takes the
// highlighted answer and Esc keeps the old one. Yes is above No, so Up from No and then Enter
// picks Yes.
TEST_F(EditKinds, YesNoStoresTheAnswerAndEscKeepsIt) {
  struct Case {
    bool before;
    std::string keys;
    bool after;
  } cases[] = {
      {false, "Y", true},
      {true, "N", false},
      {true, kEscKey, true},
      {false, kEscKey, false},
      {true, kEnterKey, true},
      {false, kEnterKey, false},
      {false, kUpKey + kEnterKey, true},
  };
  for (const Case& c : cases) {
    config.LocalEchoDefault = c.before;
    std::string moves;
    for (int i = 1; i < 10; ++i) moves += kDownKey;
    steps({moves + kEnterKey, c.keys, kEscKey});
    SetupContext s = context();
    modem_setup(s);
    EXPECT_EQ(config.LocalEchoDefault, c.after) << ::testing::PrintToString(c.keys);
  }
}

TEST_F(EditKinds, TheYesNoListOpensAtItsColumnAndRow) {
  // Up four times from item 1 is item 14, DSR/DTR, whose list is at (50, 16).
  steps({kUpKey + kUpKey + kUpKey + kUpKey + kEnterKey, "Y", kEscKey});
  SetupContext s = context();
  modem_setup(s);
  // Looks for a shot with the list's frame at screen column 50, row 16, with Yes on row 17 and No
  // on row 18. row_text takes a one-based row.
  bool seen = false;
  for (const Screen& sc : shown.shots)
    if (sc.at(49, 15).ch == cp437_char(218) && sc.row_text(17).substr(51, 3) == "Yes" &&
        sc.row_text(18).substr(51, 2) == "No")
      seen = true;
  EXPECT_TRUE(seen);
  EXPECT_TRUE(config.Transfer.DsrDtr);
}

// ---- Modem Setup -----------------------------------------------------------------

struct ModemSetup : SetupTest {
  // Opens COM2 with default parameters and makes it the driver's current port, so the dialog
  // starts from a port that is open. ASSERT_EQ stops the test if opening fails.
  void SetUp() override {
    PortParams p;
    p.Port = 2;
    ASSERT_EQ(driver.open_port(p), 0);
    driver.CurrentPort = p;
  }
};

TEST_F(ModemSetup, LeavingThePortDialogWithoutAcceptingChangesNothing) {
  // encode compares every stored field at once.
  const auto before = encode(config);
  for (const std::string& leave :
       {std::string(kEscKey), std::string("1") + "5" + "7" + "E" + "2" + "N"}) {
    steps({kEnterKey, leave, kEscKey});
    SetupContext s = context();
    modem_setup(s);
    EXPECT_EQ(encode(config), before);
    // The port callback in context() records each open, so an empty list means the driver was
    // never reopened.
    EXPECT_TRUE(opened.empty());
  }
}

TEST_F(ModemSetup, AnAcceptedPortChangeSetsThePortAndTheDefaultEntrysLine) {
  // COM1, 115,200 bps, 7 data bits, even parity, 2 stop bits, Yes.
  steps({kEnterKey, "1" + std::string("5") + "7" + "E" + "2" + "Y", kEscKey});
  SetupContext s = context();
  modem_setup(s);
  // Accepting closes the current port and opens the new one exactly once.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(config.ComPort, 1);
  EXPECT_EQ(config.DefaultEntry.BaudIndex, 9);
  EXPECT_EQ(config.DefaultEntry.DataBits, 7);
  EXPECT_EQ(config.DefaultEntry.Parity, 'E');
  EXPECT_EQ(config.DefaultEntry.StopBits, 2);
  EXPECT_EQ(driver.CurrentPort.Port, 1);
  // lines[0] is attached as port 1 in the fixture.
  EXPECT_TRUE(lines[0].is_open);
  // The row shows the new settings at their columns.
  EXPECT_EQ(shown.shots.back().row_text(3).substr(35, 21), "COM1: 115200, 7, E, 2");
}

TEST_F(ModemSetup, FlowControlSwitchesTakeEffectAtOnce) {
  std::string to_xon;
  // Eleven Downs reach item 12, XON/XOFF. Each Enter edits the item and moves to the next, so the
  // keys set items 12, 13 and 14 in turn.
  for (int i = 1; i < 12; ++i) to_xon += kDownKey;
  steps({to_xon + kEnterKey, "N", kEnterKey, "Y", kEnterKey, "Y", kEscKey});
  SetupContext s = context();
  modem_setup(s);
  EXPECT_FALSE(config.Transfer.XonXoff);
  EXPECT_TRUE(config.Transfer.CtsRts);
  EXPECT_TRUE(config.Transfer.DsrDtr);
  // The driver's flags change during the menu, not only the stored configuration.
  EXPECT_FALSE(driver.XonXoffEnabled);
  EXPECT_TRUE(driver.CtsRtsEnabled);
  EXPECT_TRUE(driver.DsrDtrEnabled);
}

TEST_F(ModemSetup, UpOnTheFirstItemSelectsTheLastAndEnterThereWrapsToTheFirst) {
  // Up from item 1 wraps to item 17, Dialing Prefix #3, which is stored in DialPrefix[2]. Enter
  // there edits it and then wraps to item 1.
  steps({kUpKey + kEnterKey, kClearField + "ATDT0\r", kEscKey});
  SetupContext s = context();
  modem_setup(s);
  EXPECT_EQ(config.DialPrefix[2].value(), "ATDT0");
  // The field is padded to 25 characters.
  EXPECT_EQ(config.DialPrefix[2].str().size(), 25u);
  // The last screen before Esc: item 1 highlighted again, item 17 not.
  const Screen& last = shown.shots.back();
  // Item 2's row gives the base attribute. Item 17 is on screen row 19, which is zero-based 18.
  const uint8_t normal = last.at(2, 3).attr;
  EXPECT_EQ(last.at(2, 2).attr, normal ^ 0x08);
  EXPECT_EQ(last.at(2, 18).attr, normal);
}

// ---- Paths -----------------------------------------------------------------------

struct Paths : SetupTest {
  // Types text into item `item` of the Paths screen and leaves.
  void type_path(int item, const std::string& text) {
    // Downs from item 1. Items follow the golden Paths screen: 1 download, 2 upload, 3 screen
    // capture, 5 phone file, 9 the third Xter program.
    std::string moves;
    for (int i = 1; i < item; ++i) moves += kDownKey;
    steps({moves + kEnterKey, kClearField + text + "\r", kEscKey});
    SetupContext s = context();
    paths_setup(s);
  }
};

TEST_F(Paths, LetterCaseIsKeptAndDirectoriesEndInASlash) {
  // A directory item gets a trailing "/" added.
  type_path(1, "/home/Ann/Downloads");
  EXPECT_EQ(config.Transfer.DownloadDir.str(), pad_right("/home/Ann/Downloads/", 40));
  // A directory that already ends in "/" gets no second one.
  type_path(2, "Up/Load/");
  EXPECT_EQ(config.Transfer.UploadDir.value(), "Up/Load/");
  // File items are stored exactly as typed, with their letter case, and get no slash.
  type_path(3, "/tmp/Screen.Txt");
  EXPECT_EQ(config.ScreenCapturePath.value(), "/tmp/Screen.Txt");
  type_path(9, "/usr/bin/MyProg");
  EXPECT_EQ(config.ProgramPath[3].value(), "/usr/bin/MyProg");
  EXPECT_EQ(config.ProgramPath[3].str().size(), 40u);
  // A blank directory stays blank: the current directory.
  type_path(1, "");
  EXPECT_EQ(config.Transfer.DownloadDir.value(), "");
}

TEST_F(Paths, APathThatDoesNotFitIsRefusedAndTheOldOneKept) {
  const std::string forty(40, 'a');
  // Every field holds 40 characters. A directory with 39 characters fits once "/" is added; one
  // with 40 would need 41, so it is refused. A directory typed with its own slash at 40 characters
  // is taken as it is.
  struct Case {
    int item;
    std::string typed;
    bool refused;
    std::string stored;  // value when accepted
  } cases[] = {
      {5, "/" + std::string(39, 'p'), false, "/" + std::string(39, 'p')},  // exactly 40
      {5, "/" + std::string(40, 'p'), true, ""},                           // 41
      {5, "/" + std::string(60, 'p'), true, ""},
      {1, "/" + std::string(38, 'd'), false, "/" + std::string(38, 'd') + "/"},  // 39 + "/"
      {1, "/" + std::string(39, 'd'), true, ""},  // 40, and the "/" does not fit
      {1, "/" + std::string(38, 'd') + "/", false, "/" + std::string(38, 'd') + "/"},
  };
  for (const Case& c : cases) {
    // Defaults are restored each time because an accepted case changes the configuration.
    set_config_defaults(config, dir.path());
    // A refused path must leave every field as it was, checked by comparing the whole encoding.
    const auto before = encode(config);
    shown.clear();
    type_path(c.item, c.typed);
    // Item 5 stores the phone file path.
    const PString<40>& field = c.item == 1 ? config.Transfer.DownloadDir : config.PhoneFilePath;
    if (c.refused) {
      EXPECT_EQ(encode(config), before) << c.typed;
      EXPECT_TRUE(shown.ever_shown(kPathTooLong)) << c.typed;
    } else {
      EXPECT_EQ(field.value(), c.stored);
      EXPECT_FALSE(shown.ever_shown(kPathTooLong)) << c.typed;
    }
  }
}

// ---- Misc. options ----------------------------------------------------------------

struct MiscOptions : SetupTest {
  void run(std::initializer_list<std::string> keys) {
    // Clears the shots so each run's checks see only that run's screens.
    shown.clear();
    steps(keys);
    SetupContext s = context();
    misc_options_setup(s);
  }
};

TEST_F(MiscOptions, ColourChoices) {
  // Item 2 is the text colour. Its keys are hex digits, accepted in either case: A gives 10 and f
  // gives 15.
  run({kDownKey + kEnterKey, "A", kEscKey});
  EXPECT_EQ(config.TextColor, 10) << "A is Light Green";
  run({kDownKey + kEnterKey, "f", kEscKey});
  EXPECT_EQ(config.TextColor, 15);
  // Background labels start at 1, so the key 3 stores value 2.
  run({kEnterKey, "3", kEscKey});
  EXPECT_EQ(config.BackgroundColor, 2);
  run({kDownKey + kEnterKey, kEscKey, kEscKey});
  EXPECT_EQ(config.TextColor, 15) << "Esc keeps it";

  // The background may not equal the text colour, nor the other way round.
  config.TextColor = 4;
  config.BackgroundColor = 1;
  // Key 5 would store background 4, the current text colour, so it is refused and 1 is kept.
  run({kEnterKey, "5", kEscKey});
  EXPECT_EQ(config.BackgroundColor, 1);
  EXPECT_TRUE(shown.ever_shown(kBackgroundSameAsText));
  // Key 1 would store text colour 1, the current background, so it is refused.
  run({kDownKey + kEnterKey, "1", kEscKey});
  EXPECT_EQ(config.TextColor, 4);
  EXPECT_TRUE(shown.ever_shown(kTextSameAsBackground));
  // The row shows the colour's name.
  run({kDownKey + kEnterKey, "E", kEscKey});
  // Row 6 is the text colour row. The colour's name is padded to 13 characters.
  EXPECT_EQ(shown.shots.back().row_text(6).substr(35, 13), "Yellow       ");
}

TEST_F(MiscOptions, DateStyleClockAndDirectVideo) {
  // Enter edits the date style and moves on, so the following answers set the clock, the two noise
  // options and Direct Video in turn. The last list is left with Esc.
  run({kDownKey + kDownKey + kEnterKey, "D", kEnterKey, "2", kEnterKey, "N", kEnterKey, "N",
       kEnterKey, kEscKey, kEscKey});
  EXPECT_EQ(config.DateFormat, 2);
  EXPECT_FALSE(config.Use12HourClock);
  EXPECT_FALSE(config.NoiseOnConnect);
  EXPECT_FALSE(config.Transfer.NoiseAfterTransfer);
  EXPECT_TRUE(config.DirectVideo) << "Esc in a yes/no list keeps the value";
  // Six Downs reach item 7, Direct Video.
  run({kDownKey + kDownKey + kDownKey + kDownKey + kDownKey + kDownKey + kEnterKey, "N", kEscKey});
  EXPECT_FALSE(config.DirectVideo);
  // The console's direct video flag changes during the menu.
  EXPECT_FALSE(m.platform.console.direct_video) << "applied at once";
  // The lower-case y is accepted. Enter then opens the clock list, and Esc leaves it unchanged.
  run({kDownKey + kDownKey + kEnterKey, "y", kEnterKey, kEscKey, kEscKey});
  EXPECT_EQ(config.DateFormat, 3);
  EXPECT_FALSE(config.Use12HourClock) << "Esc keeps the clock";
  EXPECT_EQ(shown.shots.back().row_text(7).substr(35, 7), "YYMMDD ");
}

TEST_F(MiscOptions, MessageHoldIsTypedInSecondsAndTakenAtOnce) {
  struct Case {
    std::string typed;
    // The value is stored in tenths of a second. For example, "1.5" gives 15. Spaces around the
    // number and a trailing point are accepted. A comma, letters, a blank entry or more than 2.5
    // are refused with the range message and 25 is kept. Esc keeps the value without a message.
    int tenths;  // stored afterwards
    bool refused;
  } cases[] = {
      {"0\r", 0, false},   {"1.5\r", 15, false}, {".5\r", 5, false},
      {"2\r", 20, false},  {" 1 \r", 10, false}, {"2.5\r", 25, false},
      {"2.6\r", 25, true}, {"3\r", 25, true},    {"abc\r", 25, true},
      {" \r", 25, true},   {"1.\r", 10, false},  {"1,5\r", 25, true},
      {"\x1b", 25, false},
  };
  std::string to_hold;
  // Eleven Downs reach item 12, Message Hold.
  for (int i = 1; i < 12; ++i) to_hold += kDownKey;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The stored hold and the Toolkit's live hold are both reset, because each case checks that
    // the two change together (tenths × 100 ms).
    config.MessageHoldTenths = 25;
    ui.message_hold_ms = 2500;
    run({to_hold + kEnterKey, c.typed, kEscKey});
    EXPECT_EQ(config.MessageHoldTenths, c.tenths);
    EXPECT_EQ(ui.message_hold_ms, c.tenths * 100);
    EXPECT_EQ(shown.ever_shown(kMessageHoldRange), c.refused);
  }
  // The row shows seconds; a byte out of range (the DOS program's 47) shows the
  // factory hold.
  config.MessageHoldTenths = 5;
  run({kEscKey});
  // The row shows tenths as seconds: 5 is shown as 0.5.
  EXPECT_EQ(shown.shots.back().row_text(16).substr(2, 40),
            "Message Hold, in Seconds:        0.5    ");
  // A stored value above the 25-tenth maximum is shown as 2.5.
  config.MessageHoldTenths = 47;
  run({kEscKey});
  EXPECT_EQ(shown.shots.back().row_text(16).substr(35, 3), "2.5");
}

TEST_F(MiscOptions, WaitForAKeyAfterProgramsIsStoredAsItsOpposite) {
  std::string to_item;
  // Twelve Downs reach item 13.
  for (int i = 1; i < 13; ++i) to_item += kDownKey;
  EXPECT_TRUE(config.ReturnAfterPrograms);
  // Yes is stored as false. The row still reads Yes, as checked below.
  run({to_item + kEnterKey, "Y", kEscKey});
  EXPECT_FALSE(config.ReturnAfterPrograms);
  EXPECT_EQ(shown.shots.back().row_text(17).substr(2, 36),
            "Wait for a Key After Programs?:  Yes");
  run({to_item + kEnterKey, kEscKey, kEscKey});
  EXPECT_FALSE(config.ReturnAfterPrograms) << "Esc keeps it";
  run({to_item + kEnterKey, "N", kEscKey});
  EXPECT_TRUE(config.ReturnAfterPrograms);
}

TEST_F(MiscOptions, SignOnTextsAndTheirFieldWidths) {
  std::string moves;
  for (int i = 1; i < 8; ++i) moves += kDownKey;
  // Seven Downs reach item 8, the name. Each Enter edits and moves on through the password and the
  // tag line. The "|" characters are stored as typed.
  run({moves + kEnterKey, kClearField + "Ann|\r", kEnterKey, kClearField + "s3cret|\r",
       kEnterKey, kClearField + "Bye!\r", kEscKey});
  // The fields are 20, 10 and 40 characters wide.
  EXPECT_EQ(config.DefaultEntry.LogonName.str(), "Ann|" + std::string(16, ' '));
  EXPECT_EQ(config.DefaultEntry.Password.str(), "s3cret|   ");
  EXPECT_EQ(config.TagLine.value(), "Bye!");
  EXPECT_EQ(config.TagLine.str().size(), 40u);
  // The row shows stars once the field is left, never the password.
  for (size_t i = 0; i < shown.shots.size(); ++i) {
    const std::string row = shown.shots[i].row_text(13);
    // Any shot showing the password in plain text must have the cursor on that row, zero-based 12,
    // meaning the editor still has the field.
    if (row.find("s3cret") == std::string::npos) continue;
    // Only while the editor has the field: the cursor is on that row.
    EXPECT_EQ(shown.shots[i].cursor_row, 12) << "shot " << i;
  }
  // One star for each stored character: "s3cret|" has 7, followed by padding.
  EXPECT_EQ(shown.shots.back().row_text(13).substr(35, 10), "*******   ");
}

}  // namespace
}  // namespace zorvik
