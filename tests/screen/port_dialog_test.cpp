/*
 * Tests the port-settings dialog, change_port_parameters, and its lists for baud rate, parity,
 * data bits and stop bits, on a simulated machine with four loopback lines attached as ports 1 to
 * 4. The dialog reaches the port through a PortControl. One callable reads the driver's present
 * settings into the record; the other closes the driver's port and then runs an initialisation
 * whose result says whether the new settings took. Keys are queued a second apart so that the
 * ScreenRecorder captures each step. Tests find a shot by its text and then check cells: s.at
 * takes a 0-based column and row, and ScreenRecorder::cells takes a 1-based row, column and width.
 */
#include "screen/port_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/screen_recorder.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "screen/window.h"
#include "serial/driver.h"
#include "sim/sim.h"
#include "support/text.h"

namespace zorvik {
namespace {

using testing::ScreenRecorder;
constexpr uint8_t kEscKey = 27;
constexpr uint8_t kEnterKey = 13;

// Only the five line settings are compared.
bool same_line_settings(const PortParams& a, const PortParams& b) {
  return a.Port == b.Port && a.BaudIndex == b.BaudIndex && a.DataBits == b.DataBits &&
         a.Parity == b.Parity && a.StopBits == b.StopBits;
}

// The baud argument is an index into the rate list, not bits per second. params(2, 5, 7, 'E', 1)
// is COM2 at 9600 with 7 data bits, even parity and 1 stop bit, and index 6 is 19200.
PortParams params(uint8_t port, uint8_t baud, uint8_t bits, char parity, uint8_t stop) {
  PortParams p;
  p.Port = port;
  p.BaudIndex = baud;
  p.DataBits = bits;
  p.Parity = parity;
  p.StopBits = stop;
  return p;
}

class PortDialog : public ::testing::Test {
 protected:
  PortDialog() {
    // Line i is port i + 1, so lines_[1] is COM2.
    for (int i = 0; i < 4; ++i) {
      lines_[i].no_modem_lines = true;  // carrier at once: opening needs no modem reply
      m.ports.attach(i + 1, &lines_[i]);
    }
  }

  // Keys one second apart, so that the program waits before each and the
  // screen log sees every step.
  void keys(const std::vector<uint8_t>& codes) {
    int64_t after = 1000;
    for (uint8_t c : codes) {
      m.keyboard.press(c, after);
      after += 1000;
    }
  }

  // The port as the session lends it: the driver's settings, and new ones
  // installed by closing the port and initialising the modem.
  PortControl port(std::function<bool(const PortParams&)> initialise) {
    // The reader fills the caller's record from the driver. The installer closes the driver's port
    // before initialising, so a failed initialisation leaves the driver with no port open.
    return {[this](PortParams& p) { driver.read_line_parameters(p); },
            [this, initialise](const PortParams& w) {
              driver.close_port();
              return initialise(w);
            }};
  }
  // The modem's initialisation, as the session does it: open and report.
  PortControl opening_modem() {
    // Each request is logged in init_calls, and open_port returning 0 counts as success.
    return port([this](const PortParams& w) {
      init_calls.push_back(w);
      return driver.open_port(w) == 0;
    });
  }

