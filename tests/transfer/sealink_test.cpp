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

#include "sim_peers.h"
#include "transfer/file_helpers.h"
#include "transfer/sealink.h"
#include "transfer/ymodem.h"

namespace zorvik::transfer_test {
namespace {

constexpr uint8_t kC = 'C';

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
  };
  std::string no_nul(128, 'A');
  no_nul.replace(0, 8, std::string(8, '\0'));
  const Case cases[] = {
      {"own header", sealink_header("PROG.ZIP", 70000), true, "PROG.ZIP", 70000},
      {"largest size", sealink_header("f", 0x7FFFFFFF), true, "f", 0x7FFFFFFF},
      {"top bit set counts as 0", sealink_header("f", 0x80000000u), true, "f", 0},
      {"all ones counts as 0", sealink_header("f", 0xFFFFFFFFu), true, "f", 0},
      {"path kept for the name check", sealink_header("a/b", 3), true, "a/b", 3},
      {"no name: nothing announced", sealink_header("", 5), false, "", 5},
      {"name without NUL runs to the end", no_nul, true, std::string(120, 'A'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SealinkHeader h;
    EXPECT_EQ(parse_sealink_header(reinterpret_cast<const uint8_t*>(c.block.data()),
                                   c.block.size(), h),
              c.announced);
    EXPECT_EQ(h.name, c.name);
    EXPECT_EQ(h.size, c.size);
  }
  // A name that fills its field reads on into the sending program's name.
  std::string full = sealink_header("x", 1);
  full.replace(8, 17, std::string(17, 'N'));
  SealinkHeader h;
  parse_sealink_header(reinterpret_cast<const uint8_t*>(full.data()), full.size(), h);
  EXPECT_EQ(h.name, std::string(17, 'N') + "Zorvik");
}

// ---- Two programs on one virtual clock ------------------------------------------------------

// Each program runs on its own thread, but only one runs at a time: the one
// running hands on when it waits, to whichever program's wait ends first, and
// time moves only then. So two blocking protocol loops meet on one line as
// they would on two machines, without a wall-clock moment in between.
class LockstepClock : public sim::VirtualClock {
 public:
  // Runs the bodies to their ends. failures[i] holds what body i threw.
  void run(std::vector<std::function<void()>> bodies) {
    const size_t n = bodies.size();
    {
      std::lock_guard<std::mutex> lock(mu_);
      parts_.assign(n, Part{});
      failures.assign(n, "");
      stuck_ = false;
      runner_ = 0;
    }
    std::vector<std::thread> threads;
    for (size_t i = 0; i < n; ++i) {
      threads.emplace_back([this, i, &bodies] {
        const int me = static_cast<int>(i);
        self_ = me;
        {
          std::unique_lock<std::mutex> lock(mu_);
          cv_.wait(lock, [&] { return runner_ == me || stuck_; });
          if (runner_ != me) {
            parts_[i].state = State::Done;
            failures[i] = "never ran";
            return;
          }
          parts_[i].state = State::Running;
        }
        try {
          bodies[i]();
        } catch (const std::exception& e) {
          failures[i] = e.what();
        }
        std::unique_lock<std::mutex> lock(mu_);
        parts_[i].state = State::Done;
        hand_on(me);
        self_ = -1;
      });
    }
    for (auto& th : threads) th.join();
  }

  void wait_until(int64_t deadline, std::span<Waitable* const> sources) override {
    const int me = self_;
    if (me < 0) {
      VirtualClock::wait_until(deadline, sources);
      return;
    }
    ++waits;
    if (static_cast<size_t>(me) < on_wait_of.size() && on_wait_of[me]) on_wait_of[me]();
    for (Waitable* s : sources)
      if (s->ready()) return;
    std::unique_lock<std::mutex> lock(mu_);
    Part& p = parts_[static_cast<size_t>(me)];
    p.state = State::Waiting;
    p.deadline = deadline;
    p.sources.assign(sources.begin(), sources.end());
    hand_on(me);
    cv_.wait(lock, [&] { return runner_ == me || stuck_; });
    if (runner_ != me) throw sim::WaitsForever();
    p.state = State::Running;
  }

  std::vector<std::string> failures;
  std::vector<std::function<void()>> on_wait_of;  // per body, when it waits

 private:
  enum class State { Waiting, Running, Done };
  struct Part {
    State state = State::Waiting;
    int64_t deadline = 0;
    std::vector<Waitable*> sources;
  };

  int64_t wake_time(const Part& p) {
    const int64_t now = now_ms();
    int64_t at = p.deadline;
    for (Waitable* s : p.sources) {
      if (s->ready()) return now;
      const int64_t e = s->next_event_ms();
      if (e > now) at = std::min(at, e);
    }
    return std::max(at, now);
  }

  // Called with the lock held: the next to run is the waiting body whose wait
  // ends first (on a tie, the one after me).
  void hand_on(int me) {
    const int n = static_cast<int>(parts_.size());
    int best = -1;
    int64_t best_at = kNever;
    bool waiting = false;
    for (int k = 1; k <= n; ++k) {
      const int j = (me + k) % n;
      if (parts_[static_cast<size_t>(j)].state != State::Waiting) continue;
      waiting = true;
      const int64_t at = wake_time(parts_[static_cast<size_t>(j)]);
      if (at < best_at) {
        best = j;
        best_at = at;
      }
    }
    if (best < 0) {
      stuck_ = waiting;
      runner_ = -1;
    } else {
      if (best_at > now_ms()) advance(best_at - now_ms());
      runner_ = best;
    }
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Part> parts_;
  int runner_ = -1;
  bool stuck_ = false;
  static thread_local int self_;
};

thread_local int LockstepClock::self_ = -1;

// One program: its platform, line, toolkit, driver and transfer context.
struct Side {
  Side(LockstepClock& c, std::string directory, int32_t bps) : clock(c), dir(std::move(directory)) {
    std::filesystem::create_directories(dir);
    ports.attach(2, &line);
    line.set_carrier(true);
    PortParams p;
    p.Port = 2;
    p.BaudIndex = 7;
    driver.open_port(p);
    line.clear_sent();
    t.Settings = config.Transfer;
    t.LineBps = bps;
  }
  LockstepClock& clock;
  sim::ScriptedKeyboard keyboard{clock};
  sim::FakeScreen display;
  sim::SimPorts ports;
  Platform platform{clock, keyboard, display, ports};
  sim::LoopbackSerial line{clock};
  Toolkit ui{platform};
  SerialDriver driver{platform};
  ConfigRecord config;
  std::string typed;
  TransferContext t{ui, driver, config, typed};
  std::string dir;
  std::vector<std::string> messages;  // "Last Error Message:" as it changed
  bool result = false;
  int64_t ended_ms = -1;

  // Status window field at window column x, row y.
  std::string field(int x, int y, int n) {
    std::string s = trim_right(platform.screen.row_text(5 + y).substr(static_cast<size_t>(3 + x), n));
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first);
  }
  void record() {
    if (!t.StatusOpen) return;
    const std::string msg = field(23, 12, 47);
    if (!msg.empty() && (messages.empty() || messages.back() != msg)) messages.push_back(msg);
  }
  bool saw(const std::string& msg) const {
    return std::find(messages.begin(), messages.end(), msg) != messages.end();
  }
};

// One direction of the line: each chunk a program writes reaches the other
// after the line has carried it (byte_us per byte, one chunk after another)
// and the one-way delay. A fault may change, drop or double bytes, by their
// offset in this direction's stream.
struct Wire {
  Wire(LockstepClock& c, sim::LoopbackSerial& from, sim::LoopbackSerial& to_line)
      : clock(c), to(to_line) {
    from.on_receive = [this](std::string_view bytes) { carry(bytes); };
  }
  LockstepClock& clock;
  sim::LoopbackSerial& to;
  int64_t delay_ms = 50;
  int64_t byte_us = 0;
  // Returns what goes on the line in place of the byte at offset.
  std::function<std::string(uint64_t offset, uint8_t byte)> fault;
  std::function<void(std::string_view bytes, int64_t arrives_ms)> watch;
  uint64_t offset = 0;
  int64_t busy_until_us = 0;

  void carry(std::string_view bytes) {
    std::string chunk;
    if (fault) {
      for (char c : bytes) chunk += fault(offset++, static_cast<uint8_t>(c));
    } else {
      chunk.assign(bytes);
      offset += bytes.size();
    }
    if (chunk.empty()) return;
    const int64_t now = clock.now_ms();
    const int64_t start = std::max(now * 1000, busy_until_us);
    busy_until_us = start + static_cast<int64_t>(chunk.size()) * byte_us;
    const int64_t arrives = (busy_until_us + 999) / 1000 + delay_ms;
    if (watch) watch(chunk, arrives);
    to.deliver(chunk, arrives - now);
  }
};

// The offset of byte j of the first sending of data block k (1-based), in
// CRC mode, when nothing was sent again before it: block 0 first, then the
// data blocks, 133 bytes each.
constexpr uint64_t data_offset(uint64_t k, uint64_t j) { return 133 * k + j; }

struct SealinkLink : ::testing::Test {
  LockstepClock clock;
  std::string root;
  std::unique_ptr<Side> a, b;  // a sends, b receives
  std::unique_ptr<Wire> ab, ba;

  SealinkLink() {
    char tmpl[] = "/tmp/zorvik-sealink-XXXXXX";
    root = std::string(mkdtemp(tmpl)) + "/";
    connect(38400);
  }
  ~SealinkLink() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Two fresh programs; bps sets the line's speed (0: no limit) and what the
  // programs take as LineBps.
  void connect(int32_t bps, int64_t round_trip_ms = 100) {
    ab.reset();
    ba.reset();
    std::filesystem::remove_all(root + "up/");
    std::filesystem::remove_all(root + "down/");
    a = std::make_unique<Side>(clock, root + "up/", bps == 0 ? 115200 : bps);
    b = std::make_unique<Side>(clock, root + "down/", bps == 0 ? 115200 : bps);
    ab = std::make_unique<Wire>(clock, a->line, b->line);
    ba = std::make_unique<Wire>(clock, b->line, a->line);
    for (Wire* w : {ab.get(), ba.get()}) {
      w->delay_ms = round_trip_ms / 2;
      w->byte_us = bps == 0 ? 0 : 10'000'000 / bps;  // ten bits a byte
    }
    clock.on_wait_of = {[this] { a->record(); }, [this] { b->record(); }};
  }
  void run(std::function<bool(TransferContext&)> send, std::function<bool(TransferContext&)> receive) {
    clock.run({[&] {
                 a->result = send(a->t);
                 a->ended_ms = clock.now_ms();
               },
               [&] {
                 b->result = receive(b->t);
                 b->ended_ms = clock.now_ms();
               }});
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
    for (const auto& [at, text] : lines) std::printf("%8lld %s\n", static_cast<long long>(at), text.c_str());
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
  std::string stream;        // sender to receiver, parsed as frames
  size_t frames = 0;         // data frames seen (block 0 excluded)
  std::vector<int64_t> answer_arrivals;
  size_t answers_seen = 0;   // 3-byte answers received from the receiver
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
  return [at](uint64_t o, uint8_t b) { return std::string(1, static_cast<char>(o == at ? b ^ 0x55 : b)); };
}
Fault set_at(uint64_t at, uint8_t value) {
  return [at, value](uint64_t o, uint8_t b) { return std::string(1, static_cast<char>(o == at ? value : b)); };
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
  };
  const Case cases[] = {
      {"a damaged data byte", flip_at(data_offset(40, 60)), nullptr, "Received NAK"},
      {"a damaged block number", flip_at(data_offset(40, 1)), nullptr, "Received NAK"},
      {"a damaged block start", flip_at(data_offset(40, 0)), nullptr, "Received NAK"},
      {"a lost data byte", drop(data_offset(40, 60)), nullptr, "Received NAK"},
      {"a lost block", drop(data_offset(40, 0), 133), nullptr, "Received NAK"},
      {"a doubled block", twice(data_offset(40, 0), 133), nullptr, nullptr},
      {"two blocks in a row damaged", both(flip_at(data_offset(40, 9)), flip_at(data_offset(41, 9))),
       nullptr, "Received NAK"},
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    connect(38400);
    const std::string data = pattern_data(100 * 128 - 17, 5);
    write_file(a->dir + "F.BIN", data);
    std::filesystem::remove(b->dir + "F.BIN");
    ab->fault = c.to_receiver;
    ba->fault = c.to_sender;
    run_sealink("F.BIN");
    EXPECT_TRUE(a->result);
    EXPECT_TRUE(b->result);
    EXPECT_TRUE(read_file(b->dir + "F.BIN") == data);
    if (c.sender_saw) EXPECT_TRUE(a->saw(c.sender_saw));
    std::printf("%-36s sent %6zu bytes, %6lld ms\n", c.what, a->line.sent.size(),
                static_cast<long long>(a->ended_ms));
    if (getenv("SEALINK_DUMP") && std::string(c.what).find(getenv("SEALINK_DUMP")) != std::string::npos) dump();
  }
}

// Seeded noise in both directions: bytes damaged, lost and doubled at random.
TEST_F(SealinkLink, NoisyLineStillDeliversTheBatch) {
  struct Noise {
    uint32_t seed;
    int per_damaged, per_lost, per_doubled;  // one in so many bytes
  };
  std::vector<Noise> runs = {{1, 2000, 0, 0}, {2, 3000, 0, 20000}, {3, 1500, 0, 0}, {4, 4000, 0, 8000}};
  if (const char* e = getenv("SEALINK_NOISE")) {  // seeds,damaged,lost,doubled
    runs.clear();
    int count = 0, damaged = 0, lost = 0, doubled = 0;
    std::sscanf(e, "%d,%d,%d,%d", &count, &damaged, &lost, &doubled);
    for (int i = 1; i <= count; ++i) runs.push_back({static_cast<uint32_t>(i), damaged, lost, doubled});
  }
  for (const Noise& n : runs) {
    SCOPED_TRACE(n.seed);
    connect(38400);
    const std::string one = pattern_data(40000, n.seed), two = pattern_data(3000, n.seed + 7);
    write_file(a->dir + "ONE", one);
    write_file(a->dir + "TWO", two);
    auto make = [n](uint32_t salt) {
      auto state = std::make_shared<uint32_t>(n.seed * 7919u + salt);
      return Fault([n, state](uint64_t o, uint8_t b) {
        auto roll = [&](int per) {
          *state = *state * 1103515245u + 12345u;
          return per > 0 && (*state >> 8) % static_cast<uint32_t>(per) == 0;
        };
        // The first exchanges go clean: the header phase has no window to hide a loss in.
        if (o < 400) return std::string(1, static_cast<char>(b));
        if (roll(n.per_lost)) return std::string();
        if (roll(n.per_doubled)) return std::string(2, static_cast<char>(b));
        return std::string(1, static_cast<char>(roll(n.per_damaged) ? b ^ 0x24 : b));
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
    std::printf("seed %u: sender sent %zu bytes for %zu, %lld ms\n", n.seed, a->line.sent.size(),
                one.size() + two.size(), static_cast<long long>(a->ended_ms));
  }
}

// ---- The window against stop-and-wait ---------------------------------------------------

// The same 16 MiB file by SEAlink and by YModem-1K, sender against receiver,
// over a line with a 100 ms round trip. The times are virtual, so the ratio
// is exact and repeatable. ZORVIK_SEALINK_BENCH_BPS picks other speeds (0: no
// speed limit) for measuring; the check holds at 38,400 bps.
TEST_F(SealinkLink, WindowBeatsYmodem1kOverALongRoundTrip) {
  int32_t bps = 38400;
  if (const char* e = getenv("ZORVIK_SEALINK_BENCH_BPS")) bps = static_cast<int32_t>(atol(e));
  const std::string data = pattern_data(16u << 20, 9);
  auto elapsed = [&](bool sealink) {
    connect(bps, 100);
    a->t.Settings.NoiseAfterTransfer = b->t.Settings.NoiseAfterTransfer = false;
    write_file(a->dir + "BIG.DAT", data);
    std::filesystem::remove(b->dir + "BIG.DAT");
    const int64_t start = clock.now_ms();
    const std::string up = a->dir + "BIG.DAT", down = trim_right(b->dir);
    if (sealink)
      run([&](TransferContext& t) { return sealink_send(t, up); },
          [&](TransferContext& t) { return sealink_receive(t, down); });
    else
      run([&](TransferContext& t) { return ymodem_send(t, up, true); },
          [&](TransferContext& t) { return ymodem_receive(t, down, true); });
    EXPECT_TRUE(a->result && b->result);
    EXPECT_TRUE(read_file(b->dir + "BIG.DAT") == data);
    return std::max(a->ended_ms, b->ended_ms) - start;
  };
  const int64_t sealink = elapsed(true);
  const int64_t ymodem = elapsed(false);
  const double ratio = static_cast<double>(sealink) / static_cast<double>(ymodem);
  std::printf("16 MiB, 100 ms round trip, %d bps: SEAlink %.1f s, YModem-1K %.1f s, ratio %.3f\n",
              bps, sealink / 1000.0, ymodem / 1000.0, ratio);
  if (bps == 38400) EXPECT_LT(ratio, 0.8);
}

}  // namespace
}  // namespace zorvik::transfer_test
