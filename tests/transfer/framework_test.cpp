// The frame around every transfer: menu, prompts, names, line, status window.
#include "platform/cp437.h"
#include "sim_peers.h"
#include "transfer/file_helpers.h"

namespace zorvik::transfer_test {
namespace {

constexpr char kEsc = testing::key::Esc, kEnter = testing::key::Enter, kCtrlY = testing::key::CtrlY;

// ---- guess file name ------------------------------------------------------------------

TEST(GuessFileName, FindsANameInWhatWasTyped) {
  struct Case {
    std::string history;
    std::string guess;
  };
  const Case cases[] = {
      {"dl myfile.zip\r", "MYFILE.ZIP"},
      {"dl myfile.zip", "MYFILE.ZI"},  // the last character is never taken
      {"a. b", ""},
      {"no dot here", ""},
      {"", ""},
      {"v 1. see readme.txt\r", "README.TXT"},         // a dot followed by a space is skipped
      {"get averylongname.tar.gz\r", "LONGNAME.TAR"},  // eight characters at most
      {"x my_f-1&2.c\r", "MY_F-1&2.C"},
      {"x .bashrc\r", ".BAS"},
      {"x file.z\r", "FILE.Z"},
      {"x ../up.dir/x\r", "."},  // nothing before the dot, nothing after
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.history);
    EXPECT_EQ(guess_file_name(true, c.history), c.guess);
  }
  EXPECT_EQ(guess_file_name(false, "dl myfile.zip\r"), "");
}

// ---- unique names --------------------------------------------------------------------

struct Framework : TransferFixture {
  // Status window field at window column x, row y (absolute col 4 + x, row 5 + y).
  // Leading and trailing blanks removed.
  std::string field(int x, int y, int n) { return field_of(screen(), x, y, n); }
  static std::string field_of(const Screen& s, int x, int y, int n) {
    std::string f = trim_right(s.row_text(5 + y).substr(static_cast<size_t>(3 + x), n));
    f.erase(0, f.find_first_not_of(' ') == std::string::npos ? f.size() : f.find_first_not_of(' '));
    return f;
  }
  std::string shown_message() { return field(23, 12, 47); }
  std::string error_count() { return field(16, 11, 2); }
  std::string correction() { return field(53, 11, 17); }
};

TEST(NumberedName, TheDigitGoesBeforeTheExtension) {
  const std::string longest(251, 'n');  // with ".zip": as long as a name may be
  struct Case {
    std::string path, numbered;
  };
  const Case cases[] = {
      {"/dl/game.zip", "/dl/game0.zip"},
      {"game.zip", "game0.zip"},
      {"/dl/README", "/dl/README0"},
      {"/dl/archive.tar.gz", "/dl/archive.tar0.gz"},  // the last extension only
      {"/dl/.hidden", "/dl/.hidden0"},                // a leading dot is no extension
      {"/d.ir/name", "/d.ir/name0"},                  // a dot in the directory neither
      {"/dl/trailing.", "/dl/trailing0."},
      {"/dl/game.zip   ", "/dl/game0.zip"},  // blanks of a padded field
      {"/dl/" + longest + ".zip", "/dl/" + longest.substr(0, 250) + "0.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(numbered_name(c.path, '0'), c.numbered);
  }
  EXPECT_EQ(numbered_name("/dl/game.zip", '7'), "/dl/game7.zip");
}

TEST_F(Framework, MakeUniqueNameNumbersTheNameBeforeItsExtension) {
  std::string path = dir + "FILE.ZIP";
  EXPECT_TRUE(make_unique_name(ui, path));
  EXPECT_EQ(path, dir + "FILE.ZIP");  // free: unchanged
  write_file(dir + "FILE.ZIP", "first");
  for (char d = '0'; d <= '9'; ++d) {
    path = dir + "FILE.ZIP";
    ASSERT_TRUE(make_unique_name(ui, path));
    EXPECT_EQ(path, dir + "FILE" + d + ".ZIP");
    write_file(path, "");
  }
  path = dir + "FILE.ZIP";
  EXPECT_FALSE(make_unique_name(ui, path));
  EXPECT_EQ(path, dir + "FILE.ZIP");
  EXPECT_TRUE(ever_shown("Too many versions of same file"));
  EXPECT_EQ(read_file(dir + "FILE.ZIP"), "first");

  write_file(dir + "README", "");
  path = dir + "README";
  EXPECT_TRUE(make_unique_name(ui, path));
  EXPECT_EQ(path, dir + "README0");
}

// ---- protocol menu --------------------------------------------------------------------

TEST_F(Framework, MenuListsProtocolsExternalsAndQuit) {
  std::array<ExternalProtocol, 6> ext_protocols{};
  for (auto& e : ext_protocols) e.Name.set_padded("");
  ext_protocols[1].Name.set_padded("Kermit");
  ext_protocols[4].Name.set_padded("HS/Link");
  m.keyboard.type("5", 10);
  EXPECT_EQ(choose_protocol(ui, "Down Load", 1, ext_protocols), 104);
  const std::string menu = screens.shots.back().to_text();
  for (const char* item : {"ASCII", "SEAlink Derived", "Xmodem", "1K-Xmodem", "Real Ymodem Batch",
                           "Ymodem Batch - 1K", "Zmodem", "2: Kermit", "5: HS/Link", "Quit/None"})
    EXPECT_NE(menu.find(item), std::string::npos) << item;
  // Items 8, 9 and 10 (rows 11 to 13) are the two externals and Quit.
  std::vector<std::string> rows;
  for (size_t at = 0, nl; at <= menu.size(); at = nl + 1) {
    nl = menu.find('\n', at);
    if (nl == std::string::npos) nl = menu.size();
    rows.push_back(menu.substr(at, nl - at));
  }
  ASSERT_GE(rows.size(), 14u);
  EXPECT_NE(rows[10].find("2: Kermit"), std::string::npos);
  EXPECT_NE(rows[11].find("5: HS/Link"), std::string::npos);
  EXPECT_NE(rows[12].find("Quit/None"), std::string::npos);

  struct Case {
    std::string keys;
    uint8_t initial;
    uint8_t result;
  };
  const Case cases[] = {
      {"x", 1, 3},
      {"K", 1, 4},
      {"r", 1, 5},
      {"Y", 1, 6},
      {"z", 1, 7},
      {"A", 3, 1},
      {"2", 1, 101},
      {"q", 1, 0},
      {std::string(1, kEsc), 3, 0},
      {std::string(1, kEnter), 104, 104},  // the initial external item is highlighted
      {std::string(1, kEnter), 103, 1},    // external 4 has no name: item 1
      {std::string(1, kEnter), 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys + " from " + std::to_string(c.initial));
    m.keyboard.type(c.keys, 10);
    EXPECT_EQ(choose_protocol(ui, "Up Load", c.initial, ext_protocols), c.result);
  }
  EXPECT_EQ(window_depth(ui), 0);
}

// ---- commands ---------------------------------------------------------------------------

TEST_F(Framework, EscInTheMenuCancelsAndKeepsTheTypingHistory) {
  typed = "dl file.zip\r";
  m.keyboard.press(kEsc, 10);
  upload_command(t, 3);
  EXPECT_TRUE(ever_shown("Upload Cancelled"));
  EXPECT_EQ(typed, "dl file.zip\r");
  EXPECT_TRUE(sent().empty());
  m.keyboard.type("q", 10);
  download_command(t, 3);
  EXPECT_TRUE(ever_shown("Download Cancelled"));
}

TEST_F(Framework, ExternalProtocolRunsThroughTheRunnerItIsLent) {
  config.Transfer.ExternalProtocols[0].Name.set_padded("Ext");
  config.Transfer.ExternalProtocols[0].AskFileName = false;
  typed = "abc";
  // Without a runner no external protocol can run: the download is cancelled.
  m.keyboard.type("1", 10);
  download_command(t, 1);
  EXPECT_TRUE(ever_shown("Download Cancelled"));
  EXPECT_TRUE(m.children.started.empty());
  EXPECT_EQ(typed, "abc");

  // The runner gets the directory (no prompt) and the protocol number.
  std::string got_names;
  int got_protocol = 0;
  t.run_external_protocol = [&](TransferContext&, const std::string& file_names, int p,
                                bool upload) {
    got_names = file_names;
    got_protocol = p;
    return !upload;
  };
  m.keyboard.type("1", 10);
  download_command(t, 100);
  EXPECT_EQ(got_names, trim_right(dir));
  EXPECT_EQ(got_protocol, 100);
  EXPECT_EQ(typed, "");
}

TEST_F(Framework, DownloadCommandRunsXmodemOnAPreparedLineAndRestoresIt) {
  PortParams seven_e1 = driver.CurrentPort;
  seven_e1.Port = 2;
  seven_e1.BaudIndex = 3;
  seven_e1.DataBits = 7;
  seven_e1.Parity = 'E';
  driver.set_line_parameters(seven_e1);
  typed = "get report.txt\r";
  const std::string data = pattern_data(200);
  ScriptedPeer peer;
  script_send(peer, 'C', frames_of(data, true, 128));
  peer.attach(line);
  std::vector<LineSettings> during;
  m.clock.on_wait = [&] {
    record();
    if (status_window_up()) during.push_back(line.settings);
  };
  m.keyboard.type("X", 10);   // the menu
  m.keyboard.type("\r", 10);  // the prompt, with the guessed name
  download_command(t, 1);
  EXPECT_TRUE(ever_shown("Enter Filename and Path"));
  EXPECT_EQ(read_file(dir + "REPORT.TXT").substr(0, 200), data);
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(during.front().data_bits, 8);
  EXPECT_EQ(during.front().parity, 'N');
  EXPECT_EQ(during.front().stop_bits, 1);
  EXPECT_EQ(during.front().bps, 2400);
  EXPECT_EQ(t.LineBps, 2400);
  EXPECT_EQ(line.settings.data_bits, 7);
  EXPECT_EQ(line.settings.parity, 'E');
  EXPECT_EQ(typed, "");
  EXPECT_EQ(config.Transfer.DownloadDir.value(), trim_right(dir));  // the prompt stays out of it
}

TEST_F(Framework, TypingHistoryIsEmptiedAfterAFailedTransferToo) {
  typed = "get x.y\r";
  m.keyboard.type("X", 10);
  m.keyboard.type("\r", 10);
  download_command(t, 3);  // nobody sends: fails after about 75 seconds
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
  EXPECT_EQ(typed, "");
}

TEST_F(Framework, DownloadPromptRefusesDirectoriesAndRenamesExistingFiles) {
  write_file(dir + "DATA", "old");
  std::string text = dir;  // a directory: refused, the prompt stays
  m.keyboard.type("\r", 10);
  m.keyboard.type(std::string(1, kCtrlY) + dir + "DATA\r", 10);
  EXPECT_TRUE(ask_download_file(ui, text));
  EXPECT_TRUE(ever_shown("File access denied"));
  EXPECT_EQ(text, dir + "DATA0");
  text = dir + "NEW";
  m.keyboard.type(std::string(1, kEsc), 10);
  EXPECT_FALSE(ask_download_file(ui, text));
  EXPECT_EQ(text, dir + "NEW");
}

TEST_F(Framework, UploadPromptWantsAMatchingFile) {
  std::string text = dir + "*.ZIP";
  write_file(dir + "A.ARC", "x");
  m.keyboard.type("\r", 10);
  m.keyboard.type(std::string(1, kCtrlY) + dir + "*.ARC\r", 10);
  EXPECT_TRUE(ask_upload_file(ui, text));
  EXPECT_TRUE(ever_shown("File not found"));
  EXPECT_TRUE(ever_shown("Enter Filename and Path, (Wildcards Allowed)"));
  EXPECT_EQ(text, dir + "*.ARC");
  text = dir + "nodir/*.ZIP";
  m.keyboard.type("\r", 10);
  m.keyboard.type(std::string(1, kEsc), 10);
  EXPECT_FALSE(ask_upload_file(ui, text));
  EXPECT_TRUE(ever_shown("Path not found"));
}

// ---- status window -----------------------------------------------------------------------

TEST_F(Framework, StatusWindowLayout) {
  open_status_window(t, "XModem", "C:/DL/FILE.ZIP", true);
  EXPECT_EQ(window_width(ui), 71);
  EXPECT_NE(screen().row_text(6).find("XModem Download"), std::string::npos);
  EXPECT_EQ(field(3, 3, 10), "Receiving:");
  EXPECT_EQ(field(14, 3, 20), "C:/DL/FILE.ZIP");
  EXPECT_EQ(screen().at(4 + 5 - 1, 5 + 4 - 1).ch, cp437_char(0xC4));
  EXPECT_EQ(screen().at(4 + 66 - 1, 5 + 9 - 1).ch, cp437_char(0xC4));
  EXPECT_EQ(screen().at(4 + 67 - 1, 5 + 9 - 1).ch, ' ');
  for (auto [x, y, label] : {std::tuple{3, 6, "Xfer Time:"},
                             {3, 7, "Elapsed Time:"},
                             {3, 8, "Approx. CPS:"},
                             {35, 6, "Bytes Recd:"},
                             {35, 7, "Bytes Expected:"},
                             {35, 8, "Blocks Recd:"},
                             {3, 11, "Error Count:"},
                             {35, 11, "Error Correction:"},
                             {3, 12, "Last Error Message:"}})
    EXPECT_EQ(field(x, y, static_cast<int>(std::string(label).size())), label);
  end_protocol_run(t, false, false);
  EXPECT_EQ(window_depth(ui), 0);

  open_status_window(t, "Zmodem", "x", false);
  EXPECT_NE(screen().row_text(6).find("Zmodem Upload"), std::string::npos);
  EXPECT_EQ(field(3, 3, 8), "Sending:");
  EXPECT_EQ(field(12, 3, 5), "x");
  EXPECT_EQ(field(35, 7, 14), "Bytes to Send:");
}

TEST_F(Framework, EstimateAndProgressArithmetic) {
  open_status_window(t, "Zmodem", "f", true);
  t.LineBps = 2400;
  t.Estimate = kEstimateZmodem;
  show_estimate(t, 60000);
  EXPECT_EQ(field(17, 6, 8), "0:05:00");
  EXPECT_EQ(field(53, 7, 10), "60000");
  t.Estimate = kEstimateXmodem;  // 2400 div 15 = 160 a second: 375 s
  show_estimate(t, 60000);
  EXPECT_EQ(field(17, 6, 8), "0:06:15");
  t.Estimate = kEstimateYmodem;  // 2400 div 13 = 184 a second
  show_estimate(t, 184 * 3600);
  EXPECT_EQ(field(17, 6, 8), "1:00:00");
  t.LineBps = 0;  // no speed known: no division by zero
  t.Estimate = kEstimateXmodem;
  show_estimate(t, 100);
  EXPECT_EQ(field(17, 6, 8), "0:01:40");

  const uint32_t start = time_stamp(t);
  show_progress(t, 1000, start);  // within the first second: divided by 1
  EXPECT_EQ(field(53, 6, 10), "1000");
  EXPECT_EQ(field(53, 8, 10), "7");
  EXPECT_EQ(field(17, 8, 8), "1000");
  EXPECT_EQ(field(17, 7, 8), "0:00:00");
  m.clock.advance(4000);
  show_progress(t, 1024, start);
  EXPECT_EQ(field(17, 8, 8), "256");
  EXPECT_EQ(field(53, 8, 10), "8");
  EXPECT_EQ(field(17, 7, 8), "0:00:04");

  t.Estimate = kEstimateZmodem;  // cleared for the next file

  show_estimate(t, 0);
  for (auto [x, y, n] :
       {std::tuple{17, 6, 8}, {17, 7, 8}, {17, 8, 8}, {53, 6, 10}, {53, 7, 10}, {53, 8, 10}})
    EXPECT_EQ(field(x, y, n), "");
  EXPECT_EQ(field(35, 6, 11), "Bytes Recd:");
  end_protocol_run(t, false, false);
}

// The whole window after a known run of events: frame, title, labels, rules
// and values where they belong. Frame bytes are shown as '+', the rules' 196 as '-'.
TEST_F(Framework, StatusWindowDrawsKnownEventsInItsLayout) {
  const auto window_text = [&] {
    std::string out;
    for (int row = 6; row <= 19; ++row) {
      std::string r = screen().row_text(row).substr(4, 71);
      for (char& c : r) {
        if (static_cast<uint8_t>(c) == 0xC4)
          c = '-';
        else if (static_cast<uint8_t>(c) >= 0x80)
          c = '+';
      }
      out += trim_right(r) + "\n";
    }
    return out;
  };
  t.LineBps = 2400;
  open_status_window(t, "Zmodem", "/dl", true);
  m.clock.advance(1000);
  const uint32_t start = time_stamp(t);
  show_file_name(t, "/dl/REPORT.ZIP");
  t.Estimate = kEstimateZmodem;
  show_estimate(t, 60000);
  m.clock.advance(3000);
  show_progress(t, 6144, start);
  show_status_line(t, 2, kCrc32, kMsgReceivingFile);
  // Three seconds measured: Xfer Time is projected from 2,048 a second.
  EXPECT_EQ(window_text(),
            "+--------------------------------------------------+ Zmodem Download ++\n"
            "+                                                                     +\n"
            "+ Receiving: /dl/REPORT.ZIP                                           +\n"
            "+   --------------------------------------------------------------    +\n"
            "+                                                                     +\n"
            "+ Xfer Time:     0:00:29          Bytes Recd:             6144        +\n"
            "+ Elapsed Time:  0:00:03          Bytes Expected:        60000        +\n"
            "+ Approx. CPS:      2048          Blocks Recd:              48        +\n"
            "+   --------------------------------------------------------------    +\n"
            "+                                                                     +\n"
            "+ Error Count:  2                 Error Correction: CRC - 32          +\n"
            "+ Last Error Message: Receiving File                                  +\n"
            "+                                                                     +\n"
            "+---------------------------------------------------------------------+\n");
  // Between files: the per-file values go, the labels stay, the directory shows.
  clear_file_fields(t, "/dl");
  show_status_line(t, 2, kCrc32, kMsgWaitingForFile);
  EXPECT_EQ(window_text(),
            "+--------------------------------------------------+ Zmodem Download ++\n"
            "+                                                                     +\n"
            "+ Receiving: /dl                                                      +\n"
            "+   --------------------------------------------------------------    +\n"
            "+                                                                     +\n"
            "+ Xfer Time:                      Bytes Recd:                         +\n"
            "+ Elapsed Time:                   Bytes Expected:                     +\n"
            "+ Approx. CPS:                    Blocks Recd:                        +\n"
            "+   --------------------------------------------------------------    +\n"
            "+                                                                     +\n"
            "+ Error Count:  2                 Error Correction: CRC - 32          +\n"
            "+ Last Error Message: Waiting For File...                             +\n"
            "+                                                                     +\n"
            "+---------------------------------------------------------------------+\n");
  end_protocol_run(t, false, false);
}

// Protocols report after every block: a status line or an elapsed time that
// has not changed is not written again (a mark put in the cell stays), one that
// has is.
TEST_F(Framework, StatusWindowDoesNotWriteAnUnchangedFieldAgain) {
  open_status_window(t, "XModem", "f", false);
  Cell& message_cell = screen().at(4 + 23 - 1, 5 + 12 - 1);
  Cell& elapsed_cell = screen().at(4 + 17 - 1, 5 + 7 - 1);
  const uint32_t start = time_stamp(t);
  show_status_line(t, 1, kCrc16, kMsgSendingFile);
  show_progress(t, 128, start);
  message_cell.ch = '#';
  elapsed_cell.ch = '#';
  show_status_line(t, 1, kCrc16, kMsgSendingFile);
  show_progress(t, 256, start);
  EXPECT_EQ(message_cell.ch, '#');
  EXPECT_EQ(elapsed_cell.ch, '#');
  EXPECT_EQ(field(53, 6, 10), "256");
  show_status_line(t, 1, kCrc16, kMsgReceivedAck);
  m.clock.advance(1000);
  show_progress(t, 384, start);
  EXPECT_EQ(shown_message(), "Received ACK");
  EXPECT_EQ(field(17, 7, 8), "0:00:01");
  end_protocol_run(t, false, false);
}

TEST_F(Framework, StatusLineShowsCountCorrectionAndMessage) {
  open_status_window(t, "XModem", "f", false);
  show_status_line(t, 3, kCrc16, kMsgWaitingForAck);
  EXPECT_EQ(error_count(), "3");
  EXPECT_EQ(correction(), "CRC - 16");
  EXPECT_EQ(shown_message(), "Waiting for ACK");
  show_status_line(t, 12, kCheckSum, kMsgFatalError);
  EXPECT_EQ(error_count(), "12");
  EXPECT_EQ(correction(), "Check Sum");
  EXPECT_EQ(shown_message(), "Fatal Error Occured");
  show_status_line(t, 0, 9, 21);  // unknown kind and number: blank
  EXPECT_EQ(correction(), "");
  EXPECT_EQ(shown_message(), "");
  show_status_line(t, 0, kCrc32, kMsgWaitingForNak);
  EXPECT_EQ(correction(), "CRC - 32");
  EXPECT_EQ(shown_message(), "Waiting for NAK");
  end_protocol_run(t, false, false);
}

// The time texts over the virtual clock: the estimate from the line's speed
// until a second has been measured, then the time projected from the rate seen;
// the rate in milliseconds; every text within its cells.
TEST_F(Framework, TimeTextsFollowTheMeasuredRate) {
  struct Case {
    const char* what;
    int32_t bps;
    uint32_t size, bytes;
    int64_t ms;  // from the file's first block to this report
    const char *estimate, *xfer, *elapsed, *cps, *shown_bytes;
  };
  const Case cases[] = {
      {"first blocks: the estimate stays, bytes per first second", 2400, 60000, 1024, 400,
       "0:05:00", "0:05:00", "0:00:00", "1024", "1024"},
      {"a slow line as fast as its speed", 2400, 60000, 3000, 15000, "0:05:00", "0:05:00",
       "0:00:15", "200", "3000"},
      // 40 MB through the built-in modem: the line's speed setting says 55 hours.
      {"a line far faster than its setting", 2400, 40000000, 40000000, 1556, "55:33:20", "0:00:01",
       "0:00:01", "25706940", "40000000"},
      {"half way after 1.5 s", 2400, 40000000, 20000000, 1500, "55:33:20", "0:00:03", "0:00:01",
       "13333333", "20000000"},
      {"past 99 hours: the longest time that fits", 300, 4000000000u, 1000, 100000, "99:59:59",
       "99:59:59", "0:01:40", "10", "1000"},
      {"past 99,999,999 a second: the most that fits", 115200, 4000000000u, 4000000000u, 1000,
       "99:59:59", "0:00:01", "0:00:01", "99999999", "4000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.clock.advance((1000 - m.clock.now_ms() % 1000) % 1000);  // from a whole second
    t.LineBps = c.bps;
    t.Estimate = kEstimateZmodem;
    open_status_window(t, "Zmodem", "f", true);
    show_estimate(t, c.size);
    EXPECT_EQ(field(17, 6, 8), c.estimate);
    const uint32_t start = time_stamp(t);
    show_progress(t, 0, start);
    m.clock.advance(c.ms);
    show_progress(t, c.bytes, start);
    EXPECT_EQ(field(17, 6, 8), c.xfer);
    EXPECT_EQ(field(17, 7, 8), c.elapsed);
    EXPECT_EQ(field(17, 8, 8), c.cps);
    EXPECT_EQ(field(53, 6, 10), c.shown_bytes);
    end_protocol_run(t, false, false);
  }
  EXPECT_EQ(duration_text(-5), " 0:00:00");
  EXPECT_EQ(duration_text(kLongestDuration + 1), "99:59:59");
}

// When a run ends, one summary stays: the last file's name, the run's bytes,
// time and rate, and its result, until the hold is over or a key is pressed
// (the key stays for whatever reads next).
TEST_F(Framework, TheSummaryStaysUntilTheHoldOrAKey) {
  struct Case {
    const char* what;
    bool noise, failed;
    int last_message;
    int64_t key_after_ms;  // -1: no key
    const char* result;
    int64_t held_ms;  // from the summary's first showing to the window's close
  };
  const Case cases[] = {
      {"complete: shown through the tune (1.5 s) and its hold", true, false, kMsgEndOfTransfer, -1,
       "Transfer Complete", 2500},
      {"a key during the tune: closed when the tune is over", true, false, kMsgEndOfTransfer, 300,
       "Transfer Complete", 1500},
      {"cancelled: a key ends the hold", false, true, kMsgYouCancelled, 300,
       "Failed: You Cancelled Xfer", 300},
      {"failed without a reason of its own", false, true, kMsgReceivingFile, -1, "Failed", 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.Settings.NoiseAfterTransfer = c.noise;
    t.LineBps = 2400;
    t.Estimate = kEstimateZmodem;
    open_status_window(t, "Zmodem", dir, true);
    // Two files of a batch: 20,000 bytes in 2 s, then 10,000 in 0.5 s.
    show_file_name(t, dir + "game0.zip");
    show_estimate(t, 20000);
    uint32_t start = time_stamp(t);
    show_progress(t, 0, start);
    m.clock.advance(2000);
    show_progress(t, 20000, start);
    clear_file_fields(t, dir);
    show_file_name(t, dir + "notes0.txt");
    show_estimate(t, 10000);
    start = time_stamp(t);
    show_progress(t, 0, start);
    m.clock.advance(500);
    show_progress(t, 10000, start);
    show_status_line(t, 0, kCrc32, c.last_message);

    screens.clear();
    // The hold is from the summary's first wait to the window's close.
    int64_t shown_at = -1, held_ms = 0;
    const auto fixture_hook = screens.also;
    screens.also = [&] {
      fixture_hook();
      if (shown_at < 0 && screens.find(c.result) >= 0) shown_at = m.clock.now_ms();
    };
    if (c.key_after_ms >= 0) m.keyboard.type("x", c.key_after_ms);
    end_protocol_run(t, c.failed, false);
    held_ms = m.clock.now_ms() - shown_at;
    screens.also = fixture_hook;
    EXPECT_EQ(held_ms, c.held_ms);
    EXPECT_EQ(window_depth(ui), 0);
    if (c.key_after_ms >= 0) {
      ASSERT_TRUE(m.platform.key_waiting());
      EXPECT_EQ(m.platform.read_key(), 'x');
    }
    const int shot = screens.find(c.result);
    ASSERT_GE(shot, 0);
    const Screen& s = screens.shots[static_cast<size_t>(shot)];
    const auto at = [&](int x, int y, int n) { return field_of(s, x, y, n); };
    // The name as stored, or its end when the path is longer than the field.
    const std::string shown_name = at(14, 3, 55);
    EXPECT_NE(shown_name.find("/notes0.txt"), std::string::npos);
    EXPECT_TRUE((dir + "notes0.txt").ends_with(shown_name)) << shown_name;
    EXPECT_EQ(at(3, 6, 22), "Xfer Time:     0:00:03");
    EXPECT_EQ(at(3, 7, 22), "");  // no per-file time
    EXPECT_EQ(at(3, 8, 22), "Approx. CPS:     12000");
    EXPECT_EQ(at(35, 6, 29), "Bytes Recd:            30000");
    EXPECT_EQ(at(35, 7, 29), "");
    EXPECT_EQ(at(35, 8, 29), "");
    EXPECT_EQ(at(23, 12, 47), c.result);
  }
}

TEST_F(Framework, EndOfRunPlaysTheTuneAndErasesOnlyWhenAsked) {
  for (bool noise : {true, false}) {
    t.Settings.NoiseAfterTransfer = noise;
    const int bells = m.display.bells;
    open_status_window(t, "XModem", "f", true);
    end_protocol_run(t, true, true);
    EXPECT_EQ(m.display.bells - bells, noise ? 1 : 0);
  }
  t.Settings.DeleteFailedDownloads = true;
  write_file(dir + "partial", "x");
  t.TransferPath = dir + "partial";
  open_status_window(t, "XModem", "f", true);
  end_protocol_run(t, true, false);  // not an XModem/YModem receiver
  EXPECT_TRUE(std::filesystem::exists(dir + "partial"));
  t.TransferPath = dir + "partial";
  open_status_window(t, "XModem", "f", true);
  end_protocol_run(t, true, true);
  EXPECT_FALSE(std::filesystem::exists(dir + "partial"));
}

TEST_F(Framework, CancelSequenceIsEightCanEightBsAndEmptiesTheReceiveRing) {
  line.deliver("junk");
  driver.receive_waiting();
  send_cancel(t);
  EXPECT_EQ(sent(), std::string(8, CAN) + std::string(8, '\b'));
  EXPECT_FALSE(driver.receive_waiting());
}

// The one wait of every transfer loop ends at once on Esc or a lost carrier;
// other keys are thrown away and the wait keeps its deadline. A flood of bytes
// that never lets it wait still looks at the keyboard every few kilobytes.
TEST_F(Framework, TheLineWaitEndsOnEscOrCarrierAndOtherKeysAreThrownAway) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    Rx result;
    int64_t at_ms;
  };
  const std::vector<Case> cases = {
      {"Esc", [&] { m.keyboard.press(kEsc, 1200); }, Rx::Esc, 1200},
      {"another key", [&] { m.keyboard.press('a', 1200); }, Rx::Timeout, 3000},
      {"carrier lost", [&] { line.set_carrier(false, 500); }, Rx::LostCarrier, 500},
      {"a byte after a key",
       [&] {
         m.keyboard.press('a', 100);
         line.deliver("b", 200);
       },
       Rx::Byte, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line.set_carrier(true);
    m.platform.delay(10);
    const int64_t from = m.clock.now_ms();
    c.arrange();
    EXPECT_EQ(wait_line(t, Deadline::after_ms(m.clock, 3000)), c.result);
    EXPECT_GE(m.clock.now_ms() - from, c.at_ms);
    EXPECT_LT(m.clock.now_ms() - from, c.at_ms + 10);
    EXPECT_FALSE(m.platform.key_waiting());  // read, whatever it was
    while (driver.receive_waiting()) driver.consume(driver.readable().size());
  }

  // 10,000 bytes waiting and Esc pressed: found within a few kilobytes.
  line.deliver(std::string(10000, 'z'));
  m.platform.delay(1);
  m.keyboard.press(kEsc);
  int taken = 0;
  uint8_t b = 0;
  Rx r = Rx::Byte;
  while ((r = wait_byte(t, b, 2)) == Rx::Byte) ++taken;
  EXPECT_EQ(r, Rx::Esc);
  EXPECT_LE(taken, 2048);
}

// ---- file helpers ------------------------------------------------------------------------

TEST(FileHelpers, DirectoryWithSlash) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"/home/dl   ", "/home/dl/  "}, {"/home/dl/  ", "/home/dl/  "}, {"    ", "    "}, {"", ""},
      {"/a/bcd", "/a/bc/"},  // full width: the last character gives way
      {"MixedCase ", "MixedCase/"},
  };
  for (const Case& c : cases) EXPECT_EQ(directory_with_backslash(c.in), c.out) << c.in;
}

