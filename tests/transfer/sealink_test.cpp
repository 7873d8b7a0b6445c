// SEAlink: block 0, the windowed sender and the numbered-answer receiver, on the
// virtual clock: against scripted peers, and sender against receiver in one
// process over a simulated line that can delay, drop, duplicate and corrupt.
#include <stdlib.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "common/temp_dir.h"
#include "sealink_link.h"
#include "sim_peers.h"
#include "transfer/batch_header.h"
#include "transfer/file_helpers.h"
#include "transfer/sealink.h"
#include "transfer/ymodem.h"

namespace zorvik::transfer_test {
namespace {

std::string answer(char first, uint8_t number) {
  return std::string{first, static_cast<char>(number), static_cast<char>(255 - number)};
}

std::string sealink_header(const std::string& name, uint32_t size) {
  const auto b = build_sealink_header(name, size);
  return std::string(b.begin(), b.end());
}

// ---- Block 0 ---------------------------------------------------------------------------

TEST(SealinkHeader, ProgZipOf70000Bytes) {
  const auto b = build_sealink_header("PROG.ZIP", 70000);
  std::string expect("\x70\x11\x01\x00", 4);
  expect += std::string(4, '\0');
  expect += "PROG.ZIP" + std::string(9, '\0');
  expect += "Zorvik" + std::string(9, '\0');
  expect += std::string(88, '\0');
  ASSERT_EQ(expect.size(), 128u);
  EXPECT_EQ(std::string(b.begin(), b.end()), expect);
}

TEST(SealinkHeader, LongNameKeepsTheNulThatEndsIt) {
  const auto b = build_sealink_header(std::string(40, 'n'), 1);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 24), std::string(16, 'n'));
  EXPECT_EQ(b[24], 0);
  EXPECT_EQ(std::string(b.begin() + 25, b.begin() + 31), "Zorvik");
}

