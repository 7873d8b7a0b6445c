// The built-in modem's line coding: telnet (through libtelnet) or raw bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "modem/telnet_line.h"

namespace zorvik::modem {
namespace {

const std::string IAC = "\xff";
const std::string WILL = "\xfb", WONT = "\xfc", DO = "\xfd", DONT = "\xfe", SB = "\xfa",
                  SE = "\xf0";
const std::string BINARY = std::string(1, '\0'), ECHO_ = "\x01", SGA = "\x03", TTYPE = "\x18",
                  NAWS = "\x1f";

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string all_byte_values() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

struct Fed {
  std::string data;
  std::string net;
};

// Feeds the stream in pieces of the given sizes (the last size repeats).
Fed feed(TelnetLine& line, const std::string& stream, size_t piece) {
  Fed f;
  for (size_t at = 0; at < stream.size(); at += piece) {
    const std::string part = stream.substr(at, piece);
    line.from_net(bytes(part), part.size(), f.data, f.net);
  }
  return f;
}

// What a telnet server typically opens with, then data with doubled IACs.
const std::string kServerOpening = IAC + WILL + ECHO_ + IAC + WILL + SGA + IAC + DO + TTYPE + IAC +
                                   DO + NAWS + IAC + WILL + BINARY + IAC + DO + BINARY;

TEST(BuiltinModemTelnet, ATelnetServerIsRecognisedAndAnsweredWhateverTheCuts) {
  const std::string data = "Welcome\r\n" + IAC + IAC + "end" + IAC + "\xf1" /* NOP */ + "!";
  const std::string stream = kServerOpening + data + IAC + SB + TTYPE + "\x01" + IAC + SE;
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, stream.size()}) {
    SCOPED_TRACE(piece);
    TelnetLine line(LineMode::Auto);
    Fed f = feed(line, stream, piece);
    EXPECT_EQ(line.mode(), LineMode::Telnet);
    EXPECT_EQ(f.data,
              "Welcome\r\n\xff"
              "end!");
    EXPECT_TRUE(line.binary_in());
    EXPECT_TRUE(line.binary_out());
    EXPECT_TRUE(line.remote_echo());
    // Window size 80 x 25 and terminal type ANSI, told as asked.
    EXPECT_NE(f.net.find(IAC + SB + NAWS + std::string("\0\x50\0\x19", 4) + IAC + SE),
              std::string::npos);
    EXPECT_NE(f.net.find(IAC + SB + TTYPE + std::string(1, '\0') + "ANSI" + IAC + SE),
              std::string::npos);
    EXPECT_NE(f.net.find(IAC + DO + ECHO_), std::string::npos);
    EXPECT_NE(f.net.find(IAC + DO + SGA), std::string::npos);
    EXPECT_NE(f.net.find(IAC + WILL + BINARY), std::string::npos);
    EXPECT_NE(f.net.find(IAC + DO + BINARY), std::string::npos);
  }
}

// The type and size told follow the terminal: the entry's type name (boards keep
// "ANSI" in capitals), the window's size, and a later resize once sizes were asked
// for; a far end that never asked hears nothing.
TEST(BuiltinModemTelnet, TheTerminalTypeAndWindowSizeFollowTheTerminal) {
  const std::string ask_type = IAC + SB + TTYPE + "\x01" + IAC + SE;
  auto told_type = [](const std::string& name) {
    return IAC + SB + TTYPE + std::string(1, '\0') + name + IAC + SE;
  };
  auto told_size = [](const std::string& size) { return IAC + SB + NAWS + size + IAC + SE; };
  struct TypeCase {
    SshTerminal terminal;
    std::string name;
    std::string size;
  };
  const TypeCase cases[] = {
      {{"xterm", 120, 39}, "xterm", std::string("\0\x78\0\x27", 4)},
      {{"ansi", 80, 25}, "ANSI", std::string("\0\x50\0\x19", 4)},
      {{"dumb", 80, 25}, "dumb", std::string("\0\x50\0\x19", 4)},
      // A size byte of 255 is doubled inside the sub-negotiation.
      {{"xterm", 255, 300}, "xterm", std::string("\0\xff\xff\x01\x2c", 5)},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetLine line(LineMode::Auto, c.terminal);
    Fed f = feed(line, kServerOpening + ask_type, 5);
    EXPECT_NE(f.net.find(told_type(c.name)), std::string::npos);
    EXPECT_NE(f.net.find(told_size(c.size)), std::string::npos);
  }

  TelnetLine line(LineMode::Auto, {"xterm", 100, 29});
  feed(line, kServerOpening, kServerOpening.size());
  std::string net;
  line.set_terminal({"xterm", 100, 29}, net);
  EXPECT_EQ(net, "") << "the same size is not told again";
  line.set_terminal({"xterm", 132, 43}, net);
  EXPECT_EQ(net, told_size(std::string("\0\x84\0\x2b", 4)));

  net.clear();
  feed(line, IAC + DONT + NAWS, 3);
  line.set_terminal({"xterm", 80, 24}, net);
  EXPECT_EQ(net, "") << "the far end said DONT: no sizes any more";

  TelnetLine quiet(LineMode::Auto, {"xterm", 100, 29});
  feed(quiet, "login: ", 7);
  quiet.set_terminal({"xterm", 120, 40}, net);
  EXPECT_EQ(net, "") << "a raw line carries no negotiation";
}

