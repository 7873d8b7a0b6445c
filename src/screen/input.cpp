#include "screen/input.h"

#include <algorithm>

#include "platform/control_bytes.h"
#include "platform/files.h"
#include "screen/messages.h"
#include "support/text.h"

namespace zorvik {

namespace {

// Inserts ch before 1-based position pos; a position past the end appends.
void insert_at(std::string& s, size_t pos, char ch) {
  s.insert(std::min(pos - 1, s.size()), 1, ch);
}

void discard_type_ahead(Platform& p) {
  while (p.key_waiting()) p.read_key();
}

void wait_for_key(Platform& p) {
  while (!p.key_waiting()) p.wait_until(kNever);
}

// Shared by the text and the number editor; they differ only in what a
// character key may put into the field and in what Ins does to the cursor.
struct FieldEditor {
  Toolkit& ui;
  bool digits_only;
  std::string text;
  size_t p = 1;  // cursor position, 1-based
  bool insert = false;
  // A text field opens with its text as a suggestion: the first printable key,
  // before any other key, replaces all of it, so that a shorter name typed over
  // it keeps none of its tail. Numbers keep their digit editing.
  bool suggestion = !digits_only;

  size_t width() const { return text.size(); }

  // The last non-space position, never less than P; 0 only for a field of width 0.
  size_t end_mark() const {
    size_t e = width();
    while (e > p && text[e - 1] == ' ') --e;
    return e;
  }

  // Returns when Enter or Esc ends the edit; escaped tells which.
  void run(bool& escaped) {
    Console& con = ui.console;
    const int origin_x = con.where_x(), origin_y = con.where_y();
    escaped = false;
    for (;;) {
      const size_t w = width();
      const size_t e = end_mark();
      con.goto_xy(origin_x, origin_y);
      con.write(text);
      con.goto_xy(origin_x + static_cast<int>(p) - 1, origin_y);
      uint8_t key = ui.platform.read_key();
      const bool replaces = suggestion && key >= 0x20 && key != 0x7F;
      suggestion = false;
      if (replaces) std::fill(text.begin(), text.end(), ' ');
      if (read_extended_key(ui, key)) {
        switch (key) {
          case scan::Home: p = 1; break;
          case scan::Left:
            if (p >= 2) --p;
            break;
          case scan::Right:
            if (p < w) ++p;
            break;
          case scan::End: p = e < w ? e + 1 : std::max<size_t>(e, 1); break;
          case scan::Ins:
            insert = !insert;
            if (!digits_only) insert ? cursor_block(ui) : cursor_normal(ui);
            break;
          case scan::Del:
            if (e != 0) {
              text.erase(p - 1, 1);
              insert_at(text, e + 1, ' ');
            } else {
              bad_key_beep(ui);
            }
            break;
          default: break;
        }
        continue;
      }
      switch (key) {
        case ctl::BS:
          if (e != 0 && p >= 2) {
            --p;
            text.erase(p - 1, 1);
            insert_at(text, e, ' ');
          } else {
            bad_key_beep(ui);
          }
          break;
        case ctl::CR: return;
        case ctl::ctrl('T'):
          for (size_t i = p; i <= w; ++i) text[i - 1] = ' ';
          break;
        case ctl::ctrl('Y'): std::fill(text.begin(), text.end(), ' '); break;
        case ctl::ESC: escaped = true; return;
        default: type(static_cast<char>(key), e); break;
      }
    }
  }

