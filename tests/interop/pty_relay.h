#pragma once
// Two programs that each sit on the slave of their own pseudo-terminal, as on a
// serial port, joined by a relay that copies bytes between the two masters, one
// thread a direction. Two programs on the two ends of one pair would fight over
// its one set of terminal settings; and the relay can play a line of a given
// speed, one that is cut after so many bytes, or one that damages chosen bytes.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace zorvik::interop {

class Relay {
 public:
  struct Options {
    // With a speed, each direction carries at most that many bits a second (ten
    // bits a byte, as a UART with one start and one stop bit); 0: as fast as the
    // pseudo-terminals go.
    int bps = 0;
    // After this many bytes from a to b the line is cut: nothing more passes
    // either way, and on_cut runs once both directions have stopped (to hang up
    // the line by closing the masters). Negative: never.
    int64_t cut_after_a_to_b = -1;
    std::function<void()> on_cut;
  };
  // Each byte passes through this with its direction and its position in that
  // direction's stream (from 0); what it returns arrives instead. Called from
  // the relay's threads.
  using Alter = std::function<uint8_t(bool a_to_b, int64_t at, uint8_t byte)>;

  Relay(int a, int b, Options options, Alter alter = nullptr)
      : options_(std::move(options)), alter_(std::move(alter)) {
    one_way_ = std::thread([this, a, b] { pump(a, b, true, options_.cut_after_a_to_b); });
    other_way_ = std::thread([this, a, b] { pump(b, a, false, -1); });
    if (options_.cut_after_a_to_b >= 0)
      cutter_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return stop_.load(); });
        lock.unlock();
        one_way_.join();
        other_way_.join();
        if (cut_ && options_.on_cut) options_.on_cut();
      });
  }
  Relay(int a, int b, int bps = 0) : Relay(a, b, Options{bps, -1, nullptr}) {}
  ~Relay() {
    stop();
    if (cutter_.joinable()) {
      cutter_.join();
    } else {
      one_way_.join();
      other_way_.join();
    }
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // True once the line has been cut.
  bool cut() const { return cut_; }

 private:
  using Clock = std::chrono::steady_clock;

  void stop() {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    cv_.notify_all();
  }
  static bool write_all(int fd, const char* p, ssize_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= w;
    }
    return true;
  }
  void pump(int from, int to, bool a_to_b, int64_t cut_after) {
    constexpr ssize_t kChunk = 16;
    const int bps = options_.bps;
    char buf[8192];
    auto line_free = Clock::now();
    int64_t left = cut_after;
    int64_t passed = 0;
    while (!stop_) {
      pollfd p{from, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (!(p.revents & POLLIN)) {
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return;
        continue;
      }
      ssize_t r = ::read(from, buf, sizeof buf);
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (r <= 0) return;
      const bool cutting = left >= 0 && r >= left;
      if (cutting) r = static_cast<ssize_t>(left);
      if (left >= 0) left -= r;
      if (alter_)
        for (ssize_t i = 0; i < r; ++i)
          buf[i] = static_cast<char>(alter_(a_to_b, passed + i, static_cast<uint8_t>(buf[i])));
      passed += r;
      if (bps <= 0) {
        if (!write_all(to, buf, r)) return;
      } else {
        for (ssize_t at = 0; at < r; at += kChunk) {
          const ssize_t n = std::min(kChunk, r - at);
          line_free = std::max(line_free, Clock::now());
          std::this_thread::sleep_until(line_free);
          if (!write_all(to, buf + at, n)) return;
          line_free += std::chrono::microseconds(n * 10'000'000 / bps);
        }
      }
      if (cutting) {
        cut_ = true;
        stop();
        return;
      }
    }
  }

  const Options options_;
  const Alter alter_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::thread one_way_, other_way_, cutter_;
};

}  // namespace zorvik::interop
