// The data phase of a Zmodem send as a state machine, driven directly: each
// case is a script of events and the action each one must give.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "transfer/framework.h"
#include "transfer/zmodem_send_data.h"

using namespace zorvik;
using namespace zorvik::zmodem;

namespace {

using Do = Action::Do;

// Gives the word describe prints after "done". Header results are looked up in the names table by
// their type value, and any other result is printed by its enum name.
std::string result_name(const Got& g) {
  switch (g.result) {
    case Result::Header: {
      static const char* names[] = {"ZRQINIT", "ZRINIT", "ZSINIT",   "ZACK",    "ZFILE",
                                    "ZSKIP",   "ZNAK",   "ZABORT",   "ZFIN",    "ZRPOS",
                                    "ZDATA",   "ZEOF",   "ZFERR",    "ZCRC",    "ZCHALLENGE",
                                    "ZCOMPL",  "ZCAN",   "ZFREECNT", "ZCOMMAND"};
      // The table is indexed by the type value itself, so its order has to follow the numbering of
      // the header constants, ZRQINIT first. A type above ZCOMMAND prints "?" instead of reading
      // past the table.
      return g.type <= ZCOMMAND ? names[g.type] : "?";
    }
    case Result::Error: return "Error";
    case Result::Timeout: return "Timeout";
    case Result::CarrierLost: return "CarrierLost";
    case Result::TooManyErrors: return "TooManyErrors";
    case Result::UserAbort: return "UserAbort";
    case Result::FileError: return "FileError";
    default: return "?";
  }
}

// An action as text: "[count message] what".
std::string describe(const Action& a) {
  std::ostringstream s;
  // The prefix appears only when the action carries a status message, with the count first, as in
  // "[1 File Position Error] ".
  if (a.message != 0) s << "[" << a.count << " " << status_message_text(a.message) << "] ";
  switch (a.what) {
    case Do::Read: s << "read " << a.length; break;
    case Do::Send:
      // A ZEOF header carries only the file position and no subpacket, so it prints alone, e.g.
      // "ZEOF(2524)" after 1024 + 1024 + 476 bytes.
      if (a.eof_header) {
        s << "ZEOF(" << a.pos << ")";
        break;
      }
      // "h0" is an empty subpacket ended with ZCRCE, which closes a frame the receiver may still
      // be inside before a new ZDATA header opens the next one.
      if (a.close_frame) s << "h0 ";
      if (a.data_header) s << "ZDATA(" << a.pos << ") ";
      // The frame end is printed as its Zmodem character followed by the subpacket length: h is
      // ZCRCE, i is ZCRCG, j is ZCRCQ and k is ZCRCW. So "i1024" is 1024 bytes streamed on without
      // an answer.
      s << static_cast<char>(a.end) << a.length;
      break;
    case Do::Poll: s << "poll"; break;
    // With nak set, a ZNAK goes out before the wait, which is the answer to a header that arrived
    // damaged or unexpected.
    case Do::Wait: s << (a.nak ? "ZNAK, wait" : "wait"); break;
    case Do::Seek: s << "seek " << a.pos; break;
    case Do::EndPass: s << "end of pass"; break;
    case Do::Check: s << "check " << a.moved; break;
    // failed marks an ending that is not a completed file, so "done ZRINIT" and "done Error
    // failed" differ only by this flag.
    case Do::Done: s << "done " << result_name(a.result) << (a.failed ? " failed" : ""); break;
  }
  return s.str();
}

// Events, as the sender's loop reports them:
//   ready | read N | read failed | sent | sent arrived | polled | polled arrived
//   <ZRPOS|ZACK|ZRINIT|...> [pos] | damaged | Esc
//   silence | silence idle | cut | cut idle   (idle: everything sent has left)
//   xon | xon more | xoff | stray | stray more | sought | sought failed
//   end | checked
Action apply(SendDataPhase& p, const std::string& event) {
  // Only the first two words count: the event name and an optional argument, which stays empty
  // when the event is one word.
  std::istringstream in(event);
  std::string word, arg;
  in >> word >> arg;
  if (word == "ready") return p.ready();
  // A numeric argument is the count of bytes actually read, which may be shorter than the length
  // asked for, as in "read 476" after "read 1024".
  if (word == "read") return arg == "failed" ? p.read_failed() : p.read_done(std::stoul(arg));
  if (word == "sent") return p.sent(arg == "arrived");
  if (word == "polled") return p.polled(arg == "arrived");
  // Both timeout kinds share the "idle" flag. Answer is silence while waiting for a reply, and
  // CutHeader is a header that stopped partway.
  if (word == "silence") return p.on_timeout(SendDataPhase::Silence::Answer, arg == "idle");
  if (word == "cut") return p.on_timeout(SendDataPhase::Silence::CutHeader, arg == "idle");
  if (word == "xon") return p.on_xon(arg == "more");
  if (word == "xoff") return p.on_xoff();
  if (word == "stray") return p.on_stray_byte(arg == "more");
  // A bare "sought" means the seek worked; only the word "failed" turns it into a failure.
  if (word == "sought") return p.sought(arg != "failed");
  if (word == "end") return p.end_pass();
  if (word == "checked") return p.checked();
  // Esc and a damaged header reach the phase as non-header results with position 0, as the header
  // reader reports them.
  if (word == "Esc") return p.on_header(Result::UserAbort, 0);
  if (word == "damaged") return p.on_header(Result::Error, 0);
  // A header given without a number, such as "ZDATA", arrives with position 0.
  const uint32_t pos = arg.empty() ? 0 : static_cast<uint32_t>(std::stoul(arg));
  static const std::vector<std::pair<std::string, uint8_t>> types = {
      {"ZRPOS", ZRPOS}, {"ZACK", ZACK}, {"ZRINIT", ZRINIT}, {"ZSKIP", ZSKIP}, {"ZFERR", ZFERR},
      {"ZFIN", ZFIN},   {"ZCAN", ZCAN}, {"ZABORT", ZABORT}, {"ZNAK", ZNAK},   {"ZDATA", ZDATA}};
  for (const auto& [name, type] : types)
    if (word == name) return p.on_header(Got::header(type), pos);
  // The test is marked failed, but a value-initialised Action is still returned so the step goes
  // on to its comparison.
  ADD_FAILURE() << "unknown event " << event;
  return {};
}

// One script step: the event fed to the phase and the exact text describe must give for the action
// it returns.
struct Step {
  std::string event;
  std::string action;
};

// limits and start go to the SendDataPhase constructor. start is the file offset the first ZDATA
// header names, so 4096 gives "ZDATA(4096)".
struct Case {
  const char* name;
  SendLimits limits;
  uint32_t start;
  std::vector<Step> script;
};

// A full-duplex receiver without a buffer limit: the phase streams.
constexpr SendLimits kStreaming{true, true, 0};

// The opening every streaming case shares: two kilobytes out, nothing heard.
std::vector<Step> two_pieces_streamed(std::vector<Step> then) {
  // First, ready asks for 1024 bytes, which leave under a ZDATA(0) header with ZCRCG. Then the
  // pass is checked: 1040 moved is 1024 plus 16 bytes of framing. The second 1024 go out inside
  // the same frame. Each "then" script starts with the event that answers that second send.
  std::vector<Step> s = {
      {"ready", "read 1024"},   {"read 1024", "ZDATA(0) i1024"},
      {"sent", "end of pass"},  {"end", "[0 Sending File] check 1040"},
      {"checked", "read 1024"}, {"read 1024", "i1024"},  // inside the open frame: no header
  };
  // The appended steps continue from the phase state the opening left, so they must start with a
  // "sent" event.
  s.insert(s.end(), then.begin(), then.end());
  return s;
}

const std::vector<Case>& cases() {
  // Worked numbers: the last short piece moves 476 + 16 = 492. The ZACK 2024 answers 1000 + 1024
  // sent after the ZRPOS to 1000. The ZACK 700 names the file's end, while ZACK 512 does not. A
  // 100-byte limit is raised to the 128 minimum. Starting at 4096, the ZACK at 5120 confirms one
  // subpacket.
  static const std::vector<Case> all = {
      {"streaming, the last piece short, ZEOF, the receiver's ZRINIT ends the file", kStreaming, 0,
       two_pieces_streamed({
           {"sent", "end of pass"},
           {"end", "[0 Sending File] check 1040"},
           {"checked", "read 1024"},
           {"read 476", "h476"},
           {"sent", "end of pass"},  // nothing heard after ZCRCE: ZEOF at once
           {"end", "[0 Sending File] check 492"},
           {"checked", "ZEOF(2524)"},
           {"sent", "poll"},
           {"polled", "wait"},
           {"ZRINIT", "end of pass"},
           {"end", "[0 Sending File] check 492"},
           {"checked", "[0 End of File Received] done ZRINIT"},
       })},
      {"ZRPOS mid-stream: repositioned, a ZDATA header there, ZCRCQ until a ZACK", kStreaming, 0,
       two_pieces_streamed({
           {"sent arrived", "wait"},
           {"ZRPOS 1000", "seek 1000"},
           {"sought", "[1 File Position Error] end of pass"},
           {"end", "[1 File Position Error] check 1040"},
           {"checked", "read 1024"},
           {"read 1024", "ZDATA(1000) j1024"},
           {"sent", "poll"},
           {"polled arrived", "wait"},
           {"ZACK 2024", "end of pass"},
           {"end", "[0 Sending File] check 1040"},
           {"checked", "read 1024"},
           {"read 1024", "i1024"},  // streaming again, still inside the frame
       })},
      {"ZRPOS for the place already reached is no error", kStreaming, 0,
       two_pieces_streamed({
           {"sent arrived", "wait"},
           {"ZRPOS 2048", "seek 2048"},
           {"sought", "end of pass"},
           {"end", "[0 Sending File] check 1040"},
           {"checked", "read 1024"},
           {"read 1024", "ZDATA(2048) j1024"},
       })},
      {"a ZRPOS the file cannot follow ends the transfer", kStreaming, 0,
       two_pieces_streamed({
           {"sent arrived", "wait"},
           {"ZRPOS 900000", "seek 900000"},
           {"sought failed", "[0 Fatal Error Occured] done FileError failed"},
       })},
      {"a late ZACK after ZEOF does not end the file; the ZACK for its end does",
       kStreaming,
       0,
       {
           {"ready", "read 1024"},
           {"read 700", "ZDATA(0) h700"},
           {"sent", "end of pass"},
           {"end", "[0 Sending File] check 716"},
           {"checked", "ZEOF(700)"},
           {"sent", "poll"},
           {"polled arrived", "wait"},
           {"ZACK 512", "wait"},
           {"ZACK 700", "end of pass"},
           {"end", "[0 Sending File] check 716"},
           {"checked", "[0 End of File Received] done ZEOF"},
       }},
      {"a receiver gone silent after ZEOF: ten answer waits, then too many errors",
       kStreaming,
       0,
       {
           {"ready", "read 1024"},
           {"read 10", "ZDATA(0) h10"},
           {"sent", "end of pass"},
           {"end", "[0 Sending File] check 26"},
           {"checked", "ZEOF(10)"},
           {"sent", "poll"},
           {"polled", "wait"},
           {"silence idle", "[1 Sending File] wait"},  // after ZEOF nothing is sent again
           {"silence", "[2 Sending File] wait"},
           {"silence", "[3 Sending File] wait"},
           {"silence", "[4 Sending File] wait"},
           {"silence", "[5 Sending File] wait"},
           {"silence", "[6 Sending File] wait"},
           {"silence", "[7 Sending File] wait"},
           {"silence", "[8 Sending File] wait"},
           {"silence", "[9 Sending File] wait"},
           {"silence", "[10 Sending File] end of pass"},
           {"end", "[10 Too Many Errors, Xfer Cancelled] done TooManyErrors failed"},
       }},
      {"silence while the line is idle resends from the last confirmed place", kStreaming, 0,
       two_pieces_streamed({
           {"sent arrived", "wait"},
           {"ZRPOS 1024", "seek 1024"},
           {"sought", "[1 File Position Error] end of pass"},
           {"end", "[1 File Position Error] check 1040"},
           {"checked", "read 1024"},
           {"read 1024", "ZDATA(1024) j1024"},
           {"sent", "poll"},
           {"polled", "wait"},
           {"silence", "[1 Sending File] wait"},  // still going out: wait on
           {"silence idle", "[2 Sending File] seek 1024"},
           {"sought", "end of pass"},
           {"end", "[1 File Position Error] check 1040"},
           {"checked", "read 1024"},
           // The receiver may still be inside the frame: an empty ZCRCE ends it.
           {"read 1024", "h0 ZDATA(1024) j1024"},
       })},
      {"a resend the file cannot follow waits on", kStreaming, 0,
       two_pieces_streamed({
           {"sent arrived", "wait"},
           {"silence idle", "[1 Sending File] seek 0"},
           {"sought failed", "wait"},
       })},
      {"damaged headers are answered with ZNAK; headers cut short end it at the eighth", kStreaming,
       0,
       two_pieces_streamed({
           {"sent arrived", "wait"},
           {"damaged", "ZNAK, wait"},
           {"damaged", "ZNAK, wait"},
           {"ZDATA", "ZNAK, wait"},  // no answer a sender expects
           {"cut", "wait"},
           {"cut", "wait"},
           {"cut", "wait"},
           {"ZNAK", "ZNAK, wait"},  // a header read whole starts the count again
           {"cut", "wait"},
           {"cut", "wait"},
           {"cut", "wait"},
           {"cut", "wait"},
           {"cut", "wait"},
           {"cut", "wait"},
           {"cut", "wait"},
           {"cut", "done Timeout failed"},
       })},
      {"the receiver or the user ends it", kStreaming, 0,
       two_pieces_streamed({
           {"sent arrived", "wait"},
           {"ZFIN", "done Error failed"},
       })},
      {"Esc while the answers are read", kStreaming, 0,
       two_pieces_streamed({
           {"sent arrived", "wait"},
           {"Esc", "done UserAbort failed"},
       })},
      {"XON alone lets streaming go on; stray bytes while streaming too, but more than three force "
       "ZCRCW",
       kStreaming, 0,
       two_pieces_streamed({
           {"sent arrived", "wait"},
           {"xoff", "wait"},
           {"xon more", "wait"},
           {"stray more", "wait"},
           {"stray more", "wait"},
           {"stray more", "wait"},
           {"stray", "end of pass"},
           {"end", "[0 Sending File] check 1040"},
           {"checked", "read 1024"},
           {"read 1024", "k1024"},
       })},
      {"a receiver with a 512-byte buffer: ZCRCQ subpackets of 512",
       {true, true, 512},
       0,
       {
           {"ready", "read 512"},
           {"read 512", "ZDATA(0) j512"},
           {"sent", "poll"},
           {"polled", "wait"},
           {"ZACK 512", "end of pass"},
           {"end", "[0 Sending File] check 528"},
           {"checked", "read 512"},
           {"read 512", "j512"},
       }},
      {"a receiver with a 100-byte buffer still gets 128",
       {true, true, 100},
       0,
       {{"ready", "read 128"}}},
      {"without overlapped I/O every subpacket is ZDATA and ZCRCW",
       {true, false, 0},
       4096,
       {
           {"ready", "read 1024"},
           {"read 1024", "ZDATA(4096) k1024"},
           {"sent", "poll"},
           {"polled arrived", "wait"},
           {"ZACK 5120", "end of pass"},
           {"end", "[0 Sending File] check 1040"},
           {"checked", "read 1024"},
           {"read 1024", "ZDATA(5120) k1024"},
       }},
      {"events out of step with the phase end it instead of sending what nobody decided",
       kStreaming,
       0,
       {
           {"ready", "read 1024"},
           {"silence idle", "done Error failed"},  // an answer wait while the file is read
           {"checked", "done Error failed"},
       }},
      {"an answer before the start", kStreaming, 0, {{"ZACK 0", "done Error failed"}}},
      {"a file that cannot be read",
       kStreaming,
       0,
       {{"ready", "read 1024"}, {"read failed", "[0 Fatal Error Occured] done FileError failed"}}},
  };
  // The table is built once, on first call, and returned by reference to each test run.
  return all;
}

// Each case runs on a fresh phase. ASSERT_EQ leaves the whole test at the first mismatch, so later
// cases do not run. SCOPED_TRACE names the case that failed.
TEST(ZmodemSendData, EventsGiveTheActionsOfTheScript) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    SendDataPhase phase(c.start, c.limits);
    for (size_t i = 0; i < c.script.size(); ++i) {
      const Step& s = c.script[i];
      // Comparing text checks the action kind, its length or position, flags, message and count in
      // one assertion, and the step index and event are reported.
      ASSERT_EQ(describe(apply(phase, s.event)), s.action) << "step " << i << ": " << s.event;
    }
  }
}