  void type(char ch, size_t e) {
    if (digits_only && (ch < '0' || ch > '9')) return;
    const size_t w = width();
    if (insert) {
      if (e >= w) {
        bad_key_beep(ui);
        return;
      }
      insert_at(text, p, ch);
      text.resize(w);
    } else {
      // A field of width 0 has no position to overwrite.
      if (w == 0) return;
      text[p - 1] = ch;
    }
    if (p < w) ++p;
  }
};

std::string range_message(int32_t low, int32_t high) {
  return "Valid range is: " + number_to_text(low, 0) + " to " + number_to_text(high, 0);
}

// The digits of the field as a number; false when they stand for more than a
// 32-bit number holds, so that a long field cannot wrap into the range.
bool field_number(std::string_view field, int32_t& value) {
  std::string digits;
  for (char c : field)
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
  if (digits.size() > 10 || (digits.size() == 10 && digits > "2147483647")) return false;
  value = digits_to_number(digits);
  return true;
}

}  // namespace

bool read_extended_key(Toolkit& ui, uint8_t& key) {
  if (key != 0) return false;
  key = ui.platform.read_key();
  return true;
}

std::string edit_line(Toolkit& ui, bool& escaped, std::string_view initial) {
  cursor_normal(ui);
  FieldEditor ed{ui, false, std::string(initial)};
  ed.run(escaped);
  discard_type_ahead(ui.platform);
  return escaped ? std::string(initial) : ed.text;
}

int32_t edit_number(Toolkit& ui, bool& escaped, int32_t value, int32_t low, int32_t high,
                    int width) {
  escaped = false;
  if (value < low || value > high) {
    show_error(ui, range_message(low, high));
    return value;
  }
  cursor_normal(ui);
  FieldEditor ed{ui, true, number_to_text(value, width)};
  ed.run(escaped);
  int32_t result = value;
  int32_t typed = 0;
  if (!field_number(ed.text, typed) || typed < low || typed > high)
    show_error(ui, range_message(low, high));
  else if (!escaped)
    result = typed;
  discard_type_ahead(ui.platform);
  return result;
}

std::string edit_text_field(Toolkit& ui, int label_column, int field_column, int row,
                            std::string_view label, std::string_view value) {
  if (!label.empty()) write_at(ui, label_column, row, kNormal, label);
  write_at(ui, field_column, row, kHighlight, value);
  ui.console.goto_xy(field_column, row);
  cursor_normal(ui);
  wait_for_key(ui.platform);
  bool escaped = false;
  return edit_line(ui, escaped, value);
}

std::string edit_text_value(Toolkit& ui, int column, int row, std::string_view value, size_t n) {
  std::string field = edit_text_field(ui, 0, column, row, "", pad_right(value, n));
  if (field.size() > n) field.resize(n);
  return field;
}

int32_t edit_number_field(Toolkit& ui, int label_column, int field_column, int row,
                          std::string_view label, int32_t value, int32_t low, int32_t high,
                          int width) {
  if (!label.empty()) write_at(ui, label_column, row, kNormal, label);
  write_at(ui, field_column, row, kHighlight, number_to_text(value, width));
  ui.console.goto_xy(field_column, row);
  cursor_normal(ui);
  wait_for_key(ui.platform);
  bool escaped = false;
  return edit_number(ui, escaped, value, low, high, width);
}

Menu& Menu::item(std::string_view text, int hot_pos) {
  MenuItem m;
  m.Text = std::string(text);
  m.HotPos = static_cast<uint8_t>(hot_pos);
  if (hot_pos >= 1 && hot_pos <= static_cast<int>(text.size()))
    m.Key = upper_case(text[static_cast<size_t>(hot_pos - 1)]);
  Items.push_back(std::move(m));
  return *this;
}

int pick_menu_item(Toolkit& ui, const Menu& menu) {
  const int count = menu.count();
  const int width = menu.Width;
  auto item_text = [&](int i) { return pad_right(menu.Items[i - 1].Text, width); };
  auto draw_item = [&](int i) {
    write_menu_item(ui, 3, i + 1, menu.Items[i - 1].HotPos, item_text(i));
  };
  auto draw_bar = [&](int i) { write_at(ui, 3, i + 1, kReverse, item_text(i)); };

  open_window(ui, menu.Left, menu.Top, menu.Left + width + 3, menu.Top + count + 1, 1, true,
              menu.Title);
  for (int i = 1; i <= count; ++i) draw_item(i);
  int c = menu.Initial >= 1 && menu.Initial <= count ? menu.Initial : 1;
  if (count > 0) draw_bar(c);

  int chosen = 0;
  for (;;) {
    cursor_hidden(ui);
    uint8_t key = static_cast<uint8_t>(upper_case(static_cast<char>(ui.platform.read_key())));
    if (read_extended_key(ui, key)) {
      if (count > 0 && (key == scan::Down || key == scan::Up)) {
        draw_item(c);
        if (key == scan::Down)
          c = c == count ? 1 : c + 1;
        else
          c = c == 1 ? count : c - 1;
        draw_bar(c);
        ui.console.goto_xy(3, c + 1);
      }
      continue;
    }
    if (key == ctl::ESC) break;
    for (int i = 1; i <= count && chosen == 0; ++i)
      if (static_cast<uint8_t>(menu.Items[i - 1].Key) == key) chosen = i;
    if (chosen != 0) break;
    if (key == ctl::CR && count > 0) {
      chosen = c;
      break;
    }
    bad_key_beep(ui);
  }
  close_window(ui);
  cursor_normal(ui);
  return chosen;
}

char pick_from_menu(Toolkit& ui, const Menu& menu) {
  const int chosen = pick_menu_item(ui, menu);
  return chosen == 0 ? static_cast<char>(ctl::ESC) : menu.Items[chosen - 1].Key;
}

bool pick_yes_no(Toolkit& ui, int left, int top, bool default_yes) {
  const char key =
      pick_from_menu(ui, Menu(left, top, 3).item("Yes").item("No").starting_at(default_yes ? 1 : 2));
  // Esc leaves the choice as it was: leaving a Yes item must not turn it to No.
  if (key == static_cast<char>(ctl::ESC)) return default_yes;
  return key == 'Y';
}

bool ask_yes_no(Toolkit& ui, std::string_view message, bool default_yes) {
  const int len = static_cast<int>(message.size());
  const int left = 40 - len / 2;
  open_window(ui, left, 12, left + len + 6, 21, 1, true, "");
  write_at(ui, 4, 4, kNormal, message);
  const int x = window_width(ui) / 2 - 5;
  bool yes = default_yes;
  uint8_t key = 0;
  do {
    write_at(ui, x, 7, yes ? kReverse : kNormal, "Yes");
    write_at(ui, x + 7, 7, yes ? kNormal : kReverse, "No");
    cursor_hidden(ui);
    key = ui.platform.read_key();
    // The scan code stands in for an extended key, so Left and Right read as K and M.
    read_extended_key(ui, key);
    switch (key) {
      case ctl::CR: key = yes ? 'Y' : 'N'; break;
      case ' ':
      case 'K':
      case 'M': yes = !yes; break;
      case 'Y':
      case 'y': key = 'Y'; break;
      case 'N':
      case 'n':
      case ctl::ESC: key = 'N'; break;
      default: bad_key_beep(ui); break;
    }
  } while (key != 'Y' && key != 'N');
  close_window(ui);
  cursor_normal(ui);
  return key == 'Y';
}

namespace {

// The DOS code of opening name as an existing file for reading and writing; 300 for
// one that opens but has nothing to read (an empty file or a device).
int test_open(File& file, const std::string& name) {
  if (!file.open(name, OpenMode::ReadWrite)) {
    int code = file.last_error;
    // DOS tells a missing directory from a missing file.
    size_t slash = name.find_last_of('/');
    if (code == dos::kFileNotFound && slash != std::string::npos && slash > 0 &&
        !file_exists(name.substr(0, slash)))
      code = dos::kPathNotFound;
    return code;
  }
  if (file.is_device() || file.size() == 0) return 300;
  return dos::kOk;
}

}  // namespace

std::string ask_file_name(Toolkit& ui, bool& escaped, std::string_view initial,
                          std::string_view title, std::string_view prompt, int accept1, int accept2,
                          int accept3) {
  open_window(ui, 9, 9, 69, 15, 1, true, title);
  write_at(ui, 3, 3, kNormal, prompt);
  write_at(ui, 3, 5, kHighlight, ">");
  std::string field = pad_right(initial, 50);
  File test_file;
  auto accepted = [&](int code) {
    // Compared as the byte the code was kept in, so 300 answers to 44.
    const uint8_t b = static_cast<uint8_t>(code);
    return b == static_cast<uint8_t>(accept1) || b == static_cast<uint8_t>(accept2) ||
           b == static_cast<uint8_t>(accept3);
  };
  escaped = false;
  for (;;) {
    ui.console.goto_xy(4, 5);
    field = edit_line(ui, escaped, field);
    if (escaped) break;
    const std::string name = trim_right(field);
    int code = test_open(test_file, name);
    // A name ending in a separator names a directory, never a file to write.
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) code = dos::kAccessDenied;
    if (accepted(code)) break;
    show_dos_error(ui, code);
  }
  if (!escaped) test_file.close();
  close_window(ui);
  cursor_normal(ui);
  return escaped ? std::string(initial) : trim_right(field);
}

bool move_cursor_in_window(Toolkit& ui, uint8_t scan_code) {
  Console& con = ui.console;
  const int x = con.where_x(), y = con.where_y();
  switch (scan_code) {
    case scan::Home: con.goto_xy(1, 1); return false;
    case scan::Up:
      if (y == 1) {
        con.insert_line();
        return true;
      }
      con.goto_xy(x, y - 1);
      return false;
    case scan::Down:
      if (y == con.height()) {
        con.goto_xy(x, 1);
        con.delete_line();
        con.goto_xy(x, con.height());
        return true;
      }
      con.goto_xy(x, y + 1);
      return false;
    case scan::Left: con.goto_xy(x - 1, y); return false;
    case scan::Right: con.goto_xy(x + 1, y); return false;
    default: return false;
  }
}

void repeat_char(Toolkit& ui, uint8_t ch, int count) {
  for (int i = 0; i < count; ++i) ui.console.write(ch);
}

}  // namespace zorvik
