// Zmodem receive on the simulated line: the far end is a scripted sender.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>

#include "transfer/zmodem.h"
#include "zmodem_peer.h"

using namespace zorvik;
using namespace zorvik::zmodem;
using namespace zorvik::transfer_test;

namespace {

struct OutFile {
  std::string name;
  std::string data;
  uint32_t mtime = 1500000000;
  uint8_t zf0 = 0;
};

int64_t mtime_of(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

void set_mtime(const std::string& p, int64_t t) {
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

struct ZmodemReceive : TransferFixture {
  ZPeer peer{m, line};
  std::vector<OutFile> files;
  size_t next = 0;
  size_t length = 1024;  // the sender's subpacket length
  uint8_t end = ZCRCG;   // how its subpackets end
  // Changes a stream before it goes out (damage, extra bytes); by subpacket call.
  std::function<std::string(std::string)> mangle;

  ZmodemReceive() {
    // The tune at the end waits its notes, so the last message is seen.
    config.Transfer.NoiseAfterTransfer = true;
    peer.on_frame = [this](const ZFrame& f) { answer(f); };
  }

  // A sender in the manner of sz: ZFILE after ZRINIT, the data from ZRPOS, ZFIN
  // when no file is left, "OO" after the receiver's ZFIN.
  void answer(const ZFrame& f) {
    if (!f.is_header) return;
    switch (f.type) {
      case ZRINIT:
      case ZSKIP:
        if (f.type == ZSKIP || (next > 0 && next <= files.size() && finished_current)) {
        }
        send_next_file_or_fin(f.type == ZSKIP);
        break;
      case ZRPOS: {
        const OutFile& o = files[next - 1];
        const uint32_t p = f.pos();
        std::string s =
            peer.stream(o.data.substr(std::min<size_t>(p, o.data.size())), p, length, end);
        if (mangle) s = mangle(s);
        peer.raw(s);
        finished_current = true;
        break;
      }
      case ZFIN: peer.raw("OO"); break;
      default: break;
    }
  }
  void send_next_file_or_fin(bool skipped) {
    (void)skipped;
    if (next < files.size()) {
      const OutFile& o = files[next++];
      finished_current = false;
      peer.file(o.name, o.data.size(), o.mtime, o.zf0);
    } else {
      peer.hex(ZFIN);
    }
  }
  bool run() {
    t.Settings = config.Transfer;
    return zmodem_receive(t, dir);
  }
  bool finished_current = false;
};

}  // namespace

TEST_F(ZmodemReceive, BatchArrivesWithDatesAndTheAnnouncedFlags) {
  files = {{"first.bin", pattern_data(5000, 1), 1500000000},
           {"empty.txt", "", 1500000100},
           {"third.dat", pattern_data(2048, 3), 1500000200}};
  EXPECT_TRUE(run());
  for (const auto& f : files) {
    EXPECT_EQ(read_file(dir + f.name), f.data) << f.name;
    EXPECT_EQ(mtime_of(dir + f.name), f.mtime) << f.name;
  }
  // ZRINIT: no buffer limit; full duplex, overlapped I/O, break, CRC-32.
  const auto inits = peer.headers(ZRINIT);
  ASSERT_FALSE(inits.empty());
  EXPECT_EQ(inits[0].zf0(), CANFDX | CANOVIO | CANBRK | CANFC32);
  EXPECT_EQ(inits[0].hdr[ZP0], 0);
  EXPECT_EQ(inits[0].hdr[ZP1], 0);
  EXPECT_EQ(inits[0].format, 'B');
  EXPECT_TRUE(saw_message("End of File Transfer"));
  EXPECT_NE(sent().find("**\x18"
                        "B08"),
            std::string::npos);  // the receiver's ZFIN
}

TEST_F(ZmodemReceive, AnnouncedCapabilitiesFollowTheConfiguration) {
  config.Transfer.ZmodemCrc32 = false;
  config.Transfer.CtsRts = true;
  files = {{"a", "abc"}};
  EXPECT_TRUE(run());
  EXPECT_EQ(peer.headers(ZRINIT)[0].zf0(), CANOVIO | CANBRK);
}

// The answers each frame end asks for.
TEST_F(ZmodemReceive, FrameEndsGetTheirReplies) {
  const std::string data = pattern_data(3000, 5);
  files = {{"f.bin", data}};
  peer.on_frame = [&](const ZFrame& f) {
    if (!f.is_header) return;
    if (f.type == ZRINIT && next == 0) {
      next = 1;
      peer.file("f.bin", data.size(), 1500000000);
    } else if (f.type == ZRPOS) {
      // G: no reply; Q: ZACK; W: ZACK and a header is expected; E: no reply.
      peer.raw(peer.pos_bin_bytes(ZDATA, 0) + peer.data_bytes(data.substr(0, 1000), ZCRCG) +
               peer.data_bytes(data.substr(1000, 1000), ZCRCQ) +
               peer.data_bytes(data.substr(2000, 500), ZCRCW) + peer.pos_bin_bytes(ZDATA, 2500) +
               peer.data_bytes(data.substr(2500), ZCRCE) + peer.pos_bin_bytes(ZEOF, 3000));
    } else if (f.type == ZRINIT) {
      peer.hex(ZFIN);
    } else if (f.type == ZFIN) {
      peer.raw("OO");
    }
  };
  EXPECT_TRUE(run());
  EXPECT_EQ(read_file(dir + "f.bin"), data);
  EXPECT_EQ(peer.trace(), "ZRINIT ZRPOS(0) ZACK(2000) ZACK(2500) ZRINIT ZFIN");
}

TEST_F(ZmodemReceive, PositionAndCrcErrorsSendTheAttentionThenZrpos) {
  const std::string data = pattern_data(4096, 6);
  int phase = 0;
  peer.on_frame = [&](const ZFrame& f) {
    if (!f.is_header) return;
    if (f.type == ZRINIT && phase == 0) {
      phase = 1;
      // The attention sequence: "!" then a pause (0xDE).
      peer.raw(peer.bin_bytes(ZSINIT, {}) + peer.data_bytes(std::string("!\xDE", 2), ZCRCW));
    } else if (f.type == ZACK && phase == 1) {
      phase = 2;
      peer.file("p.bin", data.size(), 1500000000);
    } else if (f.type == ZRPOS && phase == 2) {
      phase = 3;
      // 2,048 bytes, then a ZDATA for 4,096: a position not yet reached.
      peer.raw(peer.stream(data.substr(0, 2048), 0, 1024, ZCRCG, ZCRCE, false) +
               peer.pos_bin_bytes(ZDATA, 4096) + peer.data_bytes("xx", ZCRCE));
    } else if (f.type == ZRPOS && phase == 3) {
      EXPECT_EQ(f.pos(), 2048u);
      phase = 4;
      // A damaged subpacket.
      std::string s = peer.stream(data.substr(2048), 2048, 1024, ZCRCG);
      s[40] = s[40] == 'x' ? 'y' : 'x';
      peer.raw(s);
    } else if (f.type == ZRPOS && phase == 4) {
      EXPECT_EQ(f.pos(), 2048u);
      phase = 5;
      peer.raw(peer.stream(data.substr(2048), 2048, 1024, ZCRCG));
    } else if (f.type == ZRINIT && phase == 5) {
      peer.hex(ZFIN);
    } else if (f.type == ZFIN) {
      peer.raw("OO");
    }
  };
  EXPECT_TRUE(run());
  EXPECT_EQ(read_file(dir + "p.bin"), data);
  EXPECT_TRUE(saw_message("File Position Error"));
  EXPECT_TRUE(saw_message("CRC Error"));
  // Each ZRPOS after an error follows the attention "!" (and its pause).
  const std::string s = sent();
  const size_t first = s.find(
      "!**\x18"
      "B09");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(s.find("!**\x18"
                   "B09",
                   first + 1),
            std::string::npos);
  const auto bangs = times_of('!');
  ASSERT_EQ(bangs.size(), 2u);
  const auto zrpos = peer.headers(ZRPOS);
  ASSERT_EQ(zrpos.size(), 3u);
  EXPECT_GE(zrpos[1].at_ms - bangs[0], 1000);  // the 0xDE pause
}

TEST_F(ZmodemReceive, EscapeAllFromZsinitDropsRawControlCharacters) {
  const std::string data = pattern_data(3000, 7);
  int phase = 0;
  peer.escaper.EscapeAll = true;
  peer.on_frame = [&](const ZFrame& f) {
    if (!f.is_header) return;
    if (f.type == ZRINIT && phase == 0) {
      phase = 1;
      peer.raw(peer.bin_bytes(ZSINIT, {0, 0, 0, ESCCTL}) + peer.data_bytes("", ZCRCW));
    } else if (f.type == ZACK && phase == 1) {
      phase = 2;
      peer.file("e.bin", data.size(), 1500000000);
    } else if (f.type == ZRPOS) {
      // Line noise of control characters between every byte: all dropped.
      std::string clean = peer.stream(data, 0, 1024, ZCRCG);
      std::string noisy;
      for (char c : clean) {
        noisy += c;
        noisy += '\x01';
      }
      peer.raw(noisy);
    } else if (f.type == ZRINIT) {
      peer.hex(ZFIN);
    } else if (f.type == ZFIN) {
      peer.raw("OO");
    }
  };
  EXPECT_TRUE(run());
  EXPECT_EQ(read_file(dir + "e.bin"), data);
}

TEST_F(ZmodemReceive, CommandIsAnsweredButNeverRunAndFreeCountIsZero) {
  const std::string marker = dir + "marker";
  peer.on_frame = [&](const ZFrame& f) {
    if (!f.is_header) return;
    if (f.type == ZRINIT && peer.headers(ZRINIT).size() == 1) {
      peer.hex(ZFREECNT);
    } else if (f.type == ZACK) {
      EXPECT_EQ(f.pos(), 0u);
      peer.raw(peer.bin_bytes(ZCOMMAND, {}) +
               peer.data_bytes("touch " + marker + std::string(1, '\0'), ZCRCW));
    } else if (f.type == ZCOMPL) {
      peer.hex(ZFIN);
    } else if (f.type == ZFIN) {
      peer.raw("OO");
    }
  };
  EXPECT_TRUE(run());
  EXPECT_EQ(peer.headers(ZCOMPL).size(), 1u);
  EXPECT_EQ(peer.headers(ZCOMPL)[0].pos(), 0u);  // status 0
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Crash recovery: the cases of an existing file of the announced name.
TEST_F(ZmodemReceive, RecoveryResumesSkipsOrKeepsTheOldFile) {
  const std::string data = pattern_data(50000, 8);
  struct Case {
    const char* name;
    std::string on_disk;
    int64_t disk_mtime;
    bool recovery;
    uint8_t zf0;
    std::string expect_name;  // where the data lands
    std::string expect_kept;  // what the old file holds afterwards
    uint32_t first_zrpos;
  };
  const std::vector<Case> cases = {
      {"resume by setting", data.substr(0, 30000), 1500000000, true, 0, "r.bin", "", 30000},
      {"resume asked by the sender", data.substr(0, 30000), 1500000000, false, ZCRESUM, "r.bin", "",
       30000},
      {"different date: a new name", data.substr(0, 30000), 1400000000, true, 0, "r0.bin",
       data.substr(0, 30000), 0},
      {"recovery off: a new name", data.substr(0, 30000), 1500000000, false, 0, "r0.bin",
       data.substr(0, 30000), 0},
      {"a longer old file stays whole", pattern_data(60000, 9), 1400000000, true, 0, "r0.bin",
       pattern_data(60000, 9), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir + "r.bin");
    std::filesystem::remove(dir + "r0.bin");
    write_file(dir + "r.bin", c.on_disk);
    set_mtime(dir + "r.bin", c.disk_mtime);
    config.Transfer.ZmodemRecvCrashRecovery = c.recovery;
    files = {{"r.bin", data, 1500000000, c.zf0}};
    next = 0;
    peer.frames.clear();
    messages.clear();
    screens.clear();
    events.clear();
    EXPECT_TRUE(run());
    EXPECT_EQ(read_file(dir + c.expect_name), data);
    EXPECT_EQ(mtime_of(dir + c.expect_name), 1500000000);
    // The summary that stays after the run names the file as it was stored.
    const std::string summary = screens.text_with("Transfer Complete");
    EXPECT_NE(summary.find("/" + c.expect_name + " "), std::string::npos) << summary;
    if (!c.expect_kept.empty()) {
      EXPECT_EQ(read_file(dir + "r.bin"), c.expect_kept);
    }
    ASSERT_FALSE(peer.headers(ZRPOS).empty());
    EXPECT_EQ(peer.headers(ZRPOS)[0].pos(), c.first_zrpos);
    if (c.first_zrpos == 30000) {
      EXPECT_TRUE(events.saw_estimate(20000));  // what is left to come
    }
  }
}

TEST_F(ZmodemReceive, CompleteFileIsSkippedAndTheNextOneTaken) {
  config.Transfer.ZmodemRecvCrashRecovery = true;
  const std::string data = pattern_data(5000, 10);
  write_file(dir + "done.bin", data);
  set_mtime(dir + "done.bin", 1500000000);
  files = {{"done.bin", data, 1500000000}, {"new.bin", "fresh", 1500000000}};
  EXPECT_TRUE(run());
  EXPECT_EQ(read_file(dir + "new.bin"), "fresh");
  EXPECT_EQ(read_file(dir + "done.bin"), data);
  EXPECT_FALSE(std::filesystem::exists(dir + "done0.bin"));
  EXPECT_EQ(peer.headers(ZSKIP).size(), 1u);
}

// Announced names are the sender's: only a plain last component is ever used.
TEST_F(ZmodemReceive, ReceivedNamesStayInsideTheDownloadDirectory) {
  std::filesystem::create_directories(dir + "sub");
  files = {
      {"../escape.bin", "a"}, {"/tmp/abs.bin", "b"}, {"dir\\dos.bin", "c"}, {"..", "d"},
      {"bad\x01name", "e"},   {"c:x.bin", "f"},      {"sub", "g"},          {"after.bin", "h"}};
  // "sub" names a directory: it cannot be stored, and the batch goes on without it.
  EXPECT_TRUE(run());
  EXPECT_EQ(read_file(dir + "after.bin"), "h");
  EXPECT_EQ(read_file(dir + "escape.bin"), "a");
  EXPECT_EQ(read_file(dir + "abs.bin"), "b");
  EXPECT_EQ(read_file(dir + "dos.bin"), "c");
  EXPECT_EQ(read_file(dir + "x.bin"), "f");
  EXPECT_FALSE(std::filesystem::exists(dir + "../escape.bin"));
  // "..", the control character and the directory's name were refused with ZSKIP.
  EXPECT_EQ(peer.headers(ZSKIP).size(), 3u);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"abs.bin", "after.bin", "dos.bin", "escape.bin", "sub",
                                             "x.bin"}));
  EXPECT_EQ(sent().find("\x18\x18\x18\x18\x18\x18\x18\x18"), std::string::npos);
}

