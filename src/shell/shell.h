#pragma once
// Other programs beside the terminal: the command prompt (Alt-O), the editor and
// the three external programs (Alt-R), and the external transfer protocols. All
// of them run the interpreter with a command line while the port stays open.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_device.h"
#include "records/config_record.h"
#include "screen/window.h"

namespace zorvik {

// Runs line through the interpreter on the user's terminal and waits for its end.
// The start code: 0 when it started (its own exit code is not looked at), else
// the DOS code of the start failure. With a line device, the child's standard
// input and output are the serial line.
int run_child(Toolkit& ui, const std::string& line, SerialDevice* line_device = nullptr);

// Runs line as run_child does, with the screen put away; what the child printed
// stays readable: when it could not start, ended with a non-zero status, or
// pause_always is set, a one-line prompt below its output waits for a key
// before the screen comes back. FALSE when it did not start or failed.
bool run_child_visibly(Toolkit& ui, const std::string& line, SerialDevice* line_device,
                       bool pause_always);
// The prompt's text for a child that could not start (code) or ended (status).
std::string after_child_prompt(int code, int status);

// The line Alt-R runs for item (1..4). The editor's factory "/" stands for the
// user's own editor: $VISUAL, else $EDITOR, else vi.
std::string program_line(Toolkit& ui, const ConfigRecord& config, int item);

// Alt-R: the editor and the three external programs, as configured.
void external_programs_menu(Toolkit& ui, const ConfigRecord& config);

// The lines typed at the command prompt during this run, oldest first; Up and
// Down bring them back.
using CommandHistory = std::vector<std::string>;

// Alt-O: the command prompt until EXIT; name is the program to return to.
void dos_shell(Toolkit& ui, std::string_view name, CommandHistory& history);

// EXIT, in any case, with spaces around it and nothing else, ends the prompt.
bool is_exit_command(std::string_view line);

// The prompt's line editor with the interpreter's template keys: the previous
// line is the template that F1, Right and F3 copy from. Pure state, one key at a
// time, so that the keys can be tested apart from any screen.
//   Ctrl-C and Esc clear the line, Ctrl-U clears it up to the cursor; Up and
// Down step through the history (Down past the newest gives back what was
// being typed).
struct CommandLineEditor {
  explicit CommandLineEditor(std::string_view template_text,
                             const CommandHistory* past = nullptr)
      : templ(template_text), history(past), recalled(past ? past->size() : 0) {}
  enum class Step { Go, Done, Beep };
  // An ordinary key, or an extended key's scan code.
  Step key(uint8_t code, bool extended);
  // The line typed, without the space the editor keeps after it.
  std::string result() const { return line.substr(0, line.size() - 1); }

  static constexpr size_t kTypedMax = 128;  // ordinary keys stop here
  std::string templ;
  std::string line = " ";  // always one space after the text
  size_t c = 1;            // cursor position in line, 1-based
  size_t t = 1;            // template position, 1-based
  bool insert = false;
  const CommandHistory* history;
  size_t recalled;    // the history line shown; its size for the line being typed
  std::string draft;  // the line being typed while the history is looked through

 private:
  void show(std::string text);
};

// Reads a line with the template editor after the prompt (the current directory
// and ">"), on the user's terminal in text mode.
std::string edit_command_line(Toolkit& ui, std::string_view template_text,
                              const CommandHistory* history = nullptr);

// The command line of an external protocol: the batch name, the port number, the
// line speed and the file names or pattern (at most 79 characters) as one argument,
// quoted for the interpreter so that spaces and shell characters arrive unchanged.
std::string external_protocol_command(std::string_view batch, int com_port, int32_t bps,
                                      std::string_view file_names);
std::string shell_quote(std::string_view text);

// Protocol 100..105 on the prepared line: the batch runs with the line as its
// standard input and output; the tune (when noise) tells whether it started and
// succeeded. Without a line it is said why, and nothing runs. TRUE when it
// started and ended with status 0.
inline constexpr const char* kNoPortForProtocol = "No open COM port for the external protocol";
bool run_external_protocol(Toolkit& ui, SerialDevice* line, const ExternalProtocol& protocol,
                           bool download, int com_port, int32_t bps, std::string_view file_names,
                           bool noise, bool pause_always = false);

}  // namespace zorvik
