/*
 * Carries out the upload and download commands, from the menu to the finished transfer. Each
 * command reloads the working settings from the configuration and asks for a protocol with
 * choose_protocol. It then builds a default file name from the directory setting and
 * guess_file_name and prompts through ask_file, with a different check for each direction.
 * run_transfer prepares the line, runs the row's entry, restores the line and empties the typing
 * history, in that order. auto_download skips the menu and the prompt and runs Zmodem into the
 * download directory.
 */
#include "transfer/commands.h"

#include <algorithm>

#include "screen/input.h"
#include "screen/messages.h"
#include "support/text.h"
#include "transfer/catalogue.h"
#include "transfer/file_helpers.h"

namespace zorvik {

namespace {

constexpr size_t kTypedNamesMax = 40;  // what the working settings hold of typed file names
constexpr size_t kPromptWidth = 52;
constexpr int kMenuWidth = 17;
// The chosen protocol's row, when it can run here (an external one needs the
// runner the session lends); nullptr for none.
const ProtocolRow* available_protocol(const TransferContext& t, uint8_t p) {
  const ProtocolRow* row = find_protocol(p);
  // An external row is refused when the session lent no runner, so the command ends as cancelled.
  if (row && row->external && !t.run_external_protocol) return nullptr;
  return row;
}

void run_transfer(TransferContext& t, const ProtocolRow& row, const std::string& file_names,
                  bool upload) {
  prepare_line(t);
  t.Estimate = row.estimate;
  (upload ? row.send : row.receive)(t, file_names);
  restore_line(t);
  t.TypedText.clear();
}

// The prompt shared by upload and download: the check decides whether the
// edited text is accepted.
template <typename Check>
bool ask_file(Toolkit& ui, std::string& text, std::string_view prompt, Check accept) {
  // The field is padded to at least 52 characters, but a longer default is not cut.
  std::string field = pad_right(text, std::max(kPromptWidth, text.size()));
  open_window(ui, 9, 9, 69, 15, 1, true, "");
  write_at(ui, 3, 3, kNormal, prompt);
  write_at(ui, 3, 5, kHighlight, ">");
  bool escaped = false;
  for (;;) {
    ui.console.goto_xy(4, 5);
    field = edit_line(ui, escaped, field);
    if (escaped) break;
    std::string answer = trim_right(field);
    // The check sees the trimmed text and may rewrite it, as the download check does when it
    // numbers a taken name; a rejected answer leaves the prompt open for another try.
    if (accept(answer)) {
      field = answer;
      break;
    }
  }
  close_window(ui);
  // On Esc, text keeps the default it came in with.
  if (!escaped) text = field;
  return !escaped;
}

}  // namespace

void upload_command(TransferContext& t, uint8_t protocol) {
  // The working settings start afresh from the configuration on each command.
  t.Settings = t.config.Transfer;
  const uint8_t p = choose_protocol(t.ui, "Up Load", protocol, t.Settings.ExternalProtocols);
  std::string text;
  bool cancelled = p == kProtocolNone;
  if (!cancelled) {
    text = t.Settings.UploadDir.value() + guess_file_name(t.config.GuessFilenames, t.TypedText);
    cancelled = !ask_upload_file(t.ui, text);
    // The working settings keep 40 characters; the transfer uses all that was typed.
    if (!cancelled) t.Settings.UploadDir.set(text.substr(0, std::min(text.size(), kTypedNamesMax)));
  }
  const ProtocolRow* row = cancelled ? nullptr : available_protocol(t, p);
  if (!row) {
    show_status(t.ui, "Upload Cancelled");
    return;
  }
  run_transfer(t, *row, trim_right(text), true);
}

void download_command(TransferContext& t, uint8_t protocol) {
  t.Settings = t.config.Transfer;
  const uint8_t p = choose_protocol(t.ui, "Down Load", protocol, t.Settings.ExternalProtocols);
  bool cancelled = p == kProtocolNone;
  std::string file_names = t.Settings.DownloadDir.value();
  // A batch protocol gets only the directory, because the sender names each file; an external one
  // asks for a name only when it is configured to.
  if (!cancelled && !is_batch_protocol(p)) {
    bool ask = true;
    if (is_external_protocol(p))
      ask = t.Settings.ExternalProtocols[external_protocol_index(p)].AskFileName;
    if (ask) {
      std::string text = file_names + guess_file_name(t.config.GuessFilenames, t.TypedText);
      cancelled = !ask_download_file(t.ui, text, program_files(t.ProgramDir, t.config));
      if (!cancelled) {
        file_names = trim_right(text);
        t.Settings.DownloadDir.set(
            file_names.substr(0, std::min(file_names.size(), kTypedNamesMax)));
      }
    }
  }
  const ProtocolRow* row = cancelled ? nullptr : available_protocol(t, p);
  if (!row) {
    show_status(t.ui, "Download Cancelled");
    return;
  }
  run_transfer(t, *row, file_names, false);
}

void auto_download(TransferContext& t) {
  t.Settings = t.config.Transfer;
  // The Zmodem row is always in the catalogue, so this lookup cannot return null.
  run_transfer(t, *find_protocol(kProtocolZmodem), t.Settings.DownloadDir.value(), false);
}

uint8_t choose_protocol(Toolkit& ui, std::string_view title, uint8_t initial,
                        const std::array<ExternalProtocol, 6>& externals) {
  Menu menu(57, 3, kMenuWidth, title);
  int initial_item = 0;
  for (const ProtocolRow& row : protocol_catalogue()) {
    if (row.external) {
      // Listed under its digit, and only while it has a name.
      const std::string name =
          externals[external_protocol_index(row.number)].Name.str().substr(0, kMenuWidth);
      if (is_blank(name)) continue;
      const std::string item = std::string(1, row.hot_key) + ": " + name;
      menu.item(item.substr(0, kMenuWidth), row.hot_position);
    } else {
      menu.item(row.name, row.hot_position);
    }
    // The initial item is the item count just after the matching row is added, so an external
    // protocol that is hidden for lack of a name is never preselected.
    if (row.number == initial) initial_item = menu.count();
  }
  menu.item("Quit/None");

  // A picked key that matches no row, as with Quit/None, gives kProtocolNone.
  const ProtocolRow* chosen = protocol_for_key(pick_from_menu(ui, menu.starting_at(initial_item)));
  return chosen ? chosen->number : uint8_t{kProtocolNone};
}

std::string guess_file_name(bool guess_filenames, std::string_view history) {
  if (!guess_filenames) return "";
  std::string h = upper_case(history);
  // Positions below are 1-based, as the history is read: at(q) is the q-th character.
  auto at = [&h](size_t q) { return h[q - 1]; };
  size_t p = 0;
  bool found = false;
  // Takes the first dot followed by a non-space character; otherwise the history is dropped up to
  // that dot and the next dot is tried.
  for (;;) {
    const size_t dot = h.find('.');
    p = dot == std::string::npos ? 0 : dot + 1;
    if (p == 0) break;
    if (p + 1 < h.size() && at(p + 1) != ' ') {
      found = true;
      break;
    }
    h.erase(0, p);
  }
  if (!found) return "";
  // The result is up to three letters or digits after the dot and up to eight name characters
  // before it; "GET FOO.ZIP NOW" gives "FOO.ZIP".
  auto name_char = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); };
  std::string ext = ".";
  for (size_t q = p + 1; q < h.size() && q - p < 4 && name_char(at(q)); ++q) ext += at(q);
  std::string name;
  for (size_t q = p - 1; q > 0 && p - q < 9; --q) {
    const char c = at(q);
    if (!(name_char(c) || c == '&' || c == '-' || c == '_')) break;
    name.insert(name.begin(), c);
  }
  return name + ext;
}

bool ask_upload_file(Toolkit& ui, std::string& text) {
  return ask_file(ui, text, "Enter Filename and Path, (Wildcards Allowed)",
                  [&ui](const std::string& answer) {
                    int code = 0;
                    find_files(answer, code);
                    if (code != 0) show_dos_error(ui, code);
                    // The answer is accepted only when the pattern matches at least one file;
                    // find_files reports no match as an error code, which is shown.
                    return code == 0;
                  });
}

bool ask_download_file(Toolkit& ui, std::string& text, const std::vector<std::string>& reserved) {
  return ask_file(ui, text, "Enter Filename and Path", [&ui, &reserved](std::string& answer) {
    File f;
    // The open only probes the name; its error code decides what happens below.
    int r = f.open(answer, OpenMode::Read) ? 0 : f.last_error;
    f.close();
    // A directory, or a drive, is not a file name.
    if (!answer.empty() && (answer.back() == '/' || answer.back() == '\\' || answer.back() == ':'))
      r = dos::kAccessDenied;
    // A free name is taken as it stands unless it is one of the program's own.
    if (r == dos::kFileNotFound || r == 0) return make_unique_name(ui, answer, reserved);
    show_dos_error(ui, r);
    return false;
  });
}

}  // namespace zorvik