TEST(FileHelpers, ReceivedNamesAreReducedAndChecked) {
  struct Case {
    std::string announced;
    bool ok;
    std::string name;
  };
  const Case cases[] = {
      {"data.arc", true, "data.arc"},
      {"/usr/pub/data.arc", true, "data.arc"},
      {"C:\\DL\\X.ZIP", true, "X.ZIP"},
      {"A:X", true, "X"},
      {"My File.TXT", true, "My File.TXT"},
      {"", false, ""},
      {".", false, ""},
      {"..", false, ""},
      {"a/..", false, ""},
      {"dir/", false, ""},
      {"tab\tname", false, ""},
      {"nl\n", false, ""},
      {"del\x7f", false, ""},
      {std::string(200, 'n'), true, std::string(200, 'n')},
      // No hidden files: leading dots go, and a name of dots alone is refused.
      {".profile", true, "profile"},
      {"..bashrc", true, "bashrc"},
      {"/home/u/.ssh", true, "ssh"},
      {"C:\\.hidden.txt", true, "hidden.txt"},
      {"...", false, ""},
      {".\x01", false, ""},
      {"a.b.", true, "a.b."},
  };
  for (const Case& c : cases) {
    std::string name = "?";
    EXPECT_EQ(received_file_name(c.announced, name), c.ok) << c.announced;
    EXPECT_EQ(name, c.name) << c.announced;
  }
  EXPECT_EQ(join_path("/dl", "x"), "/dl/x");
  EXPECT_EQ(join_path("/dl/", "x"), "/dl/x");
  EXPECT_EQ(join_path("", "x"), "x");
}

