/*
 * Runs the dial screen of the dialing directory: a frame with command labels, a 15-row list window
 * over the phone list, and a key loop that goes on until a key leaves. Extended keys go to
 * move_selection and other keys to run_key, which adds, marks, deletes, edits, finds, loads,
 * sorts, moves or prints. All of these share the ListView: Top is the first node shown, Current is
 * the highlighted node and Row is its window row, which draw_list derives again from Top and
 * Current. Dialing of marked entries or a manual dial starts only after both windows are closed.
 * ListingOutput writes the printed listing to a file or collects it for the system printer.
 */
#include "directory/dial_screen.h"

#include <string_view>
#include <utility>

#include "directory/dialer.h"
#include "directory/entry_editor.h"
#include "platform/control_bytes.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/printer.h"
#include "screen/input.h"
#include "screen/messages.h"
#include "screen/window.h"
#include "support/text.h"

namespace zorvik {

namespace {

// Both the number of list rows drawn and the step size of PgUp and PgDn.
constexpr int kListRows = 15;
constexpr uint8_t kMarkGlyph = 175;  // »

// What a key in the dial loop asks for; only Stay keeps the loop going.
enum class Leave { Stay, Quit, DialMarked, DialManual };

// A stored text as wide as its field. The console moves its cursor on CR, LF,
// BS and BEL, so a damaged entry holding them shows spaces there instead.
std::string field_text(std::string s, size_t width) {
  // resize either pads or cuts, so a 30-character name shows as its first 25 characters.
  s.resize(width, ' ');
  for (char& c : s)
    if (c == '\r' || c == '\n' || c == '\b' || c == '\a') c = ' ';
  return s;
}

// A copy of the configuration's DefaultEntry is the template for every new entry and for the
// replacement used when entries are deleted.
const PhoneEntry& blank_entry(DirectoryContext& ctx) { return ctx.config.DefaultEntry; }

void cursor_to_row(DirectoryContext& ctx) { ctx.ui.console.goto_xy(1, ctx.phones.view.Row); }

// The cursor one row down in the list window after a new entry went in below
// Current: on the last row the window scrolls and Top follows.
void step_down_for_new_entry(DirectoryContext& ctx) {
  ListView& v = ctx.phones.view;
  cursor_to_row(ctx);
  if (move_cursor_in_window(ctx.ui, scan::Down) && v.Top && v.Top->Next) v.Top = v.Top->Next;
  // Row is read back from the console because the cursor stays on the last row when the window
  // scrolls.
  v.Row = static_cast<uint8_t>(ctx.ui.console.where_y());
}

void draw_frame_and_labels(DirectoryContext& ctx) {
  Toolkit& ui = ctx.ui;
  open_window(ui, 1, 1, 79, 25, 1, true, "Dial Screen");
  write_at(ui, 5, 3, kHighlight, "#");
  write_at(ui, 9, 3, kHighlight, "Name");
  write_at(ui, 38, 3, kHighlight, "Phone Number");
  write_at(ui, 65, 3, kHighlight, "Last Call");
  std::string separator(79, static_cast<char>(196));
  separator.front() = static_cast<char>(195);
  separator.back() = static_cast<char>(180);
  write_at(ui, 1, 20, kReverse, separator);
  // hot is the 1-based position of the hot letter: T in "DeleTe" (5), K in "(Un)MarK" (8) and V in
  // "MoVe" (3) match the keys run_key tests.
  static constexpr struct {
    const char* text;
    int row, col, hot;
  } kLabels[] = {
      {"Add", 22, 7, 1},   {"Edit", 22, 13, 1},   {"DeleTe", 22, 20, 5},   {"Call", 22, 29, 1},
      {"Info", 22, 36, 1}, {"Manual", 22, 43, 1}, {"(Un)MarK", 22, 52, 8}, {"Find", 22, 63, 1},
      {"Load", 22, 70, 1}, {"Sort", 23, 29, 1},   {"MoVe", 23, 36, 3},     {"Print", 23, 43, 1},
  };
  for (const auto& l : kLabels) write_menu_item(ui, l.col, l.row, l.hot, l.text);
}

void add_entry(DirectoryContext& ctx) {
  PhoneDirectory& d = ctx.phones;
  // A full list is refused before anything changes; if insert_entry_after still returns nothing,
  // the view is left untouched.
  if (d.list.Count >= kMaxAddedEntries) {
    show_error(ctx.ui, kMaximumRecordsText);
    return;
  }
  // The cursor must be on Current's row so that the step down starts from the right place.
  cursor_to_row(ctx);
  PhoneNode* n = insert_entry_after(d.list, d.view.Current, blank_entry(ctx));
  if (!n) return;
  step_down_for_new_entry(ctx);
  d.view.Current = n;
  draw_list(ctx);
}

void toggle_mark(DirectoryContext& ctx) {
  PhoneNode* c = ctx.phones.view.Current;
  c->Marked = !c->Marked;
  // Only the mark column is redrawn; the rest of the highlighted line stays as it is.
  write_at(ctx.ui, 6, ctx.phones.view.Row, c->Marked ? kHighlight : kNormal,
           c->Marked ? std::string(1, static_cast<char>(kMarkGlyph)) : std::string(" "));
}

void delete_entry(DirectoryContext& ctx) {
  cursor_to_row(ctx);
  // The question defaults to No, so Enter alone keeps the entry.
  if (ask_yes_no(ctx.ui, "Delete Item?", false)) {
    delete_current_entry(ctx.phones, blank_entry(ctx));
    draw_list(ctx);
  }
}

Leave run_key(DirectoryContext& ctx, uint8_t key) {
  // Letters are upper-cased so lower case works too; Space and K both toggle the mark, and C and
  // Enter both dial.
  switch (upper_case(static_cast<char>(key))) {
    case ctl::ESC: return Leave::Quit;
    case ' ':
    case 'K': toggle_mark(ctx); break;
    case 'A': add_entry(ctx); break;
    case 'C':
    case ctl::CR: return Leave::DialMarked;
    case 'T': delete_entry(ctx); break;
    case 'E':
      edit_entry(ctx);
      // The editor may have moved the cursor, so the current line is redrawn in reverse on its own
      // row with the edited values.
      cursor_to_row(ctx);
      draw_entry_line(ctx, *ctx.phones.view.Current, kReverse);
      break;
    case 'I':
      show_entry_info(ctx);
      // The info screen may have gone on to the editor: the list shows what is now.
      draw_list(ctx);
      break;
    case 'M': return Leave::DialManual;
    case 'F':
      cursor_to_row(ctx);
      find_entry(ctx);
      break;
    case 'L': load_another_list(ctx); break;
    case 'S': sort_list(ctx); break;
    case 'V': move_entry(ctx); break;
    case 'P': print_list(ctx); break;
    default: break;
  }
  return Leave::Stay;
}

// An edited field in reverse video at the cursor, as the dial screen's prompts
// show it.
std::string edit_reverse_field(Toolkit& ui, bool& escaped, size_t width) {
  const uint8_t saved = ui.console.text_attr;
  ui.console.text_attr = reverse_attribute(ui);
  std::string answer = edit_line(ui, escaped, std::string(width, ' '));
  ui.console.text_attr = saved;
  return answer;
}

// ---- Printing -------------------------------------------------------------

// Where the listing goes: a file or device, or the system printer, which
// takes the whole listing once it is complete.
class ListingOutput {
 public:
  bool open(const std::string& name) {
    // An empty name, or PRN in any letter case, sends the listing to the system printer, and open
    // cannot fail in that case.
    to_printer_ = name.empty() || upper_case(name) == "PRN";
    if (to_printer_) return true;
    return target_.open(name);
  }
  int error() const { return target_.last_error; }
  bool to_printer() const { return to_printer_; }
  // A file already there, which the listing would replace.
  bool existing_file() const {
    return !to_printer_ && target_.kind() == PrintTarget::Kind::ExistingFile;
  }
  bool replace() { return target_.replace(); }
  bool write(std::string_view text) {
    if (to_printer_) {
      spool_ += text;
      return true;
    }
    return target_.write(text);
  }
  // A failed write with no error code is reported as a full disk.
  int write_error() const { return target_.last_error != 0 ? target_.last_error : dos::kDiskFull; }
  const std::string& spooled() const { return spool_; }
  void close() { target_.close(); }