TEST_F(ZmodemReceive, NamesThatCannotBeStoredAreSkippedAndTheBatchGoesOn) {
  std::filesystem::create_directories(dir + "taken.dir");
  for (char d = '0'; d <= '9'; ++d) write_file(dir + "full" + d + ".x", "old");
  write_file(dir + "full.x", "old");
  files = {{"one.bin", "first"},
           {"taken.dir", "an existing directory"},
           {std::string(300, 'n'), "300 characters"},
           {"full.x", "every numbered variant taken"},
           {"two.bin", "second"}};
  EXPECT_TRUE(run());
  EXPECT_EQ(read_file(dir + "one.bin"), "first");
  EXPECT_EQ(read_file(dir + "two.bin"), "second");
  EXPECT_EQ(peer.headers(ZSKIP).size(), 3u);
  EXPECT_TRUE(ever_shown("Path not found"));
  EXPECT_TRUE(ever_shown("Too many versions of same file"));
  EXPECT_EQ(read_file(dir + "full.x"), "old");
  EXPECT_TRUE(std::filesystem::is_directory(dir + "taken.dir"));
  EXPECT_EQ(sent().find("\x18\x18\x18\x18\x18\x18\x18\x18"), std::string::npos);
}

// A directory that is gone: each file is skipped at once, the sender finishes
// its batch instead of waiting, and the user is told why at the end.
TEST_F(ZmodemReceive, MissingDownloadDirectorySkipsEveryFileAtOnce) {
  files = {{"one.bin", "first"}, {"two.bin", "second"}};
  int64_t error_ms = -1;
  m.clock.on_wait = [&] {
    record();
    if (error_ms < 0 && screen().to_text().find("Path not found") != std::string::npos)
      error_ms = m.clock.now_ms();
  };
  t.Settings = config.Transfer;
  EXPECT_FALSE(zmodem_receive(t, dir + "nowhere"));
  // Both files skipped, each as soon as it was announced; the batch ended with
  // ZFIN both ways.
  const auto inits = peer.headers(ZRINIT);
  const auto skips = peer.headers(ZSKIP);
  ASSERT_FALSE(inits.empty());
  ASSERT_EQ(skips.size(), 2u);
  EXPECT_LT(skips[0].at_ms - inits[0].at_ms, 1000);
  EXPECT_EQ(next, files.size());
  ASSERT_EQ(peer.headers(ZFIN).size(), 1u);
  EXPECT_EQ(sent().find("\x18\x18\x18\x18\x18\x18\x18\x18"), std::string::npos);
  EXPECT_TRUE(saw_message("Receiver Skipped File"));
  EXPECT_FALSE(saw_message("End of File Transfer"));
  // Why, once the line no longer waits for an answer.
  ASSERT_GE(error_ms, 0);
  EXPECT_GE(error_ms, peer.headers(ZFIN)[0].at_ms);
  EXPECT_FALSE(std::filesystem::exists(dir + "nowhere"));
}

