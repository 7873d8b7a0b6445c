/*
 * Simulates the platform's clock, keyboard, serial ports and child processes on a virtual
 * millisecond counter that moves only when the program waits. VirtualClock::wait_until jumps to
 * the earliest future time reported by the waitables passed to it. Keys, serial bytes, carrier
 * changes and child ends carry such times, and their ready or has_input checks compare them with
 * now_ms. LoopbackSerial holds the far end's state. SimPorts wraps it in a SimDevice for each
 * open, which restores the line state when destroyed, and SimChildren records starts and hands out
 * children that end after duration_ms.
 */
#include "sim/sim.h"

#include <algorithm>

namespace zorvik::sim {

namespace {
constexpr int64_t kDayMs = 86'400'000;

int64_t ms_of_day(TimeOfDay t) {
  // Example: 13:05:07.42 gives ((13*60+5)*60+7)*1000 + 42*10 = 47,107,420.
  return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000LL + t.hundredths * 10LL;
}

int days_in_month(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 is a leap year, 1900 is not; month must be 1..12 to index kDays.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}
}  // namespace

VirtualClock::VirtualClock(TimeOfDay start, CalendarDate date)
    : start_ms_of_day_(ms_of_day(start)), date_(date) {}

void VirtualClock::set_time_of_day(TimeOfDay t) {
  // Leaves now_ alone and shifts the offset instead: with now_ = 3,600,000 and 00:30 wanted,
  // 1,800,000 - 3,600,000 wraps to 84,600,000, and (84,600,000 + 3,600,000) % kDayMs gives 00:30
  // again; date() then counts one more day than before.
  start_ms_of_day_ = ms_of_day(t) - now_ % kDayMs;
  if (start_ms_of_day_ < 0) start_ms_of_day_ += kDayMs;
}

TimeOfDay VirtualClock::time_of_day() {
  int64_t ms = (start_ms_of_day_ + now_) % kDayMs;
  TimeOfDay t;
  t.hour = static_cast<int>(ms / 3'600'000);
  t.minute = static_cast<int>(ms / 60'000 % 60);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.hundredths = static_cast<int>(ms / 10 % 100);
  return t;
}

CalendarDate VirtualClock::date() {
  CalendarDate d = date_;
  // Walks forward one day per whole day since the starting date, so Dec 31 plus one day rolls to
  // Jan 1 of the next year.
  for (int64_t days = (start_ms_of_day_ + now_) / kDayMs; days > 0; --days) {
    if (++d.day > days_in_month(d.year, d.month)) {
      d.day = 1;
      if (++d.month > 12) {
        d.month = 1;
        ++d.year;
      }
    }
  }
  return d;
}

// The hook runs before the sources are checked, so bytes or keys it queues count as ready and the
// wait returns without moving time.
void VirtualClock::wait_until(int64_t deadline_ms, std::span<Waitable* const> sources) {
  ++waits;
  if (on_wait) on_wait();
  int64_t next = deadline_ms;
  for (Waitable* s : sources) {
    if (s->ready()) return;
    int64_t e = s->next_event_ms();
    // Times at or before now are skipped, since those events are either ready or already consumed.
    if (e > now_) next = std::min(next, e);
  }
  // Only a kNever deadline with no later event on any source gets here.
  if (next == kNever) throw WaitsForever();
  if (next > now_) now_ = next;
}

void ScriptedKeyboard::type(std::string_view chars, int64_t after_ms) {
  for (char c : chars) {
    press(static_cast<uint8_t>(c), after_ms);
    // Only the first character waits after_ms; the rest share its time.
    after_ms = 0;
  }
}

void ScriptedKeyboard::press_extended(uint8_t scan_code, int64_t after_ms) {
  // An extended key is a 0 byte followed by its scan code at the same moment.
  press(0, after_ms);
  press(scan_code, 0);
}

void ScriptedKeyboard::press(uint8_t ch, int64_t after_ms) {
  // after_ms counts from the previous key still queued, so a script reads as a
  // person types: "Alt-X, then Enter a moment later".
  int64_t base = clock_.now_ms();
  // Example: now 100, last queued key due at 500, after_ms 50: the key is due at 550.
  if (!keys_.empty()) base = std::max(base, keys_.back().at);
  keys_.push_back({base + after_ms, ch});
}

bool ScriptedKeyboard::key_waiting() { return ready(); }

bool ScriptedKeyboard::ready() const {
  return !keys_.empty() && keys_.front().at <= clock_.now_ms();
}

uint8_t ScriptedKeyboard::read_key() {
  // Returns 0 when nothing is due, the same value as the extended-key prefix.
  if (!ready()) return 0;
  uint8_t code = keys_.front().code;
  keys_.pop_front();
  return code;
}

int64_t ScriptedKeyboard::next_event_ms() const {
  return keys_.empty() ? kNever : keys_.front().at;
}

void LoopbackSerial::deliver(std::string_view bytes, int64_t after_ms) {
  int64_t at = clock_.now_ms() + after_ms;
  // All bytes of one call share one time, never earlier than bytes already queued, so delivery
  // order is kept.
  if (!incoming_.empty()) at = std::max(at, incoming_.back().at);
  for (char c : bytes) incoming_.push_back({at, static_cast<uint8_t>(c)});
}

void LoopbackSerial::set_carrier(bool on, int64_t after_ms) {
  // An immediate change skips the queue; any event still scheduled overrides it later.
  if (after_ms == 0) {
    carrier_ = on;
    return;
  }
  carrier_events_.push_back({clock_.now_ms() + after_ms, on});
  // Pairs sort by time, then false before true, so an off and an on at the same time leave carrier
  // on.
  std::sort(carrier_events_.begin(), carrier_events_.end());
}

bool LoopbackSerial::carrier_now() {
  while (!carrier_events_.empty() && carrier_events_.front().first <= clock_.now_ms()) {
    carrier_ = carrier_events_.front().second;
    carrier_events_.pop_front();
  }
  return carrier_;
}

std::string LoopbackSerial::sent_text() const {
  std::string text;
  for (const auto& s : sent) text += static_cast<char>(s.byte);
  return text;
}

bool LoopbackSerial::has_input() const {
  // A vanished device hides queued input without discarding it.
  return !vanished && !incoming_.empty() && incoming_.front().at <= clock_.now_ms();
}

size_t LoopbackSerial::take(uint8_t* buf, size_t max) {
  ++reads;
  // The far end first catches up on the time elapsed since it last read.
  if (pace_limited) far_end_reads();
  size_t n = 0;
  while (n < max && has_input()) {
    buf[n++] = incoming_.front().byte;
    incoming_.pop_front();
  }
  return n;
}

size_t LoopbackSerial::write(const uint8_t* buf, size_t len) {
  if (vanished) return 0;
  // write_limit caps each call, modelling a short write.
  if (write_limit) len = std::min(len, write_limit);
  if (pace_limited) {
    far_end_reads();
    // Only what fits beside the bytes still queued is accepted; the caller sees the shorter count.
    len = std::min(len, queue_limit - queued());
    queue_.insert(queue_.end(), buf, buf + len);
    far_end_reads();
    return len;
  }
  for (size_t i = 0; i < len; ++i) sent.push_back({clock_.now_ms(), buf[i]});
  if (on_receive && len) on_receive(std::string_view(reinterpret_cast<const char*>(buf), len));
  return len;
}

void LoopbackSerial::far_end_reads() {
  const int64_t now = clock_.now_ms();
  // Example: last read at 100, now 105, read_per_ms 8: up to 40 bytes.
  size_t n = static_cast<size_t>(now - last_read_ms_) * read_per_ms;
  last_read_ms_ = now;
  // Stuck writing its echo while the program leaves it unread.
  if (stuck_on_echo()) n = 0;
  // Caps reading by the echo room left: echo_backlog 10 with 7 bytes unread allows at most 3.
  if (echo_backlog) n = std::min(n, echo_backlog - std::min(echo_backlog, incoming_.size()));
  n = std::min(n, queued());
  if (n == 0) return;
  // queue_at_ marks how far the far end has read; the buffer is emptied only once all of it is
  // read.
  const uint8_t* at = queue_.data() + queue_at_;
  for (size_t i = 0; i < n; ++i) sent.push_back({now, at[i]});
  queue_at_ += n;
  if (on_receive) on_receive(std::string_view(reinterpret_cast<const char*>(at), n));
  if (queue_at_ == queue_.size()) {
    queue_.clear();
    queue_at_ = 0;
  }
}

bool LoopbackSerial::stuck_on_echo() const {
  // Example: echo_backlog 10, 7 bytes unread, echo_block 4: 7 + 4 > 10, so it is stuck until the
  // program reads.
  return echo_backlog && incoming_.size() + std::max<size_t>(echo_block, 1) > echo_backlog;
}

int64_t LoopbackSerial::room_event() const {
  if (!pace_limited || vanished || read_per_ms == 0 || queued() == 0) return kNever;
  // Stuck on its echo: only the program's reading frees it, not time.
  if (stuck_on_echo()) return kNever;
  // Time alone lets the far end read more, so the next millisecond is an event.
  return clock_.now_ms() + 1;
}

int64_t LoopbackSerial::next_event() const {
  int64_t next = kNever;
  const int64_t now = clock_.now_ms();
  // Checking the front byte suffices because deliver keeps the times non-decreasing.
  if (!vanished && !incoming_.empty() && incoming_.front().at > now) next = incoming_.front().at;
  for (const auto& e : carrier_events_)
    if (e.first > now) next = std::min(next, e.first);
  // The far end reading on (and perhaps echoing) is an event of its own.
  return std::min(next, room_event());
}

namespace {

class SimDevice : public SerialDevice {
 public:
  SimDevice(LoopbackSerial& line, VirtualClock& clock) : line_(line), clock_(clock) {
    ++line_.opens;
    line_.is_open = true;
    saved_settings_ = line_.settings;
    saved_dtr_ = line_.dtr;
    saved_rts_ = line_.rts;
  }
  ~SimDevice() override {
    line_.settings = saved_settings_;
    // Goes through set_dtr so restoring DTR is logged in dtr_changes like any other change.
    if (line_.dtr != saved_dtr_) set_dtr(saved_dtr_);
    line_.rts = saved_rts_;
    line_.brk = false;
    line_.is_open = false;
  }
  void configure(const LineSettings& s) override { line_.settings = s; }
  LineSettings settings() const override { return line_.settings; }
  void set_dtr(bool on) override {
    if (line_.no_modem_lines) return;
    if (on != line_.dtr) line_.dtr_changes.push_back({clock_.now_ms(), on});
    line_.dtr = on;
  }
  void set_rts(bool on) override {
    if (!line_.no_modem_lines) line_.rts = on;
  }
  void set_break(bool on) override {
    if (!line_.no_modem_lines) line_.brk = on;
  }
  bool carrier() override {
    // Direct lines and lines without modem lines short-circuit, so their scheduled carrier events
    // are never consumed.
    return line_.kind == LineKind::Direct || line_.no_modem_lines || line_.carrier_now();
  }
  LineKind line_kind() const override { return line_.kind; }
  std::string description() const override { return line_.description; }
  int64_t user_wait_ms() const override { return line_.user_wait_ms; }
  size_t read(uint8_t* buf, size_t max) override { return line_.take(buf, max); }
  size_t write(const uint8_t* buf, size_t len) override { return line_.write(buf, len); }
  int64_t output_room_ms() const override { return line_.room_event(); }
  bool output_drained() override { return line_.queued() == 0; }
  bool failed() const override { return line_.vanished; }
  // No real descriptors; waiting relies on next_event_ms.
  void wait_fds(std::vector<WaitFd>&, bool, bool) const override {}
  bool input_ready() const override { return line_.has_input(); }
  int64_t next_event_ms() const override { return line_.next_event(); }

 private:
  LoopbackSerial& line_;
  VirtualClock& clock_;
  LineSettings saved_settings_;
  bool saved_dtr_, saved_rts_;
};

}  // namespace

std::unique_ptr<SerialDevice> SimPorts::open_device(int port) {
  auto it = lines_.find(port);
  last_error_.clear();
  // last_error_ is cleared on every call and set only when failures names this port.
  if (it == lines_.end() || it->second == nullptr || it->second->vanished) {
    if (auto why = failures.find(port); why != failures.end()) last_error_ = why->second;
    return nullptr;
  }
  return std::make_unique<SimDevice>(*it->second, it->second->clock_);
}

namespace {

class SimChild : public Child {
 public:
  SimChild(VirtualClock& clock, int64_t end, int status)
      : clock_(clock), end_(end), status_(status) {}
  bool ended() override { return clock_.now_ms() >= end_; }
  int exit_status() const override { return status_; }
  // Never ready, so a wait jumps straight to the child's end time.
  bool ready() const override { return false; }
  int64_t next_event_ms() const override { return end_; }

 private:
  VirtualClock& clock_;
  int64_t end_;
  int status_;
};

}  // namespace

std::unique_ptr<Child> SimChildren::start(const ChildRun& run, int& code) {
  // Every attempt is recorded, failed ones included, with the display and text-mode state at that
  // moment.
  started.push_back(
      {run.command, run.line != nullptr, display_.suspended, text_on, cwd, clock_.now_ms()});
  code = start_code;
  if (code != 0) return nullptr;
  if (on_start) on_start(run);
  // With duration_ms 0 the child has already ended when returned.
  return std::make_unique<SimChild>(clock_, clock_.now_ms() + duration_ms, exit_status);
}

bool SimChildren::change_directory(const std::string& dir) {
  // No "." or ".." resolution: from /home/user, "../tmp/" becomes /home/user/../tmp, which is not
  // listed, so cd fails.
  std::string path = dir.empty() || dir == "~" ? home : dir;
  if (path.front() != '/') path = (cwd == "/" ? "/" : cwd + "/") + path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (std::find(directories.begin(), directories.end(), path) == directories.end()) return false;
  cwd = path;
  return true;
}

}  // namespace zorvik::sim
