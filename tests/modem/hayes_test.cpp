// The built-in modem's command side: command lines, results, echo and line assembly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/hayes.h"

namespace zorvik::modem {
namespace {

class RecordingSink : public CommandSink {
 public:
  Result dial(std::string_view s) override {
    calls += "D:" + std::string(s) + ";";
    return dial_result;
  }
  Result answer() override {
    calls += "A;";
    return answer_result;
  }
  Result go_online() override {
    calls += "O;";
    return online_result;
  }
  void hang_up() override { calls += "H;"; }
  std::string info(int n) override { return "INFO" + std::to_string(n); }

  std::string calls;
  Result dial_result = Result::Ok;
  Result answer_result = Result::Ok;
  // The NoCarrier default matches "O" when there is no call to return to.
  Result online_result = Result::NoCarrier;
};

// One command line (the text after AT), the line's expected result, whether its outcome is left
// pending, and the expected trace of sink calls.
struct LineCase {
  const char* line;
  Result result;
  bool pending;
  const char* calls;
};

// Each case gets fresh settings and a fresh sink. Notes on the traces: "DT5551234;" passes its ";"
// to dial, hence ";;". In "ADT123", A ends the line, so D never runs. In "HO", both run and O's
// NoCarrier is the line's result. "H1" makes no call. In "H0G D5551234", the hang-up runs before G
// stops the line, so the dial is never reached.
TEST(BuiltinModemCommands, LinesRunTheirCommandsAndGiveOneResult) {
  const LineCase cases[] = {
      {"", Result::Ok, false, ""},
      {"M1X4Q0V1S0=0S11=50&D1&C1S7=50", Result::Ok, false, ""},  // the default init string
      {"Z", Result::Ok, false, "H;"},
      {"H", Result::Ok, false, "H;"},
      {"H0", Result::Ok, false, "H;"},
      {"H1", Result::Ok, false, ""},
      {"e0 v1  x4", Result::Ok, false, ""},
      {"L2M0B0C1N1P T W Y0", Result::Ok, false, ""},
      {"&F&K3&Q5&S0&W&Y0", Result::Ok, false, ""},
      {"DT 127.0.0.1:2323", Result::Ok, true, "D:T 127.0.0.1:2323;"},
      {"E0DT*70 bbs.example.org", Result::Ok, true, "D:T*70 bbs.example.org;"},
      {"DT5551234;", Result::Ok, true, "D:T5551234;;"},
      {"A", Result::Ok, true, "A;"},
      {"ADT123", Result::Ok, true, "A;"},  // A ends the line
      {"O", Result::NoCarrier, false, "O;"},
      {"HO", Result::NoCarrier, false, "H;O;"},
      // Errors stop the line where they are.
      {"G", Result::Error, false, ""},
      {"E2", Result::Error, false, ""},
      {"X5", Result::Error, false, ""},
      {"Q2", Result::Error, false, ""},
      {"S256=1", Result::Error, false, ""},
      {"S7=256", Result::Error, false, ""},
      {"S7=99999999999999999999", Result::Error, false, ""},
      {"&D4", Result::Error, false, ""},
      {"&Z", Result::Error, false, ""},
      {"&", Result::Error, false, ""},
      {"%C0", Result::Error, false, ""},
      {"\\N3", Result::Error, false, ""},
      {"+++", Result::Error, false, ""},
      {"H0G D5551234", Result::Error, false, "H;"},
      {"I9", Result::Ok, false, ""},
      {"I10", Result::Error, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ModemSettings s;
    RecordingSink sink;
    LineOutcome out = execute_command_line(c.line, s, sink);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.pending, c.pending);
    EXPECT_EQ(sink.calls, c.calls);
  }
}

// The sink's results replace those set in RecordingSink. A failing dial or answer is returned at
// once as the line's result. An Ok from go_online leaves the line pending, as an Ok dial or answer
// does in the table above.
TEST(BuiltinModemCommands, DialAnswerAndOnlineCanFailAtOnce) {
  ModemSettings s;
  RecordingSink sink;
  sink.dial_result = Result::Error;
  sink.answer_result = Result::NoDialtone;
  sink.online_result = Result::Ok;
  EXPECT_EQ(execute_command_line("D1", s, sink).result, Result::Error);
  EXPECT_EQ(execute_command_line("A", s, sink).result, Result::NoDialtone);
  LineOutcome o = execute_command_line("O", s, sink);
  EXPECT_TRUE(o.pending);
}

// Pairs a command line with a function that turns one ModemSettings field into text, so a single
// table can check different fields.
struct SettingCase {
  const char* line;
  std::string (*view)(const ModemSettings&);
  const char* expected;
};

std::string echo(const ModemSettings& s) { return std::to_string(s.echo); }
std::string verbose(const ModemSettings& s) { return std::to_string(s.verbose); }
std::string quiet(const ModemSettings& s) { return std::to_string(s.quiet); }
std::string level(const ModemSettings& s) { return std::to_string(s.result_level); }
std::string dtr(const ModemSettings& s) { return std::to_string(s.dtr_mode); }
std::string dcd(const ModemSettings& s) { return std::to_string(s.dcd_mode); }
std::string s0(const ModemSettings& s) { return std::to_string(s.s[0]); }
std::string s7(const ModemSettings& s) { return std::to_string(s.s[7]); }
// guard_ms() is 1000 by default and 0 and 5100 for S12=0 and S12=255; with S12 reading 050 by
// default (see the query test), that is 20 ms per unit: 255 * 20 = 5100.
std::string guard(const ModemSettings& s) { return std::to_string(s.guard_ms()); }

// Z and &F bring echo back. An error leaves the settings that earlier commands on the line made.
// In "S7S=45", the bare "S=45" writes register 7, the one named last. The last case checks that
// the default init string leaves &D1.
TEST(BuiltinModemCommands, SettingsChangeAsTheCommandsRun) {
  const SettingCase cases[] = {
      {"", echo, "1"},
      {"E0", echo, "0"},
      {"E0E1", echo, "1"},
      {"E0Z", echo, "1"},
      {"E0&F", echo, "1"},
      {"E0G", echo, "0"},  // kept before the error
      {"V0", verbose, "0"},
      {"Q1", quiet, "1"},
      {"X0", level, "0"},
      {"", dtr, "2"},
      {"&D1", dtr, "1"},
      {"&D3", dtr, "3"},
      {"", dcd, "1"},
      {"&C0", dcd, "0"},
      {"S0=3", s0, "3"},
      {"S7=30", s7, "30"},
      {"S7S=45", s7, "45"},
      {"", guard, "1000"},
      {"S12=0", guard, "0"},
      {"S12=255", guard, "5100"},
      {"M1X4Q0V1S0=0S11=50&D1&C1S7=50", dtr, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ModemSettings s;
    RecordingSink sink;
    execute_command_line(c.line, s, sink);
    EXPECT_EQ(c.view(s), c.expected);
  }
}

TEST(BuiltinModemCommands, QueriesAndInformationAreShownEvenWhenQuiet) {
  struct Case {
    const char* line;
    const char* text;
  } cases[] = {
      {"S7?", "\r\n050\r\n"},  {"S7=5S7?", "\r\n005\r\n"}, {"S0?S12?", "\r\n000\r\n\r\n050\r\n"},
      {"V0S2?", "043\r\n"},    {"Q1S3?", "\r\n013\r\n"},   {"I", "\r\nINFO0\r\n"},
      {"I3", "\r\nINFO3\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ModemSettings s;
    RecordingSink sink;
    EXPECT_EQ(execute_command_line(c.line, s, sink).text, c.text);
  }
}

// Verbose results are the word between CR LF pairs, and numeric ones are the code followed by CR.
// The level filters them: X0 drops the speed from CONNECT, X2 and below turn BUSY into NO CARRIER,
// and X3 and X0 turn NO DIALTONE into NO CARRIER. Numeric CONNECT is 10 at 2400 and 19 at 115200,
// but plain 1 at X0.
TEST(BuiltinModemResults, VerbalNumericAndFilteredByTheResultLevel) {
  struct Case {
    Result r;
    bool verbose;
    int level;
    int32_t bps;
    const char* text;
  } cases[] = {
      {Result::Ok, true, 4, 2400, "\r\nOK\r\n"},
      {Result::Ok, false, 4, 2400, "0\r"},
      {Result::Connect, true, 4, 2400, "\r\nCONNECT 2400\r\n"},
      {Result::Connect, true, 4, 115200, "\r\nCONNECT 115200\r\n"},
      {Result::Connect, true, 0, 2400, "\r\nCONNECT\r\n"},
      {Result::Connect, false, 4, 2400, "10\r"},
      {Result::Connect, false, 4, 115200, "19\r"},
      {Result::Connect, false, 0, 2400, "1\r"},
      {Result::Ring, true, 4, 2400, "\r\nRING\r\n"},
      {Result::NoCarrier, false, 4, 2400, "3\r"},
      {Result::Error, true, 4, 2400, "\r\nERROR\r\n"},
      {Result::Error, false, 4, 2400, "4\r"},
      {Result::Busy, true, 4, 2400, "\r\nBUSY\r\n"},
      {Result::Busy, true, 3, 2400, "\r\nBUSY\r\n"},
      {Result::Busy, true, 2, 2400, "\r\nNO CARRIER\r\n"},
      {Result::Busy, false, 1, 2400, "3\r"},
      {Result::NoAnswer, false, 4, 2400, "8\r"},
      {Result::NoAnswer, true, 0, 2400, "\r\nNO CARRIER\r\n"},
      {Result::NoDialtone, true, 4, 2400, "\r\nNO DIALTONE\r\n"},
      {Result::NoDialtone, true, 2, 2400, "\r\nNO DIALTONE\r\n"},
      {Result::NoDialtone, true, 3, 2400, "\r\nNO CARRIER\r\n"},
      {Result::NoDialtone, false, 4, 2400, "6\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ModemSettings s;
    s.verbose = c.verbose;
    s.result_level = c.level;
    EXPECT_EQ(format_result(c.r, s, c.bps), c.text);
  }
  ModemSettings quiet;
  quiet.quiet = true;
  // Q1 suppresses the result altogether.
  EXPECT_EQ(format_result(Result::Ok, quiet, 2400), "");
  ModemSettings own_cr;
  own_cr.s[kRegCarriageReturn] = '*';
  own_cr.s[kRegLineFeed] = '#';
  // The registers named kRegCarriageReturn and kRegLineFeed supply the characters used in place of
  // CR and LF.
  EXPECT_EQ(format_result(Result::Ok, own_cr, 2400), "*#OK*#");
}

// Feeds bytes; returns the events' lines joined, "!" for a line that was too long.
struct Fed {
  std::string echo;
  std::vector<std::string> lines;
};

// The default settings have echo on. Each byte is passed as uint8_t, so bytes above 0x7F reach the
// assembler as 128 to 255, not as negative chars.
Fed feed(CommandAssembler& a, const std::string& bytes, const ModemSettings& s = {}) {
  Fed f;
  for (char c : bytes) {
    switch (a.feed(static_cast<uint8_t>(c), s, f.echo)) {
      case CommandAssembler::Event::Line: f.lines.push_back(a.line()); break;
      case CommandAssembler::Event::Repeat: f.lines.push_back("/" + a.line()); break;
      case CommandAssembler::Event::TooLong: f.lines.push_back("!"); break;
      case CommandAssembler::Event::None: break;
    }
  }
  return f;
}

// The cases show that "AT" is found in either case after any junk, and that runs of spaces are
// collapsed and ends trimmed. Control characters are dropped, backspace removes characters (three
// backspaces erase X, T and A, so the later ATE0 starts afresh), and the high bit is ignored (0xC1
// is 'A'). "A/" repeats the last line with no CR, giving "/" with nothing before it, and bytes
// with no "AT" give no line.
TEST(BuiltinModemCommandLine, LinesStartAtATAndEndAtCarriageReturn) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"AT\r", {""}},
      {"at\r", {""}},
      {"aT\r", {""}},
      {"ATE0\r", {"E0"}},
      {"ZZZ", {}},
      {"ZZZ\rAT\r", {""}},
      {"+++ATH0\r", {"H0"}},  // the program's attention string, then its hang-up string
      {"xyzAAAtE0\r", {"E0"}},
      {"\r\r\n", {}},
      {"ATDT      9,   bbs.example.org   \r", {"DT 9, bbs.example.org"}},
      {"AT   E0\r", {"E0"}},
      {"ATE\x01"
       "0\r",
       {"E0"}},                        // control characters are not kept
      {"ATE1\b0\r", {"E0"}},           // backspace edits
      {"ATX\b\b\bATE0\r", {"E0"}},     // backspace over "T" and beyond
      {"\xC1\xD4\xC5\xB0\r", {"E0"}},  // parity bits do not change the command
      {"ATE0\rA/", {"E0", "/E0"}},
      {"A/", {"/"}},
      {"ATDT1\rATH\rA/", {"DT1", "H", "/H"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    CommandAssembler a;
    EXPECT_EQ(feed(a, c.bytes).lines, c.lines);
  }
}

// One assembler serves all three feeds, so any state left by one carries into the next. An erased
// character is echoed as "\b \b", which overwrites it on a terminal, and echo off gives no echo at
// all.
TEST(BuiltinModemCommandLine, EchoFollowsE1AndShowsErasedCharacters) {
  CommandAssembler a;
  EXPECT_EQ(feed(a, "ATE1\b0\r").echo, "ATE1\b \b0\r");
  ModemSettings quiet_echo;
  quiet_echo.echo = false;
  EXPECT_EQ(feed(a, "ATE0\r", quiet_echo).echo, "");
  // 8-bit bytes are echoed as they came.
  EXPECT_EQ(feed(a, "\xC1\xD4\xFF\r").echo, "\xC1\xD4\xFF\r");
}

// Exactly kCommandLineMax characters after AT are accepted, and one more gives TooLong ("!"),
// after which the next line works. A/ after a dropped line repeats the last good line, E0. The
// 100000-byte line must still end as one TooLong, and line() must stay within the limit.
TEST(BuiltinModemCommandLine, OverlongLinesAreDroppedWithAnErrorAndTheNextLineWorks) {
  CommandAssembler a;
  const std::string longest = "AT" + std::string(kCommandLineMax, 'S') + "\r";
  const std::string too_long = "AT" + std::string(kCommandLineMax + 1, 'S') + "\r";
  EXPECT_EQ(feed(a, longest).lines, std::vector<std::string>{std::string(kCommandLineMax, 'S')});
  Fed f = feed(a, too_long + "ATE0\r");
  EXPECT_EQ(f.lines, (std::vector<std::string>{"!", "E0"}));
  // A dropped line is not the one A/ repeats.
  EXPECT_EQ(feed(a, too_long + "A/").lines, (std::vector<std::string>{"!", "/E0"}));
  // Far more than any buffer: still bounded, still an error.
  EXPECT_EQ(feed(a, "AT" + std::string(100000, 'D') + "\r").lines, std::vector<std::string>{"!"});
  EXPECT_LE(a.line().size(), kCommandLineMax);
}

// Three rounds of every byte value, CR, backspace, 'A' and 'T' among them, may leave a half-built
// line; the leading "\r" ends it, so the last line reported is the empty one from "AT".
TEST(BuiltinModemCommandLine, EveryByteValueLeavesTheAssemblerUsable) {
  std::string all;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  CommandAssembler a;
  feed(a, all);
  Fed f = feed(a, "\rAT\r");
  ASSERT_FALSE(f.lines.empty());
  EXPECT_EQ(f.lines.back(), "");
}

}  // namespace
}  // namespace zorvik::modem
