// XModem and 1K-XModem receiving, on the virtual clock against a scripted sender.
#include <signal.h>
#include <sys/resource.h>

#include "sim_peers.h"
#include "transfer/xmodem.h"

namespace zorvik::transfer_test {
namespace {

struct XmodemReceive : TransferFixture {
  std::string path() const { return dir + "IN.DAT"; }
  bool receive(bool long_blocks = false) { return xmodem_receive(t, path(), long_blocks); }
  static std::string padded(const std::string& data, size_t block = 128) {
    std::string p = data;
    p.resize((data.size() + block - 1) / block * block, SUB);
    return p;
  }
};

TEST_F(XmodemReceive, CrcModeFileArrivesPaddedToTheBlock) {
  const std::string data = pattern_data(300);
  ScriptedPeer peer;
  script_send(peer, 'C', frames_of(data, true, 128));
  peer.attach(line);
  EXPECT_TRUE(receive());
  EXPECT_TRUE(peer.finished());
  EXPECT_EQ(read_file(path()), padded(data));
  EXPECT_TRUE(saw_message("Receiving File"));
  EXPECT_TRUE(saw_message("End of File Transfer"));
  EXPECT_TRUE(events.began("XModem", true));
  EXPECT_FALSE(status_window_up());
  EXPECT_EQ(sent(), std::string("C") + ACK + ACK + ACK + NAK + ACK);  // NAK: the first EOT
}

TEST_F(XmodemReceive, SilentSenderGetsCFourTimesThenNakAndGivesUpAtSeventyFiveSeconds) {
  EXPECT_FALSE(receive());
  const auto cs = times_of('C');
  const auto naks = times_of(NAK);
  ASSERT_EQ(cs.size(), 4u);
  EXPECT_EQ(cs[0], 0);
  EXPECT_EQ(cs[1] - cs[0], 3000);
  EXPECT_EQ(cs[2] - cs[0], 6000);
  EXPECT_EQ(cs[3] - cs[0], 9000);
  ASSERT_EQ(naks.size(), 7u);  // 12 s, then every 9 s up to 66 s
  for (size_t i = 0; i < naks.size(); ++i) EXPECT_EQ(naks[i] - cs[0], 12000 + 9000 * int64_t(i));
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
  EXPECT_TRUE(events.saw_correction(kCheckSum));
  // No cancel sequence when the sender never answered.
  EXPECT_EQ(count_of(sent(), CAN), 0);
}

TEST_F(XmodemReceive, SenderIgnoringCIsServedInChecksumModeWith128ByteBlocks) {
  const std::string data = pattern_data(200);
  ScriptedPeer peer;
  script_send(peer, NAK, frames_of(data, false, 128));
  peer.attach(line);
  EXPECT_TRUE(receive(true));  // asked for 1K: the checksum start means 128
  EXPECT_EQ(read_file(path()), padded(data));
  EXPECT_EQ(times_of(NAK).front(), 12000);
  EXPECT_TRUE(events.saw_correction(kCheckSum));
}

TEST_F(XmodemReceive, BadBlocksAreNakedCountedAndNotWritten) {
  const std::string data = pattern_data(256);
  auto frames = frames_of(data, true, 128);
  std::string bad_crc = frames[0];
  bad_crc[10] ^= 0x40;
  std::string bad_complement = frames[1];
  bad_complement[2] = 0;
  ScriptedPeer peer;
  peer.on('C', bad_crc);
  peer.on(NAK, frames[0]);
  peer.on(ACK, bad_complement);
  peer.on(NAK, frames[1]);
  peer.on(ACK, std::string(1, EOT));
  peer.attach(line);
  EXPECT_TRUE(receive());
  EXPECT_EQ(read_file(path()), data);
  EXPECT_EQ(sent(), std::string("C") + NAK + ACK + NAK + ACK + NAK + ACK);
  EXPECT_TRUE(events.saw_count(1));
}

TEST_F(XmodemReceive, RepeatedBlockIsAcknowledgedButWrittenOnce) {
  const std::string data = pattern_data(384);
  auto frames = frames_of(data, true, 128);
  ScriptedPeer peer;
  peer.on('C', frames[0]);
  peer.on(ACK, frames[0]);  // our ACK "was lost"
  peer.on(ACK, frames[1]);
  peer.on(ACK, frames[2]);
  peer.on(ACK, std::string(1, EOT));
  peer.attach(line);
  EXPECT_TRUE(receive());
  EXPECT_EQ(read_file(path()), data);
}

TEST_F(XmodemReceive, BlockNumbersWrapAfter255AndARepeatAcrossTheWrapIsKnown) {
  const std::string data = pattern_data(260 * 128, 7);
  auto frames = frames_of(data, true, 128);
  ASSERT_EQ(static_cast<uint8_t>(frames[255][1]), 0);  // the 256th block is numbered 0
  ScriptedPeer peer;
  peer.on('C', frames[0]);
  for (size_t i = 1; i < frames.size(); ++i) {
    peer.on(ACK, frames[i]);
    if (i == 255) peer.on(ACK, frames[i]);  // block 0 again after its ACK
  }
  peer.on(ACK, std::string(1, EOT));
  peer.attach(line);
  EXPECT_TRUE(receive());
  EXPECT_EQ(read_file(path()), data);
}

TEST_F(XmodemReceive, OutOfSequenceBlockIsNaked) {
  const std::string data = pattern_data(384);
  auto frames = frames_of(data, true, 128);
  ScriptedPeer peer;
  peer.on('C', frames[0]);
  peer.on(ACK, frames[2]);  // block 3 where 2 is due
  peer.on(NAK, frames[1]);
  peer.on(ACK, frames[2]);
  peer.on(ACK, std::string(1, EOT));
  peer.attach(line);
  EXPECT_TRUE(receive());
  EXPECT_EQ(read_file(path()), data);
}

TEST_F(XmodemReceive, EotAsFirstByteLeavesAnEmptyFileAndSucceeds) {
  ScriptedPeer peer;
  peer.on('C', std::string(1, EOT));
  peer.attach(line);
  EXPECT_TRUE(receive());
  EXPECT_EQ(read_file(path()), "");
  EXPECT_EQ(sent(), std::string("C") + NAK + ACK);
}

TEST_F(XmodemReceive, OneKBlocksAndASwitchTo128ForTheRest) {
  const std::string data = pattern_data(1024 + 200);
  ScriptedPeer peer;
  peer.on('C', frame(1, data.substr(0, 1024), true, 1024));
  peer.on(ACK, frame(2, data.substr(1024, 128), true, 128));
  peer.on(ACK, frame(3, data.substr(1152), true, 128));
  peer.on(ACK, std::string(1, EOT));
  peer.attach(line);
  EXPECT_TRUE(receive(true));
  EXPECT_EQ(read_file(path()), padded(data));
  EXPECT_TRUE(events.began("1K-XModem", true));
}

// 4,096 bytes; the third block's data holds the given bytes early and no
// other control byte a receiver could mistake for a start or an end.
std::string data_holding(const std::string& early, size_t block) {
  std::string data = pattern_data(4 * 1024, 3);
  for (size_t i = 2 * block; i < 3 * block; ++i)
    if (data[i] == SOH || data[i] == STX || data[i] == EOT || data[i] == CAN) data[i] = 'u';
  data.replace(2 * block + 5, early.size(), early);
  return data;
}

// Where lrzsz's rx recovers from one damaged byte, so does this receiver: the
// file arrives whole and the run ends as a success, never early.
TEST_F(XmodemReceive, OneDamagedByteNeverEndsInAShortFileReportedAsDone) {
  constexpr size_t kEot1k = 4, kEot128 = 32;  // the EOT's index among what is sent
  struct Case {
    const char* what;
    bool long_blocks;
    std::string early;  // in the third block's data
    size_t frame;       // where the line damages
    char value;         // what arrives instead
    size_t lose_ack = SIZE_MAX;
  };
  const Case cases[] = {
      {"1K: a block start read as EOT", true, "", 2, EOT},
      {"128: a block start read as EOT", false, "", 2, EOT},
      {"128: block 4's start read as EOT, its number 0x04 behind it", false, "", 3, EOT},
      {"1K: a block start read as EOT, EOT in the data", true, std::string(1, EOT), 2, EOT},
      {"1K: start byte damaged, EOT in the data", true, std::string(1, EOT), 2, '\x7f'},
      {"1K: start byte damaged, SOH in the data", true, std::string(1, SOH), 2, '\x7f'},
      {"1K: start byte damaged, STX in the data", true, std::string(1, STX), 2, '\x7f'},
      {"1K: start byte damaged, two CANs in the data", true, std::string(2, CAN), 2, '\x7f'},
      {"1K: the first block's start damaged (its number 0x01 is an SOH)", true, "", 0, '\x7f'},
      {"1K: the first block's start read as EOT", true, "", 0, EOT},
      {"128: the first block's start read as EOT", false, "", 0, EOT},
      {"1K: the end mark damaged", true, "", kEot1k, '\x7f'},
      {"128: the end mark damaged", false, "", kEot128, '\x7f'},
      {"1K: an acknowledgement damaged", true, "", 99, 0, 1},
      {"128: an acknowledgement damaged", false, "", 99, 0, 5},
      {"1K: the last block's acknowledgement damaged", true, "", 99, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drop_line_input();
    messages.clear();
    line.clear_sent();
    const int64_t began = m.clock.now_ms();
    const size_t block = c.long_blocks ? 1024 : 128;
    const std::string data = data_holding(c.early, block);
    DamagingSender peer(line, frames_of(data, true, block));
    peer.damage.push_back({c.frame, 0, c.value});
    peer.lose_ack = c.lose_ack;
    EXPECT_TRUE(receive(c.long_blocks));
    EXPECT_TRUE(peer.done);
    EXPECT_EQ(read_file(path()), data);
    EXPECT_TRUE(saw_message("End of File Transfer"));
    EXPECT_FALSE(saw_message("Sender Cancelled Xfer"));
    // Recovered at once, not after the sender's own ten seconds.
    EXPECT_LT(m.clock.now_ms() - began, 9000);
  }
}

TEST_F(XmodemReceive, BlockCutShortIsNakedOnceTheLineIsQuiet) {
  const std::string data = pattern_data(256);
  auto frames = frames_of(data, true, 128);
  ScriptedPeer peer;
  peer.on('C', frames[0].substr(0, 70));  // the rest never comes
  peer.on(NAK, frames[0]);
  peer.on(ACK, frames[1]);
  peer.on(ACK, std::string(1, EOT));
  peer.attach(line);
  EXPECT_TRUE(receive());
  EXPECT_EQ(read_file(path()), data);
  EXPECT_EQ(sent(), std::string("C") + NAK + ACK + ACK + NAK + ACK);
  // One 2-second time-out after the last byte.
  EXPECT_GE(times_of(NAK).front() - times_of('C').front(), 2000);
  EXPECT_LE(times_of(NAK).front() - times_of('C').front(), 2010);
}

TEST_F(XmodemReceive, StxInPlainXmodemIsNotABlockStart) {
  ScriptedPeer peer;
  peer.on('C', frame(1, "x", true, 1024));
  peer.attach(line);
  EXPECT_FALSE(receive(false));
  EXPECT_EQ(read_file(path()), "");
}

TEST_F(XmodemReceive, TwoCansBetweenBlocksCancelOneCanIsIgnored) {
  const std::string data = pattern_data(256);
  auto frames = frames_of(data, true, 128);
  {
    ScriptedPeer peer;
    peer.on('C', frames[0]);
    peer.on(ACK, std::string(1, CAN) + "x" + frames[1]);  // one CAN, then another byte
    // The stray byte stood where a block start was due: the block behind it
    // is let go by and asked for again.
    peer.on(NAK, frames[1]);
    peer.on(ACK, std::string(1, EOT));
    peer.attach(line);
    EXPECT_TRUE(receive());
    EXPECT_EQ(read_file(path()), data);
  }
  messages.clear();
  line.clear_sent();
  ScriptedPeer peer;
  peer.on('C', frames[0]);
  peer.on(ACK, std::string(2, CAN));
  peer.attach(line);
  EXPECT_FALSE(receive());
  EXPECT_TRUE(saw_message("Sender Cancelled Xfer"));
  EXPECT_EQ(count_of(sent(), CAN), 0);  // the sender cancelled: no cancel sequence back
}

TEST_F(XmodemReceive, LostCarrierEndsWithoutCancelSequence) {
  const std::string data = pattern_data(512);
  auto frames = frames_of(data, true, 128);
  ScriptedPeer peer;
  peer.on('C', frames[0]);
  peer.on(ACK, frames[1]);
  peer.attach(line);
  line.set_carrier(false, 5000);
  EXPECT_FALSE(receive());
  EXPECT_TRUE(saw_message("Lost Carrier Signal"));
  EXPECT_EQ(count_of(sent(), CAN), 0);
  EXPECT_EQ(read_file(path()), data.substr(0, 256));  // the partial file stays
  EXPECT_LT(m.clock.now_ms(), 8000);
}

TEST_F(XmodemReceive, EscSendsEightCanAndEightBsAndMayEraseThePartialFile) {
  config.Transfer.DeleteFailedDownloads = true;
  t.Settings = config.Transfer;
  const std::string data = pattern_data(512);
  auto frames = frames_of(data, true, 128);
  ScriptedPeer peer;
  peer.on('C', frames[0]);
  peer.attach(line);
  m.keyboard.press(testing::key::Esc, 4000);  // the sender goes silent; the user gives up
  EXPECT_FALSE(receive());
  EXPECT_TRUE(saw_message("You Cancelled Xfer"));
  const std::string s = sent();
  EXPECT_NE(s.find(std::string(8, CAN) + std::string(8, '\b')), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path()));
  EXPECT_EQ(times_of(CAN).front(), 4000);  // at once, not after a time-out
}

TEST_F(XmodemReceive, SenderStoppingMidBlockEndsWithTooManyErrors) {
  ScriptedPeer peer;
  peer.on('C', frame(1, "abc", true).substr(0, 60));
  peer.attach(line);
  EXPECT_FALSE(receive());
  EXPECT_TRUE(saw_message("Waiting For File..."));
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
  EXPECT_NE(sent().find(std::string(8, CAN)), std::string::npos);
  // A 2-second time-out in the block, then nine 3-second waits for the next one.
  EXPECT_LE(events.finished_ms, 29500);
}

TEST_F(XmodemReceive, GarbageFloodEndsWithTooManyErrorsNotAHang) {
  const std::string data = pattern_data(128);
  std::string garbage(128 * 12, 'g');
  ScriptedPeer peer;
  peer.on('C', frame(1, data, true) + garbage);
  peer.attach(line);
  EXPECT_FALSE(receive());
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
  EXPECT_EQ(read_file(path()), data);
}

TEST_F(XmodemReceive, GarbageInsteadOfTheFirstBlockEndsToo) {
  ScriptedPeer peer;
  peer.on('C', std::string(kGarbageLimit + 10, 'g'));
  peer.attach(line);
  EXPECT_FALSE(receive());
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
  EXPECT_NE(sent().find(std::string(8, CAN)), std::string::npos);
  EXPECT_LT(m.clock.now_ms(), 5000);
}

TEST_F(XmodemReceive, ShortWriteIsAFullDisk) {
  // The file may grow to 200 bytes: the second block's write comes up short.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 200;
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string data = pattern_data(384);
  ScriptedPeer peer;
  script_send(peer, 'C', frames_of(data, true, 128));
  peer.attach(line);
  const bool ok = receive();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(ever_shown("Error! Destination Disk is Full!"));
  EXPECT_NE(sent().find(std::string(8, CAN)), std::string::npos);
  EXPECT_EQ(read_file(path()).size(), 200u);  // DeleteFailedDownloads is off
}

TEST_F(XmodemReceive, FileThatCannotBeCreatedIsReportedAndCancelled) {
  EXPECT_FALSE(xmodem_receive(t, dir + "no/such/dir/FILE", false));
  EXPECT_TRUE(ever_shown("Path not found"));
  EXPECT_EQ(sent(), std::string(8, CAN) + std::string(8, '\b'));
}

// ---- The block receiver alone ------------------------------------------------------

using A = BlockReceiver::Action;

A feed(BlockReceiver& rx, const std::string& bytes) {
  A last = A::None;
  for (char c : bytes) {
    last = rx.on_byte(static_cast<uint8_t>(c));
    if (last == A::WriteBlock) last = rx.block_written(true);
  }
  return last;
}

TEST(BlockReceiver, AnswersAndCountsAsTheRulesSay) {
  struct Case {
    const char* name;
    std::string after_start;  // bytes after the first SOH
    A last;
    int errors;
    uint8_t expected;
    char answer;
  };
  const std::string good1 = frame(1, "a", true).substr(1);
  const std::string good2 = frame(2, "b", true).substr(1);
  std::string bad_crc = good1;
  bad_crc[5] ^= 1;
  const Case cases[] = {
      {"good block", good1, A::SendAnswer, 0, 2, ACK},
      // A damaged block is asked for again once the line is quiet.
      {"bad crc", bad_crc, A::None, 1, 1, NAK},
      {"wrong complement", std::string("\x01\x00", 2) + good1.substr(2), A::None, 1, 1, NAK},
      {"no block start", good1 + "x" + good2, A::None, 1, 2, NAK},
      {"repeat", good1 + SOH + good1, A::SendAnswer, 1, 2, ACK},
      {"next", good1 + SOH + good2, A::SendAnswer, 0, 3, ACK},
      {"skipped", good1 + SOH + frame(3, "c", true).substr(1), A::SendAnswer, 1, 2, NAK},
      // An EOT counts only when it comes again: the first is NAKed once the
      // line is quiet behind it, at no error.
      {"eot", good1 + EOT, A::None, 0, 2, NAK},
      {"eot after damage", good1 + "x" + EOT, A::None, 1, 2, NAK},
      {"two cans", good1 + CAN + CAN, A::SenderCancelled, 0, 2, ACK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockReceiver rx(true, false);
    EXPECT_EQ(feed(rx, c.after_start), c.last);
    if (c.last == A::None) {
      EXPECT_EQ(rx.timeout_seconds(), 1);
      EXPECT_EQ(rx.on_timeout(), A::SendAnswer);
    }
    EXPECT_EQ(rx.errors(), c.errors);
    EXPECT_EQ(rx.expected(), c.expected);
    uint8_t answer[3];
    ASSERT_EQ(rx.answer_bytes(answer), 1u);
    EXPECT_EQ(answer[0], static_cast<uint8_t>(c.answer));
  }
}

TEST(BlockReceiver, EotCountsOnlyOnAQuietLineAndTheSecondTime) {
  const std::string good1 = frame(1, "a", true).substr(1);
  uint8_t answer[3];
  {
    SCOPED_TRACE("the sender's end");
    BlockReceiver rx(true, false);
    feed(rx, good1);
    EXPECT_EQ(rx.on_byte(EOT), A::None);
    EXPECT_EQ(rx.timeout_seconds(), 1);
    ASSERT_EQ(rx.on_timeout(), A::SendAnswer);
    rx.answer_bytes(answer);
    EXPECT_EQ(answer[0], NAK);
    EXPECT_EQ(rx.on_byte(EOT), A::Eot);
    EXPECT_EQ(rx.errors(), 0);
  }
  {
    SCOPED_TRACE("block 4's start read as EOT, its number 0x04 right behind");
    BlockReceiver rx(true, false);
    for (uint8_t n = 1; n <= 3; ++n) feed(rx, frame(n, "a", true).substr(n == 1 ? 1 : 0));
    const std::string block4 = frame(4, "d", true);
    EXPECT_EQ(feed(rx, std::string(1, EOT) + block4.substr(1)), A::None);
    ASSERT_EQ(rx.on_timeout(), A::SendAnswer);  // quiet: NAK, block 4 again
    rx.answer_bytes(answer);
    EXPECT_EQ(answer[0], NAK);
    EXPECT_EQ(rx.errors(), 1);
    EXPECT_EQ(feed(rx, block4), A::SendAnswer);
    EXPECT_EQ(rx.expected(), 5);
  }
  {
    SCOPED_TRACE("a NAKed EOT, then a block: the next EOT is doubted again");
    BlockReceiver rx(true, false);
    feed(rx, good1 + EOT);
    ASSERT_EQ(rx.on_timeout(), A::SendAnswer);
    EXPECT_EQ(feed(rx, frame(2, "b", true)), A::SendAnswer);
    EXPECT_EQ(rx.on_byte(EOT), A::None);
  }
  {
    SCOPED_TRACE("SEAlink's windowed sender: the EOT at once");
    BlockReceiver rx(true, false, true, 128);
    feed(rx, good1);
    EXPECT_EQ(rx.on_byte(EOT), A::Eot);
  }
}

TEST(BlockReceiver, OneKBlocksStayAllowedAfterA128ByteStart) {
  // A damaged STX let the next byte (block number 1, an SOH) start a 128-byte
  // block: the resent 1,024-byte block must still be taken.
  BlockReceiver rx({.long_start = false, .long_allowed = true});
  EXPECT_EQ(feed(rx, std::string("\xfe\x00", 2) + std::string(128, 'x') + "\x12\x34"), A::None);
  ASSERT_EQ(rx.on_timeout(), A::SendAnswer);
  const std::string data = pattern_data(1024);
  EXPECT_EQ(feed(rx, frame(1, data, true, 1024)), A::SendAnswer);
  EXPECT_EQ(rx.expected(), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rx.block()), 1024), data);
  // Plain XModem takes no STX block.
  BlockReceiver plain(true, false);
  feed(plain, frame(1, "a", true).substr(1));
  EXPECT_EQ(feed(plain, frame(2, data, true, 1024)), A::None);
  EXPECT_EQ(plain.expected(), 2);
}

TEST(BlockReceiver, AfterAHeaderBlockZeroAgainIsAnsweredWithAckAndC) {
  BlockReceiver rx({.long_allowed = true, .after_header = true});
  EXPECT_EQ(feed(rx, frame(0, "name", true).substr(1)), A::SendAnswer);
  uint8_t answer[3];
  ASSERT_EQ(rx.answer_bytes(answer), 2u);
  EXPECT_EQ(answer[0], ACK);
  EXPECT_EQ(answer[1], 'C');
  // Until a data block is in, a block is asked for with "C".
  ASSERT_EQ(rx.on_timeout(), A::SendAnswer);
  ASSERT_EQ(rx.answer_bytes(answer), 1u);
  EXPECT_EQ(answer[0], 'C');
  EXPECT_EQ(feed(rx, frame(1, "a", true, 1024)), A::SendAnswer);
  ASSERT_EQ(rx.answer_bytes(answer), 1u);
  EXPECT_EQ(answer[0], ACK);
  ASSERT_EQ(rx.on_timeout(), A::SendAnswer);
  rx.answer_bytes(answer);
  EXPECT_EQ(answer[0], NAK);
}

TEST(BlockReceiver, BlocksStillOnTheWayAfterADamagedOneCostNoErrors) {
  for (bool echo : {false, true}) {
    SCOPED_TRACE(echo);
    BlockReceiver rx(true, false, echo, 5 * 128);
    feed(rx, frame(1, "a", true).substr(1));
    std::string bad = frame(2, "b", true);
    bad[7] ^= 1;
    // With the echo the answer goes at once, else once the line is quiet.
    if (echo) {
      EXPECT_EQ(feed(rx, bad), A::SendAnswer);
    } else {
      EXPECT_EQ(feed(rx, bad), A::None);
      EXPECT_EQ(rx.on_timeout(), A::SendAnswer);
    }
    // Blocks 3 and 4 were already on their way: each is answered by asking
    // for block 2 again, at no error.
    EXPECT_EQ(feed(rx, frame(3, "c", true)), A::SendAnswer);
    EXPECT_EQ(feed(rx, frame(4, "d", true)), A::SendAnswer);
    uint8_t answer[3];
    rx.answer_bytes(answer);
    EXPECT_EQ(answer[0], echo ? 'C' : NAK);
    EXPECT_EQ(rx.errors(), 1);
    EXPECT_EQ(rx.expected(), 2);
    EXPECT_EQ(feed(rx, frame(2, "b", true)), A::SendAnswer);
    EXPECT_EQ(rx.expected(), 3);
    EXPECT_EQ(rx.errors(), 0);
  }
}

TEST(BlockReceiver, NoiseThatNeverStopsEndsWithTooManyErrors) {
  BlockReceiver rx(true, false);
  feed(rx, frame(1, "a", true).substr(1));
  A a = A::None;
  int answers = 0;
  for (int i = 0; i < 200000 && a != A::TooManyErrors; ++i) {
    a = rx.on_byte('x');
    if (a == A::SendAnswer) ++answers;
  }
  EXPECT_EQ(a, A::TooManyErrors);
  EXPECT_EQ(answers, 8);  // a NAK now and then while the noise goes on
}

// A sender that got our ACK damaged waits for a NAK or for silence: a
// repeated ACK would keep it waiting to the end.
TEST(BlockReceiver, SilenceAfterAnAckAsksWithNakAndEndsAfterTenErrors) {
  BlockReceiver rx(true, false);
  feed(rx, frame(1, "a", true).substr(1));
  EXPECT_EQ(rx.timeout_seconds(), 3);
  uint8_t answer[3];
  for (int i = 1; i <= 9; ++i) {
    EXPECT_EQ(rx.on_timeout(), A::SendAnswer);
    rx.answer_bytes(answer);
    EXPECT_EQ(answer[0], NAK);
  }
  EXPECT_EQ(rx.on_timeout(), A::TooManyErrors);
  // The block sent again is a repeat: ACKed, not written again.
  BlockReceiver again(true, false);
  feed(again, frame(1, "a", true).substr(1));
  again.on_timeout();
  EXPECT_EQ(feed(again, frame(1, "a", true)), A::SendAnswer);
  again.answer_bytes(answer);
  EXPECT_EQ(answer[0], ACK);
  EXPECT_EQ(again.expected(), 2);
}

TEST(BlockReceiver, EchoModeAnswersWithTheBlockNumber) {
  BlockReceiver rx(true, false, true, 128);
  feed(rx, frame(1, "a", true).substr(1));
  uint8_t answer[3];
  ASSERT_EQ(rx.answer_bytes(answer), 3u);
  EXPECT_EQ(answer[0], ACK);
  EXPECT_EQ(answer[1], 1);
  EXPECT_EQ(answer[2], 254);
  std::string bad = frame(2, "b", true).substr(1);
  bad[4] ^= 1;
  feed(rx, std::string(1, SOH) + bad);
  ASSERT_EQ(rx.answer_bytes(answer), 3u);
  EXPECT_EQ(answer[0], 'C');  // CRC mode asks again with "C"
  EXPECT_EQ(answer[1], 2);
  // The announced size is reached: silence ends the transfer after four errors.
  A a = A::None;
  int timeouts = 0;
  while ((a = rx.on_timeout()) == A::SendAnswer) ++timeouts;
  EXPECT_EQ(a, A::Done);
  EXPECT_EQ(rx.errors(), 4);
}

}  // namespace
}  // namespace zorvik::transfer_test
