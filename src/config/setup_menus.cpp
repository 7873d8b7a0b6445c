/*
 * Provides the configuration screens and the menu that leads to them. update_configuration loops
 * over a menu and opens one screen at a time. Each screen builds a vector of ItemRow whose getters
 * read, and whose editors write, the ConfigRecord in s.config, and run_item_screen drives that
 * vector until Esc. Edits go into the record in memory as they are made, and a few also go at once
 * into the driver or the console. In this file the record reaches the disk only through Save
 * Configuration. Small helpers turn stored colours, date styles and the message hold into the text
 * shown, and typed text back into numbers.
 */
#include "config/setup_menus.h"

#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/item_screen.h"
#include "config/transfer_options.h"
#include "platform/control_bytes.h"
#include "screen/input.h"
#include "screen/messages.h"
#include "support/text.h"

namespace zorvik {

// Each name is padded to 13 characters, so a short name drawn over a longer one leaves nothing
// behind. The index is the colour number 0..15.
const std::array<const char*, 16> kColourNames = {
    "Black        ", "Blue         ", "Green        ", "Cyan         ",
    "Red          ", "Magenta      ", "Brown        ", "Gray         ",
    "Dark Gray    ", "LightBlue    ", "Light Green  ", "Light Cyan   ",
    "Light Red    ", "Light Magenta", "Yellow       ", "White        "};

namespace {

std::string digit(int v) { return std::to_string(v); }

// "COM2:   2400, 8, N, 1": the port digit at column 39, the rate right-aligned
// at 42..47, data bits at 50, parity at 53 and stop bits at 56.
std::string port_text(const ConfigRecord& c) {
  const PhoneEntry& e = c.DefaultEntry;
  // Right-aligned in 6 columns: "2400" becomes "  2400", giving "COM2:   2400, 8, N, 1".
  std::string rate = baud_rate_text(e.BaudIndex);  // at most 6 digits, empty when unknown
  rate.insert(0, 6 - rate.size(), ' ');
  return "COM" + digit(c.ComPort) + ": " + rate + ", " + digit(e.DataBits) + ", " +
         std::string(1, e.Parity) + ", " + digit(e.StopBits);
}

void edit_port(SetupContext& s) {
  PortParams& port = s.driver.CurrentPort;
  // The driver's current port is edited in place; only when the change is accepted is it copied
  // into the record's port and default entry, so a later save keeps it.
  if (!change_port_parameters(s.ui, s.port, port)) return;
  s.config.ComPort = port.Port;
  s.config.DefaultEntry.BaudIndex = port.BaudIndex;
  s.config.DefaultEntry.DataBits = port.DataBits;
  s.config.DefaultEntry.Parity = port.Parity;
  s.config.DefaultEntry.StopBits = port.StopBits;
}

// The lists of this screen have no title and sit at column 50.
Menu list_menu(int top, int width) { return Menu(50, top, width); }

// A colour list whose item n is colour n - 1. A colour equal to other is
// refused with refusal, and the setting stays as it was.
void pick_colour(Toolkit& ui, Menu& menu, uint8_t& colour, uint8_t other, const char* refusal) {
  // The list opens on the current colour (item colour + 1). A result of 0 means nothing was
  // chosen, and the setting stays as it was.
  const int chosen = pick_menu_item(ui, menu.starting_at(colour + 1));
  if (chosen == 0) return;
  // The two colours must differ. For example, with background Blue (1), picking "1: Blue" (item 2)
  // for the text gives 1 and is refused.
  if (chosen - 1 == other) {
    show_error(ui, refusal);
    return;
  }
  colour = static_cast<uint8_t>(chosen - 1);
}

void edit_background(Toolkit& ui, ConfigRecord& c) {
  Menu menu = list_menu(3, 10);
  // Only the first eight colours can be chosen, with keys '1'..'8'. Each name is cut to 7
  // characters so that "1: " plus the name fills the list's width of 10.
  for (int i = 0; i < 8; ++i)
    menu.item(std::string(1, static_cast<char>('1' + i)) + ": " +
              std::string(kColourNames[i]).substr(0, 7));
  pick_colour(ui, menu, c.BackgroundColor, c.TextColor, kBackgroundSameAsText);
}

void edit_text_colour(Toolkit& ui, ConfigRecord& c) {
  // Sixteen text colours are keyed by one hexadecimal digit each; "0: " plus a 13-character name
  // fills the width of 16.
  constexpr std::string_view kColourKeys = "0123456789ABCDEF";
  Menu menu = list_menu(4, 16);
  for (int i = 0; i < 16; ++i)
    menu.item(std::string(kColourKeys.substr(i, 1)) + ": " + kColourNames[i]);
  pick_colour(ui, menu, c.TextColor, c.BackgroundColor, kTextSameAsBackground);
}

// DateFormat is stored 1-based, so its value is also the menu item number and needs no shift,
// unlike the colours.
constexpr const char* kDateStyles[3] = {"MMDDYY", "DDMMYY", "YYMMDD"};

void edit_date_format(Toolkit& ui, ConfigRecord& c) {
  const int chosen = pick_menu_item(ui, list_menu(5, 6)
                                            .item(kDateStyles[0])
                                            .item(kDateStyles[1])
                                            .item(kDateStyles[2])
                                            .starting_at(c.DateFormat));
  // A result of 0 means the list was left without a choice, and the stored style stays as it was.
  if (chosen != 0) c.DateFormat = static_cast<uint8_t>(chosen);
}

void edit_clock(Toolkit& ui, ConfigRecord& c) {
  const int chosen = pick_menu_item(
      ui, list_menu(6, 7).item("12 Hour").item("24 Hour").starting_at(c.Use12HourClock ? 1 : 2));
  // Item 1 is "12 Hour" and item 2 is "24 Hour", matching the starting_at above.
  if (chosen != 0) c.Use12HourClock = chosen == 1;
}

// The sign-on password is not shown on the screen; editing it shows it.
std::string hidden_text(const PString<10>& field) {
  const std::string value = field.value();
  // One star per character, then blanks to the field's 10 columns: "abc" shows as "***" and 7
  // spaces.
  return std::string(value.size(), '*') + std::string(10 - value.size(), ' ');
}

std::string hold_text(const ConfigRecord& c) {
  // Milliseconds are turned into tenths and split into whole seconds and one decimal: 1500 gives
  // 15, shown as "1.5".
  const int tenths = message_hold_ms(c) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// Seconds as typed, "1.5", "2", ".5" or "0.0", in tenths; FALSE for anything
// else and for more than one decimal.
bool parse_hold_tenths(std::string_view typed, int& tenths) {
  std::string s(typed);
  // When the text is all blanks, find_first_not_of gives npos and erase clears the whole string,
  // so both parts end up empty and the text is refused.
  s.erase(0, s.find_first_not_of(' '));  // all of it when blank
  s = trim_right(s);
  const size_t dot = s.find('.');
  const std::string whole = s.substr(0, dot);
  const std::string tenth = dot == std::string::npos ? "" : s.substr(dot + 1);
  auto digits = [](const std::string& d) {
    return d.find_first_not_of("0123456789") == std::string::npos;
  };
  // At most one digit on each side of the dot: "1.5" gives 15, "2" gives 20, ".5" gives 5, "2."
  // gives 20; "." and "12" are refused.
  if ((whole.empty() && tenth.empty()) || whole.size() > 1 || tenth.size() > 1 || !digits(whole) ||
      !digits(tenth))
    return false;
  tenths = (whole.empty() ? 0 : (whole[0] - '0') * 10) + (tenth.empty() ? 0 : tenth[0] - '0');
  return true;
}

// The hold is taken at once: the next box holds as long as the user chose.
void edit_message_hold(Toolkit& ui, ConfigRecord& c, int row) {
  // Three columns are enough for "d.d".
  const std::string typed = edit_text_value(ui, 36, row, hold_text(c), 3);
  int tenths = 0;
  // Text that will not parse, or a value above kFactoryMessageHoldTenths, is refused with the
  // range message, and the record keeps its old value.
  if (!parse_hold_tenths(typed, tenths) || tenths > kFactoryMessageHoldTenths) {
    show_error(ui, kMessageHoldRange);
    return;
  }
  c.MessageHoldTenths = static_cast<uint8_t>(tenths);
  // The toolkit's hold is set from the record at once, so the next message box already uses it.
  ui.message_hold_ms = message_hold_ms(c);
}

}  // namespace

void modem_setup(SetupContext& s) {
  Toolkit& ui = s.ui;
  ConfigRecord& c = s.config;
  // Builds an edit callback for a text field of any PString width; the editor opens at column 36
  // on the row the loop passes.
  auto text = [&ui](auto& field) {
    return [&ui, &field](int row) { edit_text_item(ui, 36, row, field); };
  };
  auto yes_no = [&ui](int row, bool& field) {
    // The row is captured when the item is built, and the row the loop passes is ignored; the
    // Yes/No list opens at column 50.
    return [&ui, &field, row](int) { edit_yes_no_item(ui, 50, row, field); };
  };
  // labelled_items keeps references to this vector, which lives until run_item_screen below has
  // returned.
  const std::vector<ItemRow> items = {
      {3, "COM Port:", [&c] { return port_text(c); }, [&s](int) { edit_port(s); }},
      {4, "Modem Initialization String:", [&c] { return c.InitString.str(); }, text(c.InitString)},
      {5, "Modem Attention String:", [&c] { return c.AttentionString.str(); },
       text(c.AttentionString)},
      {6, "Modem Hang Up String:", [&c] { return c.HangUpString.str(); }, text(c.HangUpString)},
      {7, "Modem Answer String:", [&c] { return c.AnswerString.str(); }, text(c.AnswerString)},
      {8, "Modem Cancel Dial String:", [&c] { return c.CancelDialString.str(); },
       text(c.CancelDialString)},
      {9, "Modem Dial Suffix String:", [&c] { return c.DialSuffix.str(); }, text(c.DialSuffix)},
      {10, "Dialing Wait Time, in Seconds:", [&c] { return number_to_text(c.DialWaitSeconds, 3); },
       [&ui, &c](int row) { edit_number_item(ui, 36, row, c.DialWaitSeconds, 1, 240, 3); }},
      {11,
       "Pause Between Calls, in Seconds:", [&c] { return number_to_text(c.RedialPauseSeconds, 2); },
       [&ui, &c](int row) { edit_number_item(ui, 37, row, c.RedialPauseSeconds, 0, 60, 2); }, 37},
      {12, "Local Echo on by Default?", [&c] { return yes_no_text(c.LocalEchoDefault); },
       yes_no(12, c.LocalEchoDefault)},
      {13, "Use DTR to Hang Up Modem?", [&c] { return yes_no_text(c.HangUpWithDtr); },
       yes_no(13, c.HangUpWithDtr)},
      {14, "Use XON/XOFF Flow Control?", [&c] { return yes_no_text(c.Transfer.XonXoff); },
       [&s](int) {
         edit_yes_no_item(s.ui, 50, 14, s.config.Transfer.XonXoff);
         // The driver's flag follows the choice at once, so the open port uses it without a save.
         s.driver.XonXoffEnabled = s.config.Transfer.XonXoff;
       }},
      {15, "Use CTS/RTS Flow Control?", [&c] { return yes_no_text(c.Transfer.CtsRts); },
       [&s](int) {
         edit_yes_no_item(s.ui, 50, 15, s.config.Transfer.CtsRts);
         s.driver.CtsRtsEnabled = s.config.Transfer.CtsRts;
       }},
      {16, "Use DSR/DTR Flow Control?", [&c] { return yes_no_text(c.Transfer.DsrDtr); },
       [&s](int) {
         edit_yes_no_item(s.ui, 50, 16, s.config.Transfer.DsrDtr);
         s.driver.DsrDtrEnabled = s.config.Transfer.DsrDtr;
       }},
      {17, "Dialing Prefix #1:", [&c] { return c.DialPrefix[0].str(); }, text(c.DialPrefix[0])},
      {18, "Dialing Prefix #2:", [&c] { return c.DialPrefix[1].str(); }, text(c.DialPrefix[1])},
      {19, "Dialing Prefix #3:", [&c] { return c.DialPrefix[2].str(); }, text(c.DialPrefix[2])},
  };
  // The notes sit at column 50, beside the number items on rows 10 and 11 and the string items
  // above them.
  run_item_screen(
      ui, "Modem Setup", 76, 17,
      [&ui] {
        write_at(ui, 50, 9, kNormal, "Remember: \"|\" char is CR");
        write_at(ui, 50, 10, kNormal, "Range: 1 to 240 Seconds");
        write_at(ui, 50, 11, kNormal, "Range: 0 to  60 Seconds");
      },
      labelled_items(ui, items));
}

void paths_setup(SetupContext& s) {
  Toolkit& ui = s.ui;
  ConfigRecord& c = s.config;
  // Only the download and upload fields are directories, which gain a trailing "/"; the other
  // paths are file names and are stored as typed.
  auto path = [&ui](PString<40>& field, bool directory) {
    return [&ui, &field, directory](int row) { edit_path_item(ui, 36, row, field, directory); };
  };
  // One column past the field, which the path editor uses too.
  auto shown = [](const PString<40>& field) {
    return [&field] { return pad_right(field.str(), 41); };
  };
  const std::vector<ItemRow> items = {
      {3, "Directory to Download files to:", shown(c.Transfer.DownloadDir),
       path(c.Transfer.DownloadDir, true)},
      {4, "Directory to Upload files from:", shown(c.Transfer.UploadDir),
       path(c.Transfer.UploadDir, true)},
      {5, "Path\\File for Screen Capture:", shown(c.ScreenCapturePath),
       path(c.ScreenCapturePath, false)},
      {6, "Path\\File for Session Capture:", shown(c.SessionCapturePath),
       path(c.SessionCapturePath, false)},
      {7, "Path\\File for Phone File:", shown(c.PhoneFilePath), path(c.PhoneFilePath, false)},
      {8, "Path\\Filename.Ext for Editor:", shown(c.ProgramPath[0]), path(c.ProgramPath[0], false)},
      {9, "Path\\Filename.Ext of Xter Prog1:", shown(c.ProgramPath[1]),
       path(c.ProgramPath[1], false)},
      {10, "Path\\Filename.Ext of Xter Prog2:", shown(c.ProgramPath[2]),
       path(c.ProgramPath[2], false)},
      {11, "Path\\Filename.Ext of Xter Prog3:", shown(c.ProgramPath[3]),
       path(c.ProgramPath[3], false)},
  };
  run_item_screen(ui, "Paths Setup", 76, 9, nullptr, labelled_items(ui, items));
}

void misc_options_setup(SetupContext& s) {
  Toolkit& ui = s.ui;
  ConfigRecord& c = s.config;
  auto yes_no = [&ui](int row, bool& field) {
    return [&ui, &field, row](int) { edit_yes_no_item(ui, 50, row, field); };
  };
  const std::vector<ItemRow> items = {
      {3, "Screen Background Color:",
       [&c] { return std::string(kColourNames[c.BackgroundColor & 7]); },
       [&ui, &c](int) { edit_background(ui, c); }},
      {4, "Screen Text Color:", [&c] { return std::string(kColourNames[c.TextColor & 15]); },
       [&ui, &c](int) { edit_text_colour(ui, c); }},
      {5, "Date Format Style:",
       [&c] {
         // A stored style outside 1..3 shows as six blanks, as wide as a style name.
         return c.DateFormat >= 1 && c.DateFormat <= 3 ? kDateStyles[c.DateFormat - 1] : "      ";
       },
       [&ui, &c](int) { edit_date_format(ui, c); }},
      {6, "12 or 24 Hour Time Format:", [&c] { return c.Use12HourClock ? "12 Hour" : "24 Hour"; },
       [&ui, &c](int) { edit_clock(ui, c); }},
      {7, "Make Noise When Calls Connect?:", [&c] { return yes_no_text(c.NoiseOnConnect); },
       yes_no(7, c.NoiseOnConnect)},
      {8, "Make Noise After File Transfers:",
       [&c] { return yes_no_text(c.Transfer.NoiseAfterTransfer); },
       yes_no(8, c.Transfer.NoiseAfterTransfer)},
      {9, "Use Direct Video? (Faster):", [&c] { return yes_no_text(c.DirectVideo); },
       [&ui, &c](int) {
         edit_yes_no_item(ui, 50, 9, c.DirectVideo);
         // The console switches at once, as the driver does for the flow-control items.
         ui.console.direct_video = c.DirectVideo;
       }},
      {10, "Your Name for sign ons:", [&c] { return c.DefaultEntry.LogonName.str(); },
       [&ui, &c](int row) { edit_text_item(ui, 36, row, c.DefaultEntry.LogonName); }},
      {11, "Password for sign ons:", [&c] { return hidden_text(c.DefaultEntry.Password); },
       [&ui, &c](int row) { edit_text_item(ui, 36, row, c.DefaultEntry.Password); }},
      {12, "Clever quip for TagLine:", [&c] { return c.TagLine.str(); },
       [&ui, &c](int row) { edit_text_item(ui, 36, row, c.TagLine); }},
      {13, "Guess Up/Download Filenames:", [&c] { return yes_no_text(c.GuessFilenames); },
       yes_no(13, c.GuessFilenames)},
      {14, "Message Hold, in Seconds:", [&c] { return hold_text(c); },
       [&ui, &c](int row) { edit_message_hold(ui, c, row); }},
      {15, "Wait for a Key After Programs?:", [&c] { return yes_no_text(!c.ReturnAfterPrograms); },
       [&ui, &c](int) {
         // The record stores the opposite of the question asked, so the value is inverted for the
         // pick and inverted back afterwards.
         bool wait = !c.ReturnAfterPrograms;
         edit_yes_no_item(ui, 50, 15, wait);
         c.ReturnAfterPrograms = !wait;
       }},
  };
  run_item_screen(
      ui, "Misc. Options Setup", 76, 13,
      [&ui] { write_at(ui, 50, 14, kNormal, "Range: 0.0 to 2.5 Seconds"); },
      labelled_items(ui, items));
}

void update_configuration(SetupContext& s) {
  Toolkit& ui = s.ui;
  // A full 80 by 25 window sits behind the menu while the setup screens open and close over it.
  open_window(ui, 1, 1, 80, 25, 1, false, "");
  Menu menu = Menu(28, 8, 22, "Update Configuration")
                  .item("Modem Setup")
                  .item("Paths and Filenames")
                  .item("File Transfer Options")
                  .item("Other Stuff for Zorvik")
                  .item("Save Configuration")
                  .item("EXit", 2);
  for (;;) {
    // The menu returns a key; leaving by X or Esc ends the loop without saving, so unsaved edits
    // stay only in memory.
    const char key = pick_from_menu(ui, menu);
    if (key == 'X' || key == ctl::ESC) break;
    switch (key) {
      case 'M':
        modem_setup(s);
        // Each branch sets Initial to the item just used, so the menu reopens with that item
        // highlighted.
        menu.Initial = 1;
        break;
      case 'P':
        paths_setup(s);
        menu.Initial = 2;
        break;
      case 'F':
        protocol_setup(ui, s.config);
        menu.Initial = 3;
        break;
      case 'O':
        misc_options_setup(s);
        menu.Initial = 4;
        break;
      case 'S':
        // save_config shows any error itself, and its code is not used here; the menu simply comes
        // back.
        save_config(ui, s.config, s.program_dir);
        menu.Initial = 5;
        break;
      default: break;
    }
  }
  // Closes the full-screen window opened at the start.
  close_window(ui);
}

}  // namespace zorvik