// The program's own files are recognised however their directory is written.
TEST_F(Framework, ProgramFilesAreKnownByDirectoryAndName) {
  t.ProgramDir = dir;
  std::filesystem::create_directory(dir + "phones");
  config.PhoneFilePath.set_padded(dir + "phones/my.phn");
  config.SessionCapturePath.set_padded(dir + "cap.txt");
  config.ScreenCapturePath.set_padded("");  // blank: names nothing
  std::filesystem::create_directory(dir + "dl");
  std::filesystem::create_directory_symlink(dir, dir + "dl/up");  // dl/up is the program directory
  const std::vector<std::string> own = program_files(t.ProgramDir, t.config);
  struct Case {
    std::string path;
    bool own;
  };
  const Case cases[] = {
      {dir + "ZORVIK.CFG", true},
      {dir + "zorvik.map", true},
      {dir + "ZORVIK.PHN", true},
      {dir + "PHONE.OLD", true},
      {dir + "phones/my.phn", true},
      {dir + "phones/PHONE.OLD", true},
      {dir + "cap.txt", true},
      {dir + "dl/up/ZORVIK.MAP", true},  // through a link to the directory
      {dir + "dl/../ZORVIK.MAP", true},
      {dir + "dl/ZORVIK.MAP", false},  // another directory
      {dir + "ZORVIK0.MAP", false},
      {dir + "my.phn", false},
      {dir, false},
  };
  for (const Case& c : cases) EXPECT_EQ(names_program_file(own, c.path), c.own) << c.path;
  // A relative path is taken from the current directory.
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir + "phones");
  EXPECT_TRUE(names_program_file(own, "my.phn"));
  EXPECT_TRUE(names_program_file(own, "../ZORVIK.CFG"));
  EXPECT_FALSE(names_program_file(own, "ZORVIK.CFG"));
  std::filesystem::current_path(old);
}