 private:
  bool to_printer_ = false;
  PrintTarget target_;
  std::string spool_;
};

bool write_header(ListingOutput& out) {
  // The header takes six lines, which is why print_list restarts its line count at 6.
  return out.write(
      "Zorvik dialing directory listing\r\n"
      "\r\n"
      "\r\n"
      "Name                       Phone Number               Last Call\r\n"
      "\r\n"
      "\r\n");
}

std::string listing_line(const PhoneEntry& e) {
  // Name and number are padded to 25 characters; longer ones are written whole, only without
  // padding.
  return e.Name.str() + std::string(25 - std::min<size_t>(25, e.Name.str().size()), ' ') + "  " +
         e.Number.str() + std::string(25 - std::min<size_t>(25, e.Number.str().size()), ' ') +
         "  " + e.LastCallDate.str() + "\r\n";
}

}  // namespace

// ---- Drawing --------------------------------------------------------------

void draw_entry_line(DirectoryContext& ctx, const PhoneNode& node, int line_mode) {
  Toolkit& ui = ctx.ui;
  // Draws on the cursor's current row, so callers place the cursor first; the cursor ends at
  // column 1 of that row.
  const int row = ui.console.where_y();
  write_at(ui, 2, row, kNormal, number_to_text(node.Index, 3));
  write_at(ui, 6, row, node.Marked ? kHighlight : kNormal,
           node.Marked ? std::string(1, static_cast<char>(kMarkGlyph)) : std::string(" "));
  const PhoneEntry& e = node.Entry;
  // Fields of 25, 25 and 8 characters with cleaned control bytes keep the columns aligned under
  // the headings.
  const std::string line =
      field_text(e.Name.str(), 25) + "   " + field_text(e.Number.str(), 25) + "   " +
      field_text(format_entry_date(e.LastCallDate.str(), ctx.config.DateFormat), 8) + " ";
  write_at(ui, 8, row, line_mode, line);
  ui.console.goto_xy(1, row);
}

void draw_list(DirectoryContext& ctx) {
  ListView& v = ctx.phones.view;
  Console& con = ctx.ui.console;
  con.clear_screen();
  int row = 1;
  // Row is updated only when Current is among the drawn nodes; otherwise it keeps its old value.
  for (const PhoneNode* n = v.Top; n && row <= kListRows; n = n->Next, ++row) {
    con.goto_xy(1, row);
    const bool current = n == v.Current;
    draw_entry_line(ctx, *n, current ? kReverse : kNormal);
    if (current) v.Row = static_cast<uint8_t>(row);
  }
  con.goto_xy(1, v.Row);
}

void move_selection(DirectoryContext& ctx, uint8_t scan_code) {
  Toolkit& ui = ctx.ui;
  ListView& v = ctx.phones.view;
  PhoneNode* c = v.Current;
  // With no Current, no key moves anything.
  if (!c) return;
  cursor_to_row(ctx);
  switch (scan_code) {
    case scan::Up:
    case scan::Down: {
      const bool up = scan_code == scan::Up;
      PhoneNode* next = up ? c->Prev : c->Next;
      // At either end of the list, Up or Down does nothing, without the beep the other keys give.
      if (!next) return;
      draw_entry_line(ctx, *c, kNormal);
      // A true result means the window scrolled, so Top moves one node in the same direction.
      if (move_cursor_in_window(ui, scan_code)) {
        PhoneNode* top = up ? v.Top->Prev : v.Top->Next;
        if (top) v.Top = top;
      }
      v.Row = static_cast<uint8_t>(ui.console.where_y());
      v.Current = next;
      ui.console.goto_xy(1, v.Row);
      draw_entry_line(ctx, *next, kReverse);
      return;
    }
    case scan::PgUp:
    case scan::PgDn: {
      const bool up = scan_code == scan::PgUp;
      // PgUp is refused when the head is already on screen, and PgDn when Current is the last
      // entry.
      if (up ? !v.Top->Prev : !c->Next) {
        bad_key_beep(ui);
        return;
      }
      PhoneNode* n = c;
      // Walks up to 15 nodes and stops early at an end; for example, PgDn from entry 3 of 40 lands
      // on entry 18, which becomes both Top and Current.
      for (int i = 0; i < kListRows && (up ? n->Prev : n->Next); ++i) n = up ? n->Prev : n->Next;
      v.Top = v.Current = n;
      draw_list(ctx);
      return;
    }
    case scan::Home:
      if (!c->Prev) {
        bad_key_beep(ui);
        return;
      }
      // Home is refused only when Current is already the head.
      v.Top = v.Current = ctx.phones.list.Head;
      ui.console.goto_xy(1, 1);
      draw_list(ctx);
      return;
    case scan::End:
      if (!c->Next) {
        bad_key_beep(ui);
        return;
      }
      // End puts the tail at the top of the window, so it is the only entry shown.
      v.Top = v.Current = ctx.phones.list.Tail;
      draw_list(ctx);
      return;
    default: return;
  }
}

// ---- The screen -----------------------------------------------------------

void dial_screen(DirectoryContext& ctx) {
  Toolkit& ui = ctx.ui;
  ListView& v = ctx.phones.view;
  // The list is never empty while the program runs; a view left on nothing
  // (a fresh state) starts at the top.
  if (!ctx.phones.list.Head) insert_entry_after(ctx.phones.list, nullptr, blank_entry(ctx));
  if (!v.Current || !v.Top) {
    v.Top = v.Current = ctx.phones.list.Head;
    v.Row = 1;
  }
  draw_frame_and_labels(ctx);
  // The list window opens inside the frame; both windows are closed after the loop.
  open_window(ui, 2, 5, 77, 19, 1, false, "");
  ui.console.goto_xy(1, 1);
  draw_list(ctx);

  Leave leave = Leave::Stay;
  while (leave == Leave::Stay) {
    cursor_hidden(ui);
    uint8_t key = ui.platform.read_key();
    // When an extended key is read, key holds the code that move_selection expects.
    if (read_extended_key(ui, key))
      move_selection(ctx, key);
    else
      leave = run_key(ctx, key);
  }
  close_window(ui);
  close_window(ui);
  // Dialing starts after both windows are closed, from the entry that was current when the loop
  // ended.
  if (leave == Leave::DialMarked)
    dial_marked_entries(ctx, v.Current);
  else if (leave == Leave::DialManual)
    manual_dial(ctx);
}

// ---- Find -----------------------------------------------------------------

PhoneNode* find_phone_entry(const PhoneList& list, const std::string& text) {
  // The search is a case-insensitive substring match on the name and then the number, returning
  // the first hit in list order; empty text matches the head.
  const std::string wanted = upper_case(text);
  for (PhoneNode* n = list.Head; n; n = n->Next) {
    if (upper_case(n->Entry.Name.str()).find(wanted) != std::string::npos) return n;
    if (upper_case(n->Entry.Number.str()).find(wanted) != std::string::npos) return n;
  }
  return nullptr;
}

void find_entry(DirectoryContext& ctx) {
  Toolkit& ui = ctx.ui;
  open_window(ui, 9, 12, 64, 16, 1, true, "Find Name/Phone");
  write_at(ui, 4, 3, kNormal, "Enter name or phone #:");
  ui.console.goto_xy(27, 3);
  bool escaped = false;
  const std::string answer = edit_reverse_field(ui, escaped, 25);
  close_window(ui);
  if (escaped) return;
  // The field comes back padded, so trailing spaces are trimmed before searching.
  const std::string text = trim_right(answer);
  if (PhoneNode* n = find_phone_entry(ctx.phones.list, text)) {
    // The match becomes both Top and Current, so it is drawn on the first row.
    ctx.phones.view.Top = ctx.phones.view.Current = n;
    ui.console.goto_xy(1, 1);
    draw_list(ctx);
  } else {
    show_error(ui, "String '" + text + "' Was Not Found");
  }
}

// ---- Load -----------------------------------------------------------------

void load_another_list(DirectoryContext& ctx) {
  Toolkit& ui = ctx.ui;
  open_window(ui, 9, 11, 64, 17, 1, true, "Load Phone List");
  write_at(ui, 4, 3, kNormal, "Enter Path/Filename of new phone list");
  write_at(ui, 5, 5, kNormal, ">");
  ui.console.goto_xy(7, 5);
  bool escaped = false;
  const std::string answer = trim_right(edit_reverse_field(ui, escaped, 40));
  close_window(ui);
  if (escaped || answer.empty()) return;
  // Linux names keep their letter case. A full name longer than the setting
  // holds would be cut into another file's name, so it is refused.
  const std::string name = full_path(answer);
  // Names over 40 characters are refused before any file is read.
  if (name.size() > 40) {
    show_error(ui, kPathTooLongText);
    return;
  }
  // Read before anything changes: a file that cannot be read, or is no phone
  // list, leaves the list and its path as they were, so no save can ever go
  // into it.
  PhoneDirectory loaded;
  // The file is read into a separate directory so that a failure leaves the current list and path
  // untouched.
  const PhoneFileRead read = read_phone_file(name, loaded.list, blank_entry(ctx));
  int code = read.code;
  // A new name starts a new directory, but only where a file can be made.
  if (code == dos::kFileNotFound && check_directory(directory_of(name)) != 0)
    code = dos::kPathNotFound;
  // Any code above kFileNotFound is an error; a missing file in an existing directory goes on as a
  // new, empty list.
  if (code > dos::kFileNotFound) {
    show_dos_error(ui, code);
    return;
  }
  if (read.status == PhoneFileStatus::Invalid) {
    show_error(ui, kInvalidPhoneListText);
    return;
  }
  report_phone_file(ui, read);
  ctx.config.PhoneFilePath.set_padded(name);
  // The list in memory is dropped unsaved; whether it was changed stays.
  loaded.list.Modified = ctx.phones.list.Modified;
  // After the swap the old list sits in loaded, and the read list becomes the directory with the
  // old Modified flag.
  std::swap(ctx.phones.list, loaded.list);
  ctx.phones.view.Top = ctx.phones.view.Current = ctx.phones.list.Head;
  ctx.phones.view.Row = 1;
  draw_list(ctx);
}

// ---- Sort -----------------------------------------------------------------

void sort_phone_list(PhoneList& list, char key) {
  auto less = [](const std::string& a, const std::string& b) {
    // The ordering is by bytes, without locale rules.
    return std::string_view(a).compare(b) < 0;  // bytes as unsigned: char_traits<char>
  };
  auto exchange = [&](const PhoneNode& a, const PhoneNode& b) {
    switch (key) {
      // exchange is true when a must come after b: names ascending regardless of case, call counts
      // descending, and date plus time descending as text.
      case 'B': return less(upper_case(b.Entry.Name.str()), upper_case(a.Entry.Name.str()));
      case 'T': return a.Entry.CallCount < b.Entry.CallCount;
      case 'L':
        return less(a.Entry.LastCallDate.str() + a.Entry.LastCallTime.str(),
                    b.Entry.LastCallDate.str() + b.Entry.LastCallTime.str());
      default: return false;
    }
  };
  // A bubble sort that repeats passes until one makes no swap; only Entry and Marked move, and the
  // nodes and their links stay put.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (PhoneNode* a = list.Head; a && a->Next; a = a->Next) {
      PhoneNode* b = a->Next;
      if (exchange(*a, *b)) {
        std::swap(a->Entry, b->Entry);
        std::swap(a->Marked, b->Marked);
        swapped = true;
      }
    }
  }
}