// A sender asking to resume one of the program's own files (same name, same
// date, longer) never gets to add to it: the data goes to a new file.
TEST_F(ZmodemReceive, RecoveryNeverAppendsToAFileOfTheProgramsOwn) {
  t.ProgramDir = dir;  // the user chose the program directory for downloads
  write_file(dir + "ZORVIK.MAP", "5551234 = bbs.example.org\n");
  set_mtime(dir + "ZORVIK.MAP", 1500000000);
  const std::string pushed = "5551234 = bbs.example.org\n5550000 = elsewhere.example\n";
  files = {{"ZORVIK.MAP", pushed, 1500000000, ZCRESUM}};
  EXPECT_TRUE(run());
  EXPECT_EQ(read_file(dir + "ZORVIK.MAP"), "5551234 = bbs.example.org\n");
  EXPECT_EQ(read_file(dir + "ZORVIK0.MAP"), pushed);
  ASSERT_FALSE(peer.headers(ZRPOS).empty());
  EXPECT_EQ(peer.headers(ZRPOS)[0].pos(), 0u);
}

// A recovery never follows a link out of the download directory.
TEST_F(ZmodemReceive, RecoveryDoesNotFollowALink) {
  const std::string outside = dir + "../zorvik-zm-outside-" + std::to_string(::getpid());
  write_file(outside, "outside");
  set_mtime(outside, 1500000000);
  std::filesystem::create_symlink(outside, dir + "link.bin");
  config.Transfer.ZmodemRecvCrashRecovery = true;
  files = {{"link.bin", "new data", 1500000000}};
  EXPECT_TRUE(run());
  EXPECT_EQ(read_file(outside), "outside");
  EXPECT_EQ(read_file(dir + "link0.bin"), "new data");
  std::filesystem::remove(outside);
}