// A name typed for an XModem download is stored under another name when it is
// one of the program's own files, as an existing file's name is.
TEST_F(Framework, AnAskedNameOfTheProgramsOwnIsStoredUnderAnotherName) {
  t.ProgramDir = dir;
  config.SessionCapturePath.set_padded(dir + "ZORVIK.SES");  // not made yet
  typed = "get zorvik.ses\r";                                // guessed: ZORVIK.SES
  const std::string data = pattern_data(128, 5);
  ScriptedPeer peer;
  script_send(peer, 'C', frames_of(data, true, 128));
  peer.attach(line);
  m.keyboard.type("X", 10);
  m.keyboard.type("\r", 10);
  download_command(t, 1);
  EXPECT_FALSE(std::filesystem::exists(dir + "ZORVIK.SES"));
  EXPECT_EQ(read_file(dir + "ZORVIK0.SES"), data);
}

TEST_F(Framework, DirectoryUsableAndSearches) {
  EXPECT_TRUE(directory_usable(ui, ""));  // the current directory
  EXPECT_TRUE(directory_usable(ui, trim_right(dir)));
  EXPECT_TRUE(directory_usable(ui, dir + "   "));
  EXPECT_FALSE(directory_usable(ui, dir + "missing"));
  EXPECT_TRUE(ever_shown("Path not found"));

  write_file(dir + "b.txt", "bb");
  write_file(dir + "a.txt", "a");
  write_file(dir + ".hidden.txt", "h");
  std::filesystem::create_directory(dir + "sub.txt");
  int code = -1;
  auto found = find_files(dir + "*.txt", code);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "a.txt");
  EXPECT_EQ(found[0].path, dir + "a.txt");
  EXPECT_EQ(found[1].size, 2);
  find_files(dir + "*.zip", code);
  EXPECT_EQ(code, 18);
  find_files(dir + "nodir/*", code);
  EXPECT_EQ(code, 3);
  find_files(dir, code);  // a directory, no name
  EXPECT_EQ(code, 18);

  File never;
  close_quietly(never);  // nothing shown, nothing pending
  EXPECT_EQ(never.last_error, 0);
  File f;
  EXPECT_FALSE(open_for_sending(ui, f, dir + "nothing"));
  EXPECT_TRUE(ever_shown("File not found"));
  EXPECT_TRUE(open_for_sending(ui, f, dir + "a.txt"));
  close_quietly(f);
}