// More than three repositionings without a ZACK halve the subpackets (never
// below 128); a ZACK lets them double again while twice stays below the maximum.
TEST(ZmodemSendData, SubpacketsHalveAfterRepositioningsAndGrowAfterAZack) {
  // Each ZRPOS names 0 after a piece was sent past it, so each one is a repositioning with no ZACK
  // in between.
  SendDataPhase phase(0, kStreaming);
  std::vector<size_t> lengths;
  Action a = phase.ready();
  for (int reposition = 0; reposition < 7; ++reposition) {
    ASSERT_EQ(a.what, Do::Read);
    lengths.push_back(a.length);
    // Each read returns the full length asked for, so every piece is as long as the phase chose.
    a = phase.read_done(a.length);
    ASSERT_EQ(a.what, Do::Send);
    // sent(true) reports incoming bytes, so the phase waits for a header rather than streaming on.
    a = phase.sent(true);
    ASSERT_EQ(a.what, Do::Wait);
    ASSERT_EQ(phase.on_header(Got::header(ZRPOS), 0).what, Do::Seek);
    ASSERT_EQ(phase.sought(true).what, Do::EndPass);
    ASSERT_EQ(phase.end_pass().what, Do::Check);
    a = phase.checked();
  }
  // Four full pieces, then halving after the fourth repositioning: 1024 to 512 to 256 to 128,
  // where the floor holds.
  EXPECT_EQ(lengths, (std::vector<size_t>{1024, 1024, 1024, 1024, 512, 256, 128}));
  // The next is 128 too; then a ZACK, and the length grows back.
  ASSERT_EQ(a.length, 128u);
  a = phase.read_done(128);
  a = phase.sent(true);
  // A ZACK for position 128 confirms everything sent so far, which ends the pass and lets the
  // length grow again.
  ASSERT_EQ(phase.on_header(Got::header(ZACK), 128).what, Do::EndPass);
  ASSERT_EQ(phase.end_pass().what, Do::Check);
  std::vector<size_t> after;
  for (int i = 0; i < 4; ++i) {
    a = phase.checked();
    ASSERT_EQ(a.what, Do::Read);
    after.push_back(a.length);
    a = phase.read_done(a.length);
    // Nothing arrived, so the phase either polls or waits, depending on how the subpacket ended.
    // The next two lines answer whichever it asked for.
    a = phase.sent(false);
    if (a.what == Do::Poll) a = phase.polled(false);
    // A ZACK at txpos confirms every byte sent, so each round ends with a clean pass.
    if (a.what == Do::Wait) a = phase.on_header(Got::header(ZACK), phase.txpos());
    ASSERT_EQ(a.what, Do::EndPass) << describe(a);
    ASSERT_EQ(phase.end_pass().what, Do::Check);
  }
  // Doubling from 128 gives 256 and then 512. Twice 512 is 1024, which is not below the maximum,
  // so the length stays at 512.
  EXPECT_EQ(after, (std::vector<size_t>{256, 512, 512, 512}));
}

