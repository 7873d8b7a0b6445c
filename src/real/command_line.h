#pragma once
// The program's command line, in the form users of the other Linux serial terminals
// know: an optional device with its speed, and whether the line has a modem on it.
//
//   zorvik [--direct | --modem] [--ansi] [-b SPEED] [DEVICE [SPEED]]
//   zorvik --help | --version
#include <cstdint>
#include <string>
#include <vector>

namespace zorvik {

struct CommandLine {
  enum class Action { Run, Help, Version, Usage };
  Action action = Action::Run;
  std::string error;   // why the arguments were not understood (Action::Usage)
  std::string device;  // empty: the configured port's own device
  int32_t bps = 0;     // 0: the configured speed
  // "direct" or "modem" when a switch said so; empty leaves it to the device.
  std::string line_kind;
  // --ansi: a direct line keeps the default entry's terminal (ANSI-BBS) instead
  // of starting in VT mode.
  bool ansi = false;

  // The device as the port table names it ("PATH", "PATH,direct", "modem" ...).
  std::string device_spec() const;
};

CommandLine parse_command_line(const std::vector<std::string>& args);

// The speeds a run can be given, "300 1200 ... 4000000": the program's that this
// machine's termios offers.
std::string offered_speeds();

}  // namespace zorvik
