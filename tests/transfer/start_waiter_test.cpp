// The wait for a block start that every receiver runs before a file's first
// block and before each header: scripts of line bytes and time-outs, fed to
// the waiter alone, and the same scripts played over the simulated line with
// the bytes arriving in pieces between real (virtual) silences.
#include "support/time_base.h"
#include "transfer/xmodem.h"
#include "transfer_fixture.h"

namespace zorvik::transfer_test {
namespace {

using E = StartEvent;

// A line event: a byte, or a wait that runs out.
struct Event {
  bool timeout;
  uint8_t byte;
};
using Script = std::vector<Event>;

Script bytes(std::string_view s) {
  Script out;
  for (char c : s) out.push_back({false, static_cast<uint8_t>(c)});
  return out;
}
Script silence(int n) { return Script(static_cast<size_t>(n), Event{true, 0}); }
Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string times(int n, std::string_view s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kAck0 = std::string("\x06\x00\xFF", 3);
const std::string kC0 = std::string("C\x00\xFF", 3);
const std::string kNak0 = std::string("\x15\x00\xFF", 3);
const std::string kCancel = std::string(8, CAN) + std::string(8, '\x08');

struct Case {
  const char* what;
  StartRules rules;
  int count;  // the count the wait starts from
  Script script;
  // What it comes to at the script's last event.
  E event;
  std::string sent;           // every byte the steps said to send, in order
  std::vector<int> messages;  // the messages the steps said to show, in order
  bool cancel;
  int final_count;
  bool crc;
  int seconds;
};

std::vector<Case> cases() {
  const StartRules x = xmodem_start_rules(false);
  const StartRules x1k = xmodem_start_rules(true);
  const StartRules yh = ymodem_header_rules();
  const StartRules yb = ymodem_first_block_rules();
  const StartRules sh = sealink_header_rules(true);
  const StartRules sh_sum = sealink_header_rules(false);
  const StartRules sb = sealink_first_block_rules(true);
  const std::string garbage(kGarbageLimit, 'g');
  return {
      // XModem's start.
      {"a block at once", x, 0, bytes("\x01"), E::Block, "", {}, false, 0, true, 3},
      // A byte that starts nothing is a block whose start was damaged: the
      // rest goes by until the line is quiet, then "C" again, at no cost.
      {"STX starts nothing with 128-byte blocks",
       x,
       0,
       bytes("\x02\x01") + silence(1) + bytes("\x01"),
       E::Block,
       "C",
       {},
       false,
       0,
       true,
       3},
      {"STX starts a 1K block", x1k, 0, bytes("\x02"), E::Block, "", {}, false, 0, true, 3},
      // An EOT counts on a quiet line, the second time.
      {"EOT before any block",
       x,
       0,
       bytes("\x04") + silence(1) + bytes("\x04"),
       E::Eot,
       "\x15\x06",
       {kMsgEndOfTransfer},
       false,
       0,
       true,
       3},
      {"a damaged first block's start read as EOT",
       x,
       0,
       bytes("\x04\x01\xfe\x04") + silence(1) + bytes("\x01"),
       E::Block,
       "C",
       {},
       false,
       0,
       true,
       3},
      {"a CAN alone is forgiven",
       x,
       0,
       bytes("\x18x") + silence(1) + bytes("\x18\x01"),
       E::Block,
       "C",
       {},
       false,
       0,
       true,
       3},
      {"two CANs in a row",
       x,
       0,
       bytes("x") + silence(1) + bytes("\x18\x18"),
       E::Cancelled,
       "C",
       {kMsgSenderCancelled},
       false,
       0,
       true,
       3},
      {"C three times, then NAK and checksum mode",
       x,
       0,
       silence(4) + bytes("\x01"),
       E::Block,
       "CCC\x15",
       {},
       false,
       3,
       false,
       9},
      {"after the fall-back STX starts nothing",
       x1k,
       0,
       silence(4) + bytes("\x02\x01") + silence(1) + bytes("\x01"),
       E::Block,
       "CCC\x15\x15",
       {},
       false,
       3,
       false,
       9},
      {"the seventh 9-second silence gives up",
       x,
       0,
       silence(11),
       E::GaveUp,
       "CCC" + times(7, "\x15"),
       {kMsgTooManyErrors},
       false,
       10,
       false,
       9},
      {"garbage up to the limit cancels",
       x,
       0,
       bytes(garbage),
       E::Garbage,
       "",
       {kMsgTooManyErrors},
       true,
       0,
       true,
       1},
      {"garbage short of the limit still waits",
       x,
       0,
       bytes(garbage.substr(1)) + silence(1) + bytes("\x01"),
       E::Block,
       "C",
       {},
       false,
       0,
       true,
       3},
      // A YModem header.
      {"EOT is answered and the wait goes on",
       yh,
       0,
       bytes("\x04") + silence(1) + bytes("\x04\x01"),
       E::Block,
       "\x15\x06",
       {kMsgEndOfTransfer},
       false,
       0,
       true,
       10},
      {"block 0's start read as EOT: its rest goes by, then C",
       yh,
       0,
       bytes(std::string("\x04\x00\xff", 3) + std::string(128, 'n') + "\x04\x04") + silence(1) + bytes("\x01"),
       E::Block,
       "C",
       {},
       false,
       0,
       true,
       10},
      {"an EOT between two CANs does not forgive the first",
       yh,
       0,
       bytes("\x18\x04") + silence(1) + bytes("\x04\x18"),
       E::Cancelled,
       "\x15\x06",
       {kMsgEndOfTransfer, kMsgSenderCancelled},
       false,
       0,
       true,
       10},
      {"STX starts a long header", yh, 0, bytes("\x02"), E::Block, "", {}, false, 0, true, 10},
      {"the tenth silence still asks, then gives up",
       yh,
       0,
       silence(10),
       E::GaveUp,
       times(10, "C"),
       {kMsgWaitingForFile},
       false,
       10,
       true,
       10},
      {"the count goes on from bad headers",
       yh,
       8,
       silence(2),
       E::GaveUp,
       "CC",
       {kMsgWaitingForFile},
       false,
       10,
       true,
       10},
      {"header garbage cancels too",
       yh,
       0,
       bytes(garbage),
       E::Garbage,
       "",
       {kMsgTooManyErrors},
       true,
       0,
       true,
       1},
      // The first data block after a YModem header.
      {"EOT said twice: an empty file",
       yb,
       0,
       bytes("\x04") + silence(1) + bytes("\x04"),
       E::Eot,
       "\x15\x06",
       {kMsgEndOfFileReceived},
       false,
       0,
       true,
       2},
      {"CANs are only bytes here, a damaged block's",
       yb,
       0,
       bytes("\x18\x18\x02") + silence(1) + bytes("\x02"),
       E::Block,
       "C",
       {},
       false,
       0,
       true,
       2},
      {"silence asks with C again; the tenth gives up",
       yb,
       0,
       silence(10),
       E::GaveUp,
       times(9, "C"),
       {kMsgTooManyErrors},
       false,
       10,
       true,
       2},
      // A SEAlink header.
      {"numbered requests; checksum mode at the fourth silence",
       sh,
       0,
       silence(4) + bytes("\x01"),
       E::Block,
       times(3, kC0) + kNak0,
       {},
       false,
       3,
       false,
       10},
      {"then seven more silences give up",
       sh,
       0,
       silence(11),
       E::GaveUp,
       times(3, kC0) + times(7, kNak0),
       {kMsgTooManyErrors},
       false,
       10,
       false,
       10},
      {"in checksum mode already: ten silences are borne",
       sh_sum,
       0,
       silence(10) + bytes("\x01"),
       E::Block,
       times(10, kNak0),
       {},
       false,
       10,
       false,
       10},
      {"in checksum mode already: the eleventh gives up",
       sh_sum,
       0,
       silence(11),
       E::GaveUp,
       times(10, kNak0),
       {kMsgTooManyErrors},
       false,
       11,
       false,
       10},
      {"EOT ends the batch with ACK 0 255",
       sh,
       0,
       bytes("\x04"),
       E::Eot,
       kAck0,
       {kMsgEndOfTransfer},
       false,
       0,
       true,
       10},
      {"STX starts nothing and garbage has no limit",
       sh,
       0,
       bytes("\x02" + garbage + "\x01"),
       E::Block,
       "",
       {},
       false,
       0,
       true,
       10},
      // The first data block after a SEAlink header.
      {"silence says the ACK of block 0 again",
       sb,
       0,
       silence(2) + bytes("\x01"),
       E::Block,
       kAck0 + kAck0,
       {},
       false,
       2,
       true,
       3},
      {"an EOT here is only a byte",
       sb,
       0,
       bytes("\x04\x18\x04\x18\x18"),
       E::Cancelled,
       "",
       {kMsgSenderCancelled},
       false,
       0,
       true,
       3},
      {"the tenth silence gives up without the ACK",
       sb,
       0,
       silence(10),
       E::GaveUp,
       times(9, kAck0),
       {kMsgTooManyErrors},
       false,
       10,
       true,
       3},
  };
}

TEST(StartWaiter, ScriptsComeToWhatTheRulesSay) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    StartWaiter w(c.rules, c.count);
    std::string sent;
    std::vector<int> messages;
    bool cancel = false;
    E event = E::None;
    for (size_t i = 0; i < c.script.size(); ++i) {
      const StartStep s = c.script[i].timeout ? w.on_timeout() : w.on_byte(c.script[i].byte);
      sent.append(s.send.begin(), s.send.begin() + s.send_length);
      if (s.message != 0) messages.push_back(s.message);
      cancel = cancel || s.cancel;
      event = s.event;
      // The wait is over at the script's last event, not before.
      if (i + 1 < c.script.size()) {
        ASSERT_EQ(event, E::None) << "at event " << i;
      }
    }
    EXPECT_EQ(event, c.event);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(cancel, c.cancel);
    EXPECT_EQ(w.count(), c.final_count);
    EXPECT_EQ(w.crc(), c.crc);
    EXPECT_EQ(w.correction(), c.crc ? kCrc16 : kCheckSum);
    EXPECT_EQ(w.seconds(), c.seconds);
  }
}

TEST(StartWaiter, RequestIsTheModesAskingByte) {
  uint8_t out[3];
  StartWaiter x(xmodem_start_rules(false));
  ASSERT_EQ(x.request_bytes(out), 1u);
  EXPECT_EQ(out[0], 'C');
  StartWaiter s(sealink_header_rules(false));
  ASSERT_EQ(s.request_bytes(out), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), kNak0);
  // After the fall-back the request is NAK.
  for (int i = 0; i < 4; ++i) x.on_timeout();
  ASSERT_EQ(x.request_bytes(out), 1u);
  EXPECT_EQ(out[0], NAK);
}