// Ten repositionings without a ZACK between end the transfer.
TEST(ZmodemSendData, TenRepositioningsWithoutAZackEndIt) {
  SendDataPhase phase(0, kStreaming);
  Action a = phase.ready();
  // Positions 7, 14, 21 and so on are all distinct and below what was sent, so each ZRPOS counts
  // as another error with no ZACK resetting the count.
  for (int i = 1;; ++i) {
    // The bound makes a phase that never gives up fail the test instead of looping forever.
    ASSERT_LE(i, 10);
    // a still holds the read request from ready or from the last checked, so each piece is read at
    // the length the phase chose.
    a = phase.read_done(a.length);
    a = phase.sent(true);
    a = phase.on_header(Got::header(ZRPOS), static_cast<uint32_t>(i * 7));  // each a new place
    a = phase.sought(true);
    a = phase.end_pass();
    // The tenth pass ends with Done in place of Check, and the result reported is FileError with
    // the too-many-errors message.
    if (a.what == Do::Done) {
      EXPECT_EQ(i, 10);
      EXPECT_EQ(describe(a), "[10 Too Many Errors, Xfer Cancelled] done FileError failed");
      break;
    }
    // The checked count follows the current subpacket length plus kFrameOverhead, so it tracks the
    // halving after the fourth repositioning.
    EXPECT_EQ(describe(a), "[" + std::to_string(i) + " File Position Error] check " +
                               std::to_string(phase.length() + kFrameOverhead));
    a = phase.checked();
  }
}

}  // namespace
