// YModem batch: the block-0 text and parser, receiving and sending on the virtual clock.
#include <sys/stat.h>

#include "sim_peers.h"
#include "transfer/batch_header.h"
#include "transfer/file_helpers.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"

namespace zorvik::transfer_test {
namespace {

// Tests YModem batch transfer, starting with the block-0 header builder and parser and then the
// receiver and the sender on the virtual clock. The receive tests script the sending side with a
// ScriptedPeer, where each expected receiver byte triggers the next reply, or with a
// DamagingSender that corrupts chosen bytes or drops ACKs. The send tests use YReceiver, a
// FrameReceiver whose replies parse block 0 and answer ACK and "C" as a receiver would. header
// wraps text in a 128-byte block 0, and text_of lays out name, size, time, mode 0 and serial 1 the
// way build_header_block does.
std::string header(const std::string& text, bool crc = true) { return frame(0, text, crc, 128); }
std::string text_of(const std::string& name, const std::string& size, const std::string& time) {
  return name + '\0' + size + ' ' + time + " 0 1" + '\0';
}

// ---- Block 0 ------------------------------------------------------------------------

TEST(YmodemHeader, TimeIsWrittenInOctalBehindAZero) {
  EXPECT_EQ(file_time_text(694296900), "05130420504");
  // Zero is written as "0" alone, while 8 gains the leading zero and becomes "010".
  EXPECT_EQ(file_time_text(0), "0");
  EXPECT_EQ(file_time_text(8), "010");
}

TEST(YmodemHeader, BlockTextHoldsNameSizeTimeModeAndSerial) {
  const auto block = build_header_block("Read Me.TXT", 1234, 694296900);
  ASSERT_EQ(block.size(), 128u);
  const std::string expect = std::string("Read Me.TXT") + '\0' + "1234 05130420504 0 1" + '\0';
  EXPECT_EQ(std::string(block.begin(), block.begin() + expect.size()), expect);
  // Everything after the second NUL must be zero padding up to 128 bytes.
  for (size_t i = expect.size(); i < block.size(); ++i) EXPECT_EQ(block[i], 0);
  // A name too long for 128 bytes makes a 1,024-byte block 0.
  EXPECT_EQ(build_header_block(std::string(200, 'n'), 1, 1).size(), 1024u);
}

TEST(YmodemHeader, ParserTakesNameSizeAndTimeAndDropsThePath) {
  struct Case {
    const char* what;
    std::string text;
    bool announced;
    std::string name;
    uint32_t size;
    bool size_valid;
    uint32_t mtime;
  };
  // An oversized size or a non-numeric size leaves size 0 and size_valid false. An oversized time
  // only zeroes mtime, and the size stays valid. An all-NUL block is not a file announcement,
  // "dir/" is announced with an empty name, and a block without any NUL gives all 128 bytes as the
  // name.
  const Case cases[] = {
      {"full", text_of("data.arc", "1000", "05130420504"), true, "data.arc", 1000, true, 694296900},
      {"unix path", text_of("/usr/pub/data.arc", "5", "0"), true, "data.arc", 5, true, 0},
      {"dos path", text_of("C:\\DL\\X.ZIP", "7", "01"), true, "X.ZIP", 7, true, 1},
      {"name only", std::string("only") + '\0', true, "only", 0, false, 0},
      {"size only", std::string("f") + '\0' + "42", true, "f", 42, true, 0},
      {"non-digit size", text_of("f", "12x4", "0"), true, "f", 0, false, 0},
      {"absurd size", text_of("f", "99999999999999999999", "0"), true, "f", 0, false, 0},
      {"absurd time", text_of("f", "1", "7777777777777777"), true, "f", 1, true, 0},
      {"end of batch", std::string(128, '\0'), false, "", 0, false, 0},
      {"path only", text_of("dir/", "1", "0"), true, "", 1, true, 0},
      {"no NUL anywhere", std::string(128, 'a'), true, std::string(128, 'a'), 0, false, 0},
      {"spaces kept", text_of("My File.TXT", "3", "0"), true, "My File.TXT", 3, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string block = c.text;
    // Pads with NULs as a real 128-byte block 0 would be.
    block.resize(128, '\0');
    HeaderInfo info;
    EXPECT_EQ(
        parse_header_block(reinterpret_cast<const uint8_t*>(block.data()), block.size(), info),
        c.announced);
    EXPECT_EQ(info.name, c.name);
    EXPECT_EQ(info.size, c.size);
    EXPECT_EQ(info.size_valid, c.size_valid);
    EXPECT_EQ(info.mtime, c.mtime);
  }
}

TEST(YmodemHeader, BuiltBlockParsesBack) {
  // The largest values still round-trip, since both fit in uint32_t.
  const auto block = build_header_block("x y.bin", 4000000000u, 0xFFFFFFFFu);
  HeaderInfo info;
  ASSERT_TRUE(parse_header_block(block.data(), block.size(), info));
  EXPECT_EQ(info.name, "x y.bin");
  EXPECT_EQ(info.size, 4000000000u);
  EXPECT_EQ(info.mtime, 0xFFFFFFFFu);
}

// ---- Receiving ------------------------------------------------------------------------

struct YmodemReceive : TransferFixture {
  ScriptedPeer peer;
  // One file: header after "C", data blocks after ACK + "C", EOT, then "C".
  void script_file(const std::string& name, const std::string& data, size_t block,
                   const std::string& size_text, const std::string& time_text = "0",
                   bool first = true) {
    // The header answers the receiver's opening "C", and the ACK for it gets no reply.
    peer.on('C', header(text_of(name, size_text, time_text)));
    (void)first;
    peer.on(ACK, "");
    // The receiver follows its header ACK with a fresh "C", so that "C" triggers the first data
    // frame and each later frame follows an ACK.
    const auto frames = frames_of(data, true, block);
    char trigger = 'C';
    for (const auto& f : frames) {
      peer.on(trigger, f);
      trigger = ACK;
    }
    // With no data frames the trigger is still 'C', so EOT answers the "C" directly.
    peer.on(trigger, std::string(1, EOT));
    peer.on(ACK, "");
  }
  void script_end() {
    // An all-NUL block 0 ends the batch.
    peer.on('C', header(std::string(128, '\0')));
    peer.on(ACK, "");
  }
  bool receive(bool long_blocks = false) {
    peer.attach(line);
    return ymodem_receive(t, trim_right(dir), long_blocks);
  }
};

TEST_F(YmodemReceive, BatchOfFilesArrivesTruncatedAndDated) {
  const std::string a = pattern_data(1000, 1), b = pattern_data(300, 2);
  // 1000 bytes travel in one 1024-byte frame, and the announced size 1000 truncates the padding.
  script_file("/usr/pub/data.arc", a, 1024, "1000", "05130420504");
  script_file("Second File.TXT", b, 128, "300");
  script_end();
  EXPECT_TRUE(receive());
  EXPECT_TRUE(peer.finished());
  EXPECT_EQ(read_file(dir + "data.arc"), a);
  EXPECT_EQ(read_file(dir + "Second File.TXT"), b);
  EXPECT_EQ(file_mtime(dir + "data.arc"), 694296900);
  EXPECT_TRUE(events.began("Real Ymodem Batch", true));
  EXPECT_TRUE(saw_message("End of File Transfer"));
}

TEST_F(YmodemReceive, MissingSizeKeepsThePaddingAndMissingTimeKeepsCreationTime) {
  const std::string a = pattern_data(100);
  // Without a size the receiver cannot trim, so the 100 bytes arrive as a full 128-byte block.
  peer.on('C', header(std::string("nosize") + '\0'));
  peer.on(ACK, "");
  peer.on('C', frame(1, a, true));
  peer.on(ACK, std::string(1, EOT));
  peer.on(ACK, "");
  script_end();
  EXPECT_TRUE(receive());
  std::string expect = a;
  expect.resize(128, SUB);
  EXPECT_EQ(read_file(dir + "nosize"), expect);
  // With no time in the header, the file's time stays at creation.
  EXPECT_GT(file_mtime(dir + "nosize"), 1600000000);  // now, not 1970
}

TEST_F(YmodemReceive, EmptyFileSentAsEotAloneOrAsAPaddingBlockIsEmpty) {
  peer.on('C', header(text_of("empty1", "0", "0")));
  peer.on(ACK, "");
  // The first empty file is a header followed at once by EOT, with no block.
  peer.on('C', std::string(1, EOT));
  peer.on(ACK, "");
  script_file("empty2", std::string(), 128, "0");
  // With empty data, script_file's last two steps are ('C', EOT) and (ACK, ""). These are removed
  // so that a padding-only block and its EOT can be scripted in their place.
  peer.steps.pop_back();
  peer.steps.pop_back();  // no data frames: put a block of padding in their place
  peer.on('C', frame(1, "", true));
  peer.on(ACK, std::string(1, EOT));
  peer.on(ACK, "");
  script_end();
  EXPECT_TRUE(receive());
  EXPECT_EQ(read_file(dir + "empty1"), "");
  EXPECT_EQ(read_file(dir + "empty2"), "");
  // The announced size 0 trims the padding block away, yet the file is still created.
  EXPECT_TRUE(std::filesystem::exists(dir + "empty2"));
}

TEST_F(YmodemReceive, RealYmodemWindowTakesOneKBlocks) {
  const std::string a = pattern_data(3000);
  script_file("big", a, 1024, "3000");
  script_end();
  // Long blocks are not requested, and 1024-byte frames are still taken.
  EXPECT_TRUE(receive(false));
  EXPECT_EQ(read_file(dir + "big"), a);
}

TEST_F(YmodemReceive, BadHeaderIsNakedThenAccepted) {
  std::string bad = header(text_of("f", "1", "0"));
  // Flipping one bit inside the block breaks its CRC, so the receiver NAKs and gets the clean
  // copy.
  bad[20] ^= 1;
  peer.on('C', bad);
  peer.on(NAK, header(text_of("f", "1", "0")));
  peer.on(ACK, "");
  peer.on('C', frame(1, "z", true));
  peer.on(ACK, std::string(1, EOT));
  peer.on(ACK, "");
  script_end();
  EXPECT_TRUE(receive());
  EXPECT_EQ(read_file(dir + "f"), "z");
}

TEST_F(YmodemReceive, ExistingNameGetsADigit) {
  write_file(dir + "data.arc", "old");
  script_file("data.arc", "new", 128, "3");
  script_end();
  EXPECT_TRUE(receive());
  // The old file is left untouched, and the digit goes before the extension.
  EXPECT_EQ(read_file(dir + "data.arc"), "old");
  EXPECT_EQ(read_file(dir + "data0.arc"), "new");
}

TEST_F(YmodemReceive, UnsafeNamesAreRefusedAndNothingIsWrittenOutsideTheDirectory) {
  // Each of these names makes the receiver send the cancel and write nothing into the directory.
  const std::string names[] = {"..",   "dir/..", ".", "bad\x01name", std::string("esc\x1b[2J", 7),
                               "dir/", "del\x7f"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Each name needs a fresh script and an empty sent log, so the CAN check sees only this
    // attempt.
    peer = ScriptedPeer();
    line.clear_sent();
    peer.on('C', header(text_of(name, "3", "0")));
    EXPECT_FALSE(receive());
    EXPECT_NE(sent().find(std::string(8, CAN)), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
  // A name with a path is stored under its last component, inside the directory.
  peer = ScriptedPeer();
  // The leading "../.." components are dropped, so the file lands as "evil" inside the directory.
  script_file("../../etc/evil", "x", 128, "1");
  script_end();
  EXPECT_TRUE(receive());
  EXPECT_EQ(read_file(dir + "evil"), "x");
}

TEST_F(YmodemReceive, DanglingLinkIsATakenName) {
  const std::string outside = dir + "outside/";
  std::filesystem::create_directory(outside);
  dir += "in/";
  std::filesystem::create_directory(dir);
  // The link points at a target that does not exist. The receiver must treat the name as taken and
  // not write through the link.
  ASSERT_EQ(symlink((outside + "target").c_str(), (dir + "link").c_str()), 0);
  script_file("link", "x", 128, "1");
  script_end();
  EXPECT_TRUE(receive());
  EXPECT_FALSE(std::filesystem::exists(outside + "target"));
  EXPECT_EQ(read_file(dir + "link0"), "x");
}

TEST_F(YmodemReceive, LongNameInA1KHeaderIsReceived) {
  const std::string name(200, 'L');
  std::string text = text_of(name, "2", "0");
  // A 200-character name needs the 1024-byte block 0.
  peer.on('C', frame(0, text, true, 1024));
  peer.on(ACK, "");
  peer.on('C', frame(1, "hi", true));
  peer.on(ACK, std::string(1, EOT));
  peer.on(ACK, "");
  script_end();
  EXPECT_TRUE(receive());
  EXPECT_EQ(read_file(dir + name), "hi");
}

TEST_F(YmodemReceive, GarbageFloodEndsInsteadOfWaitingForever) {
  // Ten bytes more garbage than kGarbageLimit allows.
  peer.on('C', std::string(kGarbageLimit + 10, 'g'));
  EXPECT_FALSE(receive());
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
  EXPECT_NE(sent().find(std::string(8, CAN)), std::string::npos);
  // The same between a header and its first block.
  peer = ScriptedPeer();
  line.clear_sent();
  peer.on('C', header(text_of("f", "1", "0")));
  peer.on(ACK, "");
  peer.on('C', std::string(kGarbageLimit + 10, 'g'));
  EXPECT_FALSE(receive());
  EXPECT_NE(sent().find(std::string(8, CAN)), std::string::npos);
}

// The sender learns at once that nothing will come of it, instead of
// waiting for a "C".
TEST_F(YmodemReceive, MissingDirectoryIsCancelledAtOnce) {
  // The directory does not exist, so the cancel goes out at 0 ms, before any "C".
  EXPECT_FALSE(ymodem_receive(t, dir + "nowhere", false));
  EXPECT_EQ(sent(), std::string(8, CAN) + std::string(8, '\b'));
  ASSERT_FALSE(times_of(CAN).empty());
  EXPECT_EQ(times_of(CAN).front(), 0);
  EXPECT_TRUE(ever_shown("Path not found"));
}

TEST_F(YmodemReceive, NoHeaderForTenWaitsFails) {
  EXPECT_FALSE(receive());
  // Ten 10-second waits plus the opening "C" make eleven.
  EXPECT_EQ(count_of(sent(), 'C'), 11);  // the first, then one per 10-second wait
  EXPECT_GE(m.clock.now_ms(), 100000);
  EXPECT_TRUE(saw_message("Waiting For File..."));
  EXPECT_TRUE(events.saw_count(10));
}

TEST_F(YmodemReceive, FailureAfterACompleteFileErasesOnlyThePartialOne) {
  config.Transfer.DeleteFailedDownloads = true;
  // t holds its own copy of the settings, so the change is copied into it.
  t.Settings = config.Transfer;
  const std::string a = pattern_data(200), b = pattern_data(300);
  script_file("done.bin", a, 128, "200");
  peer.on('C', header(text_of("partial.bin", "300", "0")));
  peer.on(ACK, "");
  peer.on('C', frame(1, b.substr(0, 128), true));
  // After block 1's ACK the sender cancels with two CANs.
  peer.on(ACK, std::string(2, CAN));
  EXPECT_FALSE(receive());
  EXPECT_EQ(read_file(dir + "done.bin"), a);
  EXPECT_FALSE(std::filesystem::exists(dir + "partial.bin"));
  EXPECT_TRUE(saw_message("Sender Cancelled Xfer"));
}

TEST_F(YmodemReceive, BadHeaderAfterACompleteFileKeepsIt) {
  config.Transfer.DeleteFailedDownloads = true;
  t.Settings = config.Transfer;
  script_file("done.bin", "abc", 128, "3");
  std::string bad = header(text_of("g", "1", "0"));
  bad[5] ^= 1;
  peer.on('C', bad);
  // The damaged header is sent ten times in all, the first plus nine after NAKs, which is enough
  // for the receiver to give up.
  for (int i = 0; i < 9; ++i) peer.on(NAK, bad);
  EXPECT_FALSE(receive());
  // A completed file survives even with DeleteFailedDownloads set.
  EXPECT_EQ(read_file(dir + "done.bin"), "abc");
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
}

TEST_F(YmodemReceive, DamagedBlockStartNeverCutsTheFileShort) {
  config.Transfer.DeleteFailedDownloads = true;
  t.Settings = config.Transfer;
  for (char early : {EOT, SOH, STX}) {
    SCOPED_TRACE(static_cast<int>(early));
    std::string data = pattern_data(4000, 5);
    // The third 1024-byte block, bytes 2048 to 3071, is cleared of control bytes, and then one
    // chosen byte is planted at 2053.
    for (size_t i = 2048; i < 3072; ++i)
      if (data[i] == SOH || data[i] == STX || data[i] == EOT || data[i] == CAN) data[i] = 'u';
    data[2048 + 5] = early;
    // The name's digit is '0' plus the planted byte's code.
    const std::string name = std::string("in") + char('0' + early) + ".bin";
    DamagingSender damaging(line, frames_of(data, true, 1024));
    damaging.header = header(text_of(name, "4000", "05130420504"));
    damaging.batch_end = header(std::string(128, '\0'));
    // With the third block's STX damaged, the planted data byte must not be read as a block start
    // or an EOT.
    damaging.damage.push_back({2, 0, '\x7f'});  // the third block's STX
    EXPECT_TRUE(ymodem_receive(t, trim_right(dir), true));
    EXPECT_TRUE(damaging.done);
    EXPECT_EQ(read_file(dir + name), data);
    EXPECT_EQ(file_mtime(dir + name), 694296900);
  }
}

// Where lrzsz's rb recovers from one damaged byte, so does this receiver.
TEST_F(YmodemReceive, OneDamagedByteAroundBlockZeroIsRecovered) {
  constexpr size_t H = DamagingSender::kHeader;
  struct Case {
    const char* what;
    size_t block;
    size_t frame;  // where the line damages
    size_t offset;
    char value;  // what arrives instead
    // SIZE_MAX means no ACK is lost.
    size_t lose_ack = SIZE_MAX;
  };
  const Case cases[] = {
      {"block 0's start damaged", 1024, H, 0, '\x7f'},
      {"block 0's start read as EOT", 1024, H, 0, EOT},
      {"block 0's start read as STX", 1024, H, 0, STX},
      {"block 0's number damaged", 1024, H, 1, '\x7f'},
      {"block 0's ACK damaged: block 0 comes again", 1024, 99, 0, 0, H},
      {"the first data block's start damaged", 1024, 0, 0, '\x7f'},
      {"the first data block's start read as EOT", 1024, 0, 0, EOT},
      {"the first 128-byte block's start damaged", 128, 0, 0, '\x7f'},
      {"a data block's start read as EOT", 1024, 2, 0, EOT},
      {"the first data block's ACK damaged", 1024, 99, 0, 0, 0},
      {"the end mark damaged", 1024, 4, 0, '\x7f'},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from an empty input queue, message list and sent log.
    drop_line_input();
    messages.clear();
    line.clear_sent();
    const int64_t began = m.clock.now_ms();
    const std::string data = pattern_data(4000, 8);
    const std::string name = "file" + std::to_string(n++);
    DamagingSender damaging(line, frames_of(data, true, c.block));
    damaging.header = header(text_of(name, "4000", "05130420504"));
    damaging.batch_end = header(std::string(128, '\0'));
    damaging.damage.push_back({c.frame, c.offset, c.value});
    damaging.lose_ack = c.lose_ack;
    EXPECT_TRUE(ymodem_receive(t, trim_right(dir), true));
    EXPECT_TRUE(damaging.done);
    EXPECT_EQ(read_file(dir + name), data);
    EXPECT_EQ(file_mtime(dir + name), 694296900);
    EXPECT_FALSE(saw_message("Too Many Errors, Xfer Cancelled"));
    EXPECT_EQ(count_of(sent(), CAN), 0);
    // Recovered at once, not after the sender's own ten seconds.
    EXPECT_LT(m.clock.now_ms() - began, 9000);
  }
}

TEST_F(YmodemReceive, FileShortOfItsAnnouncedSizeIsAFailureAndNotDated) {
  const std::string data = pattern_data(4000, 6);
  auto frames = frames_of(data, true, 1024);
  // Three frames carry 3072 of the announced 4000 bytes, so the receiver reports a failure.
  frames.pop_back();  // the sender ends a block early, EOT and all
  for (bool erase : {false, true}) {
    SCOPED_TRACE(erase);
    config.Transfer.DeleteFailedDownloads = erase;
    t.Settings = config.Transfer;
    const std::string name = erase ? "short2.bin" : "short1.bin";
    DamagingSender damaging(line, frames);
    damaging.header = header(text_of(name, "4000", "05130420504"));
    damaging.batch_end = header(std::string(128, '\0'));
    EXPECT_FALSE(ymodem_receive(t, trim_right(dir), true));
    EXPECT_NE(sent().find(std::string(8, CAN)), std::string::npos);
    if (erase) {
      EXPECT_FALSE(std::filesystem::exists(dir + name));
    } else {
      EXPECT_EQ(read_file(dir + name), data.substr(0, 3072));
      // A short file that is kept does not get the header's time.
      EXPECT_NE(file_mtime(dir + name), 694296900);
    }
    line.clear_sent();
  }
}

// ---- Sending ---------------------------------------------------------------------------

// A YModem receiver: "C" to start, headers and data frames parsed, ACK and
// "C" as a receiver answers.
struct YReceiver {
  FrameReceiver rx;
  // Holds one list of data frames per accepted header, in arrival order.
  std::vector<std::vector<FrameReceiver::Got>> files;  // per header, the data frames
  std::vector<HeaderInfo> headers;
  bool want_header = true;
  bool ended = false;
  // After each EOT, if fewer files than this have arrived, another "C" is queued 10000 ms later.
  size_t expected_files = 0;  // after a file's EOT, another "C" 10 s later while more are due
  explicit YReceiver(sim::LoopbackSerial& line) : rx(line) {
    rx.reply = [this](size_t, const FrameReceiver::Got& g) {
      if (want_header) {
        HeaderInfo info;
        // A header that does not parse as an announcement is the end of batch: it is ACKed and
        // ended is set.
        if (!parse_header_block(reinterpret_cast<const uint8_t*>(g.data.data()), g.data.size(),
                                info)) {
          ended = true;
          return std::string(1, ACK);
        }
        want_header = false;
        headers.push_back(info);
        files.emplace_back();
        // Block 0 is answered with ACK and then "C" to ask for the data.
        return std::string(1, ACK) + "C";
      }
      files.back().push_back(g);
      return std::string(1, ACK);
    };
    rx.eot_reply = [this](int) {
      want_header = true;
      // The receiver answers EOT with ACK and "C", asking for the next header.
      rx.line.deliver(std::string(1, ACK) + "C");
      if (files.size() < expected_files) rx.line.deliver("C", 10000);
      return std::string();
    };
  }
  std::string data(size_t i) const {
    std::string d;
    for (const auto& g : files[i]) d += g.data;
    // Trims the padding to the announced size.
    d.resize(headers[i].size);
    return d;
  }
};

struct YmodemSend : TransferFixture {};

TEST_F(YmodemSend, ThreeMatchingFilesThenTheEndOfBatch) {
  const std::string names[] = {"a one.TXT", "b.TXT", "c.TXT"};
  for (int i = 0; i < 3; ++i) write_file(dir + names[i], pattern_data(500 + 700 * i, i));
  ASSERT_TRUE(set_file_mtime(dir + "b.TXT", 694296900));
  YReceiver y(line);
  y.expected_files = 3;
  y.rx.start("C");
  EXPECT_TRUE(ymodem_send(t, dir + "*.TXT", true));
  ASSERT_EQ(y.headers.size(), 3u);
  EXPECT_TRUE(y.ended);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(y.headers[i].name, names[i]);
    EXPECT_EQ(y.data(i), read_file(dir + names[i]));
    EXPECT_EQ(y.files[i].front().start, STX);
  }
  EXPECT_EQ(y.headers[1].mtime, 694296900u);
  // Each further file waits for the receiver's next "C", 10 seconds on.
  EXPECT_GE(m.clock.now_ms(), 20000);
  EXPECT_TRUE(events.began("Ymodem Batch - 1K", false));
}

TEST_F(YmodemSend, AFileFillingItsLastBlockEndsWithIt) {
  for (size_t size : {size_t{1024}, size_t{3072}}) {
    SCOPED_TRACE(size);
    const std::string name = "whole" + std::to_string(size);
    write_file(dir + name, pattern_data(size, 9));
    YReceiver y(line);
    y.rx.start("C");
    EXPECT_TRUE(ymodem_send(t, dir + name, true));
    ASSERT_EQ(y.files.size(), 1u);
    // 1024 bytes make one block and 3072 make three, with no extra padding block.
    EXPECT_EQ(y.files[0].size(), size / 1024);
    EXPECT_EQ(y.data(0), read_file(dir + name));
  }
}

TEST_F(YmodemSend, EmptyFileGoesAsHeaderAndEotWithoutBlocks) {
  write_file(dir + "empty", "");
  YReceiver y(line);
  y.rx.start("C");
  EXPECT_TRUE(ymodem_send(t, dir + "empty", false));
  ASSERT_EQ(y.headers.size(), 1u);
  EXPECT_EQ(y.headers[0].size, 0u);
  EXPECT_TRUE(y.headers[0].size_valid);
  EXPECT_TRUE(y.files[0].empty());
  EXPECT_EQ(y.rx.eots, 1);
  EXPECT_TRUE(y.ended);
}

TEST_F(YmodemSend, NoMatchSendsOnlyTheEndOfBatchWithoutWaiting) {
  YReceiver y(line);
  EXPECT_TRUE(ymodem_send(t, dir + "*.NONE", false));
  EXPECT_TRUE(y.ended);
  EXPECT_TRUE(y.headers.empty());
  // With no match, the end-of-batch block goes out without waiting for "C", well under 5000 ms.
  EXPECT_EQ(m.clock.now_ms() < 5000, true);
}

TEST_F(YmodemSend, UnansweredEndOfBatchStillSucceedsAfterTenTries) {
  FrameReceiver rx(line);
  // The receiver never answers, so the end-of-batch block goes ten times before the sender stops
  // and cancels.
  rx.reply = [](size_t, const FrameReceiver::Got&) { return std::string(); };
  EXPECT_TRUE(ymodem_send(t, dir + "*.NONE", false));
  EXPECT_EQ(rx.frames.size(), 10u);
  EXPECT_NE(rx.junk.find(std::string(8, CAN)), std::string::npos);
}

TEST_F(YmodemSend, LostCarrierEndsEitherWayWithoutCancel) {
  write_file(dir + "f.bin", pattern_data(3000));
  {
    YReceiver y(line);
    y.rx.start("C");
    line.set_carrier(false, 120);
    EXPECT_FALSE(ymodem_send(t, dir + "f.bin", false));
    EXPECT_TRUE(saw_message("Lost Carrier Signal"));
    // No CAN reaches the receiver after the carrier drops.
    EXPECT_EQ(y.rx.junk.find(CAN), std::string::npos);
  }
  line.set_carrier(true);
  messages.clear();
  line.clear_sent();
  // Detaches the previous receiver so the receive side sees only the dropped line.
  line.on_receive = nullptr;
  line.set_carrier(false, 500);
  EXPECT_FALSE(ymodem_receive(t, trim_right(dir), false));
  EXPECT_TRUE(saw_message("Lost Carrier Signal"));
  // The receiver sends only its opening "C" before the carrier is lost.
  EXPECT_EQ(sent(), "C");
}

TEST_F(YmodemSend, HeaderNakedTenTimesGivesUp) {
  write_file(dir + "f.bin", "abc");
  FrameReceiver rx(line);
  rx.start("C");
  rx.reply = [](size_t, const FrameReceiver::Got&) { return std::string(1, NAK); };
  EXPECT_FALSE(ymodem_send(t, dir + "f.bin", false));
  // Ten NAKs on block 0 give ten sends before the sender gives up.
  EXPECT_EQ(rx.frames.size(), 10u);
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
}

}  // namespace
}  // namespace zorvik::transfer_test
