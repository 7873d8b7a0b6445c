/*
 * Tests the directory dialers (marked-entry rotation, manual dial, redial and the dial-command
 * builder) against a scripted Hayes modem running on the simulated clock. The fixture attaches a
 * loopback serial line to port 2. It echoes every byte back, gathers characters up to each CR into
 * a timestamped Command log, and answers each dial command from the replies and holds maps. It can
 * also type keys into the simulated keyboard once the nth dial has arrived. Each test sets up
 * entries and replies, calls one dialer through ctx, then checks the command log, the screens
 * recorded by ScreenRecorder, the marks on the phone list and the session fields that ctx writes
 * back.
 */
#include "directory/dialer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/keys.h"
#include "common/screen_recorder.h"
#include "directory/directory.h"
#include "directory/phone_list.h"
#include "session/commands.h"
#include "sim/sim.h"

namespace zorvik {
namespace {

using testing::ScreenRecorder;
namespace key = testing::key;

// What the far-end modem does with a dial command.
enum class Reply { Busy, NoCarrier, Silence, Connect, Refused };

// A Hayes modem played on the virtual clock: it echoes what it is sent and
// answers each dial command (ATDT and the number, spaces dropped) as scripted.
class DialerTest : public ::testing::Test {
 protected:
  DialerTest() {
    m.ports.attach(2, &line);
    // The second argument of deliver is a delay in ms, as the BUSY reply below shows, so the echo
    // returns 1 ms after the bytes are sent.
    line.on_receive = [this](std::string_view bytes) {
      line.deliver(bytes, 1);
      for (char c : bytes) {
        // A CR closes a command even when nothing came before it, so a lone CR is logged with
        // empty text; tests use this to spot the modem-clearing CR and a blank cancel string.
        if (c != '\r') {
          pending_ += c;
          continue;
        }
        on_command();
      }
    };
    // Port 2 at BaudIndex 5 must open, because every test dials through this open port.
    PortParams p;
    p.Port = 2;
    p.BaudIndex = 5;
    EXPECT_EQ(driver.open_port(p), 0);
    // Drops what opening the port sent and logged, so the tests see only the dialer's traffic.
    line.clear_sent();
    commands.clear();
    pending_.clear();
    // Three prefixes fill slots 0 to 2; the dial_command test shows that prefix numbers 1 to 3
    // select them and any other number falls back to ATDT.
    config.DialPrefix[0].set_padded("ATDT");
    config.DialPrefix[1].set_padded("ATDP");
    config.DialPrefix[2].set_padded("ATX1DT");
    // Defaults of a 30 s dial wait and a 3 s redial pause; several tests override them before
    // dialing.
    config.DialWaitSeconds = 30;
    config.RedialPauseSeconds = 3;
    config.NoiseOnConnect = false;
    current = config.DefaultEntry;
  }

  // Adds an entry numbered n with the given number; returns its node.
  PhoneNode* add(const std::string& name, const std::string& number, bool marked = false) {
    // Appends after the tail so entries keep the order they were added in; node_at finds them by
    // Index, which the tests treat as 1 for the first entry added.
    PhoneNode* node = insert_entry_after(phones.list, phones.list.Tail, config.DefaultEntry);
    node->Entry.Name.set_padded(name);
    node->Entry.Number.set_padded(number);
    node->Marked = marked;
    return node;
  }
  PhoneNode* node_at(int index) {
    // Linear walk from the head; returns null when no entry has that Index.
    for (PhoneNode* n = phones.list.Head; n; n = n->Next)
      if (n->Index == index) return n;
    return nullptr;
  }
  // The numbers dialed, in order.
  std::vector<std::string> dialed() const {
    // Only ATDT commands are reported, without the prefix; ATDP and ATX1DT dials still go into
    // commands but are left out here.
    std::vector<std::string> out;
    for (const Command& c : commands)
      if (c.text.starts_with("ATDT")) out.push_back(c.text.substr(4));
    return out;
  }
  // Keys after the nth dial command (1-based) has reached the modem.
  void keys_after_dial(size_t n, std::string k, int64_t after_ms = 500) {
    // One entry per dial count, so a second call with the same n replaces the first. after_ms is
    // passed to keyboard.type as its delay, counted from when on_command handles that dial.
    keys_at_dial_[n] = {std::move(k), after_ms};
  }

