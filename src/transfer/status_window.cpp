#include "transfer/status_window.h"

#include <algorithm>
#include <array>
#include <string>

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

}  // namespace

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
  shown_count_ = shown_correction_ = shown_message_ = -1;
  shown_elapsed_ = -1;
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

void StatusWindow::file_name(std::string_view name) {
  const size_t room = name_room(receiving_);
  // A long path shows its end, where the file name is.
  if (name.size() > room) name = name.substr(name.size() - room);
  write_value(receiving_ ? kReceivingNameColumn : kSendingNameColumn, kNameRow,
              pad_right(name, room));
}

void StatusWindow::next_file(std::string_view dir) {
  estimate(0, kEstimateXmodem);
  file_name(dir);
}

void StatusWindow::progress(uint32_t bytes, uint32_t start) {
  Clock& clock = ui_.platform.clock;
  write_value(53, 6, number_to_text(static_cast<int32_t>(bytes), 10));
  write_value(53, 8, number_to_text(static_cast<int32_t>(bytes / 128), 10));
  uint32_t s = seconds_since(clock, start);
  // The elapsed time changes once a second, blocks come far more often.
  if (static_cast<int64_t>(s) != shown_elapsed_ || start != shown_start_) {
    write_value(17, 7, elapsed_text(clock, start, true));
    shown_elapsed_ = s;
    shown_start_ = start;
  }
  if (s == 0) s = 1;
  write_value(17, 8, number_to_text(static_cast<int32_t>(bytes / s), 8));
}

void StatusWindow::estimate(uint32_t size, int kind) {
  if (size != 0) {
    write_value(53, 7, number_to_text(static_cast<int32_t>(size), 10));
    int32_t cps = line_bps_ / estimate_divisor(kind);
    if (cps <= 0) cps = 1;
    const uint32_t seconds = size / static_cast<uint32_t>(cps);
    write_value(17, 6,
                format_time(static_cast<int>(seconds / 3600), static_cast<int>(seconds % 3600 / 60),
                            static_cast<int>(seconds % 60), false));
  } else {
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

void StatusWindow::end() {
  if (!open_) return;
  close_window(ui_);
  open_ = false;
}

}  // namespace zorvik