TEST(SealinkHeader, ParserReadsSizeAndNameAsSent) {
  struct Case {
    const char* what;
    std::string block;
    bool announced;
    std::string name;
    uint32_t size;
    bool size_valid;
  };
  std::string no_nul(128, 'A');
  no_nul.replace(0, 8, std::string(8, '\0'));
  const Case cases[] = {
      {"own header", sealink_header("PROG.ZIP", 70000), true, "PROG.ZIP", 70000, true},
      {"largest size", sealink_header("f", 0x7FFFFFFF), true, "f", 0x7FFFFFFF, true},
      {"top bit set counts as 0", sealink_header("f", 0x80000000u), true, "f", 0, false},
      {"all ones counts as 0", sealink_header("f", 0xFFFFFFFFu), true, "f", 0, false},
      {"path kept for the name check", sealink_header("a/b", 3), true, "a/b", 3, true},
      {"no name: nothing announced", sealink_header("", 5), false, "", 5, true},
      {"name without NUL runs to the end", no_nul, true, std::string(120, 'A'), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeaderInfo h;
    EXPECT_EQ(
        parse_sealink_header(reinterpret_cast<const uint8_t*>(c.block.data()), c.block.size(), h),
        c.announced);
    EXPECT_EQ(h.name, c.name);
    EXPECT_EQ(h.size, c.size);
    EXPECT_EQ(h.size_valid, c.size_valid);
    EXPECT_EQ(h.mtime, 0u);
  }
  // A name that fills its field reads on into the sending program's name.
  std::string full = sealink_header("x", 1);
  full.replace(8, 17, std::string(17, 'N'));
  HeaderInfo h;
  parse_sealink_header(reinterpret_cast<const uint8_t*>(full.data()), full.size(), h);
  EXPECT_EQ(h.name, std::string(17, 'N') + "Zorvik");
}

// ---- Receiving from a scripted sender -------------------------------------------------------

// The program's bytes read as 3-byte answers: ACK, NAK or "C" with a block
// number and its complement. reply says what the far end sends back.
struct AnswerPeer {
  explicit AnswerPeer(sim::LoopbackSerial& l) : line(l) {
    line.on_receive = [this](std::string_view bytes) {
      pending.append(bytes);
      for (;;) {
        // The cancel sequence, or anything else that is no answer, is skipped.
        const size_t first = pending.find_first_of(std::string{ACK, NAK, 'C'});
        pending.erase(0, first == std::string::npos ? pending.size() : first);
        if (pending.size() < 3) break;
        const std::string a = pending.substr(0, 3);
        pending.erase(0, 3);
        answers.push_back(a);
        const std::string r = reply ? reply(a) : std::string();
        if (!r.empty()) line.deliver(r, delay_ms);
      }
    };
  }
  sim::LoopbackSerial& line;
  std::string pending;
  std::vector<std::string> answers;
  std::function<std::string(const std::string&)> reply;
  int64_t delay_ms = 10;
};

// Serves files as a SEAlink sender: a header on the request, block k + 1 on
// the answer ACK k, the block again on NAK or "C" k, EOT after the last, and
// an EOT in place of a header when no file is left.
struct Serve {
  struct File {
    std::string header;               // block 0's 128 bytes
    std::vector<std::string> blocks;  // the data, 128 bytes a block, unpadded
  };
  std::vector<File> files;
  bool crc = true;
  enum class State { Idle, Header, Data, Eot, Done } state = State::Idle;
  size_t file = 0, k = 0;

  static File make(const std::string& header, const std::string& data) {
    File f{header, {}};
    for (size_t i = 0; i < data.size(); i += 128) f.blocks.push_back(data.substr(i, 128));
    if (data.empty() || data.size() % 128 == 0) f.blocks.push_back("");  // the padding block
    return f;
  }
  std::string block(size_t n) {
    return frame(static_cast<uint8_t>(n), files[file].blocks[n - 1], crc, 128);
  }
  std::string operator()(const std::string& a) {
    const char first = a[0];
    const uint8_t number = static_cast<uint8_t>(a[1]);
    const bool ack = first == ACK;
    switch (state) {
      case State::Idle:
      case State::Done:
        if (ack) return "";
        if (file >= files.size()) {
          state = State::Done;
          return std::string(1, EOT);
        }
        state = State::Header;
        return frame(0, files[file].header, crc, 128);
      case State::Header:
        if (!ack) return frame(0, files[file].header, crc, 128);
        state = State::Data;
        k = 1;
        return block(k);
      case State::Data:
        if (!ack) return number == static_cast<uint8_t>(k) ? block(k) : "";
        if (number != static_cast<uint8_t>(k)) return "";
        if (k < files[file].blocks.size()) return block(++k);
        state = State::Eot;
        return std::string(1, EOT);
      case State::Eot:
        ++file;
        state = State::Idle;
        return "";
    }
    return "";
  }
};

struct SealinkReceive : TransferFixture {
  AnswerPeer peer{line};
  Serve serve;
  bool receive() {
    peer.reply = [this](const std::string& a) { return serve(a); };
    return sealink_receive(t, trim_right(dir));
  }
};

TEST_F(SealinkReceive, TruncatesToTheAnnouncedSize) {
  struct Case {
    const char* what;
    uint32_t announced;
    std::string data;
    std::string stored;
  };
  const std::string k = pattern_data(1024, 3);
  const Case cases[] = {
      {"1,000 of eight full blocks", 1000, k, k.substr(0, 1000)},
      {"exact size", 1024, k, k},
      {"top bit set counts as 0: the blocks stay whole", 0x80000000u | 1000, k.substr(0, 1000),
       k.substr(0, 1000) + std::string(24, SUB)},
      {"no size: the blocks stay whole", 0, k.substr(0, 1000),
       k.substr(0, 1000) + std::string(24, SUB)},
      {"an empty file comes as a block of padding", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir + "F");
    serve = Serve();
    serve.files.push_back(Serve::make(sealink_header("F", c.announced), c.data));
    EXPECT_TRUE(receive());
    EXPECT_EQ(read_file(dir + "F"), c.stored);
    EXPECT_TRUE(serve.state == Serve::State::Done);
  }
}

TEST_F(SealinkReceive, EotAnsweringTheRequestEndsTheBatch) {
  EXPECT_TRUE(receive());
  ASSERT_EQ(peer.answers.size(), 2u);
  EXPECT_EQ(peer.answers[0], answer('C', 0));
  EXPECT_EQ(peer.answers[1], answer(ACK, 0));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  EXPECT_TRUE(saw_message("Waiting For File..."));
}

TEST_F(SealinkReceive, EveryBlockIsAnsweredWithItsNumber) {
  const std::string a = pattern_data(300 * 128, 1), b = pattern_data(77, 2);
  serve.files.push_back(Serve::make(sealink_header("A.BIN", 300 * 128), a));
  serve.files.push_back(Serve::make(sealink_header("/usr/pub/b.txt", 77), b));
  EXPECT_TRUE(receive());
  EXPECT_EQ(read_file(dir + "A.BIN"), a);
  EXPECT_EQ(read_file(dir + "b.txt"), b);
  // Request, block 0, 301 blocks (numbers wrap), the EOT; the same for the
  // second file; the final request and the batch's EOT.
  std::vector<std::string> expect = {answer('C', 0), answer(ACK, 0)};
  for (int n = 1; n <= 301; ++n) expect.push_back(answer(ACK, static_cast<uint8_t>(n)));
  expect.push_back(answer(ACK, 301 % 256));
  expect.insert(expect.end(), {answer('C', 0), answer(ACK, 0), answer(ACK, 1), answer(ACK, 1),
                               answer('C', 0), answer(ACK, 0)});
  EXPECT_EQ(peer.answers, expect);
  EXPECT_TRUE(events.began("SEAlink Derived", true));
  EXPECT_TRUE(saw_message("End of File Transfer"));
}

TEST_F(SealinkReceive, DamagedBlockIsAskedForByNumber) {
  const std::string data = pattern_data(3 * 128, 4);
  serve.files.push_back(Serve::make(sealink_header("F", 3 * 128), data));
  bool damaged = false;
  peer.reply = [&](const std::string& a) {
    std::string r = serve(a);
    if (!damaged && serve.state == Serve::State::Data && serve.k == 2) {
      damaged = true;
      r[50] ^= 1;
    }
    return r;
  };
  EXPECT_TRUE(sealink_receive(t, trim_right(dir)));
  EXPECT_EQ(read_file(dir + "F"), data);
  // In CRC mode the receiver asks again with "C" and the block's number.
  EXPECT_NE(std::find(peer.answers.begin(), peer.answers.end(), answer('C', 2)),
            peer.answers.end());
}

TEST_F(SealinkReceive, RequestsThenChecksumModeThenGivesUp) {
  // Nobody answers: "C" at 0, 10, 20 and 30 s, then NAK at 40 to 100 s,
  // failure at 110 s.
  EXPECT_FALSE(sealink_receive(t, trim_right(dir)));
  const auto cs = times_of('C'), naks = times_of(NAK);
  ASSERT_EQ(cs.size(), 4u);
  ASSERT_EQ(naks.size(), 7u);
  for (size_t i = 0; i < cs.size(); ++i) EXPECT_NEAR(cs[i], 10000 * static_cast<int64_t>(i), 1000);
  for (size_t i = 0; i < naks.size(); ++i)
    EXPECT_NEAR(naks[i], 40000 + 10000 * static_cast<int64_t>(i), 1000);
  EXPECT_GE(m.clock.now_ms(), 110000);
  EXPECT_LT(m.clock.now_ms(), 113000);  // the failure tune follows
  EXPECT_EQ(sent().substr(0, 3), answer('C', 0));
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
  EXPECT_TRUE(events.saw_correction(kCheckSum));
}

TEST_F(SealinkReceive, ChecksumSenderIsServedAfterTheFallback) {
  const std::string data = pattern_data(500, 5);
  serve.crc = false;
  serve.files.push_back(Serve::make(sealink_header("SUM.DAT", 500), data));
  peer.reply = [this](const std::string& a) {
    return a[0] == 'C' && serve.state == Serve::State::Idle ? "" : serve(a);
  };
  EXPECT_TRUE(sealink_receive(t, trim_right(dir)));
  EXPECT_EQ(read_file(dir + "SUM.DAT"), data);
  EXPECT_TRUE(events.saw_correction(kCheckSum));
  EXPECT_EQ(peer.answers[4], answer(NAK, 0));  // four "C", then the NAK that is served
}

TEST_F(SealinkReceive, UnsafeNamesAreRefused) {
  std::string no_nul(128, 'x');
  no_nul.replace(0, 8, std::string(8, '\0'));
  no_nul[60] = '\x01';
  const std::string names[] = {"..", ".", "a/..", "dir/", "bad\x01name", "esc\x1b[2J", "del\x7f"};
  std::vector<std::string> headers;
  for (const std::string& n : names) headers.push_back(sealink_header(n, 3));
  headers.push_back(no_nul);
  for (const std::string& h : headers) {
    SCOPED_TRACE(h.substr(8, 20));
    line.clear_sent();
    serve = Serve();
    serve.files.push_back(Serve::make(h, "abc"));
    EXPECT_FALSE(receive());
    EXPECT_NE(sent().find(std::string(8, CAN)), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    EXPECT_TRUE(ever_shown("File access denied"));
  }
}

TEST_F(SealinkReceive, OddButHarmlessNames) {
  struct Case {
    const char* what;
    std::string header;
    std::string stored;
  };
  std::string long_name(128, 'L');
  long_name.replace(0, 8, std::string(8, '\0'));
  long_name[0] = 3;  // 3 bytes
  const Case cases[] = {
      {"a path: only the last part", sealink_header("../../etc/passwd", 3), "passwd"},
      {"a DOS path", sealink_header("C:\\DL\\X.ZIP", 3), "X.ZIP"},
      {"no NUL: the rest of the block", long_name, std::string(120, 'L')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    serve = Serve();
    serve.files.push_back(Serve::make(c.header, "abc"));
    EXPECT_TRUE(receive());
    EXPECT_EQ(read_file(dir + c.stored), "abc");
  }
}

TEST_F(SealinkReceive, ExistingNameGetsADigit) {
  write_file(dir + "DATA.ARC", "old");
  serve.files.push_back(Serve::make(sealink_header("DATA.ARC", 3), "new"));
  EXPECT_TRUE(receive());
  EXPECT_EQ(read_file(dir + "DATA.ARC"), "old");
  EXPECT_EQ(read_file(dir + "DATA0.ARC"), "new");
}

TEST_F(SealinkReceive, BadHeadersAreAskedForAgainUpToTen) {
  std::string bad = frame(0, sealink_header("F", 3), true, 128);
  bad[40] ^= 1;
  // One bad header, then a good one.
  int bad_left = 1;
  serve.files.push_back(Serve::make(sealink_header("F", 3), "abc"));
  peer.reply = [&](const std::string& a) {
    if (serve.state == Serve::State::Idle && a[0] == 'C' && bad_left > 0) {
      --bad_left;
      return bad;
    }
    return serve(a);
  };
  EXPECT_TRUE(sealink_receive(t, trim_right(dir)));
  EXPECT_EQ(read_file(dir + "F"), "abc");
  EXPECT_EQ(peer.answers[1], answer('C', 0));  // the request again

  // Nothing but bad headers: ten, then the cancel sequence.
  std::filesystem::remove(dir + "F");
  line.clear_sent();
  int headers = 0;
  peer.reply = [&](const std::string& a) { return a[0] == 'C' && ++headers ? bad : std::string(); };
  EXPECT_FALSE(sealink_receive(t, trim_right(dir)));
  EXPECT_EQ(headers, 10);
  EXPECT_NE(sent().find(std::string(8, CAN)), std::string::npos);
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
}

TEST_F(SealinkReceive, HeaderWithoutNameIsPassedOver) {
  int empties = 2;
  peer.reply = [&](const std::string& a) {
    if (a[0] != 'C') return std::string();
    if (empties-- > 0) return frame(0, sealink_header("", 9), true, 128);
    return std::string(1, EOT);
  };
  EXPECT_TRUE(sealink_receive(t, trim_right(dir)));
  EXPECT_EQ(peer.answers.size(), 4u);  // three requests, the EOT's answer
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(SealinkReceive, DataEndingBeforeTheAnnouncedSizeFails) {
  for (bool erase : {false, true}) {
    SCOPED_TRACE(erase);
    std::filesystem::remove(dir + "SHORT");
    config.Transfer.DeleteFailedDownloads = erase;
    t.Settings = config.Transfer;
    serve = Serve();
    serve.files.push_back(Serve::make(sealink_header("SHORT", 2000), pattern_data(1000)));
    // A sender whose EOT goes unanswered says it again 5 s on.
    peer.reply = [this](const std::string& a) {
      std::string r = serve(a);
      if (r.size() == 1 && r[0] == EOT) line.deliver(r, 5000);
      return r;
    };
    EXPECT_FALSE(sealink_receive(t, trim_right(dir)));
    EXPECT_EQ(std::filesystem::exists(dir + "SHORT"), !erase);
    // The second EOT is taken: the file ended short, and nothing cancels.
    EXPECT_EQ(sent().find(CAN), std::string::npos);
  }
}

TEST_F(SealinkReceive, FailureAfterACompleteFileErasesOnlyThePartialOne) {
  config.Transfer.DeleteFailedDownloads = true;
  t.Settings = config.Transfer;
  serve.files.push_back(Serve::make(sealink_header("DONE", 200), pattern_data(200)));
  serve.files.push_back(Serve::make(sealink_header("PART", 900), pattern_data(900)));
  peer.reply = [this](const std::string& a) {
    if (serve.file == 1 && serve.state == Serve::State::Data && serve.k == 3)
      return std::string(2, CAN);
    return serve(a);
  };
  EXPECT_FALSE(sealink_receive(t, trim_right(dir)));
  EXPECT_EQ(read_file(dir + "DONE"), pattern_data(200));
  EXPECT_FALSE(std::filesystem::exists(dir + "PART"));
  EXPECT_TRUE(saw_message("Sender Cancelled Xfer"));
}

TEST_F(SealinkReceive, CancelsEscAndCarrier) {
  // Two CANs where a header should come.
  peer.reply = [](const std::string&) { return std::string(2, CAN); };
  EXPECT_FALSE(sealink_receive(t, trim_right(dir)));
  EXPECT_TRUE(saw_message("Sender Cancelled Xfer"));

  // Esc while waiting: the cancel sequence.
  line.clear_sent();
  peer.reply = nullptr;
  m.keyboard.press(testing::key::Esc, 15000);
  EXPECT_FALSE(sealink_receive(t, trim_right(dir)));
  EXPECT_TRUE(saw_message("You Cancelled Xfer"));
  EXPECT_NE(sent().find(std::string(8, CAN)), std::string::npos);

  // Carrier lost in the middle of a file: no cancel sequence.
  line.clear_sent();
  serve.files.push_back(Serve::make(sealink_header("F", 128 * 20), pattern_data(128 * 20)));
  peer.reply = [this](const std::string& a) {
    if (serve.state == Serve::State::Data && serve.k == 5) {
      line.set_carrier(false);
      return std::string();
    }
    return serve(a);
  };
  EXPECT_FALSE(sealink_receive(t, trim_right(dir)));
  EXPECT_TRUE(saw_message("Lost Carrier Signal"));
  EXPECT_EQ(sent().find(CAN), std::string::npos);
}

TEST_F(SealinkReceive, SenderThatFallsSilentIsGivenUp) {
  serve.files.push_back(Serve::make(sealink_header("F", 128 * 20), pattern_data(128 * 20)));
  peer.reply = [this](const std::string& a) {
    return serve.state == Serve::State::Data && serve.k == 5 ? std::string() : serve(a);
  };
  EXPECT_FALSE(sealink_receive(t, trim_right(dir)));
  // The answer to block 5 is said again every 3 s; the tenth silence ends it.
  EXPECT_EQ(std::count(peer.answers.begin(), peer.answers.end(), answer(ACK, 5)), 10);
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
  EXPECT_NE(sent().find(std::string(8, CAN)), std::string::npos);
}

TEST_F(SealinkReceive, MissingDirectoryFailsBeforeAnythingIsSent) {
  EXPECT_FALSE(sealink_receive(t, dir + "nowhere"));
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(ever_shown("Path not found"));
}

TEST_F(SealinkReceive, TheDownloadMenuRunsIt) {
  m.keyboard.type("S", 10);
  peer.reply = [](const std::string&) { return std::string(1, EOT); };
  download_command(t, 3);
  EXPECT_TRUE(events.began("SEAlink Derived", true));
  EXPECT_EQ(sent().substr(0, 6), answer('C', 0) + answer(ACK, 0));
}

// ---- Sending to a scripted receiver ---------------------------------------------------------

struct SealinkSend : TransferFixture {
  // The numbers of the frames the receiver got, in order, block 0s included.
  static std::vector<int> numbers(const FrameReceiver& rx) {
    std::vector<int> out;
    for (const auto& g : rx.frames) out.push_back(g.number);
    return out;
  }
};

TEST_F(SealinkSend, BareAckReceiverIsServedOneBlockAtATime) {
  const std::string data = pattern_data(20 * 128 + 9, 6);
  write_file(dir + "F.DAT", data);
  for (bool numbered : {false, true}) {
    SCOPED_TRACE(numbered);
    line.clear_sent();
    FrameReceiver rx(line);
    rx.delay_ms = 500;
    rx.reply = [numbered](size_t, const FrameReceiver::Got& g) {
      return numbered ? answer(ACK, g.number) : std::string(1, ACK);
    };
    rx.start("C");
    EXPECT_TRUE(sealink_send(t, dir + "F.DAT"));
    ASSERT_EQ(rx.frames.size(), 22u);  // block 0 and 21 blocks of data
    std::string got;
    for (size_t i = 1; i < rx.frames.size(); ++i) got += rx.frames[i].data;
    EXPECT_EQ(got.substr(0, data.size()), data);
    // When each data block left: frames are 133 bytes, none sent twice.
    std::vector<int64_t> at;
    for (size_t i = 1; i < 22; ++i) at.push_back(line.sent[133 * i].at_ms);
    int together = 0;  // blocks sent without waiting for an answer
    for (size_t i = 1; i < at.size(); ++i) together += at[i] - at[i - 1] < 500;
    if (numbered) {
      EXPECT_GE(together, 10);  // a full window, five blocks at a time
    } else {
      EXPECT_EQ(together, 0);
    }
  }
}

TEST_F(SealinkSend, NakWithNumberFiveResendsFiveToEight) {
  // A file of 264 blocks: the last four are numbered 5 to 8 (after the wrap).
  const std::string data = pattern_data(264 * 128 - 1, 7);
  write_file(dir + "F.DAT", data);
  FrameReceiver rx(line);
  uint8_t expected = 0;  // block 0 first
  bool naked = false;
  rx.reply = [&](size_t index, const FrameReceiver::Got& g) {
    if (g.number != expected) return answer('C', expected);
    if (index == 261 && !naked) {
      // As if block 261 came damaged; its answer comes late, when 262 to 264
      // have gone too.
      naked = true;
      rx.line.deliver(answer(NAK, 5), 30);
      return std::string();
    }
    return answer(ACK, expected++);
  };
  rx.start("C");
  EXPECT_TRUE(sealink_send(t, dir + "F.DAT"));
  const std::vector<int> got = numbers(rx);
  ASSERT_EQ(got.size(), 1u + 264u + 4u);
  const std::vector<int> tail(got.end() - 8, got.end());
  EXPECT_EQ(tail, (std::vector<int>{5, 6, 7, 8, 5, 6, 7, 8}));
  EXPECT_TRUE(saw_message("Received NAK"));
  std::string sent_data;
  for (size_t i = 1; i <= 264; ++i) sent_data += rx.frames[i].data;
  EXPECT_EQ(sent_data.substr(0, data.size()), data);
}

TEST_F(SealinkSend, FiveErrorsInARowShrinkTheWindowToOne) {
  const std::string data = pattern_data(60 * 128, 8);
  write_file(dir + "F.DAT", data);
  for (int errors : {4, 5}) {
    SCOPED_TRACE(errors);
    line.clear_sent();
    FrameReceiver rx(line);
    rx.delay_ms = 200;
    int left = errors;
    uint8_t expected = 0;
    rx.reply = [&](size_t, const FrameReceiver::Got& g) {
      if (g.number != expected) return answer('C', expected);
      if (g.number == 20 && left > 0) {  // block 20 is asked for again and again
        --left;
        return answer('C', 20);
      }
      return answer(ACK, expected++);
    };
    rx.start("C");
    EXPECT_TRUE(sealink_send(t, dir + "F.DAT"));
    const std::vector<int> got = numbers(rx);
    // Every frame is 133 bytes: frame i left when byte 133 i did.
    size_t last20 = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] == 20) last20 = i;
    ASSERT_LT(last20 + 6, got.size());
    EXPECT_EQ(got[last20 + 1], 21);
    int apart = 0;  // of blocks 21 to 26, those that waited for an answer
    for (size_t i = last20 + 2; i <= last20 + 6; ++i)
      apart += line.sent[133 * i].at_ms - line.sent[133 * (i - 1)].at_ms >= 200;
    // Four errors leave the window open; the fifth shuts it to one block,
    // which grows again by one with each answer (block 20's own first): 21
    // to 25 go one at a time, 26 with the window open again.
    EXPECT_EQ(apart, errors == 5 ? 4 : 0);
  }
}

TEST_F(SealinkSend, ChecksumWhenTheReceiverAsksWithNak) {
  write_file(dir + "F.DAT", "checksum");
  FrameReceiver rx(line, false);
  rx.reply = [](size_t, const FrameReceiver::Got& g) { return answer(ACK, g.number); };
  rx.start(std::string(1, NAK) + '\0' + '\xff');
  EXPECT_TRUE(sealink_send(t, dir + "F.DAT"));
  ASSERT_EQ(rx.frames.size(), 2u);
  EXPECT_TRUE(rx.frames[0].intact && rx.frames[1].intact);
  EXPECT_EQ(rx.frames[1].data.substr(0, 8), "checksum");
  EXPECT_TRUE(events.saw_correction(kCheckSum));
  EXPECT_TRUE(events.began("SEAlink Derived", false));
}

TEST_F(SealinkSend, HeaderCarriesSizeAndNameAndTheBatchEndsWithEot) {
  write_file(dir + "PROG.ZIP", pattern_data(70000));
  write_file(dir + "B.TXT", "b");
  FrameReceiver rx(line);
  rx.reply = [](size_t, const FrameReceiver::Got& g) { return answer(ACK, g.number); };
  rx.eot_reply = [&rx](int) {
    rx.line.deliver(answer(ACK, 0) + answer('C', 0), 10);  // the EOT's answer, the next request
    return std::string();
  };
  rx.start("C");
  EXPECT_TRUE(sealink_send(t, dir + "*"));
  ASSERT_EQ(rx.frames.size(), 2u + 1u + 547u);
  EXPECT_EQ(rx.frames[0].data, sealink_header("B.TXT", 1));
  EXPECT_EQ(rx.frames[2].data, sealink_header("PROG.ZIP", 70000));
  EXPECT_EQ(rx.eots, 3);  // each file's data, and the batch
  EXPECT_EQ(rx.junk.find(CAN), std::string::npos);
}

TEST_F(SealinkSend, NothingToSendIsJustTheEot) {
  FrameReceiver rx(line);
  EXPECT_TRUE(sealink_send(t, dir + "*.NONE"));
  EXPECT_TRUE(rx.frames.empty());
  EXPECT_EQ(rx.eots, 1);
  EXPECT_LT(m.clock.now_ms(), 5000);  // no wait for a request
}

TEST_F(SealinkSend, FailuresEndAsSpecified) {
  write_file(dir + "F.DAT", pattern_data(3000));
  struct Case {
    const char* what;
    std::function<std::string(size_t, const FrameReceiver::Got&)> reply;
    bool start;
    const char* message;
    size_t frames;        // frames the receiver got
    int64_t at_least_ms;  // how long the sender kept trying
  };
  const Case cases[] = {
      {"no request in ten 10-second waits", nullptr, false, "Too Many Errors, Xfer Cancelled", 0,
       100000},
      {"block 0 not acknowledged ten times",
       [](size_t, const FrameReceiver::Got&) { return answer(NAK, 0); }, true,
       "Too Many Errors, Xfer Cancelled", 10, 0},
      {"a receiver that stops answering",
       [](size_t i, const FrameReceiver::Got& g) { return i < 3 ? answer(ACK, g.number) : ""; },
       true, "Too Many Errors, Xfer Cancelled", 4, 100000},
      {"two CANs",
       [](size_t i, const FrameReceiver::Got& g) {
         return i < 3 ? answer(ACK, g.number) : std::string(2, CAN);
       },
       true, "Receiver Cancelled Xfer", 4, 0},
      {"nothing but damaged answers",
       [](size_t, const FrameReceiver::Got& g) {
         return g.number == 0 ? answer(ACK, 0) : std::string{ACK, static_cast<char>(g.number), 0};
       },
       true, nullptr, 11, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    line.clear_sent();
    messages.clear();
    FrameReceiver rx(line);
    rx.reply = c.reply;
    if (c.start) rx.start("C");
    const int64_t start = m.clock.now_ms();
    EXPECT_FALSE(sealink_send(t, dir + "F.DAT"));
    if (c.message) {
      EXPECT_TRUE(saw_message(c.message));
    }
    EXPECT_EQ(rx.frames.size(), c.frames);
    EXPECT_GE(m.clock.now_ms() - start, c.at_least_ms);
    EXPECT_EQ(rx.eots, 0);
  }
}

TEST_F(SealinkSend, EscAndLostCarrier) {
  write_file(dir + "F.DAT", pattern_data(30000));
  {
    FrameReceiver rx(line);
    rx.delay_ms = 1000;
    rx.reply = [](size_t, const FrameReceiver::Got& g) { return answer(ACK, g.number); };
    rx.start("C");
    m.keyboard.press(testing::key::Esc, 5500);
    EXPECT_FALSE(sealink_send(t, dir + "F.DAT"));
    EXPECT_TRUE(saw_message("You Cancelled Xfer"));
    EXPECT_NE(rx.junk.find(std::string(8, CAN)), std::string::npos);
  }
  line.clear_sent();
  FrameReceiver rx(line);
  rx.delay_ms = 1000;
  rx.reply = [this](size_t i, const FrameReceiver::Got& g) {
    if (i == 3) line.set_carrier(false, 500);
    return answer(ACK, g.number);
  };
  rx.start("C");
  EXPECT_FALSE(sealink_send(t, dir + "F.DAT"));
  EXPECT_TRUE(saw_message("Lost Carrier Signal"));
  EXPECT_EQ(rx.junk.find(CAN), std::string::npos);
}

TEST_F(SealinkSend, TheUploadMenuRunsIt) {
  write_file(dir + "UP.DAT", "x");
  FrameReceiver rx(line);
  rx.reply = [](size_t, const FrameReceiver::Got& g) { return answer(ACK, g.number); };
  rx.start("C");
  m.keyboard.type("S", 10);
  m.keyboard.type(std::string(1, testing::key::CtrlY) + dir + "UP.DAT\r", 10);  // empties the field
  upload_command(t, 3);
  EXPECT_TRUE(events.began("SEAlink Derived", false));
  ASSERT_EQ(rx.frames.size(), 2u);
  EXPECT_EQ(rx.frames[0].data, sealink_header("UP.DAT", 1));
}

// The offset of byte j of the first sending of data block k (1-based), in
// CRC mode, when nothing was sent again before it: block 0 first, then the
// data blocks, 133 bytes each.
constexpr uint64_t data_offset(uint64_t k, uint64_t j) { return 133 * k + j; }

struct SealinkLink : ::testing::Test, SealinkPair {
  zorvik::testing::TempDir scratch;

  SealinkLink() {
    root = scratch.path();
    connect(38400);
  }
  void run(std::function<bool(TransferContext&)> send,
           std::function<bool(TransferContext&)> receive) {
    run_both(send, receive);
    EXPECT_EQ(clock.failures[0], "");
    EXPECT_EQ(clock.failures[1], "");
  }
  // Debugging aid: both lines' bytes by time (the sender's as block starts
  // and numbers), and the status messages.
  void dump() {
    std::vector<std::pair<int64_t, std::string>> lines;
    for (Side* sd : {a.get(), b.get()}) {
      int64_t at = -1;
      std::string run;
      size_t k = 0;
      auto flush = [&] {
        if (!run.empty()) lines.push_back({at, (sd == a.get() ? "A " : "B ") + run});
        run.clear();
      };
      for (const auto& x : sd->line.sent) {
        if (x.at_ms != at) {
          flush();
          at = x.at_ms;
          k = 0;
        }
        if (sd == b.get() || k % 133 < 2) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "%02x ", x.byte);
          run += buf;
        }
        ++k;
      }
      flush();
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [at, text] : lines)
      std::printf("%8lld %s\n", static_cast<long long>(at), text.c_str());
    for (const auto& m : a->messages) std::printf("A: %s\n", m.c_str());
    for (const auto& m : b->messages) std::printf("B: %s\n", m.c_str());
  }
  void run_sealink(const std::string& pattern) {
    const std::string up = a->dir, down = trim_right(b->dir);
    run([&](TransferContext& t) { return sealink_send(t, up + pattern); },
        [&](TransferContext& t) { return sealink_receive(t, down); });
  }
};

// Counts, each time the sender puts a data block on the line, how many data
// blocks it has sent that no answer has yet come back for: the window in use.
struct WindowProbe {
  std::string stream;  // sender to receiver, parsed as frames
  size_t frames = 0;   // data frames seen (block 0 excluded)
  std::vector<int64_t> answer_arrivals;
  std::string answer_bytes;
  int max_out = 0;
  int eots = 0;
  std::vector<int64_t> eot_times;
  int headers = 0;
  bool expect_header = true;
  std::vector<int> out_at_frame;
  LockstepClock* clock = nullptr;

  void attach(Wire& ab, Wire& ba, LockstepClock& c) {
    clock = &c;
    ab.watch = [this](std::string_view bytes, int64_t) { on_frames(bytes); };
    ba.watch = [this](std::string_view bytes, int64_t at) {
      answer_bytes += bytes;
      while (answer_bytes.size() >= 3) {
        answer_arrivals.push_back(at);
        answer_bytes.erase(0, 3);
      }
    };
  }
  void on_frames(std::string_view bytes) {
    stream += bytes;
    while (!stream.empty()) {
      if (stream[0] == EOT) {
        ++eots;
        eot_times.push_back(clock->now_ms());
        expect_header = true;
        stream.erase(0, 1);
        continue;
      }
      if (stream.size() < 133) return;
      stream.erase(0, 133);
      if (expect_header) {
        expect_header = false;
        ++headers;
        continue;
      }
      ++frames;
      // Answers that have reached the sender by now; the first two answers
      // (the request and block 0's) are not for data blocks.
      const int64_t now = clock->now_ms();
      size_t back = 0;
      for (int64_t at : answer_arrivals)
        if (at <= now) ++back;
      const int out = static_cast<int>(frames) - static_cast<int>(back > 2 ? back - 2 : 0);
      out_at_frame.push_back(out);
      max_out = std::max(max_out, out);
    }
  }
};

TEST_F(SealinkLink, BatchOfThreeFilesArrivesWholeAndTruncated) {
  // 1,000 bytes (a part block), an empty file, and 300 blocks (numbers wrap).
  const std::string files[] = {"A.TXT", "B.DAT", "C.BIN"};
  const std::string data[] = {pattern_data(1000, 1), "", pattern_data(300 * 128 + 5, 3)};
  for (int i = 0; i < 3; ++i) write_file(a->dir + files[i], data[i]);
  WindowProbe probe;
  probe.attach(*ab, *ba, clock);
  run_sealink("*");
  EXPECT_TRUE(a->result);
  EXPECT_TRUE(b->result);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_file(b->dir + files[i]), data[i]) << files[i];
  EXPECT_TRUE(a->saw("End of File Transfer"));
  EXPECT_TRUE(b->saw("End of File Transfer"));
  EXPECT_TRUE(a->saw("Sending File"));
  EXPECT_TRUE(b->saw("Receiving File"));
  // Nothing was repeated: one block 0 and the data blocks of each file, the
  // empty file's one block of padding, and two EOTs (its data's, the batch's).
  // EOT ends each file's data and, once, the batch.
  EXPECT_EQ(probe.eots, 4);
  EXPECT_EQ(probe.headers, 3);
  EXPECT_EQ(probe.frames, 8u + 1u + 301u);
}

