// XModem and 1K-XModem sending, on the virtual clock against a parsing receiver.
#include "sim_peers.h"
#include "transfer/xmodem.h"

namespace zorvik::transfer_test {
namespace {

// Tests the XModem sender against a FrameReceiver that parses every frame it writes on the
// loopback line, with time kept by the machine's virtual clock. Each test writes a pattern file
// into the fixture's directory, lets the receiver open with "C" or NAK, runs xmodem_send and then
// checks the parsed frames, the EOT count, the progress events and the status messages. Several
// tests hook clock.on_wait to sample progress while the sender waits, and replace the receiver's
// reply callbacks to inject NAK, CAN or silence.
struct XmodemSend : TransferFixture {
  std::string file(size_t size, const std::string& name = "OUT.DAT") {
    const std::string path = dir + name;
    // The size also seeds the pattern, so files of different sizes have different contents.
    write_file(path, pattern_data(size, static_cast<unsigned>(size)));
    return path;
  }
  // "Blocks Sent:" as last reported, "" before any progress.
  std::string blocks_sent() const {
    if (events.of(RecordedEvent::Kind::Progress).empty()) return "";
    // Progress bytes are turned into 128-byte units whatever the block size, so one 1024-byte
    // block counts as 8.
    return std::to_string(events.bytes() / 128);
  }
};

TEST_F(XmodemSend, ThreeHundredBytesGoAsThreeCrcBlocksThenEot) {
  const std::string path = file(300);
  FrameReceiver rx(line);
  rx.start("C");
  std::vector<std::string> sent_counts;
  // Samples the byte count each time the sender waits, while the transfer's progress window is
  // still open.
  m.clock.on_wait = [&] {
    record();
    if (events.open) sent_counts.push_back(std::to_string(events.bytes()));
  };
  EXPECT_TRUE(xmodem_send(t, path, false));
  ASSERT_EQ(rx.frames.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rx.frames[i].number, i + 1);
    EXPECT_TRUE(rx.frames[i].intact);
    EXPECT_EQ(rx.frames[i].start, SOH);
  }
  EXPECT_EQ(rx.data().substr(0, 300), read_file(path));
  // The third block carries bytes 256 to 299, which is 44 data bytes, and SUB fills the other 84
  // of its 128.
  EXPECT_EQ(rx.frames[2].data.substr(300 - 256), std::string(84, SUB));
  EXPECT_EQ(rx.eots, 1);
  ASSERT_FALSE(sent_counts.empty());
  // Three 128-byte blocks are reported as 384 bytes: padding counts too, not just the 300 file
  // bytes.
  EXPECT_EQ(sent_counts.back(), "384");
  EXPECT_TRUE(saw_message("End of File Transfer"));
  EXPECT_TRUE(events.began("XModem", false));
  EXPECT_TRUE(events.saw_correction(kCrc16));
}

// A receiver keeps the padding: a block of nothing but SUB after a file that
// fills its last block would become part of the file.
TEST_F(XmodemSend, TheBlockHoldingTheLastByteEndsTheFile) {
  struct Case {
    size_t size;
    bool long_blocks;
    size_t frames;
  };
  // Each case gives the size, the block length and the expected frame count. 256 bytes fill two
  // blocks exactly, 129 spills one byte into a second, 0 sends only EOT, and 1025 bytes at 1024
  // make two frames.
  for (const Case c : {Case{256, false, 2}, Case{128, false, 1}, Case{0, false, 0},
                       Case{129, false, 2}, Case{2048, true, 2}, Case{1025, true, 2}}) {
    SCOPED_TRACE(c.size);
    const std::string path = file(c.size);
    FrameReceiver rx(line);
    rx.start("C");
    EXPECT_TRUE(xmodem_send(t, path, c.long_blocks));
    ASSERT_EQ(rx.frames.size(), c.frames);
    EXPECT_EQ(rx.eots, 1);
    const size_t block = c.long_blocks ? 1024 : 128;
    std::string expect = read_file(path);
    // Rounds up to whole blocks, for example 129 bytes at 128 becomes 256, with SUB filling the
    // tail.
    expect.resize((c.size + block - 1) / block * block, SUB);
    EXPECT_EQ(rx.data(), expect);
  }
}

TEST_F(XmodemSend, OneKSendToANakReceiverFallsBackToChecksumAnd128) {
  const std::string path = file(2000);
  // A receiver opening with NAK asks for checksum mode, so the requested 1K blocks must drop to
  // 128-byte SOH frames.
  FrameReceiver rx(line, false);
  rx.start(std::string(1, NAK));
  EXPECT_TRUE(xmodem_send(t, path, true));
  // 2000 bytes at 128 per block need 16 frames, because 15 frames hold only 1920.
  ASSERT_EQ(rx.frames.size(), 16u);
  for (const auto& f : rx.frames) {
    EXPECT_EQ(f.start, SOH);
    EXPECT_TRUE(f.intact);
  }
  EXPECT_EQ(rx.data().substr(0, 2000), read_file(path));
  EXPECT_TRUE(events.saw_correction(kCheckSum));
}

TEST_F(XmodemSend, OneKSendWithCUses1024ByteBlocksAndCountsBlocksIn128s) {
  const std::string path = file(1500);
  FrameReceiver rx(line);
  rx.start("C");
  std::vector<std::string> blocks;
  m.clock.on_wait = [&] {
    record();
    if (events.open) blocks.push_back(blocks_sent());
  };
  EXPECT_TRUE(xmodem_send(t, path, true));
  ASSERT_EQ(rx.frames.size(), 2u);
  EXPECT_EQ(rx.frames[0].start, STX);
  EXPECT_EQ(rx.data().substr(0, 1500), read_file(path));
  // After the first 1024-byte frame the count reads 8 in 128-byte units.
  EXPECT_NE(std::find(blocks.begin(), blocks.end(), "8"), blocks.end());
  // Two 1024-byte frames for 1500 bytes make 2048 bytes, reported as 16.
  EXPECT_EQ(blocks.back(), "16");
}

TEST_F(XmodemSend, BlocksSentCountsWhileTheFirstBlockIsOut) {
  const std::string path = file(200);
  FrameReceiver rx(line);
  rx.start("C");
  std::vector<std::string> blocks;
  m.clock.on_wait = [&] {
    if (events.open && !blocks_sent().empty()) blocks.push_back(blocks_sent());
  };
  // The receiver is slow to answer, so the count is seen while it waits.
  rx.reply = [&](size_t, const FrameReceiver::Got&) {
    // The ACK is held back by 500, so the sender waits with block 1 out and a progress count of 1.
    line.deliver(std::string(1, ACK), 500);
    return std::string();
  };
  EXPECT_TRUE(xmodem_send(t, path, false));
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.front(), "1");
}