void sort_list(DirectoryContext& ctx) {
  Toolkit& ui = ctx.ui;
  open_window(ui, 26, 8, 53, 18, 1, true, "");
  const char key = pick_from_menu(ui, Menu(30, 11, 16, "Sort By...")
                                          .item("BBS Name")
                                          .item("Times Called")
                                          .item("Last Date Called"));
  close_window(ui);
  // Any other key reaches sort_phone_list, where the default case leaves the order as it was.
  if (key == ctl::ESC) return;
  open_window(ui, 29, 12, 50, 16, 1, true, "");
  write_at(ui, 7, 3, kHighlight, "Sorting...");
  cursor_hidden(ui);
  sort_phone_list(ctx.phones.list, key);
  close_window(ui);
  ctx.phones.view.Top = ctx.phones.view.Current = ctx.phones.list.Head;
  ui.console.goto_xy(1, 1);
  draw_list(ctx);
  // Modified is set even when the order did not change.
  ctx.phones.list.Modified = true;
}

// ---- Move -----------------------------------------------------------------

void move_entry(DirectoryContext& ctx) {
  Toolkit& ui = ctx.ui;
  Platform& p = ui.platform;
  PhoneDirectory& d = ctx.phones;
  open_window(ui, 2, 22, 78, 24, 1, false, "");
  write_at(ui, 15, 1, kHighlight, "Use direction Keys to move record to new location");
  write_at(ui, 17, 2, kHighlight, "Press <Enter> to select location, <Esc> to exit");
  cursor_hidden(ui);
  while (!p.key_waiting()) p.wait_until(kNever);
  close_window(ui);

  cursor_block(ui);
  // The source is fixed here because move_selection changes Current while the destination is
  // chosen.
  PhoneNode* const s = d.view.Current;
  for (;;) {
    uint8_t key = p.read_key();
    if (read_extended_key(ui, key)) {
      move_selection(ctx, key);
      cursor_block(ui);
      continue;
    }
    if (key == ctl::ESC) break;
    if (key != ctl::CR) continue;
    PhoneNode* dest = d.view.Current;
    cursor_to_row(ctx);
    // A copy goes in after the destination and the source is then deleted, so the entry ends up
    // just below where Enter was pressed.
    PhoneNode* n = insert_entry_after(d.list, dest, blank_entry(ctx));
    if (!n) {
      // 255 entries: there is no room for the copy the move goes through.
      show_error(ui, kMaximumRecordsText);
      break;
    }
    step_down_for_new_entry(ctx);
    d.view.Current = n;
    n->Entry = s->Entry;
    n->Marked = s->Marked;
    // Row is saved because deleting the source can shift the view; Current and Row are then set
    // back onto the copy.
    const ListView remembered = d.view;
    d.view.Current = s;
    delete_current_entry(d, blank_entry(ctx));
    d.view.Current = n;
    d.view.Row = remembered.Row;
    cursor_normal(ui);
    draw_list(ctx);
    break;
  }
  // The cursor is restored on every way out of the loop.
  cursor_normal(ui);
}