TEST_F(ZmodemReceive, StaleEofIsIgnoredAndTheDataForOurPositionTaken) {
  const std::string data = pattern_data(2000, 11);
  int phase = 0;
  peer.on_frame = [&](const ZFrame& f) {
    if (!f.is_header) return;
    if (f.type == ZRINIT && phase == 0) {
      phase = 1;
      peer.file("s.bin", data.size(), 1500000000);
    } else if (f.type == ZRPOS && phase == 1) {
      phase = 2;
      peer.raw(peer.stream(data.substr(0, 1000), 0, 1024, ZCRCG, ZCRCE, false) +
               peer.pos_bin_bytes(ZEOF, 2000) + peer.stream(data.substr(1000), 1000, 1024, ZCRCG));
    } else if (f.type == ZRINIT) {
      peer.hex(ZFIN);
    } else if (f.type == ZFIN) {
      peer.raw("OO");
    }
  };
  EXPECT_TRUE(run());
  EXPECT_EQ(read_file(dir + "s.bin"), data);
}

// Subpackets of sz's 8K option are taken; longer ones are refused and asked again.
TEST_F(ZmodemReceive, EightKilobyteSubpacketsAreTakenLongerOnesRefused) {
  const std::string data = pattern_data(40000, 12);
  files = {{"big.bin", data}};
  length = 8192;
  EXPECT_TRUE(run());
  EXPECT_EQ(read_file(dir + "big.bin"), data);

  std::filesystem::remove(dir + "big.bin");
  int zrpos = 0;
  peer.on_frame = [&](const ZFrame& f) {
    if (!f.is_header) return;
    if (f.type == ZRINIT && zrpos == 0) peer.file("big.bin", 9000, 1500000000);
    if (f.type == ZRPOS && ++zrpos == 1)  // one subpacket of 9,000 bytes
      peer.raw(peer.stream(data.substr(0, 9000), 0, 9000, ZCRCE));
    else if (f.type == ZRPOS)  // asked again from the start: in kilobytes now
      peer.raw(peer.stream(data.substr(0, 9000), 0, 1024, ZCRCG));
    if (f.type == ZRINIT && zrpos > 0) peer.hex(ZFIN);
    if (f.type == ZFIN) peer.raw("OO");
  };
  EXPECT_TRUE(run());
  EXPECT_EQ(read_file(dir + "big.bin"), data.substr(0, 9000));
  EXPECT_EQ(zrpos, 2);
  EXPECT_EQ(peer.headers(ZRPOS)[1].pos(), 0u);
}

