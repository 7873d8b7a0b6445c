#include "screen/messages.h"

#include <algorithm>

namespace zorvik {

namespace {

// The centred box of every message: L + 7 columns wide from row 12, so that a
// message of 68 characters still fits the 80 columns.
void open_message_box(Toolkit& ui, std::string_view message, int bottom, std::string_view title,
                      int message_row) {
  const int len = static_cast<int>(message.size());
  const int left = 40 - len / 2;
  open_window(ui, left, 12, left + len + 6, bottom, 1, true, title);
  write_at(ui, 4, message_row, kNormal, message);
}

}  // namespace

// The hold of a status or error box: its time, or until a key is pressed while
// it shows. The key is not read: it goes to whatever runs after the box. Keys
// typed before the box came (a paste, type-ahead) were no answer to it, so they
// leave it its time: a refusal said in the middle of a paste is still seen.
void hold_message(Toolkit& ui, int64_t shown_ms) {
  Platform& p = ui.platform;
  const int64_t deadline = (shown_ms < 0 ? p.now_ms() : shown_ms) + std::max(ui.message_hold_ms, 0);
  if (p.key_waiting()) {
    p.delay(static_cast<int>(deadline - p.now_ms()));
    return;
  }
  while (!p.key_waiting() && p.now_ms() < deadline) p.wait_until(deadline);
}

namespace {

struct CodeText {
  int code;
  const char* text;
};

// One table for every file failure the user is told about.
constexpr CodeText kDosErrors[] = {
    {0, "File already exists"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many files open"},
    {5, "File access denied"},
    {6, "Severe Error! Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid Drive name"},
    {16, "Cannot remove directory"},
    {17, "Cannot rename accross drives"},
    {18, "File not found"},
    {100, "Disk read Error"},
    {101, "Disk write Error"},
    {102, "File Not Open"},
    {103, "File Not Open"},
    {104, "File Not Open"},
    {105, "File Not Open"},
    {106, "File Not Open"},
    {150, "Disk is write protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {154, "CRC error in data"},
    {156, "Disk seek error"},
    {157, "Disk media bad"},
    {158, "Disk sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Severe Error! Hardware failure"},
    {300, "PRN, LPT1, LPT2, COM1, etc, invalid here"},
    {301, "Error! Destination Disk is Full!"},
};

constexpr CodeText kExecErrors[] = {
    {2, "Bad Command or Filename"},
    {8, "Insufficient Memory"},
    {10, "Invalid Environment"},
    {11, "Invalid Command Format"},
};

}  // namespace

std::string dos_error_text(int code) {
  if (code == 999) return "";  // already reported to the user
  for (const CodeText& e : kDosErrors)
    if (e.code == code) return e.text;
  return "Generic hardware error!";
}

std::string exec_error_text(int code) {
  for (const CodeText& e : kExecErrors)
    if (e.code == code) return e.text;
  return "";
}

void show_status(Toolkit& ui, std::string_view message) {
  open_message_box(ui, message, 18, "", 4);
  cursor_hidden(ui);
  hold_message(ui);
  close_window(ui);
}

void show_message(Toolkit& ui, std::string_view message) {
  open_message_box(ui, message, 18, "", 4);
  cursor_hidden(ui);
}

void show_error(Toolkit& ui, std::string_view message) { show_error(ui, message, {}); }

void show_error(Toolkit& ui, std::string_view message, std::string_view detail) {
  // Messages are at most 68 characters; a longer detail keeps its end, the reason.
  std::string shown(detail);
  if (shown.size() > 68) shown = "..." + shown.substr(shown.size() - 65);
  error_tune(ui);
  if (shown.empty()) {
    open_message_box(ui, message, 16, "Error!", 3);
  } else {
    // As wide as the longer line, one row taller for the detail under the message.
    const std::string_view wider = shown.size() > message.size() ? shown : message;
    open_message_box(ui, wider, 17, "Error!", 3);
    write_at(ui, 4, 3, kNormal, std::string(wider.size(), ' '));
    write_at(ui, 4, 3, kNormal, message);
    write_at(ui, 4, 4, kNormal, shown);
  }
  cursor_hidden(ui);
  hold_message(ui);
  close_window(ui);
}

void show_dos_error(Toolkit& ui, int code) {
  if (code == 999) {
    ui.platform.delay(1);
    return;
  }
  show_error(ui, dos_error_text(code));
}

void show_exec_error(Toolkit& ui, int code) {
  std::string text = exec_error_text(code);
  if (!text.empty()) ui.console.write(text + "\r\n");
}

bool wait_for_yes_key(Toolkit& ui) {
  Console& con = ui.console;
  const int x = con.where_x(), y = con.where_y();
  Platform& p = ui.platform;
  for (;;) {
    error_tune(ui);
    con.goto_xy(x + 1, y);
    uint8_t key = p.read_key();
    // An extended key counts as one key to ignore; its scan code is no answer.
    if (key == 0) {
      p.read_key();
      continue;
    }
    if (key == 'Y' || key == 'y') return true;
    if (key == 'N' || key == 'n') return false;
  }
}

}  // namespace zorvik