TEST_F(XmodemSend, NakedBlockIsRepeatedUnchangedAndTenNaksGiveUp) {
  const std::string path = file(300);
  {
    FrameReceiver rx(line);
    rx.start("C");
    rx.reply = [](size_t i, const FrameReceiver::Got&) {
      // Only the second frame is NAKed, so the frames run 1, 2, 2, 3: four in all, with the repeat
      // identical.
      return std::string(1, i == 1 ? NAK : ACK);
    };
    EXPECT_TRUE(xmodem_send(t, path, false));
    ASSERT_EQ(rx.frames.size(), 4u);
    EXPECT_EQ(rx.frames[1].number, 2);
    EXPECT_EQ(rx.frames[2].number, 2);
    EXPECT_EQ(rx.frames[1].data, rx.frames[2].data);
  }
  FrameReceiver rx(line);
  rx.start("C");
  rx.reply = [](size_t, const FrameReceiver::Got&) { return std::string(1, NAK); };
  EXPECT_FALSE(xmodem_send(t, path, false));
  // Ten NAKs on block 1 end the transfer after exactly ten sends.
  EXPECT_EQ(rx.frames.size(), 10u);
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
}

TEST_F(XmodemSend, SilentReceiverGetsTenTenSecondWaits) {
  const std::string path = file(100);
  EXPECT_FALSE(xmodem_send(t, path, false));
  EXPECT_TRUE(saw_message("Waiting for Response..."));
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
  // With nobody on the line the sender never writes a frame.
  EXPECT_TRUE(sent().empty());
  // Ten waits of 10 seconds each put the clock at 100000 ms or a little more.
  EXPECT_GE(m.clock.now_ms(), 100000);
  EXPECT_LT(m.clock.now_ms(), 105000);
}