// The same scripts over the line: each piece of bytes arrives just after the
// silence before it has run out, so the loop must wait each time as long as
// the waiter says, send what it says and show what it says.
struct StartWaitOnTheLine : TransferFixture {};

TEST_F(StartWaitOnTheLine, ScriptsComeToTheSameOverTheLine) {
  open_status_window(t, "Test", dir, true);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    line.clear_sent();
    // Where each silence ends, from the waiter's own seconds.
    StartWaiter shadow(c.rules, c.count);
    Clock& clock = m.clock;
    int64_t at = m.clock.now_ms();
    std::string piece;
    bool first_wait = true;
    auto flush = [&] {
      if (!piece.empty()) line.deliver(piece, at - m.clock.now_ms());
      piece.clear();
    };
    for (const Event& e : c.script) {
      if (!e.timeout) {
        piece += static_cast<char>(e.byte);
        shadow.on_byte(e.byte);
        continue;
      }
      flush();
      at = first_wait ? time_out_deadline_ms(clock, seconds_since(clock, 0), shadow.seconds())
                      : at - 100 + shadow.seconds() * 1000;
      at += 100;  // the next piece comes a moment after the silence ran out
      first_wait = false;
      shadow.on_timeout();
    }
    flush();

    StartWaiter w(c.rules, c.count);
    uint8_t start = 0;
    const StartWait r = wait_block_start(t, w, start);
    const StartWait expected = c.event == E::Block ? StartWait::Block
                               : c.event == E::Eot ? StartWait::Eot
                                                   : StartWait::Failed;
    EXPECT_EQ(r, expected);
    if (r == StartWait::Block) {
      EXPECT_EQ(start, c.script.back().byte);
    }
    EXPECT_EQ(sent(), c.sent + (c.cancel ? kCancel : ""));
    EXPECT_EQ(w.count(), c.final_count);
    EXPECT_EQ(w.crc(), c.crc);
    // The wait's own message, unless its end said another.
    const int shown = c.event == E::Block ? kMsgWaitingForFile : c.messages.back();
    EXPECT_EQ(message(), std::string(status_message_text(shown)));
  }
}

TEST_F(StartWaitOnTheLine, EscAndALostCarrierFailTheWait) {
  open_status_window(t, "Test", dir, true);
  StartWaiter w(xmodem_start_rules(false));
  uint8_t start = 0;
  m.keyboard.press(27, 1500);
  EXPECT_EQ(wait_block_start(t, w, start), StartWait::Failed);
  EXPECT_EQ(message(), "You Cancelled Xfer");
  EXPECT_EQ(sent(), kCancel);

  line.clear_sent();
  line.set_carrier(false, 1500);
  StartWaiter w2(ymodem_header_rules());
  EXPECT_EQ(wait_block_start(t, w2, start), StartWait::Failed);
  EXPECT_EQ(message(), "Lost Carrier Signal");
  EXPECT_EQ(sent(), "");
}

}  // namespace
}  // namespace zorvik::transfer_test
