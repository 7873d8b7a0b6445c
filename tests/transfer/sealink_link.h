#pragma once
// Two programs on one virtual clock, joined by a simulated line that can delay,
// damage, drop, double and stall bytes: SEAlink's sender against its receiver in
// one process, for the tests and for the window measurement in bench/.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config.h"
#include "screen/window.h"
#include "serial/driver.h"
#include "sim/sim.h"
#include "support/text.h"
#include "transfer/framework.h"
#include "transfer/recording_events.h"
#include "transfer/sealink.h"
#include "transfer/ymodem.h"

namespace zorvik::transfer_test {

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
  static inline thread_local int self_ = -1;
};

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
    t.events = &events;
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
  // What the program reported; its status window still draws it.
  RecordingEvents events{&t.Window};
  const std::vector<std::string>& messages = events.messages;  // as they changed
  bool result = false;
  int64_t ended_ms = -1;

  bool saw(const std::string& msg) const { return events.saw_message(msg); }
};

// One direction of the line: each chunk a program writes reaches the other
// after the line has carried it (byte_us per byte, one chunk after another)
// and the one-way delay. A fault may change, drop or double bytes, by their
// offset in this direction's stream; the line may stall once, holding up the
// chunk that holds a given offset and all behind it.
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
  uint64_t stall_at = UINT64_MAX;
  int64_t stall_ms = 0;
  uint64_t offset = 0;
  int64_t busy_until_us = 0;

  void carry(std::string_view bytes) {
    const bool stalls = offset <= stall_at && stall_at < offset + bytes.size();
    std::string chunk;
    if (fault) {
      for (char c : bytes) chunk += fault(offset++, static_cast<uint8_t>(c));
    } else {
      chunk.assign(bytes);
      offset += bytes.size();
    }
    if (chunk.empty()) return;
    const int64_t now = clock.now_ms();
    const int64_t start = std::max(now * 1000, busy_until_us) + (stalls ? stall_ms * 1000 : 0);
    busy_until_us = start + static_cast<int64_t>(chunk.size()) * byte_us;
    const int64_t arrives = (busy_until_us + 999) / 1000 + delay_ms;
    if (watch) watch(chunk, arrives);
    to.deliver(chunk, arrives - now);
  }
};

// Two programs on one lockstep clock, a sending and b receiving, each in a
// directory of its own under root.
struct SealinkPair {
  LockstepClock clock;
  std::string root;  // ends in "/"
  std::unique_ptr<Side> a, b;
  std::unique_ptr<Wire> ab, ba;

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
  }
  // Runs both ends to their results; false when either did not end by itself
  // (clock.failures says why).
  bool run_both(const std::function<bool(TransferContext&)>& send,
                const std::function<bool(TransferContext&)>& receive) {
    clock.run({[&] {
                 a->result = send(a->t);
                 a->ended_ms = clock.now_ms();
               },
               [&] {
                 b->result = receive(b->t);
                 b->ended_ms = clock.now_ms();
               }});
    return clock.failures[0].empty() && clock.failures[1].empty();
  }

  // One file from a to b by SEAlink or by YModem-1K on a fresh pair: the virtual
  // milliseconds from the start to the later end's result, or -1 when either end
  // failed or the file did not arrive whole.
  int64_t one_file_ms(const std::string& data, bool sealink, int32_t bps, int64_t round_trip_ms) {
    connect(bps, round_trip_ms);
    a->t.Settings.NoiseAfterTransfer = b->t.Settings.NoiseAfterTransfer = false;
    const std::string up = a->dir + "BIG.DAT", down = trim_right(b->dir);
    {
      std::ofstream f(up, std::ios::binary);
      f.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    const int64_t start = clock.now_ms();
    const bool ran =
        sealink ? run_both([&](TransferContext& t) { return sealink_send(t, up); },
                           [&](TransferContext& t) { return sealink_receive(t, down); })
                : run_both([&](TransferContext& t) { return ymodem_send(t, up, true); },
                           [&](TransferContext& t) { return ymodem_receive(t, down, true); });
    std::ifstream in(b->dir + "BIG.DAT", std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!ran || !a->result || !b->result || got != data) return -1;
    return std::max(a->ended_ms, b->ended_ms) - start;
  }
};

}  // namespace zorvik::transfer_test