TEST_F(XmodemSend, TwoCansFromTheReceiverCancel) {
  const std::string path = file(300);
  FrameReceiver rx(line);
  rx.start("C");
  rx.reply = [](size_t i, const FrameReceiver::Got&) {
    // Block 1 is ACKed and block 2 is answered with two CANs, so exactly two frames go out.
    return i == 0 ? std::string(1, ACK) : std::string(2, CAN);
  };
  EXPECT_FALSE(xmodem_send(t, path, false));
  EXPECT_TRUE(saw_message("Receiver Cancelled Xfer"));
  EXPECT_EQ(rx.frames.size(), 2u);
}

TEST_F(XmodemSend, EotIsRepeatedUntilAcknowledged) {
  const std::string path = file(10);
  FrameReceiver rx(line);
  rx.start("C");
  // The first EOT is NAKed and the second is ACKed, so two EOTs are sent.
  rx.eot_reply = [](int n) { return std::string(1, n == 1 ? NAK : ACK); };
  EXPECT_TRUE(xmodem_send(t, path, false));
  EXPECT_EQ(rx.eots, 2);
}

TEST_F(XmodemSend, UnansweredEotEndsAfterTenTriesAsSuccess) {
  const std::string path = file(10);
  FrameReceiver rx(line);
  rx.start("C");
  rx.eot_reply = [](int) { return std::string(); };
  EXPECT_TRUE(xmodem_send(t, path, false));
  // Ten unanswered EOTs still count as success, because the data was already acknowledged.
  EXPECT_EQ(rx.eots, 10);
}

TEST_F(XmodemSend, MissingFileIsReportedAndCancelled) {
  EXPECT_FALSE(xmodem_send(t, dir + "NOPE.*", false));
  EXPECT_TRUE(ever_shown("File not found"));
  // The cancel sequence is eight CANs followed by eight backspaces.
  EXPECT_EQ(sent(), std::string(8, CAN) + std::string(8, '\b'));
}

TEST_F(XmodemSend, LostCarrierEndsWithoutCancel) {
  const std::string path = file(3000);
  FrameReceiver rx(line);
  rx.start("C");
  line.set_carrier(false, 120);
  EXPECT_FALSE(xmodem_send(t, path, false));
  EXPECT_TRUE(saw_message("Lost Carrier Signal"));
  // Nothing outside a frame, CAN included, reaches the receiver once the carrier drops.
  EXPECT_TRUE(rx.junk.empty());
}

TEST_F(XmodemSend, EscWhileWaitingSendsTheCancelSequence) {
  const std::string path = file(300);
  m.keyboard.press('x', 1000);  // other keys are thrown away
  m.keyboard.press(testing::key::Esc, 1000);
  EXPECT_FALSE(xmodem_send(t, path, false));
  EXPECT_TRUE(saw_message("You Cancelled Xfer"));
  EXPECT_EQ(sent(), std::string(8, CAN) + std::string(8, '\b'));
  // Both keys are pressed at 1000 ms, and the test fixes the cancel at 2000 ms on the virtual
  // clock.
  EXPECT_EQ(times_of(CAN).front(), 2000);
}

TEST_F(XmodemSend, WildcardSendsTheFirstMatchOnly) {
  file(50, "B.TXT");
  file(60, "A.TXT");
  FrameReceiver rx(line);
  rx.start("C");
  EXPECT_TRUE(xmodem_send(t, dir + "*.TXT", false));
  // A.TXT is sent although it was written after B.TXT. Its 60 bytes fit one frame.
  EXPECT_EQ(rx.data().substr(0, 60), read_file(dir + "A.TXT"));
  EXPECT_EQ(rx.frames.size(), 1u);
}

}  // namespace
}  // namespace zorvik::transfer_test
