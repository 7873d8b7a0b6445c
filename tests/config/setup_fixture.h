#pragma once
// The setup screens on a simulated machine: a configuration at its defaults, a
// program directory on disk, COM1..COM4 with lines that need no modem, and keys
// typed in steps a moment apart (an editor throws away keys typed ahead of its
// end, as a person's next step comes later).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/keys.h"
#include "common/screen_recorder.h"
#include "common/temp_dir.h"
#include "config/config.h"
#include "config/setup_menus.h"
#include "platform/keyboard.h"
#include "screen/window.h"
#include "serial/driver.h"
#include "sim/sim.h"

namespace zorvik::testing {

inline const std::string kUpKey = ext(scan::Up), kDownKey = ext(scan::Down);
inline const std::string kEnterKey = "\r", kEscKey = "\x1b", kClearField = "\x19";

// The screen as text, the frame's box characters as plain ones: corners "+",
// lines "-" and "|", the title's brackets "[" and "]".
inline std::string plain_text(const Screen& s) {
  std::string t = s.to_text();
  std::string out;
  for (char c : t) {
    switch (static_cast<uint8_t>(c)) {
      case 218:
      case 191:
      case 192:
      case 217: out += '+'; break;
      case 196: out += '-'; break;
      case 179: out += '|'; break;
      case 180: out += '['; break;
      case 195: out += ']'; break;
      default: out += c;
    }
  }
  return out;
}

struct SetupTest : ::testing::Test {
  SetupTest() {
    for (int i = 0; i < 4; ++i) {
      lines[i].no_modem_lines = true;
      m.ports.attach(i + 1, &lines[i]);
    }
    set_config_defaults(config, dir.path());
  }

  // Each step's keys come together, 5 s after the step before (longer than a
  // status or error box is held with its tune).
  void steps(std::initializer_list<std::string> keys) {
    for (const std::string& k : keys) m.keyboard.type(k, 5000);
  }
  void steps(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) m.keyboard.type(k, 5000);
  }

  SetupContext context() {
    PortControl port{[this](PortParams& p) { driver.read_line_parameters(p); },
                     [this](const PortParams& p) {
                       driver.close_port();
                       opened.push_back(p);
                       return driver.open_port(p) == 0;
                     }};
    return SetupContext{ui, config, driver, dir.path(), port};
  }

  // The first screen shown while waiting whose text holds what, frame as ASCII.
  std::string shown_with(const std::string& what) const {
    const int i = shown.find(what);
    return i < 0 ? std::string() : plain_text(shown.shots[static_cast<size_t>(i)]);
  }
  // The label at column 3 of a screen row of the last screen is highlighted.
  bool highlighted_at(int screen_row, int screen_col) const {
    const Screen& s = m.platform.screen;
    return (s.at(screen_col - 1, screen_row - 1).attr & 0x08) != 0;
  }

  TempDir dir{"zs"};
  sim::SimMachine m;
  sim::LoopbackSerial lines[4] = {sim::LoopbackSerial(m.clock), sim::LoopbackSerial(m.clock),
                                  sim::LoopbackSerial(m.clock), sim::LoopbackSerial(m.clock)};
  Toolkit ui{m.platform};
  SerialDriver driver{m.platform};
  ConfigRecord config;
  std::vector<PortParams> opened;
  ScreenRecorder shown{m};
};

}  // namespace zorvik::testing