TEST_F(SealinkLink, WindowOpensToSixAndKeepsItsLimitAcrossTheNumberWrap) {
  write_file(a->dir + "BIG", pattern_data(600 * 128, 4));
  WindowProbe probe;
  probe.attach(*ab, *ba, clock);
  run_sealink("BIG");
  EXPECT_TRUE(b->result);
  EXPECT_EQ(read_file(b->dir + "BIG"), read_file(a->dir + "BIG"));
  ASSERT_GE(probe.out_at_frame.size(), 600u);
  EXPECT_EQ(probe.max_out, 6);
  // The first five blocks go one at a time while the window grows...
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(probe.out_at_frame[i], 1) << i;
  // ...then it is full, around the wrap at 255 -> 0 too.
  for (size_t i = 250; i < 262; ++i) EXPECT_GE(probe.out_at_frame[i], 5) << i;
  // Every data block went once, and the line stayed busy: 601 blocks at
  // 38,400 bps take 20.8 s of line time; the window hides the round trips
  // (one at a time they would add a minute).
  EXPECT_EQ(probe.frames, 601u);  // 600 blocks of data and one of padding
  ASSERT_FALSE(probe.eot_times.empty());
  EXPECT_LT(probe.eot_times.front(), 22000);
}

// ---- A line that loses, doubles and damages bytes -------------------------------------------

