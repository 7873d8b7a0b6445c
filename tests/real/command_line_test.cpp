/*
 * Checks parse_command_line on lists of arguments. Understood forms give an action, a device spec
 * and a speed. Forms it cannot use give Usage with a non-empty reason. A speed that is not offered
 * is answered with the whole list from offered_speeds().
 */
#include "real/command_line.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using Action = CommandLine::Action;

// The speed comes either as a word after the device or through -b or --speed. Naming the same
// speed twice is accepted. --direct or --modem adds ",direct" or ",modem" to the path, but the
// bare word "modem" stays "modem" even with --modem. --version and -h win over every other word,
// leaving the spec empty.
TEST(CommandLine, DeviceSpeedAndLineKindInTheUsualForms) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string spec;
    // 0 means no speed was given.
    int32_t bps;
  };
  const Case cases[] = {
      {{}, Action::Run, "", 0},
      {{"/dev/ttyUSB0"}, Action::Run, "/dev/ttyUSB0", 0},
      {{"/dev/ttyUSB0", "115200"}, Action::Run, "/dev/ttyUSB0", 115200},
      {{"-b", "9600", "/dev/ttyACM0"}, Action::Run, "/dev/ttyACM0", 9600},
      {{"/dev/ttyUSB0", "921600"}, Action::Run, "/dev/ttyUSB0", 921600},
      {{"-b", "230400", "/dev/ttyUSB0"}, Action::Run, "/dev/ttyUSB0", 230400},
      {{"/dev/ttyACM0", "4000000"}, Action::Run, "/dev/ttyACM0", 4000000},
      {{"--speed", "9600", "/dev/ttyACM0", "9600"}, Action::Run, "/dev/ttyACM0", 9600},
      {{"--direct", "/tmp/pty"}, Action::Run, "/tmp/pty,direct", 0},
      {{"/tmp/pty", "--modem", "38400"}, Action::Run, "/tmp/pty,modem", 38400},
      {{"modem"}, Action::Run, "modem", 0},
      {{"--modem", "modem"}, Action::Run, "modem", 0},
      {{"--version", "junk"}, Action::Version, "", 0},
      {{"/dev/ttyS0", "-h"}, Action::Help, "", 0},
  };
  for (const Case& c : cases) {
    const CommandLine cl = parse_command_line(c.args);
    EXPECT_EQ(cl.action, c.action) << ::testing::PrintToString(c.args) << " " << cl.error;
    EXPECT_EQ(cl.device_spec(), c.spec) << ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.bps, c.bps) << ::testing::PrintToString(c.args);
  }
}

// Speeds that are not in the table, such as 12345, 110, 128000 and 4000001, are refused. So are a
// path given with both line kinds, a path with two speeds that differ, and --direct together with
// "modem".
TEST(CommandLine, WhatIsNotUnderstoodGetsTheUsageWithAReason) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},
      {"/dev/ttyUSB0", "12345"},
      {"/dev/ttyUSB0", "fast"},
      {"-b"},
      {"-b", "110", "/dev/ttyUSB0"},
      {"/dev/ttyUSB0", "9600", "extra"},
      {"--direct"},
      {"--direct", "--modem", "/dev/ttyUSB0"},
      {"-b", "9600", "/dev/ttyUSB0", "19200"},
      {"--direct", "modem"},
      {"/dev/ttyUSB0", "4000001"},
      {"/dev/ttyUSB0", "128000"},
      {"/dev/ttyUSB0", "1M"},
  };
  for (const auto& args : bad) {
    const CommandLine cl = parse_command_line(args);
    EXPECT_EQ(cl.action, Action::Usage) << ::testing::PrintToString(args);
    EXPECT_FALSE(cl.error.empty()) << ::testing::PrintToString(args);
  }
}

TEST(CommandLine, AWrongSpeedIsAnsweredWithTheSpeedsThereAre) {
  const CommandLine cl = parse_command_line({"/dev/ttyUSB0", "128000"});
  // The error quotes the rejected word and then gives the full list in parentheses.
  EXPECT_EQ(cl.error, "\"128000\" is not a speed (" + offered_speeds() + ")");
  // The list is separated by spaces, begins at 300 and ends at 4000000 with no trailing space.
  EXPECT_EQ(offered_speeds().substr(0, 10), "300 1200 2");
  EXPECT_NE(offered_speeds().find(" 115200 230400 460800 "), std::string::npos);
  EXPECT_EQ(offered_speeds().substr(offered_speeds().size() - 8), " 4000000");
}

}  // namespace
}  // namespace zorvik
