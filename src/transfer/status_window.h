#pragma once
// The status window every protocol reports to: title, file name, the time,
// byte and block counters, the estimate, and the error count, correction kind
// and last message. Fields that come again unchanged are not written again, so
// a protocol may report after every block.
#include <cstdint>
#include <string_view>

#include "screen/window.h"
#include "transfer/transfer_events.h"

namespace zorvik {

// The texts of the status line: " " for an unknown correction kind, "" for an
// unknown message number.
std::string_view correction_text(int kind);
std::string_view status_message_text(int number);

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
};

}  // namespace zorvik
