// Zmodem send on the simulated line: the far end is a scripted receiver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>

#include "transfer/crc.h"
#include "transfer/zmodem.h"
#include "zmodem_peer.h"

using namespace zorvik;
using namespace zorvik::zmodem;
using namespace zorvik::transfer_test;

namespace {

struct ZmodemSend : TransferFixture {
  ZPeer peer{m, line};
  uint8_t flags = CANFDX | CANOVIO | CANFC32;
  uint16_t buffer_length = 0;
  bool ack_every = false;  // ZACK every ZCRCQ/ZCRCW (a limited receiver does)
  int last_header = -1;
  uint32_t rxpos = 0;
  bool syncing = false;  // data is dropped until a ZDATA for rxpos
  std::string received;  // what the peer took, by position
  std::vector<std::string> files_done;
  // A test may take over a frame; returns TRUE when it did.
  std::function<bool(const ZFrame&)> intercept;

  ZmodemSend() {
    config.Transfer.NoiseAfterTransfer = true;  // the last message is seen during the tune
    peer.on_frame = [this](const ZFrame& f) {
      if (intercept && intercept(f)) return;
      answer(f);
    };
  }

  // Asks for the data from pos, as a receiver does after an error.
  void reposition(uint32_t pos) {
    received.resize(pos);
    rxpos = pos;
    syncing = true;
    peer.expect_header();
    peer.pos_hex(ZRPOS, pos);
  }

  void send_init() {
    peer.hex(ZRINIT, {static_cast<uint8_t>(buffer_length), static_cast<uint8_t>(buffer_length >> 8),
                      0, flags});
  }

  // A receiver in the manner of rz.
  void answer(const ZFrame& f) {
    if (f.is_header) {
      last_header = f.type;
      switch (f.type) {
        case ZRQINIT: send_init(); break;
        case ZDATA:
          syncing = f.pos() != rxpos;
          if (syncing) {
            peer.expect_header();  // what follows is passed over up to a header
            peer.pos_hex(ZRPOS, rxpos);
          }
          break;
        case ZEOF:
          if (f.pos() == rxpos && !syncing) {
            files_done.push_back(received);
            send_init();
          }
          break;
        case ZFIN: peer.hex(ZFIN); break;
        default: break;
      }
      return;
    }
    if (last_header == ZFILE) {
      received.clear();
      rxpos = 0;
      peer.pos_hex(ZRPOS, 0);
      return;
    }
    if (last_header == ZDATA && !syncing) {
      received.append(f.data.begin(), f.data.end());
      rxpos += static_cast<uint32_t>(f.data.size());
      if (f.end == ZCRCW || (f.end == ZCRCQ && ack_every)) peer.pos_hex(ZACK, rxpos);
    }
  }

  bool run(const std::string& file_names) {
    t.Settings = config.Transfer;
    return zmodem_send(t, file_names);
  }
  std::string make(const std::string& name, const std::string& data, int64_t mtime = 1500000000) {
    write_file(dir + name, data);
    struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, (dir + name).c_str(), ts, 0);
    return data;
  }
  std::vector<size_t> data_lengths() const {
    std::vector<size_t> out;
    for (const auto& f : peer.subpackets()) out.push_back(f.data.size());
    return out;
  }
};

}  // namespace

TEST_F(ZmodemSend, StreamsToAFullDuplexReceiver) {
  const std::string data = make("two.bin", pattern_data(2048, 1));
  EXPECT_TRUE(run(dir + "two.bin"));
  ASSERT_EQ(files_done.size(), 1u);
  EXPECT_EQ(files_done[0], data);
  // Two kilobyte ZCRCG subpackets back to back, an empty ZCRCE, ZEOF at 2,048.
  EXPECT_EQ(peer.trace(), "ZRQINIT ZFILE k128 ZDATA(0) i1024 i1024 h0 ZEOF(2048) ZFIN");
  EXPECT_EQ(sent().substr(0, 3), "rz\r");
  EXPECT_EQ(sent().substr(sent().size() - 2), "OO");
  // The file header: name, size, octal date, " 0 1"; ZF0 0 without recovery.
  const auto sub = peer.subpackets()[0];
  const std::string info(sub.data.begin(), sub.data.end());
  std::string expected =
      std::string("two.bin") + '\0' + "2048 " + ZPeer::octal(1500000000) + " 0 1";
  expected += '\0';
  EXPECT_EQ(info.substr(0, expected.size()), expected);
  EXPECT_EQ(peer.headers(ZFILE)[0].zf0(), 0);
  EXPECT_EQ(peer.headers(ZFILE)[0].format, 'C');
  EXPECT_TRUE(saw_message("End of File Transfer"));
}

