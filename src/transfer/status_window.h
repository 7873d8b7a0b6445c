#pragma once
// The status window every protocol reports to: title, file name, the time,
// byte and block counters, the estimate, and the error count, correction kind
// and last message. Fields that come again unchanged are not written again, so
// a protocol may report after every block.
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/window.h"
#include "transfer/transfer_events.h"

namespace zorvik {

// The texts of the status line: " " for an unknown correction kind, "" for an
// unknown message number.
std::string_view correction_text(int kind);
std::string_view status_message_text(int number);
// The time texts of the window, eight cells each.
// A duration in the form " 0:05:00"; past 99:59:59 (negative: 0) the longest
// that fits.
inline constexpr int64_t kLongestDuration = 99 * 3600 + 59 * 60 + 59;
std::string duration_text(int64_t seconds);
// "Approx. CPS:" for bytes moved in ms milliseconds; within the first second
// the bytes themselves.
std::string progress_rate_text(uint64_t bytes, int64_t ms);
// "Xfer Time:" projected for size bytes from bytes moved in ms milliseconds;
// "" before a second has been measured (the estimate from the line speed stays).
std::string projected_time_text(uint64_t size, uint64_t bytes, int64_t ms);

class StatusWindow final : public TransferEvents {
 public:
  // line_bps is read at each estimate (the transfer sets it as it starts).
  StatusWindow(Toolkit& ui, const int32_t& line_bps) : ui_(ui), line_bps_(line_bps) {}

  void begin(std::string_view name, std::string_view file, bool receiving) override;
  void status(int count, int correction, int message) override;
  void progress(uint32_t bytes, uint32_t start) override;
  void estimate(uint32_t size, int kind) override;
  void file_name(std::string_view name) override;
  void next_file(std::string_view dir) override;
  // The run's summary: the last file's name, the bytes, time and rate of the
  // run, its result. It stays until a key or the message hold, then the window
  // closes at end().
  void finished(bool failed) override;
  void end() override;

  bool is_open() const { return open_; }

 private:
  void write_value(int x, int y, std::string_view text);

  Toolkit& ui_;
  const int32_t& line_bps_;
  bool open_ = false;
  bool receiving_ = false;  // labels "Recd" or "Sent", and the name's column
  // What the status line and the elapsed time show.
  int shown_count_ = -1, shown_correction_ = -1, shown_message_ = -1;
  int64_t shown_elapsed_ = -1;  // seconds, -1 when the field is blank
  uint32_t shown_start_ = 0;    // the start stamp it was measured from
  // What the summary needs; the per-file fields are blanked between files.
  int64_t run_start_ms_ = 0, file_start_ms_ = 0;
  uint32_t file_size_ = 0, file_bytes_ = 0;
  uint64_t run_bytes_ = 0;  // of the files before the present one
  std::string last_name_;
  int64_t summary_ms_ = -1;  // when finished() showed the summary
  bool key_before_summary_ = false;
};

}  // namespace zorvik
