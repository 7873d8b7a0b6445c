/*
 * Drives the transfer-option screens: the Protocol Setup menu, the ASCII and Zmodem forms, the
 * external protocol table and the CR/LF translation question. Each test queues keys with steps and
 * calls one screen function directly on a part of config. It then compares shown_with text or
 * recorded shots and checks the fields the screen stored. The translation modes are 0, 1 and 2 for
 * leave, strip and add, in the order the question's list shows them.
 */
#include "config/transfer_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/setup_fixture.h"
#include "platform/cp437.h"

namespace zorvik {
namespace {

using testing::kClearField;
using testing::kDownKey;
using testing::kEnterKey;
using testing::kEscKey;
using testing::kUpKey;
using testing::SetupTest;

// Adds nothing to SetupTest; the tests use its ui, config, steps and recorder.
struct TransferOptions : SetupTest {};

TEST_F(TransferOptions, ProtocolSetupMenu) {
  // X alone leaves the menu at once, so the menu is compared exactly as first drawn.
  steps({"X"});
  protocol_setup(ui, config);
  EXPECT_EQ(shown_with("Protocol Setup"), R"(








                              +--[ Protocol Setup ]+
                              | ASCII Transfers    |
                              | Zmodem Transfers   |
                              | External Protocols |
                              | EXit               |
                              +--------------------+









)");
}

// Non-default modes make the translation lines show their other texts. Upload LF 2 reads "Add CR
// before LF", download CR 2 reads "Add LF after CR", and download LF 1 reads "Strip Out".
TEST_F(TransferOptions, AsciiTransfersSetup) {
  config.Transfer.Ascii.UploadLfMode = 2;
  config.Transfer.Ascii.DownloadCrMode = 2;
  config.Transfer.Ascii.DownloadLfMode = 1;
  config.Transfer.Ascii.RemoteAbortChar = 24;
  // The only key is Esc, so the form is drawn once and left without an edit.
  steps({kEscKey});
  ascii_transfers_setup(ui, config.Transfer.Ascii);
  EXPECT_EQ(shown_with("ASCII Transfers Setup"), R"(
           +-------------------------------[ ASCII Transfers Setup ]+
           |                                                        |
           | Strip High Bits?:                No                    |
           | Remote Abort Char (0 for none):   24 (ASCII Value)     |
           |                                                        |
           | ASCII Upload Options                                   |
           | CR Translation:                  None                  |
           | LF Translation:                  Add CR before LF      |
           | Local Echo On During Uploads?:   No                    |
           | Expand Blank Lines to Spaces?:   No                    |
           | Line Pace time in 1/10 seconds:    0                   |
           | Char Pace time in 1/10 seconds:    0                   |
           | Pacing Char (0 for none):          0 (ASCII Value)     |
           |                                                        |
           | ASCII Download Options                                 |
           | CR Translation:                  Add LF after CR       |
           | LF Translation:                  Strip Out             |
           |                                                        |
           |                                                        |
           |     Use Up and Down Arrows to move between items       |
           |          Hit <Enter> to edit, <Esc> to Quit            |
           |                                                        |
           +--------------------------------------------------------+
)");
}

// With the defaults, 32-bit CRC and auto download read Yes and both crash recoveries read No.
TEST_F(TransferOptions, ZmodemTransfersSetup) {
  steps({kEscKey});
  zmodem_transfers_setup(ui, config.Transfer);
  EXPECT_EQ(shown_with("Zmodem Transfers Setup"), R"(






           +------------------------------[ Zmodem Transfers Setup ]+
           |                                                        |
           | Use 32 bit CRC?:                 Yes                   |
           | Use Auto Download Feature?:      Yes                   |
           | Allow Send Crash Recovery?:      No                    |
           | Allow Receive Crash Recovery?:   No                    |
           |                                                        |
           |     Use Up and Down Arrows to move between items       |
           |          Hit <Enter> to edit, <Esc> to Quit            |
           |                                                        |
           +--------------------------------------------------------+






)");
}

TEST_F(TransferOptions, ZmodemSwitchesAndTheirListPlaces) {
  // Enter opens the CRC list and N stores No. Each later Enter opens the next item down, including
  // the one after Esc closed the auto-download list with Yes kept. The two Y answers set both
  // crash recoveries, and the last Esc leaves the form.
  steps({kEnterKey, "N", kEnterKey, kEscKey, kEnterKey, "Y", kEnterKey, "Y", kEscKey});
  zmodem_transfers_setup(ui, config.Transfer);
  EXPECT_FALSE(config.Transfer.ZmodemCrc32);
  EXPECT_TRUE(config.Transfer.ZmodemAutoDownload) << "Esc keeps it";
  EXPECT_TRUE(config.Transfer.ZmodemSendCrashRecovery);
  EXPECT_TRUE(config.Transfer.ZmodemRecvCrashRecovery);
  // The first list's frame at screen column 60, row 9.
  bool seen = false;
  // at is zero-based, so at(59, 8) is column 60, row 9 from the comment above. It is enough that
  // any one shot shows the frame there.
  for (const Screen& s : shown.shots) seen = seen || s.at(59, 8).ch == cp437_char(218);
  EXPECT_TRUE(seen);
}

TEST_F(TransferOptions, ExternalProtocolsSetupWithItsBar) {
  // Only protocol 2 is filled, so rows 1 and 3 to 6 show blank fields and the default Yes.
  config.Transfer.ExternalProtocols[1].Name.set_padded("Kermit");
  config.Transfer.ExternalProtocols[1].UploadBatch.set_padded("ksend.sh");
  config.Transfer.ExternalProtocols[1].DownloadBatch.set_padded("krecv.sh");
  config.Transfer.ExternalProtocols[1].AskFileName = false;
  steps({kDownKey, kEscKey});
  external_protocols_setup(ui, config.Transfer.ExternalProtocols);
  EXPECT_EQ(shown_with("External Protocols Setup"), R"(




+--------------------------------------------------[ External Protocols Setup ]+
|                                                                              |
| Protocol  Name              Upload.Bat       Download.Bat     Ask FileName   |
|                                                                              |
|      1:                                                       Yes            |
|      2:   Kermit            ksend.sh         krecv.sh         No             |
|      3:                                                       Yes            |
|      4:                                                       Yes            |
|      5:                                                       Yes            |
|      6:                                                       Yes            |
|                                                                              |
|                Use Up and Down Arrows to move between items                  |
|                     Hit <Enter> to edit, <Esc> to Quit                       |
|                                                                              |
+------------------------------------------------------------------------------+




)");
  // Row 1 carries the bar at first (reverse video, highlighted: black on gray
  // highlights as blue on gray), then row 2.
  const int first = shown.find("External Protocols Setup");
  const Screen& at_start = shown.shots[first];
  const uint8_t normal = 0x07, bar = 0x71;
  // Column 12 is protocol 1's empty name cell and column 64 its Ask FileName cell. Both carry the
  // bar attribute, so the bar spans the row even over spaces.
  EXPECT_EQ(at_start.at(12, 9).attr, bar) << "a blank name is a bar of spaces";
  EXPECT_EQ(at_start.at(64, 9).attr, bar);
  EXPECT_EQ(at_start.at(12, 10).attr, normal);
  // The shot after Down is the next one recorded, with the bar moved from row 1 to row 2.
  const Screen& after_down = shown.shots[first + 1];
  EXPECT_EQ(after_down.at(12, 9).attr, normal);
  EXPECT_EQ(after_down.at(12, 10).attr, bar);
}

TEST_F(TransferOptions, EditingTheLastProtocolWalksItsFourFieldsAndWrapsToTheFirst) {
  auto& p = config.Transfer.ExternalProtocols;
  p[5].Name.set_padded("Old");
  // Up on protocol 1 wraps to protocol 6, and Enter walks its four fields. HSLink is typed into
  // the name. Upload gets "zz" then Esc, which leaves it blank and moves on. Download is typed,
  // and N answers the list. The next Enter opens protocol 1, whose four fields each get Esc, and
  // the last Esc leaves the table.
  steps({kUpKey + kEnterKey, kClearField + "HSLink\r",
         // Esc in a text field keeps it and goes on to the next.
         "zz\x1b", kClearField + "hsrecv.sh\r", "N", kEnterKey, kEscKey, kEscKey, kEscKey, kEscKey,
         kEscKey});
  external_protocols_setup(ui, p);
  // The fields are fixed at 12 characters and str() keeps the padding: "HSLink" plus six spaces,
  // and all spaces for the upload left by Esc.
  EXPECT_EQ(p[5].Name.str(), "HSLink      ");
  EXPECT_EQ(p[5].UploadBatch.str(), std::string(12, ' '));
  EXPECT_EQ(p[5].DownloadBatch.str(), "hsrecv.sh   ");
  EXPECT_FALSE(p[5].AskFileName);
  // Enter after that edited protocol 1, whose Esc in its yes/no list kept Yes.
  EXPECT_TRUE(p[0].AskFileName);
  EXPECT_TRUE(p[1].AskFileName);
  // The yes/no list of protocol 6 at screen column 70, row 13.
  bool seen = false;
  for (const Screen& s : shown.shots) seen = seen || (s.at(69, 12).ch == cp437_char(218));
  EXPECT_TRUE(seen);
}

TEST_F(TransferOptions, TheCarriageReturnAndLineFeedQuestions) {
  // The dialog's text and its list.
  steps({"S"});
  uint8_t mode = 2;
  // Asking with false is the carriage-return question. From mode 2, S picks "Strip them out" and
  // stores 1.
  ask_translation_mode(ui, false, mode);
  EXPECT_EQ(mode, 1);
  const std::string dialog = shown_with("Carraige Returns");
  EXPECT_EQ(dialog, R"(





            +------------------------------------------------------+
            |                                                      |
            | How should Carraige Returns be handled?              |
            |                                                      |
            |                +--------------------+                |
            |                | Leave them alone   |                |
            |                | Strip them out     |                |
            |                | Add LF after them  |                |
            |                +--------------------+                |
            |                                                      |
            |                                                      |
            +------------------------------------------------------+






)");
  // The cases trace the hot letters, Esc and the list's starting place. A gives 2 in both
  // questions and L gives 0. Esc keeps 2. Down then Enter from 0 gives 1, and plain Enter keeps 2,
  // so the list opens on the current mode.
  struct Case {
    bool line_feeds;
    uint8_t before;
    std::string key;
    uint8_t after;
  } cases[] = {
      {false, 0, "A", 2},
      {true, 0, "A", 2},
      {false, 2, kEscKey, 2},
      {true, 1, "L", 0},
      {true, 0, kDownKey + kEnterKey, 1},
      {false, 2, kEnterKey, 2},
  };
  for (const Case& c : cases) {
    steps({c.key});
    uint8_t m_ = c.before;
    ask_translation_mode(ui, c.line_feeds, m_);
    EXPECT_EQ(m_, c.after) << c.key;
  }
  // Cleared so the two checks below see only the line-feed question.
  shown.clear();
  steps({"A"});
  ask_translation_mode(ui, true, mode);
  EXPECT_TRUE(shown.ever_shown("How should Line Feeds be handled?"));
  EXPECT_TRUE(shown.ever_shown("Add CR before them"));
}

TEST_F(TransferOptions, AsciiItemsStoreIntoTheirFields) {
  auto& a = config.Transfer.Ascii;
  a.RemoteAbortChar = 3;
  // 256 is one past the largest accepted value, so RemoteAbortChar keeps 3 and the range message
  // shows. Both upload translations then end as 2 through A.
  steps({kDownKey + kEnterKey, kClearField + "256\r", kEnterKey, "A", kEnterKey, "A", kEscKey});
  ascii_transfers_setup(ui, a);
  EXPECT_EQ(a.RemoteAbortChar, 3) << "256 is refused";
  EXPECT_TRUE(shown.ever_shown("Valid range is: 0 to 255"));
  EXPECT_EQ(a.UploadCrMode, 2);
  EXPECT_EQ(a.UploadLfMode, 2);
  EXPECT_EQ(shown.shots.back().row_text(8).substr(46, 16), "Add LF after CR ");
  EXPECT_EQ(shown.shots.back().row_text(9).substr(46, 16), "Add CR before LF");

  shown.clear();
  // 0, the low end of the range, is accepted and clears the abort character without a message.
  steps({kDownKey + kEnterKey, kClearField + "0\r", kEscKey});
  ascii_transfers_setup(ui, a);
  EXPECT_EQ(a.RemoteAbortChar, 0);
  EXPECT_FALSE(shown.ever_shown("Valid range is"));
}

}  // namespace
}  // namespace zorvik