// ---- Print ----------------------------------------------------------------

void print_list(DirectoryContext& ctx) {
  Toolkit& ui = ctx.ui;
  bool escaped = false;
  const std::string name =
      ask_file_name(ui, escaped, "", "Print Dialing List",
                    "Enter a filename to write to, or Press <Return> for 'PRN'", 0, 2, 300);
  if (escaped) return;
  ListingOutput out;
  if (!out.open(name)) {
    show_dos_error(ui, out.error());
    return;
  }
  // A listing is a document of its own: it replaces an old one, but only when
  // the user says so (appending would bury it behind the old listing).
  if (out.existing_file()) {
    // Declining returns before anything is written.
    if (!ask_yes_no(ui, "Overwrite " + name + "?", false)) return;
    if (!out.replace()) {
      show_dos_error(ui, out.error());
      return;
    }
  }
  show_message(ui, "Printing Phone List.  Press <Esc> to Quit");
  bool stopped = check_abort(ui, false);
  bool failed = false;
  // Only the first failed write shows an error; it also stops the loop and skips the printer.
  auto put = [&](bool ok) {
    if (!ok && !failed) {
      failed = stopped = true;
      show_dos_error(ui, out.write_error());
    }
  };
  if (!stopped) put(write_header(out));
  // With 6 header lines and a break once the count passes 54, each page holds 49 entries before a
  // form feed and a new header.
  int lines = 6;
  for (const PhoneNode* n = ctx.phones.list.Head; n && !stopped; n = n->Next) {
    put(out.write(listing_line(n->Entry)));
    if (!stopped && ++lines > 54) {
      put(out.write("\f\r\n"));
      if (!stopped) put(write_header(out));
      lines = 6;
    }
    stopped = check_abort(ui, stopped);
  }
  // This closes the "Printing" message window.
  close_window(ui);
  if (!stopped) {
    put(out.write("\f\r\n"));
    // The spooled text goes to the printer only once it is complete and every write succeeded, so
    // a stopped run prints nothing.
    if (!failed && out.to_printer()) {
      const int code = print_on_system_printer(out.spooled());
      if (code == kNoPrinter)
        show_error(ui, kNoPrinterText);
      else if (code == kPrinterRefused)
        show_error(ui, kPrinterRefusedText);
      else if (code != 0)
        show_dos_error(ui, code);
      // A printer failure also suppresses the "Printing Complete" status.
      failed = code != 0;
    }
    if (!failed) show_status(ui, "Printing Complete");
  }
  out.close();
}

}  // namespace zorvik