TEST(BuiltinModemTelnet, EveryByteValuePassesBothWaysOnABinaryTelnetLine) {
  TelnetLine line(LineMode::Auto);
  Fed f = feed(line, kServerOpening, kServerOpening.size());
  ASSERT_TRUE(line.binary_in() && line.binary_out());

  const std::string values = all_byte_values();
  std::string net;
  line.to_net(bytes(values), values.size(), net);
  // Only IAC is doubled on the way out.
  std::string expected_out = values.substr(0, 255) + IAC + IAC;
  EXPECT_EQ(net, expected_out);

  // And the same stream back, cut at every byte, gives the values again.
  Fed back = feed(line, expected_out + expected_out, 1);
  EXPECT_EQ(back.data, values + values);
}

TEST(BuiltinModemTelnet, WithoutBinaryCarriageReturnsFollowTheVirtualTerminalRules) {
  TelnetLine line(LineMode::Auto);
  Fed f = feed(line, IAC + WILL + SGA + IAC + DONT + BINARY + IAC + WONT + BINARY, 100);
  ASSERT_EQ(line.mode(), LineMode::Telnet);
  EXPECT_FALSE(line.binary_out());
  std::string net;
  const std::string typed = "dir\r" + std::string("x\r\n", 3);
  line.to_net(bytes(typed), typed.size(), net);
  EXPECT_EQ(net, std::string("dir\r\0x\r\0\n", 9));
  // A NUL after CR is padding; other NULs are data. Cut between CR and NUL too.
  Fed in = feed(line, std::string("a\r\0b\0c\r", 7) + std::string("\0d", 2), 1);
  EXPECT_EQ(in.data, std::string("a\rb\0c\rd", 7));
}

TEST(BuiltinModemTelnet, ARawServerGetsAndGivesEveryByteUnchanged) {
  const std::string values = all_byte_values();
  struct Case {
    const char* name;
    std::string first;
  } cases[] = {
      {"text first", "Hello"},
      {"IAC IAC first", IAC + IAC + "x"},
      {"IAC then a data byte", IAC + "A"},
      {"IAC then NOP", IAC + "\xf1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t piece : {size_t{1}, size_t{4096}}) {
      TelnetLine line(LineMode::Auto);
      // Before the far end has said anything, bytes go out unchanged.
      std::string net;
      line.to_net(bytes(values), values.size(), net);
      EXPECT_EQ(net, values);
      Fed f = feed(line, c.first + values, piece);
      EXPECT_EQ(line.mode(), LineMode::Raw);
      EXPECT_EQ(f.data, c.first + values);
      EXPECT_TRUE(f.net.empty());
      net.clear();
      line.to_net(bytes(values), values.size(), net);
      EXPECT_EQ(net, values);
    }
  }
}

TEST(BuiltinModemTelnet, ForcedModesIgnoreWhatTheFarEndOpensWith) {
  TelnetLine raw(LineMode::Raw);
  std::string net;
  raw.start(net);
  EXPECT_TRUE(net.empty());
  Fed f = feed(raw, kServerOpening, 5);
  EXPECT_EQ(f.data, kServerOpening);
  EXPECT_TRUE(f.net.empty());

  TelnetLine telnet(LineMode::Telnet);
  telnet.start(net);
  // Forced telnet opens the negotiation itself...
  EXPECT_NE(net.find(IAC + WILL + BINARY), std::string::npos);
  EXPECT_NE(net.find(IAC + DO + SGA), std::string::npos);
  // ...and a first byte that is not IAC is still telnet data.
  Fed t = feed(telnet, "hi" + IAC + IAC, 1);
  EXPECT_EQ(t.data, "hi\xff");
  std::string out;
  telnet.send_break(out);
  EXPECT_EQ(out, IAC + "\xf3");
  out.clear();
  raw.send_break(out);
  EXPECT_TRUE(out.empty());
}

TEST(BuiltinModemTelnet, HostileNegotiationStaysBounded) {
  TelnetLine line(LineMode::Auto);
  // An endless sub-negotiation, unknown options, and a storm of requests.
  std::string stream = IAC + DO + "\x63" + IAC + SB + NAWS + std::string(100000, 'x');
  for (int i = 0; i < 1000; ++i) stream += IAC + DO + NAWS + IAC + DONT + NAWS;
  stream += IAC + SE + "tail";
  Fed f = feed(line, stream, 4096);
  EXPECT_EQ(line.mode(), LineMode::Telnet);
  EXPECT_LE(f.data.size(), stream.size());
  EXPECT_LE(f.net.size(), 3 * stream.size());
  EXPECT_NE(f.data.find("tail"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::modem