  struct Command {
    int64_t at_ms;
    std::string text;  // spaces dropped
  };

  sim::SimMachine m;
  sim::LoopbackSerial line{m.clock};
  SerialDriver driver{m.platform};
  Toolkit ui{m.platform};
  ConfigRecord config;
  PhoneDirectory phones;
  PhoneEntry current;
  bool local_echo = false;
  uint32_t connect_time = 0;
  std::string program_dir;
  // Tests change config and read current, local_echo and connect_time after dialing through ctx,
  // so ctx must refer to these members; it is declared after them so they are built first.
  DirectoryContext ctx{ui,         driver,       config,      phones,          current,
                       local_echo, connect_time, program_dir, protocol_field()};
  // A number with no entry gets no reply, so its attempt runs until the dial wait ends.
  std::map<std::string, Reply> replies;  // by number; Silence when absent
  // By number: the line holds the program this long once dialed (as the built-in
  // modem does while the user answers an SSH question), and whether it reports
  // that time as the user's.
  struct Hold {
    int64_t ms;
    bool users;
  };
  // users decides whether the held time is added to line.user_wait_ms, which the dial-wait tests
  // show is left out of the wait.
  std::map<std::string, Hold> holds;
  std::vector<Command> commands;         // every CR-ended command

 private:
  void on_command() {
    std::string text;
    // Spaces are dropped so padded commands compare as plain text, e.g. "ATDT" plus padding plus
    // "555" is logged as "ATDT555".
    for (char c : pending_)
      if (c != ' ') text += c;
    pending_.clear();
    commands.push_back({m.clock.now_ms(), text});
    // Lone CRs and cancel strings are logged but get no reply.
    if (!text.starts_with("ATDT") && !text.starts_with("ATDP") && !text.starts_with("ATX1DT"))
      return;
    // Counts all three prefixes, so the n of keys_after_dial counts ATDP and ATX1DT dials too,
    // unlike dialed().
    ++dials_;
    // The number starts after the first T at index 2 or later: for "ATDT555" that T is at 3 and
    // the number is "555"; for "ATX1DT555" it is at 5, again giving "555".
    const std::string number = text.substr(text.find('T', 2) + 1);
    if (const auto hold = holds.find(number); hold != holds.end()) {
      // The hold moves the clock forward before any reply is scheduled, so reply delays count from
      // the end of the hold.
      m.clock.advance(hold->second.ms);
      if (hold->second.users) line.user_wait_ms += hold->second.ms;
    }
    const auto it = replies.find(number);
    switch (it == replies.end() ? Reply::Silence : it->second) {
      case Reply::Busy: line.deliver("\r\nBUSY\r\n", 3000); break;
      case Reply::NoCarrier: line.deliver("\r\nNO CARRIER\r\n", 2000); break;
      case Reply::Silence: break;
      // The reason line and NO CARRIER arrive together 2 s after the dial.
      case Reply::Refused:
        line.deliver("\r\nPermission denied (publickey,password)\r\n\r\nNO CARRIER\r\n", 2000);
        break;
      case Reply::Connect:
        // The CONNECT text and the carrier both come 4 s after the dial, which the connect-time
        // test relies on.
        line.deliver("\r\nCONNECT 9600\r\n", 4000);
        line.set_carrier(true, 4000);
        break;
    }
    const auto k = keys_at_dial_.find(dials_);
    // Keys are queued after the reply, so they arrive relative to the same dial time.
    if (k != keys_at_dial_.end()) m.keyboard.type(k->second.first, k->second.second);
  }
  std::string pending_;
  size_t dials_ = 0;
  std::map<size_t, std::pair<std::string, int64_t>> keys_at_dial_;
};

TEST_F(DialerTest, TheRotationStartsAtTheFirstMarkedEntryNotTheHighlightedOne) {
  // Entries 2 and 5 are marked and entry 7 is highlighted but unmarked; every entry answers BUSY,
  // and Esc after the fourth dial ends the run.
  for (int i = 1; i <= 8; ++i)
    add("Board " + std::to_string(i), "55500" + std::to_string(i), i == 2 || i == 5);
  for (int i = 1; i <= 8; ++i) replies["55500" + std::to_string(i)] = Reply::Busy;
  keys_after_dial(4, "\x1b");
  ScreenRecorder shown(m);
  dial_marked_entries(ctx, node_at(7));

  // Only marked entries are dialed, starting with the first marked one, and the rotation wraps
  // back to it.
  EXPECT_EQ(dialed(), (std::vector<std::string>{"555002", "555005", "555002", "555005"}));
  EXPECT_TRUE(shown.ever_shown("Try # 4"));
  EXPECT_FALSE(shown.ever_shown("Try # 5"));
  EXPECT_TRUE(shown.ever_shown("Last Status: BUSY"));
  // A run ended with Esc leaves the marks alone and does not set the Modified flag on the list.
  EXPECT_TRUE(node_at(2)->Marked && node_at(5)->Marked) << "marks stay after a run given up";
  EXPECT_FALSE(node_at(7)->Marked);
  EXPECT_FALSE(phones.list.Modified);
  EXPECT_EQ(ui.window_stack, nullptr);
}

TEST_F(DialerTest, BusyEndsTheAttemptAtOnceThenCancelStringAndPause) {
  add("Busy Board", "5551111", true);
  replies["5551111"] = Reply::Busy;
  keys_after_dial(2, "\x1b");
  ScreenRecorder shown(m);
  dial_marked_entries(ctx, node_at(1));

  // dial, cancel, (pause), CR, dial, cancel
  std::vector<Command> c = commands;
  // The log holds CR, dial, cancel, then the next attempt's CR and dial, so at least five commands
  // are needed.
  ASSERT_GE(c.size(), 5u);
  // The CR that clears the modem, then the dial command, then the cancel (a lone CR).
  EXPECT_EQ(c[0].text, "");
  EXPECT_EQ(c[1].text, "ATDT5551111");
  EXPECT_EQ(c[2].text, "");
  // The attempt ends when BUSY arrives at 3 s, well before the 30 s dial wait.
  const int64_t attempt = c[2].at_ms - c[1].at_ms;
  EXPECT_GE(attempt, 3000);
  EXPECT_LT(attempt, 4500) << "BUSY at 3 s, not the 30 s dial time";
  // The pause of 3 seconds between the cancel string and the next attempt's CR.
  const int64_t pause = c[3].at_ms - c[2].at_ms;
  EXPECT_GE(pause, 2000);
  EXPECT_LT(pause, 4500);
  // The countdown may be caught at 2 or at 1, depending on when a screen was recorded during the 3
  // s pause.
  EXPECT_TRUE(shown.ever_shown("Pause Time:   2") || shown.ever_shown("Pause Time:   1"));
  EXPECT_TRUE(shown.ever_shown("Last Status: BUSY"));
}

TEST_F(DialerTest, SilenceAndOtherRepliesRunToTheDialTimeAndTimeOut) {
  // With a 5 s wait, both the silent number and the NO CARRIER number end near 5 s, so each
  // attempt must last 3.5 to 6 s.
  config.DialWaitSeconds = 5;
  add("Silent", "5552222", true);
  add("No Carrier", "5553333", true);
  replies["5553333"] = Reply::NoCarrier;
  // 6.5 s after the second dial is past its 5 s wait, so the Esc lands in the pause that follows.
  keys_after_dial(2, "\x1b", 6500);  // typed in the pause after the second attempt
  ScreenRecorder shown(m);
  dial_marked_entries(ctx, node_at(1));

  ASSERT_EQ(dialed(), (std::vector<std::string>{"5552222", "5553333"}));
  std::vector<int64_t> dial_at, cancel_at;
  for (size_t i = 0; i + 1 < commands.size(); ++i)
    if (commands[i].text.starts_with("ATDT")) {
      dial_at.push_back(commands[i].at_ms);
      cancel_at.push_back(commands[i + 1].at_ms);
    }
  for (size_t i = 0; i < dial_at.size(); ++i) {
    const int64_t attempt = cancel_at[i] - dial_at[i];
    EXPECT_GE(attempt, 3500) << "attempt " << i;
    EXPECT_LT(attempt, 6000) << "attempt " << i;
  }
  // NO CARRIER is only shown; the attempt still waits out the dial time and then reports Timed
  // Out.
  EXPECT_TRUE(shown.ever_shown("Last Status: NO CARRIER")) << "shown, but the attempt goes on";
  EXPECT_TRUE(shown.ever_shown("Last Status: Timed Out"));
  // Dial Time counts down from the 5 s wait, so both 4 and 1 appear on screen.
  EXPECT_TRUE(shown.ever_shown("Dial Time:   4"));
  EXPECT_TRUE(shown.ever_shown("Dial Time:   1"));
}

TEST_F(DialerTest, TheDialWaitLeavesOutTheTimeTheUserSpendsAnsweringTheLine) {
  config.DialWaitSeconds = 5;
  add("Asks", "5557777", true);
  add("Slow", "5558888", true);
  // Both numbers hold the line for 45 s, but only the first reports that time as the user's.
  holds["5557777"] = {45'000, true};
  holds["5558888"] = {45'000, false};  // the line's own time: it counts
  keys_after_dial(2, "\x1b", 500);
  dial_marked_entries(ctx, node_at(1));

  ASSERT_EQ(dialed(), (std::vector<std::string>{"5557777", "5558888"}));
  std::vector<int64_t> attempt_ms;
  for (size_t i = 0; i + 1 < commands.size(); ++i)
    if (commands[i].text.starts_with("ATDT"))
      attempt_ms.push_back(commands[i + 1].at_ms - commands[i].at_ms);
  ASSERT_EQ(attempt_ms.size(), 2u);
  // The first hold is left out of the wait, so the full 5 s still runs after it: at least 45 000 +
  // 3 500 ms.
  EXPECT_GE(attempt_ms[0], 45'000 + 3500) << "the whole dial wait after the answer";
  EXPECT_LT(attempt_ms[0], 45'000 + 6000);
  // The second hold already exceeds the 5 s wait, so the first check times out, less than 1 s
  // after the hold ends.
  EXPECT_LT(attempt_ms[1], 45'000 + 1000) << "timed out at the first look";
}

TEST_F(DialerTest, AnAnswerLongerThanTheDialWaitStillConnects) {
  config.DialWaitSeconds = 30;
  add("Asks", "5557777", true);
  // A 90 s user hold is three times the 30 s wait, yet the CONNECT that follows still counts.
  holds["5557777"] = {90'000, true};
  replies["5557777"] = Reply::Connect;
  ScreenRecorder shown(m);
  dial_marked_entries(ctx, node_at(1));

  EXPECT_TRUE(driver.CarrierDetected);
  EXPECT_FALSE(shown.ever_shown("Timed Out"));
  EXPECT_EQ(dialed(), std::vector<std::string>{"5557777"});
}

TEST_F(DialerTest, AReasonBeforeNoCarrierIsShownWhole) {
  config.DialWaitSeconds = 30;
  add("Refuses", "5559999", true);
  replies["5559999"] = Reply::Refused;
  // Esc at 12 s ends the run well after the 2 s reply, so both lines have been shown.
  keys_after_dial(1, "\x1b", 12000);
  ScreenRecorder shown(m);
  dial_marked_entries(ctx, node_at(1));

  EXPECT_TRUE(shown.ever_shown("Permission denied (publickey,password)"));
  EXPECT_TRUE(shown.ever_shown("Last Status: NO CARRIER"));
}

TEST_F(DialerTest, CarrierConnectsAndUpdatesTheEntryAndTheSession) {
  // The clock is set to 9:05:30 so the entry's last-call time and connect_time can be checked.
  m.clock.set_time_of_day({9, 5, 30, 0});
  const int64_t at_9_05_30 = m.clock.now_ms();
  add("Busy", "5551111", true);
  PhoneNode* answering = add("Answers", "5554444", true);
  answering->Entry.CallCount = 41;
  answering->Entry.LocalEcho = true;
  answering->Entry.BaudIndex = 6;
  answering->Entry.DataBits = 7;
  answering->Entry.Parity = 'E';
  answering->Entry.StopBits = 2;
  answering->Entry.TerminalType = kTerminalTty;
  replies["5551111"] = Reply::Busy;
  replies["5554444"] = Reply::Connect;
  config.NoiseOnConnect = true;
  ScreenRecorder shown(m);
  const int bells = m.display.bells;
  // The busy first entry is dialed first; the second answers, and its settings are copied into the
  // session.
  dial_marked_entries(ctx, node_at(1));

  EXPECT_TRUE(driver.CarrierDetected);
  EXPECT_TRUE(shown.ever_shown("Call Status: Connected"));
  // A connect adds one to CallCount, stamps the date and time, clears the entry's mark, sets
  // Modified and leaves the other entry marked.
  EXPECT_EQ(answering->Entry.CallCount, 42);
  EXPECT_EQ(answering->Entry.LastCallDate.str(), "26/12/13");
  EXPECT_EQ(answering->Entry.LastCallTime.str(), " 9:05");
  EXPECT_FALSE(answering->Marked);
  EXPECT_TRUE(node_at(1)->Marked);
  EXPECT_TRUE(phones.list.Modified);
  EXPECT_EQ(current.Name.str(), answering->Entry.Name.str());
  EXPECT_EQ(current.TerminalType, kTerminalTty);
  EXPECT_TRUE(local_echo);
  EXPECT_EQ(driver.CurrentPort.BaudIndex, 6);
  EXPECT_EQ(driver.CurrentPort.Parity, 'E');
  EXPECT_EQ(line.settings.bps, 19200);
  // When the carrier came: 4 s after the dial command reached the modem.
  const int64_t carrier_after = commands.back().at_ms + 4000 - at_9_05_30;
  EXPECT_GE(connect_time, 9u * 3600 + 5 * 60 + 30 + carrier_after / 1000);
  EXPECT_LE(connect_time, 9u * 3600 + 5 * 60 + 30 + carrier_after / 1000 + 1);
  EXPECT_GT(m.display.bells, bells) << "the connect tune";
  // Nothing goes to the modem after the call is up: no cancel string.
  EXPECT_EQ(commands.back().text, "ATDT5554444");
  // The banner after CONNECT is left for the terminal.
  EXPECT_EQ(ui.window_stack, nullptr);
}

TEST_F(DialerTest, NSkipsToTheNextEntryAndDUnmarksTheOneBeingDialed) {
  // n after dial 1 skips from One to Two, D after dial 2 unmarks Two, and lowercase d after dial 3
  // unmarks One, leaving nothing to dial.
  add("One", "5550001", true);
  add("Two", "5550002", true);
  keys_after_dial(1, "n");
  keys_after_dial(2, "D");
  keys_after_dial(3, "d");
  ScreenRecorder shown(m);
  dial_marked_entries(ctx, node_at(2));

  EXPECT_EQ(dialed(), (std::vector<std::string>{"5550001", "5550002", "5550001"}));
  EXPECT_TRUE(shown.ever_shown("You Hit 'N'"));
  EXPECT_TRUE(shown.ever_shown("You Hit 'D'"));
  EXPECT_TRUE(shown.ever_shown("No more numbers to dial"));
  EXPECT_FALSE(node_at(1)->Marked);
  // Two was the highlighted entry, and its D is undone because the run ended without a connect.
  EXPECT_TRUE(node_at(2)->Marked) << "D on the start entry is undone when the run fails";
  // The cancel string and the pause came before the run ended.
  EXPECT_EQ(commands.back().text, "");
}

TEST_F(DialerTest, NothingMarkedDialsTheHighlightedEntryAloneAndUnmarksItAfterEsc) {
  // Nothing is marked, so the highlighted entry is dialed again on each try until Esc, and it is
  // left unmarked.
  add("One", "5550001");
  add("Two", "5550002");
  keys_after_dial(2, "\x1b");
  dial_marked_entries(ctx, node_at(2));
  EXPECT_EQ(dialed(), (std::vector<std::string>{"5550002", "5550002"}));
  EXPECT_FALSE(node_at(1)->Marked);
  EXPECT_FALSE(node_at(2)->Marked);
}

TEST_F(DialerTest, EscDuringTheAttemptSendsTheCancelStringAndSkipsThePause) {
  // The cancel string's trailing | is logged as the end of the command, so it reaches the modem as
  // a CR.
  config.CancelDialString.set_padded("ATH0|");
  add("One", "5550001", true);
  keys_after_dial(1, "\x1b", 1000);
  ScreenRecorder shown(m);
  dial_marked_entries(ctx, node_at(1));
  ASSERT_EQ(dialed().size(), 1u);
  EXPECT_EQ(commands.back().text, "ATH0");
  EXPECT_TRUE(shown.ever_shown("Quitting Dial"));
  // Esc inside the attempt skips the redial pause: the cancel string follows within 3 s of the
  // dial.
  EXPECT_FALSE(shown.ever_shown("Pause Time:"));
  EXPECT_LT(commands.back().at_ms - commands[1].at_ms, 3000);
}

TEST_F(DialerTest, EscDuringThePauseStopsAfterItAndOtherKeysOnlyShortenIt) {
  // A 20 s pause is long enough to show that a key shortens it: BUSY at 3 s, the cancel, then "x"
  // about 1 s into the pause.
  config.RedialPauseSeconds = 20;
  add("One", "5550001", true);
  replies["5550001"] = Reply::Busy;
  // Dial 1: BUSY at 3 s, cancel, then a key 1 s into the 20 s pause.
  keys_after_dial(1, "x", 4500);
  keys_after_dial(2, "\x1b", 4500);
  dial_marked_entries(ctx, node_at(1));
  ASSERT_EQ(dialed().size(), 2u);
  // Between the first cancel and the second dial: far less than 20 s.
  int64_t first_cancel = 0, second_dial = 0;
  for (size_t i = 1; i < commands.size(); ++i) {
    if (commands[i - 1].text == "ATDT5550001" && first_cancel == 0)
      first_cancel = commands[i].at_ms;
    if (commands[i].text == "ATDT5550001") second_dial = commands[i].at_ms;
  }
  // The second dial comes well under 5 s after the first cancel, not 20 s later.
  EXPECT_LT(second_dial - first_cancel, 5000);
  // The Esc during the second pause ends the run once that pause is over (short too).
  EXPECT_EQ(m.keyboard.pending(), 0u);
}

TEST_F(DialerTest, PauseZeroStillSendsTheCancelStringAndWaitsAQuarterSecond) {
  // A pause of 0 still sends the cancel string and waits 250 ms. With the next attempt's 400 ms
  // RTS drop and the rest before its CR, the gap is at least 950 ms and under 1.5 s.
  config.RedialPauseSeconds = 0;
  add("One", "5550001", true);
  replies["5550001"] = Reply::Busy;
  keys_after_dial(2, "\x1b");
  dial_marked_entries(ctx, node_at(1));
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(commands[2].text, "") << "the cancel string";
  // cancel -> 250 ms pause -> the next attempt's RTS drop (400 ms) and CR.
  const int64_t gap = commands[3].at_ms - commands[2].at_ms;
  EXPECT_GE(gap, 250 + 400 + 300);
  EXPECT_LT(gap, 1500);
}

TEST_F(DialerTest, ACarrierAlreadyUpConnectsOnTheFirstAttempt) {
  // The carrier is up before dialing, so the first dial counts as a connect: CallCount goes from 0
  // to 1 and the mark is cleared.
  line.set_carrier(true);
  PhoneNode* n = add("One", "5550001", true);
  dial_marked_entries(ctx, node_at(1));
  EXPECT_EQ(dialed().size(), 1u);
  EXPECT_EQ(n->Entry.CallCount, 1);
  EXPECT_FALSE(n->Marked);
}

TEST_F(DialerTest, TheDialCommandJoinsPrefixNumberAndSuffixAsStoredAndStaysInsideThePrefixes) {
  PhoneEntry e = config.DefaultEntry;
  e.Number.set_padded("host:23");
  // Each field keeps its stored padding: the prefix fills 25 columns, "host:23" plus 18 spaces
  // fills 25, and "|" plus 10 spaces fills 11.
  config.DialSuffix.set_padded("|");
  struct Case {
    uint8_t prefix_number;
    std::string prefix;
  } cases[] = {{1, "ATDT"}, {2, "ATDP"}, {3, "ATX1DT"}, {0, "ATDT"}, {4, "ATDT"}, {255, "ATDT"}};
  for (const Case& c : cases) {
    e.DialPrefixNumber = c.prefix_number;
    const std::string expected = c.prefix + std::string(25 - c.prefix.size(), ' ') + "host:23" +
                                 std::string(18, ' ') + "|" + std::string(10, ' ');
    EXPECT_EQ(dial_command(config, e), expected) << int(c.prefix_number);
  }
}

TEST_F(DialerTest, TypedBytesStillQueuedAreDroppedBeforeTheDialCommand) {
  // The far end stops taking bytes: what is typed waits behind the ring.
  line.pace_limited = true;
  line.queue_limit = 0;
  // More than the transmit ring holds, so some wait in the typed queue.
  const std::string typed(3000, 'k');
  ASSERT_TRUE(driver.queue_typed(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()));
  ASSERT_GT(driver.typed_queued(), 0u);
  line.pace_limited = false;
  add("One", "5550001", true);
  keys_after_dial(1, "\x1b");
  dial_marked_entries(ctx, node_at(1));
  // No queued 'k' may reach the line once dialing begins, even after pacing is turned off.
  EXPECT_EQ(line.sent_text().find('k'), std::string::npos);
  EXPECT_EQ(dialed().size(), 1u);
}

TEST_F(DialerTest, TheDialWindowWhileAnAttemptRuns) {
  m.clock.set_time_of_day({14, 3, 7, 0});
  config.Use12HourClock = false;
  add("Golden Board", "5557777", true);
  keys_after_dial(1, "\x1b", 2500);
  ScreenRecorder shown(m);
  dial_marked_entries(ctx, node_at(1));
  // Dial Time 29 is one second into the 30 s wait; Esc at 2.5 s ends the run after that screen.
  const int i = shown.find("Dial Time:  29");
  ASSERT_GE(i, 0);
  const Screen& s = shown.shots[static_cast<size_t>(i)];
  // Window columns 5..76, rows 7..19: window column c is screen column c + 4.
  EXPECT_EQ(ScreenRecorder::cells(s, 9, 8, 9), "Calling: ");
  EXPECT_EQ(ScreenRecorder::cells(s, 9, 17, 25), "Golden Board             ");
  EXPECT_EQ(ScreenRecorder::cells(s, 9, 45, 29), "At: 5557777                  ");
  EXPECT_EQ(ScreenRecorder::cells(s, 11, 8, 8), "Try # 1 ");
  EXPECT_EQ(ScreenRecorder::cells(s, 11, 24, 22), "Last Status: None Yet ");
  EXPECT_EQ(ScreenRecorder::cells(s, 11, 54, 14), "Dial Time:  29");
  EXPECT_EQ(ScreenRecorder::cells(s, 13, 8, 28), "Dialing started at: 14:03:07");
  EXPECT_EQ(ScreenRecorder::cells(s, 13, 45, 29), "This try started at: 14:03:07");
  EXPECT_EQ(ScreenRecorder::cells(s, 16, 19, 45), "Hit ESC to quit dialing, 'N' for next number,");
  EXPECT_EQ(ScreenRecorder::cells(s, 17, 19, 34), "or 'D' to delete number from list.");
}

// ---- manual dial and redial ----

TEST_F(DialerTest, ManualDialDialsTheTypedNumberAndLeavesABlankCurrentEntry) {
  // The typed number and CR answer the prompt; the number then connects.
  replies["5559999"] = Reply::Connect;
  m.keyboard.type("5559999\r", 100);
  ScreenRecorder shown(m);
  manual_dial(ctx);
  EXPECT_TRUE(shown.ever_shown("Enter phone number:"));
  EXPECT_TRUE(shown.ever_shown("Manual Number"));
  EXPECT_EQ(dialed(), (std::vector<std::string>{"5559999"}));
  EXPECT_TRUE(driver.CarrierDetected);
  // The current entry becomes a blank named entry with an empty number, and the directory is not
  // marked modified.
  EXPECT_EQ(current.Name.str(), "Manually Entered Number  ");
  EXPECT_TRUE(current.Number.value().empty());
  EXPECT_FALSE(phones.list.Modified);
  EXPECT_GT(connect_time, 0u);

  // So a redial has nothing to dial.
  line.set_carrier(false);
  driver.service();
  shown.clear();
  redial_last(ctx);
  // The empty number left by the manual dial gives redial nothing to dial.
  EXPECT_TRUE(shown.ever_shown("ReDial Queue is Empty"));
  EXPECT_EQ(dialed().size(), 1u);
}

TEST_F(DialerTest, ManualDialEscDialsNothingAndNAndDOnlyEndTheAttempt) {
  // Esc at the number prompt dials nothing and closes every window.
  m.keyboard.type("123\x1b", 100);
  manual_dial(ctx);
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(ui.window_stack, nullptr);

  m.keyboard.type("5550001\r", 100);
  // N and D during a manual dial only end that attempt, so the same number is dialed again until
  // Esc.
  keys_after_dial(1, "N");
  keys_after_dial(2, "D");
  keys_after_dial(3, "\x1b");
  manual_dial(ctx);
  EXPECT_EQ(dialed(), (std::vector<std::string>{"5550001", "5550001", "5550001"}));
}

TEST_F(DialerTest, RedialDialsTheCurrentEntryAgainAndLeavesTheDirectoryAlone) {
  PhoneNode* n = add("Again", "5558888", true);
  current = n->Entry;
  replies["5558888"] = Reply::Connect;
  ScreenRecorder shown(m);
  // Redial dials the current entry and shows only the Esc hint, without counting the call,
  // touching the mark or modifying the directory.
  redial_last(ctx);
  EXPECT_EQ(dialed(), (std::vector<std::string>{"5558888"}));
  EXPECT_TRUE(shown.ever_shown("Hit ESC to quit dialing."));
  EXPECT_FALSE(shown.ever_shown("'N' for next number"));
  EXPECT_EQ(n->Entry.CallCount, 0);
  EXPECT_TRUE(n->Marked);
  EXPECT_FALSE(phones.list.Modified);
  EXPECT_EQ(current.Name.str(), n->Entry.Name.str());
}

// ---- a direct line ----

TEST_F(DialerTest, OnADirectLineNoDialerSendsAnythingAndEachSaysThereIsNoModem) {
  // The port is reopened as a direct line, where carrier is always on and no dialer may send
  // anything.
  driver.close_port();
  line.kind = LineKind::Direct;  // a serial console or a pseudo-terminal: carrier always on
  PortParams p = driver.CurrentPort;
  p.Port = 2;
  ASSERT_EQ(driver.open_port(p), 0);
  ASSERT_TRUE(driver.direct_line());
  PhoneNode* entry = add("Router", "5557777", true);
  entry->Entry.BaudIndex = 9;
  add("Other", "5556666");
  // A number is stored in current so that redial would have something to dial.
  current.Number.set_padded("5555555");  // something a redial could dial
  const PhoneEntry current_before = current;
  const uint8_t baud_before = driver.CurrentPort.BaudIndex;
  const struct {
    const char* what;
    std::function<void()> dial;
  } dialers[] = {
      {"Call", [&] { dial_marked_entries(ctx, node_at(1)); }},
      {"Manual", [&] { manual_dial(ctx); }},
      {"Redial", [&] { redial_last(ctx); }},
  };
  for (const auto& d : dialers) {
    SCOPED_TRACE(d.what);
    line.clear_sent();
    // A number typed, should a dialer ask for one.
    m.keyboard.type("5559999\r", 100);
    ScreenRecorder shown(m);
    d.dial();
    EXPECT_TRUE(shown.ever_shown(kNoModemText));
    EXPECT_FALSE(shown.ever_shown("Enter phone number:"));
    EXPECT_FALSE(shown.ever_shown("Connected"));
    EXPECT_EQ(line.sent_text(), "");
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(current.Name.str(), current_before.Name.str());
    EXPECT_EQ(current.Number.str(), current_before.Number.str());
    EXPECT_EQ(driver.CurrentPort.BaudIndex, baud_before) << "the line keeps its speed";
    EXPECT_EQ(entry->Entry.CallCount, 0);
    EXPECT_TRUE(entry->Marked);
    EXPECT_FALSE(phones.list.Modified);
    EXPECT_EQ(ui.window_stack, nullptr);
    while (m.keyboard.key_waiting()) m.keyboard.read_key();
  }
}

}  // namespace
}  // namespace zorvik