TEST_F(ZmodemSend, SubpacketsFollowTheReceiversLimits) {
  const std::string data = pattern_data(3000, 2);
  struct Case {
    const char* name;
    uint8_t flags;
    uint16_t buffer;
    std::string trace;
  };
  const std::vector<Case> cases = {
      {"buffer 512: acknowledged one by one", CANFDX | CANOVIO | CANFC32, 512,
       "ZRQINIT ZFILE k128 ZDATA(0) j512 ZACK(512) j512 ZACK(1024) j512 ZACK(1536) j512 ZACK(2048) "
       "j512 "
       "ZACK(2560) h440 ZEOF(3000) ZFIN"},
      {"buffer 100: 128-byte subpackets", CANFDX | CANOVIO | CANFC32, 100, ""},
      {"half duplex: ZCRCQ each", CANOVIO | CANFC32, 0,
       "ZRQINIT ZFILE k128 ZDATA(0) j1024 ZACK(1024) j1024 ZACK(2048) h952 ZEOF(3000) ZFIN"},
      {"no overlapped I/O: ZDATA and ZCRCW each", CANFDX | CANFC32, 0,
       "ZRQINIT ZFILE k128 ZDATA(0) k1024 ZACK(1024) ZDATA(1024) k1024 ZACK(2048) ZDATA(2048) h952 "
       "ZEOF(3000) ZFIN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make("f.bin", data);
    flags = c.flags;
    buffer_length = c.buffer;
    ack_every = true;
    files_done.clear();
    peer.frames.clear();
    // The peer notes each ZACK it sends, to show the order.
    intercept = [&](const ZFrame& f) {
      answer(f);
      if (!f.is_header && (f.end == ZCRCW || f.end == ZCRCQ) && last_header == ZDATA) {
        ZFrame ack;
        ack.type = ZACK;
        zmodem::set_position(ack.hdr, rxpos);
        peer.frames.push_back(ack);
      }
      return true;
    };
    EXPECT_TRUE(run(dir + "f.bin")) << peer.trace();
    ASSERT_EQ(files_done.size(), 1u);
    EXPECT_EQ(files_done[0], data);
    if (!c.trace.empty()) {
      EXPECT_EQ(peer.trace(), c.trace);
    }
    if (c.buffer == 100) {
      auto lengths = data_lengths();
      ASSERT_GT(lengths.size(), 3u);
      EXPECT_EQ(lengths[1], 128u);  // [0] is the file header
      EXPECT_EQ(lengths[2], 128u);
    }
  }
}

TEST_F(ZmodemSend, RepositioningBackwardsAndInPlace) {
  const std::string data = make("r.bin", pattern_data(10000, 3));
  int subpackets = 0;
  bool back_done = false;
  ack_every = true;
  intercept = [&](const ZFrame& f) {
    if (!f.is_header && last_header == ZDATA && !back_done && ++subpackets == 4) {
      // After four kilobytes: "go back to 1,000".
      back_done = true;
      reposition(1000);
      return true;
    }
    return false;
  };
  EXPECT_TRUE(run(dir + "r.bin")) << peer.trace() << ::testing::PrintToString(messages);
  ASSERT_EQ(files_done.size(), 1u);
  EXPECT_EQ(files_done[0], data);
  EXPECT_TRUE(saw_message("File Position Error"));
  // After the ZRPOS: ZDATA at 1,000, then ZCRCQ until a ZACK, then streaming again.
  const std::string tr = peer.trace();
  const size_t at = tr.find("ZDATA(1000)");
  ASSERT_NE(at, std::string::npos) << tr;
  EXPECT_EQ(tr.substr(at, 18), "ZDATA(1000) j1024 ") << tr;
  EXPECT_NE(tr.find("i1024", at), std::string::npos) << tr;
}

TEST_F(ZmodemSend, ZrposForThePositionReachedIsNoError) {
  const std::string data = make("p.bin", pattern_data(5000, 4));
  bool asked = false;
  intercept = [&](const ZFrame& f) {
    if (!f.is_header && last_header == ZDATA && !asked) {
      asked = true;
      answer(f);
      peer.pos_hex(ZRPOS, rxpos);  // exactly where the sender is
      return true;
    }
    return false;
  };
  EXPECT_TRUE(run(dir + "p.bin"));
  ASSERT_EQ(files_done.size(), 1u);
  EXPECT_EQ(files_done[0], data);
  EXPECT_FALSE(saw_message("File Position Error"));
  EXPECT_NE(peer.trace().find("ZDATA(1024)"), std::string::npos);
}

// More than three repositionings without a ZACK halve the subpackets (not below
// 128); a ZACK lets them grow again while twice the length stays below 1,024.
TEST_F(ZmodemSend, SubpacketsHalveAfterRepositioningsAndGrowAfterZack) {
  const std::string data = make("h.bin", pattern_data(30000, 5));
  int refused = 0;
  ack_every = true;
  peer.delay_ms = 0;  // answers arrive while the sender is still streaming
  intercept = [&](const ZFrame& f) {
    if (!f.is_header && last_header == ZDATA && !syncing && refused < 6) {
      ++refused;
      reposition(0);  // every first subpacket refused, six times
      return true;
    }
    return false;
  };
  EXPECT_TRUE(run(dir + "h.bin")) << peer.trace();
  ASSERT_EQ(files_done.size(), 1u);
  EXPECT_EQ(files_done[0], data);
  auto lengths = data_lengths();
  lengths.erase(lengths.begin());  // the file header
  ASSERT_GT(lengths.size(), 10u);
  // Refused: 1024 (first), then after each ZRPOS a new subpacket: repositionings
  // 1, 2, 3 keep 1024; 4 and 5 halve; the accepted one after the sixth too.
  EXPECT_EQ(std::vector<size_t>(lengths.begin(), lengths.begin() + 7),
            (std::vector<size_t>{1024, 1024, 1024, 1024, 512, 256, 128}));
  // After the ZACK: 256, 512, and no more.
  EXPECT_EQ(lengths[7], 256u);
  EXPECT_EQ(lengths[8], 512u);
  EXPECT_EQ(lengths[9], 512u);
}

// After ZEOF only the receiver's answer to it ends the file: a ZACK still on its
// way for data sent before must not, or a receiver that then asks for a lost
// piece is left with half a file while the sender reports success.
TEST_F(ZmodemSend, ALateZackAfterZeofDoesNotEndTheFile) {
  const std::string data = make("s.bin", pattern_data(5000, 10));
  bool damaged = false, asked = false;
  ack_every = true;
  intercept = [&](const ZFrame& f) {
    if (!f.is_header && last_header == ZDATA && !syncing && rxpos == 2048 && !damaged) {
      damaged = true;  // lost on the line: what follows is skipped until ZDATA(2048)
      syncing = true;
      return true;
    }
    if (f.is_header && f.type == ZEOF && damaged && !asked) {
      asked = true;
      last_header = ZEOF;
      peer.pos_hex(ZACK, 2048);  // the late answer to the data before the damage
      reposition(2048);
      return true;
    }
    return false;
  };
  EXPECT_TRUE(run(dir + "s.bin")) << peer.trace();
  ASSERT_EQ(files_done.size(), 1u) << peer.trace();
  EXPECT_TRUE(files_done[0] == data) << files_done[0].size() << " " << peer.trace();
  EXPECT_NE(peer.trace().find("ZDATA(2048)"), std::string::npos) << peer.trace();
}

// A receiver that asked for a repositioning and then hears nothing it can use
// (our ZDATA header was damaged) gets the data again from the place it asked
// for after one 4-second silence, not after its own time-outs; one that never
// answers again still ends the transfer after ten silences.
TEST_F(ZmodemSend, ResendsFromTheConfirmedPlaceWhenTheReceiverFallsSilent) {
  const std::string data = make("q.bin", pattern_data(6000, 11));
  ack_every = true;
  for (const bool ever_again : {true, false}) {
    SCOPED_TRACE(ever_again ? "header lost once" : "receiver gone");
    files_done.clear();
    peer.frames.clear();
    messages.clear();
    int zdata_after_rpos = 0;
    bool refused = false;
    int64_t silent_since = -1, resent_at = -1;
    intercept = [&](const ZFrame& f) {
      if (!f.is_header && last_header == ZDATA && !syncing && rxpos == 2048 && !refused) {
        refused = true;
        reposition(1024);
        return true;
      }
      if (refused && f.is_header && f.type == ZDATA && f.pos() == 1024) {
        last_header = ZDATA;
        if (++zdata_after_rpos == 1 || !ever_again) {
          // The header did not arrive whole: skip it and everything after it.
          if (silent_since < 0) silent_since = m.clock.now_ms();
          syncing = true;
          return true;
        }
        if (resent_at < 0) resent_at = m.clock.now_ms();
      }
      if (!ever_again && refused && zdata_after_rpos > 0) return true;
      return false;
    };
    if (ever_again) {
      EXPECT_TRUE(run(dir + "q.bin")) << peer.trace();
      ASSERT_EQ(files_done.size(), 1u);
      EXPECT_TRUE(files_done[0] == data) << files_done[0].size() << " " << peer.trace();
      EXPECT_EQ(zdata_after_rpos, 2);
      // One answer wait, not a receiver's 10-second time-out or two.
      EXPECT_GE(resent_at - silent_since, 3500);
      EXPECT_LT(resent_at - silent_since, 6000);
    } else {
      EXPECT_FALSE(run(dir + "q.bin"));
      EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"))
          << ::testing::PrintToString(messages);
      EXPECT_EQ(zdata_after_rpos, 10) << peer.trace();
    }
    refused = false;
    syncing = false;
  }
}

// Line noise from the receiver while we stream makes us look for its answer, but
// a receiver in the middle of a frame has nothing to say: it waits for our data,
// and we must not wait for it until one of us gives up (rz gives up after 10 s,
// we after ten silences).
TEST_F(ZmodemSend, NoiseFromAStreamingReceiverDoesNotStallTheTransfer) {
  const std::string data = make("n.bin", pattern_data(64 * 1024, 12));
  ack_every = true;  // as rz does
  struct Case {
    const char* name;
    std::string noise;
    int64_t within_ms;
    size_t zdata_headers;
  };
  const std::vector<Case> cases = {
      // Back to streaming at once.
      {"a stray byte", "A", 2000, 1},
      // The start of a header that never ends (noise took the rest): one
      // silence ends the header, the data goes again from the last confirmed
      // place at once, and the receiver asks for its own place (not another
      // answer wait, nor a 20-second header search, ten answer waits and a
      // failure).
      {"half a header", "**\x18", 4000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files_done.clear();
    peer.frames.clear();
    bool noise_sent = false;
    intercept = [&](const ZFrame& f) {
      if (!f.is_header && last_header == ZDATA && !syncing && rxpos == 8192 && !noise_sent) {
        noise_sent = true;
        answer(f);
        peer.raw(c.noise, 0);  // arrives while we are still streaming
        return true;
      }
      return false;
    };
    const int64_t start = m.clock.now_ms();
    EXPECT_TRUE(run(dir + "n.bin")) << peer.trace();
    ASSERT_TRUE(noise_sent);
    ASSERT_EQ(files_done.size(), 1u);
    EXPECT_TRUE(files_done[0] == data) << peer.trace();
    // Until the run's result, not through the tune and the summary after it.
    EXPECT_LT(events.finished_ms - start, c.within_ms)
        << events.finished_ms - start << " ms: " << peer.trace();
    EXPECT_EQ(peer.headers(ZDATA).size(), c.zdata_headers) << peer.trace();
  }
}

TEST_F(ZmodemSend, RecoveryFlagFileCrcChallengeAndSkip) {
  const std::string a = make("a.bin", pattern_data(3000, 6));
  const std::string b = make("b.bin", pattern_data(1000, 7));
  config.Transfer.ZmodemSendCrashRecovery = true;
  int zfiles = 0;
  bool challenged = false;
  intercept = [&](const ZFrame& f) {
    if (f.is_header && f.type == ZRQINIT && !challenged) {
      challenged = true;
      peer.hex(ZCHALLENGE, {0x11, 0x22, 0x33, 0x44});
      return true;
    }
    if (f.is_header && f.type == ZACK) {  // the challenge answered: now the init
      EXPECT_EQ(f.hdr, (HeaderData{0x11, 0x22, 0x33, 0x44}));
      send_init();
      return true;
    }
    if (!f.is_header && last_header == ZFILE && ++zfiles == 1) {
      peer.hex(ZCRC);  // what is the file's CRC?
      return true;
    }
    if (f.is_header && f.type == ZCRC) {
      EXPECT_EQ(f.pos(), crc32_block(reinterpret_cast<const uint8_t*>(a.data()), a.size()));
      last_header = ZCRC;
      peer.hex(ZSKIP);  // then skip that file
      return true;
    }
    return false;
  };
  EXPECT_TRUE(run(dir + "*.bin")) << peer.trace();
  for (const auto& h : peer.headers(ZFILE)) EXPECT_EQ(h.zf0(), ZCRESUM);
  EXPECT_TRUE(saw_message("Receiver Skipped File"));
  ASSERT_EQ(files_done.size(), 1u);
  EXPECT_EQ(files_done[0], b);
  EXPECT_EQ(peer.headers(ZCRC).size(), 1u);
}

TEST_F(ZmodemSend, Crc16AndEscapingAsTheReceiverAsks) {
  std::string data = pattern_data(2000, 8);
  for (int i = 0; i < 256; ++i) data[static_cast<size_t>(i)] = static_cast<char>(i);
  make("e.bin", data);
  flags = CANFDX | CANOVIO | ESCCTL;  // no CRC-32, every control character escaped
  EXPECT_TRUE(run(dir + "e.bin"));
  ASSERT_EQ(files_done.size(), 1u);
  EXPECT_EQ(files_done[0], data);
  EXPECT_EQ(peer.headers(ZDATA)[0].format, 'A');
  // From the ZDATA header on, no raw control character but the XON after ZCRCW.
  const std::string s = sent();
  const size_t from = s.find(
      "*\x18"
      "A\x18\x4a");  // ZDATA, its type escaped too
  ASSERT_NE(from, std::string::npos);
  for (size_t i = from + 2; i < s.size() && i < from + 4000; ++i) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    if (b == 0x18) {
      ++i;
      continue;
    }
    ASSERT_NE(b & 0x60, 0) << "raw " << int(b) << " at " << i - from;
  }
}

TEST_F(ZmodemSend, ReceiverCancelsOrGoesSilentOrTheUserPressesEsc) {
  make("c.bin", pattern_data(50000, 9));
  struct Case {
    const char* name;
    std::function<bool(const ZFrame&)> act;
    const char* message;
  };
  bool done = false;
  int cut_headers = 0;
  const std::vector<Case> cases = {
      {"ZCAN in the data phase",
       [&](const ZFrame& f) {
         if (f.is_header || last_header != ZDATA || done) return false;
         done = true;
         peer.hex(ZCAN);
         return true;
       },
       "Receiver Cancelled Xfer"},
      {"CANs in the data phase",
       [&](const ZFrame& f) {
         if (f.is_header || last_header != ZDATA || done) return false;
         done = true;
         peer.raw(std::string(10, '\x18') + std::string(10, '\x08'));
         return true;
       },
       "Receiver Cancelled Xfer"},
      {"no receiver at all", [&](const ZFrame&) { return true; },
       "Too Many Errors, Xfer Cancelled"},
      // Every ZDATA is answered by a header cut short, which sends the data
      // again; the eighth in a row ends the transfer.
      {"only headers cut short",
       [&](const ZFrame& f) {
         if (last_header != ZDATA) return false;
         if (f.is_header) {
           ++cut_headers;
           peer.raw("**\x18", 0);
         }
         return true;
       },
       "Too Many Errors, Xfer Cancelled"},
      {"Esc",
       [&](const ZFrame& f) {
         if (f.is_header || last_header != ZDATA || done) return false;
         done = true;
         m.keyboard.press(0x1B);
         ack_every = false;
         return true;  // and silence after
       },
       "You Cancelled Xfer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    done = false;
    messages.clear();
    line.clear_sent();
    intercept = [&](const ZFrame& f) {
      if (f.is_header) last_header = f.type;
      return c.act(f);
    };
    EXPECT_FALSE(run(dir + "c.bin"));
    EXPECT_TRUE(saw_message(c.message)) << ::testing::PrintToString(messages);
    EXPECT_NE(sent().find(std::string(8, '\x18') + std::string(8, '\x08')), std::string::npos);
  }
  EXPECT_EQ(cut_headers, 8);
}
