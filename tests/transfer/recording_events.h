#pragma once
// A listener for what a protocol reports: every event kept in order, and
// passed on to another listener (the status window) when one is given, so
// that the screen stays as the program shows it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "transfer/framework.h"
#include "transfer/transfer_events.h"

namespace zorvik::transfer_test {

struct RecordedEvent {
  enum class Kind { Begin, Status, Progress, Estimate, FileName, NextFile, End };
  Kind kind = Kind::End;
  std::string text;  // Begin: the protocol's name; FileName: the file; NextFile: the directory
  std::string file;  // Begin: the first file or directory
  bool receiving = false;
  int count = 0, correction = 0, message = 0;  // Status
  uint32_t bytes = 0, start = 0;               // Progress
  uint32_t size = 0;                           // Estimate
  int estimate_kind = 0;

  static RecordedEvent of(Kind kind) {
    RecordedEvent e;
    e.kind = kind;
    return e;
  }
};

class RecordingEvents final : public TransferEvents {
 public:
  using Kind = RecordedEvent::Kind;
  explicit RecordingEvents(TransferEvents* also = nullptr, Clock* clock = nullptr)
      : also_(also), clock_(clock) {}

  std::vector<RecordedEvent> events;
  // The texts of the messages reported, in order: a repeat of the one before
  // and blank ones are left out.
  std::vector<std::string> messages;
  bool open = false;  // between begin and end
  // When the last run's result came (before its tune and summary hold); -1
  // without a clock.
  int64_t finished_ms = -1;

  void begin(std::string_view name, std::string_view file, bool receiving) override {
    RecordedEvent e = RecordedEvent::of(Kind::Begin);
    e.text = name;
    e.file = file;
    e.receiving = receiving;
    events.push_back(e);
    open = true;
    if (also_) also_->begin(name, file, receiving);
  }
  void status(int count, int correction, int message) override {
    RecordedEvent e = RecordedEvent::of(Kind::Status);
    e.count = count;
    e.correction = correction;
    e.message = message;
    events.push_back(e);
    const std::string text(status_message_text(message));
    if (!text.empty() && (messages.empty() || messages.back() != text)) messages.push_back(text);
    if (also_) also_->status(count, correction, message);
  }
  void progress(uint32_t bytes, uint32_t start) override {
    RecordedEvent e = RecordedEvent::of(Kind::Progress);
    e.bytes = bytes;
    e.start = start;
    events.push_back(e);
    if (also_) also_->progress(bytes, start);
  }
  void estimate(uint32_t size, int kind) override {
    RecordedEvent e = RecordedEvent::of(Kind::Estimate);
    e.size = size;
    e.estimate_kind = kind;
    events.push_back(e);
    if (also_) also_->estimate(size, kind);
  }
  void file_name(std::string_view name) override {
    RecordedEvent e = RecordedEvent::of(Kind::FileName);
    e.text = name;
    events.push_back(e);
    if (also_) also_->file_name(name);
  }
  void next_file(std::string_view dir) override {
    RecordedEvent e = RecordedEvent::of(Kind::NextFile);
    e.text = dir;
    events.push_back(e);
    if (also_) also_->next_file(dir);
  }
  void finished(bool failed) override {
    if (clock_) finished_ms = clock_->now_ms();
    if (also_) also_->finished(failed);
  }
  void end() override {
    events.push_back(RecordedEvent::of(Kind::End));
    open = false;
    if (also_) also_->end();
  }

  void clear() {
    events.clear();
    messages.clear();
  }
  std::vector<RecordedEvent> of(Kind kind) const {
    std::vector<RecordedEvent> out;
    for (const auto& e : events)
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  // The last status reported (all zero before any).
  RecordedEvent last_status() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->kind == Kind::Status) return *it;
    return RecordedEvent::of(Kind::Status);
  }
  // Bytes of the last progress report, 0 before any.
  uint32_t bytes() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->kind == Kind::Progress) return it->bytes;
    return 0;
  }
  bool saw_message(std::string_view text) const {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  }
  bool saw_correction(int kind) const {
    for (const auto& e : events)
      if (e.kind == Kind::Status && e.correction == kind) return true;
    return false;
  }
  bool saw_status(int count, int message) const {
    for (const auto& e : events)
      if (e.kind == Kind::Status && e.count == count && e.message == message) return true;
    return false;
  }
  bool saw_count(int count) const {
    for (const auto& e : events)
      if (e.kind == Kind::Status && e.count == count) return true;
    return false;
  }
  // The protocol names the runs began with ("XModem", ...) and their direction.
  bool began(std::string_view name, bool receiving) const {
    for (const auto& e : events)
      if (e.kind == Kind::Begin && e.text == name && e.receiving == receiving) return true;
    return false;
  }
  bool saw_estimate(uint32_t size) const {
    for (const auto& e : events)
      if (e.kind == Kind::Estimate && e.size == size) return true;
    return false;
  }

 private:
  TransferEvents* also_;
  Clock* clock_;
};

}  // namespace zorvik::transfer_test