using Fault = std::function<std::string(uint64_t offset, uint8_t byte)>;

Fault flip_at(uint64_t at) {
  return [at](uint64_t o, uint8_t b) {
    return std::string(1, static_cast<char>(o == at ? b ^ 0x55 : b));
  };
}
Fault set_at(uint64_t at, uint8_t value) {
  return [at, value](uint64_t o, uint8_t b) {
    return std::string(1, static_cast<char>(o == at ? value : b));
  };
}
Fault drop(uint64_t at, uint64_t n = 1) {
  return [at, n](uint64_t o, uint8_t b) {
    return o >= at && o < at + n ? std::string() : std::string(1, static_cast<char>(b));
  };
}
// The n bytes from at go on the line twice in a row.
Fault twice(uint64_t at, uint64_t n) {
  auto held = std::make_shared<std::string>();
  return [at, n, held](uint64_t o, uint8_t b) {
    std::string out(1, static_cast<char>(b));
    if (o >= at && o < at + n) {
      *held += static_cast<char>(b);
      if (o == at + n - 1) out += *held;
    }
    return out;
  };
}
Fault both(Fault f, Fault g) {
  return [f, g](uint64_t o, uint8_t b) {
    std::string out;
    for (char c : f(o, b)) out += g(o, static_cast<uint8_t>(c));
    return out;
  };
}

