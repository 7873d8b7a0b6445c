#include "session/screen_file.h"

#include "platform/cp437.h"
#include "platform/files.h"
#include "screen/messages.h"

namespace zorvik {

namespace {
// Opens path to append to, creating it only when it does not exist: a file that
// is there but cannot be written to must never be emptied by the attempt. A
// device or FIFO is refused without being opened (a FIFO without a reader would
// hold the program for ever), and a new file is never made through a link.
int open_for_appending(File& file, const std::string& path) {
  if (file.open_regular(path, OpenMode::ReadWrite)) {
    const int64_t end = file.size();
    if (end < 0 || !file.seek(end)) return file.last_error != 0 ? file.last_error : dos::kReadError;
    return dos::kOk;
  }
  if (file.last_error != dos::kFileNotFound) return file.last_error;
  return file.create_new(path) ? dos::kOk : file.last_error;
}

// The window's characters as shown, in UTF-8, one line a row, and the empty line
// that ends a dump.
std::string screen_dump(const Toolkit& ui) {
  const Console& con = ui.console;
  const Screen& screen = ui.platform.screen;
  std::string dump;
  for (int row = con.win_top(); row <= con.win_bottom(); ++row) {
    for (int col = con.win_left(); col <= con.win_right(); ++col)
      append_utf8(dump, screen.at(col, row).ch == 0 ? U' ' : screen.at(col, row).ch);
    dump += '\n';
  }
  dump += '\n';
  return dump;
}
// "Sent screen to file" and the file's name, its end kept when the whole would be
// wider than a message box.
std::string sent_message(const std::string& path) {
  constexpr size_t kMessageWidth = 68;
  const std::string text = "Sent screen to file ";
  std::string name = path;
  if (text.size() + name.size() > kMessageWidth)
    name = "..." + name.substr(name.size() - (kMessageWidth - text.size() - 3));
  return text + name;
}
}  // namespace

int write_screen_to_file(Toolkit& ui, const std::string& path) {
  File file;
  int code = open_for_appending(file, path);
  if (code != dos::kOk) {
    show_dos_error(ui, code);
    return code;
  }
  Console& con = ui.console;
  const int x = con.where_x(), y = con.where_y();
  cursor_hidden(ui);
  const std::string dump = screen_dump(ui);
  const int64_t start = file.size();
  file.write(dump.data(), dump.size());
  code = file.last_error;
  // A dump that did not go in whole (a full disk) is taken out again, so the file
  // holds whole dumps only.
  if (code != dos::kOk && start >= 0 && file.seek(start)) file.truncate_here();
  if (!file.close() && code == dos::kOk) code = file.last_error;
  cursor_normal(ui);
  if (code != dos::kOk)
    show_dos_error(ui, code);
  else
    show_status(ui, sent_message(path));
  con.goto_xy(x, y);
  return code;
}

}  // namespace zorvik
