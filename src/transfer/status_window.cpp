#include "transfer/status_window.h"

#include <algorithm>
#include <array>
#include <string>

#include "screen/messages.h"
#include "support/text.h"
#include "support/time_base.h"

namespace zorvik {

namespace {

constexpr std::array<std::string_view, 21> kStatusMessages = {
    "",
    "Receiver Cancelled Xfer",
    "Sender Cancelled Xfer",
    "You Cancelled Xfer",
    "Too Many Errors, Xfer Cancelled",
    "Waiting for NAK",
    "Received NAK",
    "Receiving File",
    "Waiting for ACK",
    "Waiting For File...",
    "Received ACK",
    "End of File Received",
    "Lost Carrier Signal",
    "End of File Transfer",
    "Sending File",
    "Waiting for Response...",
    "CRC Error",
    "File Position Error",
    "Receiver Skipped File",
    "Fatal Error Occured",
    "Getting File Header",
};

// Layout: screen columns and rows of the window, then columns and rows inside it.
constexpr int kLeft = 5, kTop = 6, kRight = 75, kBottom = 19;
constexpr int kReceivingNameColumn = 14, kSendingNameColumn = 12, kNameRow = 3;
constexpr size_t kFileMax = 79;

int estimate_divisor(int kind) {
  switch (kind) {
    case kEstimateYmodem: return 13;
    case kEstimateZmodem: return 12;
    default: return 15;
  }
}

// The longest file text that fits on the name row without touching the frame:
// as wide as the directory padding written between files of a batch.
size_t name_room(bool receiving) { return receiving ? 55 : 57; }

// Characters per second of bytes moved in ms milliseconds, at most what the
// eight cells hold.
uint64_t rate(uint64_t bytes, int64_t ms) {
  return std::min<uint64_t>(bytes * 1000 / static_cast<uint64_t>(std::max<int64_t>(ms, 1)),
                            99'999'999);
}

// A count right-aligned in width cells; a file past 2 GiB still shows its size.
std::string count_text(uint64_t value, size_t width) { return pad_left(std::to_string(value), width); }

// The messages a failed run can end with: shown as its reason. Others (a
// failure while "Receiving File") leave the reason to what was shown before.
bool names_a_failure(int message) {
  switch (message) {
    case kMsgReceiverCancelled:
    case kMsgSenderCancelled:
    case kMsgYouCancelled:
    case kMsgTooManyErrors:
    case kMsgLostCarrier:
    case kMsgCrcError:
    case kMsgFilePositionError:
    case kMsgFatalError: return true;
    default: return false;
  }
}

}  // namespace

std::string duration_text(int64_t seconds) {
  seconds = std::clamp<int64_t>(seconds, 0, kLongestDuration);
  return format_time(static_cast<int>(seconds / 3600), static_cast<int>(seconds % 3600 / 60),
                     static_cast<int>(seconds % 60), false);
}

std::string progress_rate_text(uint64_t bytes, int64_t ms) {
  // Within the first second the bytes themselves: the first blocks, timed in
  // milliseconds, would give a wild figure.
  return count_text(rate(bytes, std::max<int64_t>(ms, 1000)), 8);
}

std::string projected_time_text(uint64_t size, uint64_t bytes, int64_t ms) {
  if (bytes == 0 || ms < 1000) return "";
  const uint64_t seconds = size * static_cast<uint64_t>(ms) / bytes / 1000;
  return duration_text(static_cast<int64_t>(std::min<uint64_t>(seconds, kLongestDuration)));
}

std::string_view correction_text(int kind) {
  switch (kind) {
    case kCheckSum: return "Check Sum";
    case kCrc: return "CRC";
    case kCrc16: return "CRC - 16";
    case kCrc32: return "CRC - 32";
    default: return " ";
  }
}

std::string_view status_message_text(int number) {
  if (number < 1 || number >= static_cast<int>(kStatusMessages.size())) return "";
  return kStatusMessages[static_cast<size_t>(number)];
}

void StatusWindow::write_value(int x, int y, std::string_view text) {
  write_at(ui_, x, y, kHighlight, text);
  cursor_hidden(ui_);
}

void StatusWindow::begin(std::string_view name, std::string_view file, bool receiving) {
  receiving_ = receiving;
  open_window(ui_, kLeft, kTop, kRight, kBottom, 1, true,
              std::string(name) + (receiving ? " Download" : " Upload"));
  open_ = true;
  summary_ms_ = -1;
  key_before_summary_ = false;
  shown_count_ = shown_correction_ = shown_message_ = -1;
  shown_elapsed_ = -1;
  run_start_ms_ = file_start_ms_ = ui_.platform.now_ms();
  file_size_ = file_bytes_ = 0;
  run_bytes_ = 0;
  last_name_.clear();
  write_at(ui_, 3, 3, kNormal, receiving ? "Receiving:" : "Sending:");
  write_at(ui_, 3, 6, kNormal, "Xfer Time:");
  write_at(ui_, 3, 7, kNormal, "Elapsed Time:");
  write_at(ui_, 3, 8, kNormal, "Approx. CPS:");
  write_at(ui_, 35, 6, kNormal, receiving ? "Bytes Recd:" : "Bytes Sent:");
  write_at(ui_, 35, 7, kNormal, receiving ? "Bytes Expected:" : "Bytes to Send:");
  write_at(ui_, 35, 8, kNormal, receiving ? "Blocks Recd:" : "Blocks Sent:");
  write_at(ui_, 3, 11, kNormal, "Error Count:");
  write_at(ui_, 35, 11, kNormal, "Error Correction:");
  write_at(ui_, 3, 12, kNormal, "Last Error Message:");
  const int last = window_width(ui_) - 5;
  if (last > 4) {
    for (int x = 5; x <= last; ++x) {
      write_at(ui_, x, 4, kNormal, "\xC4");
      write_at(ui_, x, 9, kNormal, "\xC4");
    }
  }
  file_name(file.substr(0, std::min(file.size(), kFileMax)));
}

void StatusWindow::file_name(std::string_view new_name) {
  // The name may be last_name_ itself (the summary shows it again): copy it before
  // last_name_ is replaced, which frees what the view points into.
  const std::string copy(new_name);
  std::string_view name = copy;
  last_name_ = trim_right(name);
  const size_t room = name_room(receiving_);
  // A long path shows its end, where the file name is.
  if (name.size() > room) name = name.substr(name.size() - room);
  write_value(receiving_ ? kReceivingNameColumn : kSendingNameColumn, kNameRow,
              pad_right(name, room));
}

void StatusWindow::next_file(std::string_view dir) {
  estimate(0, kEstimateXmodem);
  const std::string last = last_name_;
  file_name(dir);
  last_name_ = last;  // the directory is no file the summary could name
}

void StatusWindow::progress(uint32_t bytes, uint32_t start) {
  Clock& clock = ui_.platform.clock;
  const int64_t now = ui_.platform.now_ms();
  write_value(53, 6, count_text(bytes, 10));
  write_value(53, 8, count_text(bytes / 128, 10));
  const uint32_t s = seconds_since(clock, start);
  // The elapsed time changes once a second, blocks come far more often.
  if (static_cast<int64_t>(s) != shown_elapsed_ || start != shown_start_) {
    write_value(17, 7, elapsed_text(clock, start, true));
    // A file's first report: its start in milliseconds, as near as the
    // whole-second stamp tells (a protocol reports from its first block on).
    if (start != shown_start_ || shown_elapsed_ < 0) file_start_ms_ = now - int64_t{s} * 1000;
    shown_elapsed_ = s;
    shown_start_ = start;
  }
  file_bytes_ = bytes;
  // Whole seconds make a fast line's rate jump by the second's share (40 MB in
  // 1.9 s counted as 1 s): the rate is measured in milliseconds.
  const int64_t ms = now - file_start_ms_;
  write_value(17, 8, progress_rate_text(bytes, ms));
  // Once a second has been measured, the time the file takes is projected from
  // the rate seen, not from the line's speed setting (an Internet line or a fast
  // adapter moves far more than that says).
  if (file_size_ != 0) {
    const std::string projected = projected_time_text(file_size_, bytes, ms);
    if (!projected.empty()) write_value(17, 6, projected);
  }
}

void StatusWindow::estimate(uint32_t size, int kind) {
  file_size_ = size;
  if (size != 0) {
    write_value(53, 7, count_text(size, 10));
    int32_t cps = line_bps_ / estimate_divisor(kind);
    if (cps <= 0) cps = 1;
    write_value(17, 6, duration_text(size / static_cast<uint32_t>(cps)));
  } else {
    run_bytes_ += file_bytes_;
    file_bytes_ = 0;
    blank_cells(ui_, 17, 6, 8, 1);
    blank_cells(ui_, 17, 7, 8, 1);
    shown_elapsed_ = -1;
    blank_cells(ui_, 17, 8, 8, 1);
    blank_cells(ui_, 46, 6, 18, 1);
    blank_cells(ui_, 50, 7, 14, 1);
    blank_cells(ui_, 47, 8, 17, 1);
    // The counters' labels share those cells; they come back for the next file.
    write_at(ui_, 35, 6, kNormal, receiving_ ? "Bytes Recd:" : "Bytes Sent:");
    write_at(ui_, 35, 7, kNormal, receiving_ ? "Bytes Expected:" : "Bytes to Send:");
    write_at(ui_, 35, 8, kNormal, receiving_ ? "Blocks Recd:" : "Blocks Sent:");
  }
  cursor_hidden(ui_);
}

void StatusWindow::status(int count, int correction, int message) {
  // Protocols report after every block; the same line is not written again.
  if (open_ && count == shown_count_ && correction == shown_correction_ &&
      message == shown_message_) {
    cursor_hidden(ui_);
    return;
  }
  shown_count_ = count;
  shown_correction_ = correction;
  shown_message_ = message;
  write_value(16, 11, number_to_text(count, 2));
  const std::string_view corr = correction_text(correction);
  write_value(53, 11, corr);
  blank_cells(ui_, 53 + static_cast<int>(corr.size()), 11, 17 - static_cast<int>(corr.size()), 1);
  const std::string_view msg = status_message_text(message);
  write_value(23, 12, msg);
  blank_cells(ui_, 23 + static_cast<int>(msg.size()), 12, 47 - static_cast<int>(msg.size()), 1);
  cursor_hidden(ui_);
}

void StatusWindow::finished(bool failed) {
  if (!open_) return;
  summary_ms_ = ui_.platform.now_ms();
  key_before_summary_ = ui_.platform.key_waiting();
  const int64_t ms = ui_.platform.now_ms() - run_start_ms_;
  const uint64_t bytes = run_bytes_ + file_bytes_;
  file_name(last_name_);
  // The run as a whole: its time, bytes and rate; the per-file fields go.
  write_value(17, 6, duration_text((ms + 500) / 1000));
  blank_cells(ui_, 3, 7, 22, 1);
  write_value(17, 8, count_text(rate(bytes, ms), 8));
  for (int y = 6; y <= 8; ++y) blank_cells(ui_, 35, y, 29, 1);
  write_at(ui_, 35, 6, kNormal, receiving_ ? "Bytes Recd:" : "Bytes Sent:");
  write_value(53, 6, count_text(bytes, 10));
  std::string result = failed ? "Failed" : "Transfer Complete";
  if (failed && names_a_failure(shown_message_))
    result += ": " + std::string(status_message_text(shown_message_));
  write_value(23, 12, result);
  blank_cells(ui_, 23 + static_cast<int>(result.size()), 12, 47 - static_cast<int>(result.size()),
              1);
  cursor_hidden(ui_);
}

void StatusWindow::end() {
  if (!open_) return;
  // The summary has shown since finished(), through the tune: a key pressed
  // since then ends it at once; else it stays what is left of the hold.
  const bool key_since_summary = ui_.platform.key_waiting() && !key_before_summary_;
  if (!key_since_summary) hold_message(ui_, summary_ms_);
  close_window(ui_);
  open_ = false;
}

}  // namespace zorvik