TEST_F(ZmodemReceive, CancelsAndLostCarrier) {
  struct Case {
    const char* name;
    std::function<void()> act;  // after the ZRPOS
    const char* message;
    bool abort_sequence;
  };
  const std::vector<Case> cases = {
      {"four CANs after *, ZDLE", [&] { peer.raw("**\x18\x18\x18\x18\x18"); },
       "Sender Cancelled Xfer", false},
      {"a sender's plain cancel",
       [&] { peer.raw(std::string(8, '\x18') + std::string(8, '\x08')); }, "Sender Cancelled Xfer",
       false},
      {"CANs inside a subpacket",
       [&] { peer.raw(peer.pos_bin_bytes(ZDATA, 0) + "abc" + std::string(5, '\x18')); },
       "Sender Cancelled Xfer", false},
      {"ZABORT", [&] { peer.hex(ZABORT); }, "Sender Cancelled Xfer", false},
      {"carrier lost", [&] { line.set_carrier(false, 50); }, "Lost Carrier Signal", false},
      {"Esc", [&] { m.keyboard.press(0x1B, 50); }, "You Cancelled Xfer", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    line.set_carrier(true);
    m.clock.advance(10);  // the driver looks at the carrier again
    driver.service();
    line.clear_sent();
    messages.clear();
    peer.frames.clear();
    bool acted = false;
    peer.on_frame = [&](const ZFrame& f) {
      if (!f.is_header) return;
      if (f.type == ZRINIT && !acted) peer.file("c.bin", 5000, 1500000000);
      if (f.type == ZRPOS && !acted) {
        acted = true;
        c.act();
      }
    };
    EXPECT_FALSE(run());
    EXPECT_TRUE(saw_message(c.message)) << ::testing::PrintToString(messages) << peer.trace();
    const bool aborted = sent().find(std::string(8, '\x18')) != std::string::npos;
    EXPECT_EQ(aborted, c.abort_sequence);
    std::filesystem::remove(dir + "c.bin");
  }
}

TEST_F(ZmodemReceive, SilentSenderEndsWithTooManyErrorsOnTheVirtualClock) {
  const int64_t start = m.clock.now_ms();
  peer.on_frame = nullptr;
  EXPECT_FALSE(run());
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
  // Ten handshake errors of ten 2-second silences each (the offers go out again).
  const int64_t took = m.clock.now_ms() - start;
  EXPECT_GE(took, 10 * 10 * 1000);
  EXPECT_LE(took, 10 * 10 * 2000 + 5000);
  EXPECT_GE(peer.headers(ZRINIT).size(), 10u);
  EXPECT_NE(sent().find("**\x18\x18\x18\x18\x18\x18\x18\x18\x08"), std::string::npos);
}

TEST_F(ZmodemReceive, GarbageFloodAndBrokenFramesEndWithoutHarm) {
  const std::string data = pattern_data(3000, 13);
  int phase = 0;
  peer.on_frame = [&](const ZFrame& f) {
    if (!f.is_header) return;
    if (f.type == ZRINIT && phase == 0) {
      phase = 1;
      peer.file("g.bin", data.size(), 1500000000);
    } else if (f.type == ZRPOS && phase < 12) {
      ++phase;
      // Headers cut short, absurd positions, and garbage.
      std::string junk = pattern_data(3000, 100 + phase);
      std::string s = peer.pos_bin_bytes(ZDATA, 0xFFFFFF00u).substr(0, 5) + junk +
                      peer.pos_bin_bytes(ZDATA, 0x80000000u) + peer.data_bytes("zz", ZCRCE);
      peer.raw(s);
    }
  };
  EXPECT_FALSE(run());
  EXPECT_TRUE(saw_message("Too Many Errors, Xfer Cancelled"));
  // Nothing was written, and every ZRPOS asked for the start again.
  EXPECT_EQ(read_file(dir + "g.bin"), "");
  for (const auto& h : peer.headers(ZRPOS)) EXPECT_EQ(h.pos(), 0u);
  EXPECT_GE(peer.headers(ZRPOS).size(), 10u);
}

// The factory speed on a line that runs far faster: all the data behind one
// damaged subpacket is on its way at once, far more than the configured speed
// would carry while the receiver looks for the sender's next header.
TEST_F(ZmodemReceive, NoiseOnALineFasterThanItsSpeedCostsOneRepositioning) {
  t.LineBps = 2400;
  files = {{"fast.bin", pattern_data(128 * 1024, 21), 1500000000}};
  int streams = 0;
  mangle = [&](std::string s) {
    if (streams++ == 0) s[40] = s[40] == 'x' ? 'y' : 'x';
    return s;
  };
  EXPECT_TRUE(run());
  EXPECT_EQ(read_file(dir + "fast.bin"), files[0].data);
  EXPECT_FALSE(saw_message("Too Many Errors, Xfer Cancelled"));
  EXPECT_EQ(peer.headers(ZRPOS).size(), 2u);  // the start, and once after the damage
}

// The remote runs sz: the start sequence was seen in the terminal, and the rest
// of the sender's ZRQINIT is still on the line.
TEST_F(ZmodemReceive, AutomaticDownloadGoesToTheDownloadDirectory) {
  files = {{"auto.bin", pattern_data(3000, 14)}};
  line.deliver("B00000000000000\r\x8a\x11");
  typed = "something typed";
  auto_download(t);
  EXPECT_EQ(read_file(dir + "auto.bin"), files[0].data);
  EXPECT_TRUE(typed.empty());
}
