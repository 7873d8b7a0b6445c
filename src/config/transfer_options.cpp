/*
 * Builds the Protocol Setup menu and its three option screens, all of which edit the configuration
 * record in place through references captured in lambdas. For the ASCII and Zmodem screens, each
 * field becomes an ItemRow holding its row, label, a text getter and an edit action, and
 * labelled_items passes these rows to run_item_screen. The external protocol screen instead gives
 * run_item_screen an ItemLoop of draw and edit callbacks over six rows. protocol_setup keeps
 * reopening its menu until X or Esc, starting each time on the item last used, so the record must
 * outlive every screen call.
 */
#include "config/transfer_options.h"

#include <vector>

#include "config/item_screen.h"
#include "platform/control_bytes.h"
#include "screen/input.h"
#include "support/text.h"

namespace zorvik {

namespace {

// Label column 3, value column 36, numbers in 3 columns.
std::vector<ItemRow> ascii_items(Toolkit& ui, AsciiSettings& a) {
  // A byte shown 3 columns wide and edited at column 36 as a number from 0 to 255 of up to 3
  // digits; row and label stay 0 and empty until `at` fills them in.
  auto number = [&ui](uint8_t& field) {
    return ItemRow{0, "", [&field] { return number_to_text(field, 3); },
                   [&ui, &field](int row) { edit_number_item(ui, 36, row, field, 0, 255, 3); }};
  };
  // Yes/no fields are edited at column 55 on the row the screen passes in.
  auto yes_no = [&ui](bool& field) {
    return ItemRow{0, "", [&field] { return yes_no_text(field); },
                   [&ui, &field](int row) { edit_yes_no_item(ui, 55, row, field); }};
  };
  // line_feeds is captured by value so both closures pick the same CR or LF wording; the edit
  // ignores the row because the question opens its own window.
  auto mode = [&ui](uint8_t& field, bool line_feeds) {
    return ItemRow{0, "", [&field, line_feeds] { return translation_mode_text(line_feeds, field); },
                   [&ui, &field, line_feeds](int) { ask_translation_mode(ui, line_feeds, field); }};
  };
  // Takes the row by value and returns a placed copy, so the three makers above need not know
  // where their rows go.
  auto at = [](ItemRow item, int row, const char* label) {
    item.row = row;
    item.label = label;
    return item;
  };
  // Upload options sit on rows 7 to 13 below the heading at row 6, and download options sit on
  // rows 16 and 17 below the heading at row 15.
  return {
      at(yes_no(a.StripHighBits), 3, "Strip High Bits?:"),
      at(number(a.RemoteAbortChar), 4, "Remote Abort Char (0 for none):"),
      at(mode(a.UploadCrMode, false), 7, "CR Translation:"),
      at(mode(a.UploadLfMode, true), 8, "LF Translation:"),
      at(yes_no(a.EchoDuringUpload), 9, "Local Echo On During Uploads?:"),
      at(yes_no(a.ExpandBlankLines), 10, "Expand Blank Lines to Spaces?:"),
      at(number(a.LinePaceTenths), 11, "Line Pace time in 1/10 seconds:"),
      at(number(a.CharPaceTenths), 12, "Char Pace time in 1/10 seconds:"),
      at(number(a.PacingChar), 13, "Pacing Char (0 for none):"),
      at(mode(a.DownloadCrMode, false), 16, "CR Translation:"),
      at(mode(a.DownloadLfMode, true), 17, "LF Translation:"),
  };
}

// A text of an external protocol at (column, row): a one-space label at the
// field's own column, then the field, 12 characters.
void edit_protocol_text(Toolkit& ui, int column, int row, PString<12>& field) {
  // The current value is padded to 12 before editing so the field is shown at full width; the
  // result goes back through set_padded.
  field.set_padded(edit_text_field(ui, column, column, row, " ", pad_right(field.str(), 12)));
}

}  // namespace

// Every text is 16 characters so a redraw fully covers the old one; a mode above 2 shows as 16
// spaces.
std::string translation_mode_text(bool line_feeds, uint8_t mode) {
  switch (mode) {
    case 0: return "None            ";
    case 1: return "Strip Out       ";
    case 2: return line_feeds ? "Add CR before LF" : "Add LF after CR ";
    default: return std::string(16, ' ');
  }
}

void ask_translation_mode(Toolkit& ui, bool line_feeds, uint8_t& mode) {
  open_window(ui, 13, 7, 68, 18, 1, true, "");
  write_at(
      ui, 3, 3, kNormal,
      line_feeds ? "How should Line Feeds be handled?" : "How should Carraige Returns be handled?");
  // Menu items count from 1, so mode 0..2 starts on item mode+1 (mode 2 starts on item 3), and any
  // other byte starts on the first item.
  const int chosen =
      pick_menu_item(ui, Menu(30, 11, 18)
                             .item("Leave them alone")
                             .item("Strip them out")
                             .item(line_feeds ? "Add CR before them" : "Add LF after them")
                             .starting_at(mode <= 2 ? mode + 1 : 1));
  // Item 0 means the menu was left with Esc, which keeps the mode; otherwise item 3 stores 2.
  if (chosen != 0) mode = static_cast<uint8_t>(chosen - 1);
  close_window(ui);
  cursor_normal(ui);
}

void ascii_transfers_setup(Toolkit& ui, AsciiSettings& a) {
  // The rows hold references into `a` and must live until run_item_screen returns, so they are
  // kept in a local vector.
  const std::vector<ItemRow> items = ascii_items(ui, a);
  run_item_screen(
      ui, "ASCII Transfers Setup", 54, 15,
      [&ui] {
        write_at(ui, 3, 6, kHighlight, "ASCII Upload Options");
        write_at(ui, 3, 15, kHighlight, "ASCII Download Options");
        // "(ASCII Value)" stands beside rows 4 and 13, the two character-code fields.
        write_at(ui, 40, 4, kNormal, "(ASCII Value)");
        write_at(ui, 40, 13, kNormal, "(ASCII Value)");
      },
      labelled_items(ui, items));
}

void zmodem_transfers_setup(Toolkit& ui, TransferSettings& t) {
  auto item = [&ui](int row, const char* label, bool& field) {
    // The editor is placed at row + 6 (row 3 edits at 9), unlike the ASCII rows, which pass their
    // row on unchanged.
    return ItemRow{row, label, [&field] { return yes_no_text(field); },
                   [&ui, &field, row](int) { edit_yes_no_item(ui, 60, row + 6, field); }};
  };
  const std::vector<ItemRow> items = {
      item(3, "Use 32 bit CRC?:", t.ZmodemCrc32),
      item(4, "Use Auto Download Feature?:", t.ZmodemAutoDownload),
      item(5, "Allow Send Crash Recovery?:", t.ZmodemSendCrashRecovery),
      item(6, "Allow Receive Crash Recovery?:", t.ZmodemRecvCrashRecovery),
  };
  // No extra headings are needed, so no draw callback is given.
  run_item_screen(ui, "Zmodem Transfers Setup", 54, 4, nullptr, labelled_items(ui, items));
}

void external_protocols_setup(Toolkit& ui, std::array<ExternalProtocol, 6>& protocols) {
  ItemLoop loop;
  loop.count = 6;
  loop.draw = [&ui, &protocols](int k, bool selected) {
    // k counts from 1, so entry k is protocols[k-1] and is drawn on row k+4 (k=1 on row 5).
    const ExternalProtocol& p = protocols[static_cast<size_t>(k - 1)];
    const int row = k + 4;
    write_at(ui, 8, row, kHighlight, std::to_string(k) + ":");
    // The selected row is a bar: reverse video, highlighted.
    const uint8_t saved = ui.console.text_attr;
    // The attribute is swapped only for this row and restored below, so later writes are not left
    // in reverse video.
    if (selected) ui.console.text_attr = reverse_attribute(ui);
    const int mode = selected ? kHighlight : kNormal;
    write_at(ui, 13, row, mode, p.Name.str());
    write_at(ui, 31, row, mode, p.UploadBatch.str());
    write_at(ui, 48, row, mode, p.DownloadBatch.str());
    write_at(ui, 65, row, mode, yes_no_text(p.AskFileName));
    ui.console.text_attr = saved;
  };
  loop.edit = [&ui, &protocols](int k) {
    ExternalProtocol& p = protocols[static_cast<size_t>(k - 1)];
    const int row = k + 4;
    edit_protocol_text(ui, 13, row, p.Name);
    edit_protocol_text(ui, 31, row, p.UploadBatch);
    edit_protocol_text(ui, 48, row, p.DownloadBatch);
    // The yes/no picker opens at column 70, row k+7 (row 8 for k=1), not on the list row k+4.
    p.AskFileName = pick_yes_no(ui, 70, k + 7, p.AskFileName);
  };
  run_item_screen(
      ui, "External Protocols Setup", 76, 8,
      [&ui] {
        write_at(ui, 3, 3, kHighlight, "Protocol");
        write_at(ui, 13, 3, kHighlight, "Name");
        write_at(ui, 31, 3, kHighlight, "Upload.Bat");
        write_at(ui, 48, 3, kHighlight, "Download.Bat");
        write_at(ui, 65, 3, kHighlight, "Ask FileName");
      },
      loop);
}

void protocol_setup(Toolkit& ui, ConfigRecord& config) {
  // The number after "EXit" marks its second letter, X, as the hot key that the loop below tests.
  Menu menu = Menu(31, 10, 18, "Protocol Setup")
                  .item("ASCII Transfers")
                  .item("Zmodem Transfers")
                  .item("External Protocols")
                  .item("EXit", 2);
  for (;;) {
    const char key = pick_from_menu(ui, menu);
    // Changes made in the sub-screens are already in the record, so leaving needs no further step.
    if (key == 'X' || key == ctl::ESC) return;
    switch (key) {
      case 'A':
        ascii_transfers_setup(ui, config.Transfer.Ascii);
        // Initial is set so the menu reopens on the item just used.
        menu.Initial = 1;
        break;
      case 'Z':
        zmodem_transfers_setup(ui, config.Transfer);
        menu.Initial = 2;
        break;
      case 'E':
        external_protocols_setup(ui, config.Transfer.ExternalProtocols);
        menu.Initial = 3;
        break;
      default: break;
    }
  }
}

}  // namespace zorvik
