#pragma once
// A simulated machine with a line on COM2 (carrier up), the toolkit, a
// configuration, a transfer context over them and a scratch directory; plus
// what the protocol reported (passed on to the status window) and the screen
// each time the program waited.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/keys.h"
#include "common/screen_recorder.h"
#include "common/temp_dir.h"
#include "config/config.h"
#include "screen/window.h"
#include "serial/driver.h"
#include "sim/sim.h"
#include "support/text.h"
#include "transfer/ascii.h"
#include "transfer/catalogue.h"
#include "transfer/commands.h"
#include "transfer/crc.h"
#include "transfer/framework.h"
#include "transfer/recording_events.h"
#include "transfer/sealink.h"
#include "transfer/transfer_files.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"
#include "transfer/zmodem.h"

namespace zorvik::transfer_test {

inline constexpr char SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18,
                      SUB = 0x1A;

// One XModem frame, built here independently of the program's own encoder.
inline std::string frame(uint8_t number, std::string data, bool crc, size_t length = 0) {
  if (length == 0) length = data.size() > 128 ? 1024 : 128;
  data.resize(length, SUB);
  std::string f;
  f += length == 1024 ? STX : SOH;
  f += static_cast<char>(number);
  f += static_cast<char>(255 - number);
  f += data;
  if (crc) {
    uint16_t c = 0;
    for (char ch : data) c = crc16_update(static_cast<uint8_t>(ch), c);
    c = crc16_update(0, crc16_update(0, c));
    f += static_cast<char>(c >> 8);
    f += static_cast<char>(c & 0xFF);
  } else {
    uint8_t sum = 0;
    for (char ch : data) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(ch));
    f += static_cast<char>(sum);
  }
  return f;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline std::string pattern_data(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

struct TransferFixture : ::testing::Test {
  sim::SimMachine m;
  sim::LoopbackSerial line{m.clock};
  Toolkit ui{m.platform};
  SerialDriver driver{m.platform};
  ConfigRecord config;
  std::string typed;
  TransferContext t{ui, driver, config, typed};
  testing::TempDir scratch;
  std::string dir = scratch.path();  // scratch directory, ends in "/"

  // What the protocol reported, in order; the status window still draws it.
  RecordingEvents events{&t.Window, &m.clock};
  // Each time the program waited: the message last reported, when it changed
  // (what the user could read), and the screen.
  std::vector<std::string> messages;
  testing::ScreenRecorder screens{m};  // whole screens

  TransferFixture() {
    m.ports.attach(2, &line);
    line.set_carrier(true);
    PortParams p;
    p.Port = 2;
    p.BaudIndex = 5;  // 9600
    driver.open_port(p);
    line.clear_sent();
    config.Transfer.DownloadDir.set_padded(dir);
    config.Transfer.UploadDir.set_padded(dir);
    t.Settings = config.Transfer;
    t.LineBps = 9600;
    t.events = &events;
    screens.also = [this] { note_message(); };
  }

  Screen& screen() { return m.platform.screen; }
  bool status_window_up() const { return t.Window.is_open(); }
  // The message last reported.
  std::string message() const {
    return std::string(status_message_text(events.last_status().message));
  }

  // For a test's own wait hook: what the recorder does at each wait.
  void record() {
    screens.keep();
    note_message();
  }
  void note_message() {
    if (!events.open) return;
    const std::string msg = message();
    if (!msg.empty() && (messages.empty() || messages.back() != msg)) messages.push_back(msg);
  }
  bool saw_message(const std::string& msg) const {
    return std::find(messages.begin(), messages.end(), msg) != messages.end();
  }
  bool ever_shown(const std::string& text) const { return screens.ever_shown(text); }

  // Between the cases of a table: what the far end still had on its way is
  // dropped, a minute later, so that no case sees another's bytes.
  void drop_line_input() {
    m.clock.advance(60000);
    uint8_t buf[1024];
    while (line.take(buf, sizeof buf) > 0) {
    }
  }

  // Bytes the program sent, with times relative to the first.
  std::string sent() const { return line.sent_text(); }
  std::vector<int64_t> times_of(uint8_t byte) const {
    std::vector<int64_t> out;
    for (const auto& s : line.sent)
      if (s.byte == byte) out.push_back(s.at_ms);
    return out;
  }
  static int count_of(const std::string& s, char c) {
    return static_cast<int>(std::count(s.begin(), s.end(), c));
  }
};

}  // namespace zorvik::transfer_test