// The loop over the files of an upload: what a file that cannot be opened
// (here, one gone since the search) does to the batch, by policy.
TEST_F(Framework, UploadFilesGoOneAfterTheOther) {
  using P = LaterOpenFailure;
  struct Case {
    const char* what;
    P later;
    std::string gone;  // removed before the loop ("" none), or "b" while a is sent
    bool fail_b;       // sending b fails
    bool result;
    std::string given;  // the files sent, in order
    bool cancel;
  };
  const Case cases[] = {
      {"all three go", P::Fails, "", false, true, "abc", false},
      {"the first gone fails the batch", P::EndsBatch, "a", false, false, "", false},
      {"a later one gone fails it", P::Fails, "b", false, false, "a", false},
      {"... with the cancel sequence", P::FailsWithCancel, "b", false, false, "a", true},
      {"... or ends it as if none were left", P::EndsBatch, "b", false, true, "a", false},
      {"a failed send ends it", P::EndsBatch, "", true, false, "ab", false},
  };
  open_status_window(t, "Test", dir, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* n : {"a", "b", "c"}) write_file(dir + n, n);
    int code = 0;
    const std::vector<FoundFile> files = find_files(dir + "?", code);
    ASSERT_EQ(files.size(), 3u);
    if (c.gone == "a") erase_file(dir + "a");
    line.clear_sent();
    std::string given;
    const bool result = send_each_file(t, files, c.later, [&](const FoundFile& f) {
      // The file given is the one open, from its start.
      char first = 0;
      EXPECT_EQ(t.TransferFile.read(&first, 1), 1u);
      EXPECT_EQ(std::string(1, first), f.name);
      given += f.name;
      if (c.gone == "b" && f.name == "a") erase_file(dir + "b");
      return !(c.fail_b && f.name == "b");
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(given, c.given);
    EXPECT_FALSE(t.TransferFile.is_open());
    EXPECT_EQ(sent(), c.cancel ? std::string(8, CAN) + std::string(8, '\x08') : "");
  }
  end_protocol_run(t, false, false);
}

}  // namespace
}  // namespace zorvik::transfer_test
