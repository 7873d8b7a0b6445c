#include "shell/shell.h"

#include <algorithm>
#include <cctype>

#include "platform/control_bytes.h"
#include "platform/keyboard.h"
#include "screen/edit_window.h"
#include "screen/input.h"
#include "screen/messages.h"
#include "support/text.h"

namespace zorvik {

namespace {

constexpr size_t kLineMax = 127;  // what a program line and the template keep
constexpr size_t kFileNamesMax = 79;

std::string trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

// ---- the prompt on the user's terminal in text mode -------------------------------

// Where the cursor was left, in rows below the prompt's first row, so that the
// next drawing starts there again however the line wrapped.
struct PromptView {
  size_t cursor_row = 0;
};

// One column per character: control characters are shown, not obeyed.
std::string visible(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (static_cast<uint8_t>(ch) < 0x20 || ch == 0x7F) ch = '?';
  return out;
}

void draw_prompt(ChildRunner& children, PromptView& view, std::string_view prompt,
                 std::string_view line, size_t c) {
  const size_t width = static_cast<size_t>(std::max(children.text_width(), 1));
  std::string out;
  if (view.cursor_row > 0) out += "\x1b[" + std::to_string(view.cursor_row) + "A";
  out += "\r\x1b[J";
  out += visible(prompt);
  out += visible(line);
  const size_t length = prompt.size() + line.size();  // at least 1: the final space
  const size_t end_row = (length - 1) / width;
  const size_t at = prompt.size() + c - 1;
  const size_t row = at / width, col = at % width;
  out += "\r";
  if (end_row > row) out += "\x1b[" + std::to_string(end_row - row) + "A";
  if (col > 0) out += "\x1b[" + std::to_string(col) + "C";
  view.cursor_row = row;
  children.write_text(out);
}

// "cd DIR" changes this program's own directory: a child's cd could not. Lines
// with more than a directory in them go to the interpreter as they are.
bool is_change_directory(std::string_view line, std::string& dir) {
  const std::string s = trimmed(line);
  if (s.size() < 2 || std::tolower(static_cast<unsigned char>(s[0])) != 'c' ||
      std::tolower(static_cast<unsigned char>(s[1])) != 'd')
    return false;
  if (s.size() > 2 && s[2] != ' ' && s[2] != '\t') return false;
  std::string arg = trimmed(s.substr(2));
  while (!arg.empty() && arg.front() == '\t') arg.erase(0, 1);
  if (arg.find_first_of(";&|<>`$()*?[\t") != std::string::npos) return false;
  if (arg.size() >= 2 && (arg.front() == '"' || arg.front() == '\'') && arg.back() == arg.front())
    arg = arg.substr(1, arg.size() - 2);
  else if (arg.find_first_of("\"' ") != std::string::npos)
    return false;
  dir = arg;
  return true;
}

}  // namespace

// ---- run child --------------------------------------------------------------------

int run_child(Toolkit& ui, const std::string& line, SerialDevice* line_device) {
  ChildRun run;
  run.command = line;
  run.line = line_device;
  return ui.platform.run_child(run);
}

// ---- the template line editor -----------------------------------------------------

void CommandLineEditor::show(std::string text) {
  line = std::move(text) + " ";
  c = line.size();
}

CommandLineEditor::Step CommandLineEditor::key(uint8_t code, bool extended) {
  const size_t n = line.size() - 1;
  auto back = [&] {
    if (n > 0 && c > 1) {
      --c;
      if (t > 1) --t;
      line.erase(c - 1, 1);
    }
  };
  auto from_template = [&] {
    if (t > templ.size()) return;
    line.insert(c - 1, 1, templ[t - 1]);
    ++c;
    ++t;
  };
  if (!extended) {
    if (code == ctl::CR) return Step::Done;
    if (code == ctl::BS) {
      back();
      return Step::Go;
    }
    // Never characters of the command: a shell's line keys.
    if (code == ctl::ctrl('C') || code == ctl::ESC) {
      line = " ";
      c = t = 1;
      return Step::Go;
    }
    if (code == ctl::ctrl('U')) {
      t -= std::min(t - 1, c - 1);  // as that many Backspaces
      line.erase(0, c - 1);
      c = 1;
      return Step::Go;
    }
    if (n >= kTypedMax) return Step::Beep;
    line.insert(c - 1, 1, static_cast<char>(code));
    ++c;
    if (!insert) ++t;
    return Step::Go;
  }
  switch (code) {
    case scan::F1:
    case scan::Right: from_template(); break;
    case scan::F3:
      while (t <= templ.size()) from_template();
      break;
    case scan::Left: back(); break;
    case scan::Up:
      if (!history || recalled == 0) return Step::Beep;
      if (recalled == history->size()) draft = result();
      show((*history)[--recalled]);
      break;
    case scan::Down:
      if (!history || recalled >= history->size()) return Step::Beep;
      ++recalled;
      show(recalled == history->size() ? draft : (*history)[recalled]);
      break;
    case scan::Ins: insert = !insert; break;
    case scan::Del:
      // The character under the cursor leaves the line (never the final space),
      // and the template skips one.
      if (n > 0 && c <= n) line.erase(c - 1, 1);
      if (t <= templ.size()) templ.erase(t - 1, 1);
      break;
    default: break;
  }
  return Step::Go;
}

std::string edit_command_line(Toolkit& ui, std::string_view template_text,
                              const CommandHistory* history) {
  Platform& p = ui.platform;
  if (!p.children) return {};
  ChildRunner& children = *p.children;
  const std::string prompt = children.current_directory() + ">";
  CommandLineEditor ed(template_text, history);
  PromptView view;
  for (;;) {
    draw_prompt(children, view, prompt, ed.line, ed.c);
    uint8_t key = p.read_key();
    const bool extended = read_extended_key(ui, key);
    const bool was_insert = ed.insert;
    switch (ed.key(key, extended)) {
      case CommandLineEditor::Step::Done:
        // Leave the cursor after the line, so that what follows starts below it.
        draw_prompt(children, view, prompt, ed.line, ed.line.size());
        cursor_normal(ui);
        return ed.result();
      case CommandLineEditor::Step::Beep: children.write_text("\a"); break;
      case CommandLineEditor::Step::Go: break;
    }
    if (ed.insert != was_insert) ed.insert ? cursor_block(ui) : cursor_normal(ui);
  }
}

bool is_exit_command(std::string_view line) {
  std::string upper;
  size_t non_space = 0;
  for (char ch : line) {
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (ch != ' ') ++non_space;
  }
  return non_space == 4 && upper.find("EXIT") != std::string::npos;
}

// ---- the command prompt -----------------------------------------------------------

void dos_shell(Toolkit& ui, std::string_view name, CommandHistory& history) {
  Platform& p = ui.platform;
  if (!p.children) {
    show_exec_error(ui, 2);
    return;
  }
  ChildRunner& children = *p.children;
  const std::string start_dir = children.current_directory();
  p.begin_text();
  children.write_text("\x1b[H\x1b[2J");  // a blank screen, as the prompt's own
  std::string previous;
  int code = 0;
  for (;;) {
    children.write_text("Enter DOS command or type EXIT to return to " + std::string(name) +
                        "...\r\n\r\n\r\n");
    const std::string line = edit_command_line(ui, previous, &history);
    previous = line.substr(0, std::min(line.size(), kLineMax));
    if (is_exit_command(line)) break;
    if (!trimmed(line).empty() && (history.empty() || history.back() != previous))
      history.push_back(previous);
    children.write_text("\r\n");
    std::string dir;
    if (is_change_directory(line, dir)) {
      code = 0;
      if (!children.change_directory(dir)) children.write_text("Invalid directory\r\n");
    } else {
      code = run_child(ui, line);
      if (code != 0) {
        const std::string why = exec_error_text(code);
        if (!why.empty()) children.write_text(why + "\r\n");
      }
    }
    children.write_text("\r\n");
  }
  p.end_text();
  (void)children.change_directory(start_dir);  // a failure here changes nothing
  if (code != 0) show_exec_error(ui, code);
}

// ---- a child whose output stays readable ------------------------------------------

std::string after_child_prompt(int code, int status) {
  constexpr std::string_view kAnyKey = "Press any key to return to Zorvik";
  if (code != 0) {
    const std::string why = exec_error_text(code);
    return (why.empty() ? "The program could not be started" : why) + ". " + std::string(kAnyKey);
  }
  if (status > 128) return "Ended by signal " + std::to_string(status - 128) + ". " +
                           std::string(kAnyKey);
  if (status != 0) return "Exit status " + std::to_string(status) + ". " + std::string(kAnyKey);
  return std::string(kAnyKey);
}

bool run_child_visibly(Toolkit& ui, const std::string& line, SerialDevice* line_device,
                       bool pause_always) {
  Platform& p = ui.platform;
  const bool was_text = p.in_text();
  // In text mode the screen stays put away after the child, so that the prompt
  // can be written below what it printed.
  p.begin_text();
  ChildRun run;
  run.command = line;
  run.line = line_device;
  int status = 0;
  const int code = p.run_child(run, &status);
  if (p.children && (code != 0 || status != 0 || pause_always)) {
    // Keys typed for the child and left over are not the answer to this.
    while (p.key_waiting()) p.read_key();
    p.children->write_text("\r\n" + after_child_prompt(code, status));
    uint8_t key = p.read_key();
    read_extended_key(ui, key);
    p.children->write_text("\r\n");
  }
  if (!was_text) p.end_text();
  return code == 0 && status == 0;
}

// ---- the external programs menu ---------------------------------------------------

std::string program_line(Toolkit& ui, const ConfigRecord& config, int item) {
  std::string line = config.ProgramPath[static_cast<size_t>(item - 1)].str();
  if (item == 1 && trim_right(line) == "/") {
    ChildRunner* children = ui.platform.children;
    std::string editor = children ? children->environment_variable("VISUAL") : "";
    if (editor.empty() && children) editor = children->environment_variable("EDITOR");
    line = editor.empty() ? "vi" : editor;
  }
  return line.substr(0, std::min(line.size(), kLineMax));
}

void external_programs_menu(Toolkit& ui, const ConfigRecord& config) {
  constexpr size_t kShownWidth = 40;
  static constexpr std::string_view kLabels[4] = {
      "Run Editor:", "Run External Program - 1:", "Run External Program - 2:",
      "Run External Program - 3:"};
  // The program lines start after the longest label (25 characters from column
  // 3), so that they do not cover the programs' numbers.
  constexpr int kProgramColumn = 29;
  open_edit_window(ui, "Run External Program", 70, 7);
  auto draw = [&](int i, int mode) {
    write_at(ui, 3, 2 * i + 1, mode, kLabels[i - 1]);
    std::string shown = program_line(ui, config, i);
    write_at(ui, kProgramColumn, 2 * i + 1, mode,
             pad_right(shown.substr(0, std::min(shown.size(), kShownWidth)), kShownWidth));
  };
  for (int i = 1; i <= 4; ++i) draw(i, kNormal);
  ItemSelection selection(4, draw);
  bool escaped = false;
  for (;;) {
    cursor_hidden(ui);
    uint8_t key = ui.platform.read_key();
    const bool extended = read_extended_key(ui, key);
    if (!extended && key == ctl::ESC) {
      escaped = true;
      break;
    }
    if (extended && key == scan::Up) {
      selection.up();
    } else if (extended && key == scan::Down) {
      selection.down();
    } else if (!extended && key == ctl::CR) {
      const std::string line = program_line(ui, config, selection.selected());
      close_window(ui);
      open_window(ui, 1, 1, 80, 25, 1, false, "");
      cursor_normal(ui);
      // A failure is said below the program's output, where the user reads it
      // before the screen comes back; "Back from DOS" is for a program that
      // ended well.
      if (run_child_visibly(ui, line, nullptr, !config.ReturnAfterPrograms))
        show_status(ui, "Back from DOS");
      close_window(ui);
      break;
    }
  }
  if (escaped) close_window(ui);
  cursor_normal(ui);
}

// ---- external protocols -----------------------------------------------------------

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'')
      out += "'\\''";
    else
      out += ch;
  }
  return out + "'";
}

std::string external_protocol_command(std::string_view batch, int com_port, int32_t bps,
                                      std::string_view file_names) {
  return std::string(batch) + " " + std::to_string(com_port) + " " + std::to_string(bps) + " " +
         shell_quote(file_names.substr(0, std::min(file_names.size(), kFileNamesMax)));
}

bool run_external_protocol(Toolkit& ui, SerialDevice* line, const ExternalProtocol& protocol,
                           bool download, int com_port, int32_t bps, std::string_view file_names,
                           bool noise, bool pause_always) {
  // Without an open port the batch would talk to the user's terminal instead.
  if (!line) {
    show_error(ui, kNoPortForProtocol);
    if (noise) failure_tune(ui);
    return false;
  }
  open_window(ui, 1, 1, 80, 25, 1, false, "");
  const std::string batch =
      download ? protocol.DownloadBatch.value() : protocol.UploadBatch.value();
  const bool ok = run_child_visibly(ui, external_protocol_command(batch, com_port, bps, file_names),
                                    line, pause_always);
  if (noise) ok ? success_tune(ui) : failure_tune(ui);
  close_window(ui);
  cursor_normal(ui);
  return ok;
}

}  // namespace zorvik