// The offset of answer k (k >= 1, the answer to data block k) in the
// receiver's stream, when none was repeated: the request and block 0's
// answer come first, three bytes each.
constexpr uint64_t answer_offset(uint64_t k) { return 6 + 3 * (k - 1); }

TEST_F(SealinkLink, DamagedLostAndDoubledBytesAreRecovered) {
  struct Case {
    const char* what;
    Fault to_receiver, to_sender;
    const char* sender_saw;  // a message the sender's status window showed
    uint64_t stall_to_receiver = UINT64_MAX, stall_to_sender = UINT64_MAX;
  };
  const Case cases[] = {
      {"a damaged data byte", flip_at(data_offset(40, 60)), nullptr, "Received NAK"},
      {"a damaged block number", flip_at(data_offset(40, 1)), nullptr, "Received NAK"},
      {"a damaged block start", flip_at(data_offset(40, 0)), nullptr, "Received NAK"},
      {"a lost data byte", drop(data_offset(40, 60)), nullptr, "Received NAK"},
      {"a lost block", drop(data_offset(40, 0), 133), nullptr, "Received NAK"},
      {"a doubled block", twice(data_offset(40, 0), 133), nullptr, nullptr},
      {"two blocks in a row damaged",
       both(flip_at(data_offset(40, 9)), flip_at(data_offset(41, 9))), nullptr, "Received NAK"},
      {"a damaged answer", nullptr, set_at(answer_offset(40), 'x'), nullptr},
      {"a wrong number in an answer", nullptr, flip_at(answer_offset(40) + 1), nullptr},
      {"a wrong complement in an answer", nullptr, flip_at(answer_offset(40) + 2), nullptr},
      {"a lost answer", nullptr, drop(answer_offset(40), 3), nullptr},
      {"a doubled answer", nullptr, twice(answer_offset(40), 3), nullptr},
      {"an answer turned into a NAK", nullptr, set_at(answer_offset(40), NAK), "Received NAK"},
      {"a damaged block 0", flip_at(20), nullptr, "Waiting for ACK"},
      {"a lost request", nullptr, drop(0, 3), nullptr},
      {"a lost answer to block 0", nullptr, drop(3, 3), nullptr},
      {"a lost answer to the first block", nullptr, drop(answer_offset(1), 3), nullptr},
      {"a wrong complement in the answer to block 2", nullptr, flip_at(answer_offset(2) + 2),
       nullptr},
      {"a wrong number in the answer to block 2", nullptr, flip_at(answer_offset(2) + 1), nullptr},
      {"the line to the receiver stalls 4 s", nullptr, nullptr, nullptr, data_offset(40, 0)},
      {"the line to the sender stalls 4 s", nullptr, nullptr, nullptr, UINT64_MAX,
       answer_offset(40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    connect(38400);
    const std::string data = pattern_data(100 * 128 - 17, 5);
    write_file(a->dir + "F.BIN", data);
    std::filesystem::remove(b->dir + "F.BIN");
    ab->fault = c.to_receiver;
    ba->fault = c.to_sender;
    ab->stall_at = c.stall_to_receiver;
    ba->stall_at = c.stall_to_sender;
    ab->stall_ms = ba->stall_ms = 4000;
    run_sealink("F.BIN");
    EXPECT_TRUE(a->result);
    EXPECT_TRUE(b->result);
    EXPECT_TRUE(read_file(b->dir + "F.BIN") == data);
    if (c.sender_saw) {
      EXPECT_TRUE(a->saw(c.sender_saw));
    }
    if (getenv("SEALINK_DUMP") &&
        std::string(c.what).find(getenv("SEALINK_DUMP")) != std::string::npos)
      dump();
  }
}

// Seeded noise in both directions: bytes damaged, lost and doubled at random.
TEST_F(SealinkLink, NoisyLineStillDeliversTheBatch) {
  struct Noise {
    uint32_t seed;
    int per_damaged, per_lost, per_doubled;  // one in so many bytes
  };
  std::vector<Noise> runs = {
      {1, 2000, 0, 0}, {2, 3000, 0, 20000}, {3, 1500, 0, 0}, {4, 4000, 0, 8000}};
  if (const char* e = getenv("SEALINK_NOISE")) {  // seeds,damaged,lost,doubled
    runs.clear();
    int count = 0, damaged = 0, lost = 0, doubled = 0;
    std::sscanf(e, "%d,%d,%d,%d", &count, &damaged, &lost, &doubled);
    for (int i = 1; i <= count; ++i)
      runs.push_back({static_cast<uint32_t>(i), damaged, lost, doubled});
  }
  for (const Noise& n : runs) {
    SCOPED_TRACE(n.seed);
    connect(38400);
    const std::string one = pattern_data(40000, n.seed), two = pattern_data(3000, n.seed + 7);
    write_file(a->dir + "ONE", one);
    write_file(a->dir + "TWO", two);
    auto make = [n](uint32_t salt) {
      auto state = std::make_shared<uint32_t>(n.seed * 7919u + salt);
      return Fault([n, state](uint64_t o, uint8_t byte) {
        auto roll = [&](int per) {
          *state = *state * 1103515245u + 12345u;
          return per > 0 && (*state >> 8) % static_cast<uint32_t>(per) == 0;
        };
        // The first exchanges go clean: the header phase has no window to hide a loss in.
        if (o < 400) return std::string(1, static_cast<char>(byte));
        if (roll(n.per_lost)) return std::string();
        if (roll(n.per_doubled)) return std::string(2, static_cast<char>(byte));
        return std::string(1, static_cast<char>(roll(n.per_damaged) ? byte ^ 0x24 : byte));
      });
    };
    ab->fault = make(1);
    ba->fault = make(2);
    run_sealink("*");
    EXPECT_TRUE(a->result);
    EXPECT_TRUE(b->result);
    EXPECT_TRUE(read_file(b->dir + "ONE") == one);
    EXPECT_TRUE(read_file(b->dir + "TWO") == two);
    if (getenv("SEALINK_DUMP") && atoi(getenv("SEALINK_DUMP")) == static_cast<int>(n.seed)) dump();
    if (getenv("SEALINK_NOISE"))
      std::printf("seed %u: %s, sender sent %zu bytes for %zu\n", n.seed,
                  a->result && b->result ? "delivered" : "failed", a->line.sent.size(),
                  one.size() + two.size());
  }
}

// ---- The window against stop-and-wait ---------------------------------------------------

// The same file by SEAlink and by YModem-1K, sender against receiver, over a
// line with a 100 ms round trip at 38,400 bps. The times are virtual, so the
// ratio is exact and repeatable (zorvik_bench sealink measures larger files
// and other speeds).
TEST_F(SealinkLink, WindowBeatsYmodem1kOverALongRoundTrip) {
  const std::string data = pattern_data(512u << 10, 9);
  const int64_t sealink = one_file_ms(data, true, 38400, 100);
  const int64_t ymodem = one_file_ms(data, false, 38400, 100);
  ASSERT_GT(sealink, 0);
  ASSERT_GT(ymodem, 0);
  EXPECT_LT(static_cast<double>(sealink) / static_cast<double>(ymodem), 0.8)
      << "SEAlink " << sealink << " ms, YModem-1K " << ymodem << " ms";
}

}  // namespace
}  // namespace zorvik::transfer_test