  sim::SimMachine m;
  sim::LoopbackSerial lines_[4] = {sim::LoopbackSerial(m.clock), sim::LoopbackSerial(m.clock),
                                   sim::LoopbackSerial(m.clock), sim::LoopbackSerial(m.clock)};
  SerialDriver driver{m.platform};
  Toolkit ui{m.platform};
  std::vector<PortParams> init_calls;
};

TEST_F(PortDialog, EscOnThePortChoiceInstallsNothingAndShowsWhatThePortHas) {
  ASSERT_EQ(driver.open_port(params(2, 5, 7, 'E', 1)), 0);  // 9600 7E1 on COM2
  PortParams p = params(2, 3, 8, 'N', 1);
  ScreenRecorder log(m);
  keys({kEscKey});
  // Esc at the port choice returns false, yet p already holds what the open port reports rather
  // than the baud index 3 it came in with.
  EXPECT_FALSE(change_port_parameters(ui, opening_modem(), p));

  EXPECT_TRUE(same_line_settings(p, params(2, 5, 7, 'E', 1))) << "what the open port read back";
  EXPECT_TRUE(init_calls.empty());
  EXPECT_TRUE(driver.PortIsOpen);
  EXPECT_EQ(window_depth(ui), 0);

  const int shot = log.find("1: COM1");
  ASSERT_GE(shot, 0);
  const Screen& s = log.shots[shot];
  // Window columns 10 to 60, rows 2 to 10, the title in its top border.
  EXPECT_EQ(s.at(9, 1).ch, cp437_char(218));
  EXPECT_EQ(s.at(59, 9).ch, cp437_char(217));
  EXPECT_NE(s.row_text(2).find("Change Port Paramenters"), std::string::npos);
  EXPECT_EQ(ScreenRecorder::cells(s, 4, 12, 17), "Present settings:");
  EXPECT_EQ(ScreenRecorder::cells(s, 4, 30, 21), "COM2:   9600, 7, E, 1");
  EXPECT_EQ(s.at(29, 3).attr, 0x0F) << "present settings are highlighted";
  EXPECT_EQ(s.at(11, 3).attr, 0x07);
  EXPECT_EQ(ScreenRecorder::cells(s, 6, 12, 9), "COM Port:");
  EXPECT_EQ(ScreenRecorder::cells(s, 6, 21, 1), "2");
  // The port list at column 22, row 8, seven columns wide; COM2 preselected.
  EXPECT_EQ(s.at(21, 7).ch, cp437_char(218));
  EXPECT_EQ(s.at(21 + 10, 7).ch, cp437_char(191));
  for (int n = 1; n <= 4; ++n)
    EXPECT_EQ(ScreenRecorder::cells(s, 8 + n, 24, 7),
              std::to_string(n) + ": COM" + std::to_string(n));
  // at(23, 9) is row 10, COM2's item; at(23, 8) is the 1 of COM1 on row 9.
  EXPECT_EQ(s.at(23, 9).attr, 0x70) << "the bar is on COM2";
  EXPECT_EQ(s.at(23, 8).attr, 0x0F) << "hot key of COM1 highlighted";
}

TEST_F(PortDialog, ThePortListShowsTheDeviceBehindEachPort) {
  // A named port shows its name after two blanks; port 4 has no name and shows its bare item.
  m.ports.names = {{1, "/dev/ttyUSB0"},
                   {2, "built-in modem"},
                   {3, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"}};
  PortParams p = params(1, 3, 8, 'N', 1);
  ScreenRecorder log(m);
  keys({kEscKey});
  EXPECT_FALSE(change_port_parameters(ui, opening_modem(), p));
  const int shot = log.find("1: COM1");
  ASSERT_GE(shot, 0);
  const Screen& s = log.shots[shot];
  // As wide as the longest item; a long path keeps its end.
  const std::vector<std::string> want = {"1: COM1  /dev/ttyUSB0", "2: COM2  built-in modem",
                                         "3: COM3  ...50285BI-if00-port0", "4: COM4"};
  // The width of 30 comes from the third item: the 9 characters of its label, three dots, and the
  // last 18 characters of the path.
  for (int n = 1; n <= 4; ++n)
    EXPECT_EQ(ScreenRecorder::cells(s, 8 + n, 24, 30), pad_right(want[n - 1], 30));
}

TEST_F(PortDialog, EscThroughTheLineSettingsThenYesReinstallsWithTheOldSettings) {
  ASSERT_EQ(driver.open_port(params(2, 5, 7, 'E', 1)), 0);
  PortParams p = params(2, 5, 7, 'E', 1);
  ScreenRecorder log(m);
  // 3 picks COM3, the four Escs keep the baud rate, data bits, parity and stop bits, and Y
  // accepts. So exactly one installation runs, with COM3 and the old 9600 7E1.
  keys({'3', kEscKey, kEscKey, kEscKey, kEscKey, 'Y'});
  EXPECT_TRUE(change_port_parameters(ui, opening_modem(), p));

  ASSERT_EQ(init_calls.size(), 1u);
  EXPECT_TRUE(same_line_settings(init_calls[0], params(3, 5, 7, 'E', 1)));
  EXPECT_TRUE(same_line_settings(p, params(3, 5, 7, 'E', 1)));
  EXPECT_FALSE(lines_[1].is_open) << "the old port was closed";
  EXPECT_TRUE(lines_[2].is_open);
  EXPECT_EQ(lines_[2].settings.bps, 9600);
  EXPECT_TRUE(log.ever_shown("Use new COM port parameters?"));
  EXPECT_TRUE(log.ever_shown("New COM Port Installed"));
  EXPECT_EQ(window_depth(ui), 0);
  EXPECT_EQ(m.platform.screen.cursor_shape, CursorShape::Normal);

  // While the baud list was up: the label, the rate highlighted, the list below.
  const int shot = log.find("115200");
  ASSERT_GE(shot, 0);
  const Screen& s = log.shots[shot];
  EXPECT_EQ(ScreenRecorder::cells(s, 6, 21, 1), "3") << "the chosen port is shown";
  EXPECT_EQ(ScreenRecorder::cells(s, 7, 12, 17), "Baud Rate: 9600  ");
  EXPECT_EQ(s.at(22, 6).attr, 0x0F);
  EXPECT_EQ(s.at(20, 8).ch, cp437_char(218)) << "baud list at column 21, row r + 3 = 9";
  // Ten items on rows 10 to 19 put index n on row 9 + n. That places 9600 (index 5) on row 14,
  // 19200 (index 6) on row 15 and 115200 (index 9) on row 18.
  EXPECT_EQ(ScreenRecorder::cells(s, 19, 23, 6), "Faster");
  EXPECT_EQ(s.at(20, 19).ch, cp437_char(192)) << "nine rates and Faster: rows 10 to 19, frame on 20";
  EXPECT_EQ(ScreenRecorder::cells(s, 15, 23, 6), "19200 ");
  EXPECT_EQ(s.at(25, 14).attr, 0x0F) << "19200's hot key is its fourth character";
  EXPECT_EQ(s.at(22, 14).attr, 0x07);
  EXPECT_EQ(ScreenRecorder::cells(s, 18, 23, 6), "115200");
  EXPECT_EQ(s.at(24, 17).attr, 0x0F) << "115200's hot key is its third character";
  EXPECT_EQ(s.at(22, 14 - 1).attr, 0x70) << "bar on 9600";
}

TEST_F(PortDialog, ChosenSettingsAreWrittenBackAndInstalled) {
  PortParams p = params(2, 3, 8, 'N', 1);  // no port open: nothing to read back
  ScreenRecorder log(m);
  // The keys give port 1, baud hot key 0 (index 6, 19200), 7 data bits, Space parity and 2 stop
  // bits. Enter at the question then installs, as Y does.
  keys({'1', '0', '7', 's', '2', kEnterKey});
  EXPECT_TRUE(change_port_parameters(ui, opening_modem(), p));
  EXPECT_TRUE(same_line_settings(p, params(1, 6, 7, 'S', 2)));
  EXPECT_EQ(lines_[0].settings.bps, 19200);

  const int shot = log.find("Use new COM port parameters?");
  ASSERT_GE(shot, 0);
  const Screen& s = log.shots[shot];
  EXPECT_EQ(ScreenRecorder::cells(s, 7, 12, 34), "Baud Rate: 19200      Data Bits: 7");
  EXPECT_EQ(ScreenRecorder::cells(s, 8, 12, 34), "Data Parity: Space    Stop Bits: 2");
  EXPECT_EQ(s.at(22, 6).attr, 0x07) << "chosen values are shown normally again";
  EXPECT_EQ(s.at(44, 7).attr, 0x07);

  // The parity list sits below its own row: column 23, row (r + 1) + 3.
  const int parity_shot = log.find("Mark ");
  ASSERT_GE(parity_shot, 0);
  const Screen& ps = log.shots[parity_shot];
  EXPECT_EQ(ps.at(22, 9).ch, cp437_char(218));
  // The list runs from Even first to Space last on rows 11 to 15, which is why Up from Even wraps
  // to Space.
  EXPECT_EQ(ScreenRecorder::cells(ps, 11, 25, 5), "Even ");
  EXPECT_EQ(ScreenRecorder::cells(ps, 15, 25, 5), "Space");
  EXPECT_EQ(ScreenRecorder::cells(ps, 8, 25, 5), "None ") << "the present parity, highlighted";
  EXPECT_EQ(ps.at(24, 7).attr, 0x0F);
}

TEST_F(PortDialog, ValuesFromADamagedRecordLeaveNoDigitsBehind) {
  // No port open: the record's own values are what the dialog shows.
  PortParams p = params(17, 3, 89, 'N', 42);
  ScreenRecorder log(m);
  // The keys give COM1, Esc keeps baud index 3, then 7 data bits, Esc keeps None, and 1 stop bit.
  // N then declines, so nothing is installed.
  keys({'1', kEscKey, '7', kEscKey, '1', 'N'});
  EXPECT_FALSE(change_port_parameters(ui, opening_modem(), p));

  const int listing = log.find("1: COM1");
  ASSERT_GE(listing, 0);
  EXPECT_EQ(ScreenRecorder::cells(log.shots[listing], 6, 12, 12), "COM Port:17 ");
  const int data_bits = log.find("Data Bits: 89");
  ASSERT_GE(data_bits, 0) << "the damaged value is shown whole while it is chosen";
  const int question = log.find("Use new COM port parameters?");
  ASSERT_GE(question, 0);
  const Screen& s = log.shots[question];
  // A shorter value is written over the old one with trailing blanks, so 17 becomes 1 and two
  // blanks, leaving no stray 7.
  EXPECT_EQ(ScreenRecorder::cells(s, 6, 12, 12), "COM Port:1  ");
  EXPECT_EQ(ScreenRecorder::cells(s, 7, 34, 14), "Data Bits: 7  ");
  EXPECT_EQ(ScreenRecorder::cells(s, 8, 34, 14), "Stop Bits: 1  ");
}

TEST_F(PortDialog, AFailedInitialisationKeepsTheOldValuesAndLeavesThePortClosed) {
  ASSERT_EQ(driver.open_port(params(2, 5, 7, 'E', 1)), 0);
  PortParams p = params(2, 5, 7, 'E', 1);
  ScreenRecorder log(m);
  // The keys give COM4, 9 for index 5 (9600), 8 data bits, None and 1 stop bit, then Y. The
  // initialiser sees exactly these values and fails.
  keys({'4', '9', '8', 'N', '1', 'Y'});
  bool called = false;
  EXPECT_FALSE(change_port_parameters(ui, port([&](const PortParams& w) {
                                        called = true;
                                        EXPECT_TRUE(same_line_settings(w, params(4, 5, 8, 'N', 1)));
                                        return false;
                                      }),
                                      p));
  EXPECT_TRUE(called);
  // A failed installation writes nothing back to p. The installer had already closed COM2, so no
  // port is left open.
  EXPECT_TRUE(same_line_settings(p, params(2, 5, 7, 'E', 1)));
  EXPECT_FALSE(driver.PortIsOpen) << "the old port is not reopened";
  EXPECT_FALSE(log.ever_shown("New COM Port Installed"));
  EXPECT_EQ(window_depth(ui), 0);
}

TEST_F(PortDialog, NoToTheQuestionChangesNothing) {
  ASSERT_EQ(driver.open_port(params(2, 5, 7, 'E', 1)), 0);
  PortParams p = params(2, 5, 7, 'E', 1);
  // All five choices are made, but N at the question means neither the installer nor close_port
  // runs.
  keys({'3', '5', '8', 'N', '1', 'N'});
  EXPECT_FALSE(change_port_parameters(ui, opening_modem(), p));
  EXPECT_TRUE(init_calls.empty());
  EXPECT_TRUE(driver.PortIsOpen);
  EXPECT_TRUE(same_line_settings(p, params(2, 5, 7, 'E', 1)));
  EXPECT_EQ(window_depth(ui), 0);
}

TEST_F(PortDialog, BaudHotKeysSelectTheirRates) {
  const struct {
    uint8_t key;
    uint8_t index;
  } cases[] = {{'3', 1}, {'1', 2}, {'2', 3}, {'4', 4}, {'9', 5},
               {'0', 6}, {'8', 7}, {'7', 8}, {'5', 9}};
  for (const auto& c : cases) {
    keys({c.key});
    EXPECT_EQ(pick_baud_rate(ui, 4, 3), c.index) << c.key;
  }
  keys({kEscKey});
  EXPECT_EQ(pick_baud_rate(ui, 4, 7), 7) << "Esc keeps the value";
  keys({kEnterKey});
  EXPECT_EQ(pick_baud_rate(ui, 4, 8), 8) << "the current rate is preselected";
  // With current 9, the bar starts on 115200. The first Down moves it to Faster, the tenth item,
  // and the second Down wraps it to index 1. A 0 byte followed by a scan code is one extended key.
  keys({0, scan::Down, 0, scan::Down, kEnterKey});
  EXPECT_EQ(pick_baud_rate(ui, 4, 9), 1) << "Down from Faster, the last item, wraps";
  keys({kEscKey});
  EXPECT_EQ(pick_baud_rate(ui, 4, 0), 0) << "Esc gives back even a damaged index";
  EXPECT_EQ(window_depth(ui), 0);
}

TEST_F(PortDialog, FasterOffersTheSpeedsAbove115200InAListOfTheirOwn) {
  struct Case {
    std::vector<uint8_t> keys;
    uint8_t current, chosen;
    const char* what;
  };
  // Faster opens a second list of thirteen rates, indices 10 to 22, so four Downs from 10 reach
  // 14. A current index of 17 lies past the first list, so the bar there starts on Faster.
  const Case cases[] = {
      {{'F', kEnterKey}, 3, 10, "the second list starts at 230400"},
      {{'f', 0, scan::Down, 0, scan::Down, 0, scan::Down, 0, scan::Down, kEnterKey},
       3, 14, "921600"},
      {{0, scan::Up, kEnterKey, 0, scan::Up, kEnterKey}, 1, 22, "Up from the first wraps to 4M"},
      {{kEnterKey, kEnterKey}, 17, 17, "a fast current speed preselects Faster, then itself"},
      {{kEnterKey, kEscKey}, 17, 17, "Esc in the second list keeps the value"},
      {{'F', kEscKey}, 5, 5, "also for a classic speed"},
      {{'9'}, 17, 5, "a classic rate from a fast one by its hot key"},
  };
  for (const Case& c : cases) {
    keys(c.keys);
    EXPECT_EQ(pick_baud_rate(ui, 4, c.current), c.chosen) << c.what;
    EXPECT_EQ(window_depth(ui), 0);
  }
}

TEST_F(PortDialog, TheFastListFitsTheScreenAndShowsRatesInSixColumns) {
  ScreenRecorder log(m);
  keys({'F', kEnterKey});
  // The entry editor's list opens low on the screen: the second list moves up.
  EXPECT_EQ(pick_baud_rate(ui, 12, 3), 10);
  const int shot = log.find("1.152M");
  ASSERT_GE(shot, 0);
  const Screen& s = log.shots[shot];
  EXPECT_EQ(ScreenRecorder::cells(s, 12, 30, 6), "230400");
  EXPECT_EQ(ScreenRecorder::cells(s, 24, 30, 6), "4M    ");
  EXPECT_EQ(s.at(27, 24).ch, cp437_char(192)) << "thirteen rates on rows 12 to 24, frame on row 25";
  // Indices past 22, the fast list's last, have no text.
  EXPECT_EQ(baud_rate_text(17), "1.5M");
  EXPECT_EQ(baud_rate_text(23), "");
}

TEST_F(PortDialog, ParityListTakesLettersInEitherCase) {
  const struct {
    std::vector<uint8_t> keys;
    char current;
    char expected;
  } cases[] = {
      {{'S'}, 'N', 'S'},
      {{'s'}, 'N', 'S'},
      {{'e'}, 'N', 'E'},
      {{'o'}, 'E', 'O'},
      {{'m'}, 'N', 'M'},
      {{kEscKey}, 'M', 'M'},
      {{kEnterKey}, 'M', 'M'},  // preselected by its letter
      {{kEnterKey}, 'X', 'N'},  // a damaged letter preselects None
      {{kEscKey}, 'X', 'X'},
      {{0, scan::Up, kEnterKey}, 'E', 'S'},  // Up from the first wraps to Space
  };
  for (const auto& c : cases) {
    keys(c.keys);
    // pick_parity returns the letter in upper case. On Esc it returns the current letter
    // unchanged, even the damaged X.
    EXPECT_EQ(pick_parity(ui, 5, c.current), c.expected) << c.current;
  }
  EXPECT_EQ(parity_name('S'), "Space");
  // Names are padded to five characters, the length of Space.
  EXPECT_EQ(parity_name('O'), "Odd  ");
}

TEST_F(PortDialog, DataAndStopBitLists) {
  keys({'7'});
  EXPECT_EQ(pick_data_bits(ui, 4, 8), 7);
  keys({kEnterKey});
  EXPECT_EQ(pick_data_bits(ui, 4, 6), 6);
  keys({kEscKey});
  EXPECT_EQ(pick_data_bits(ui, 4, 5), 5);
  keys({'2'});
  EXPECT_EQ(pick_stop_bits(ui, 5, 1), 2);
  keys({kEnterKey});
  EXPECT_EQ(pick_stop_bits(ui, 5, 2), 2);
  keys({kEscKey});
  EXPECT_EQ(pick_stop_bits(ui, 5, 1), 1);
  // A key no item owns beeps and is ignored.
  const int bells = m.display.bells;
  keys({'9', '5'});
  // 9 has no item, so it rings and is skipped; 5 then picks 5 data bits.
  EXPECT_EQ(pick_data_bits(ui, 4, 8), 5);
  EXPECT_GT(m.display.bells, bells);
}

}  // namespace
}  // namespace zorvik
