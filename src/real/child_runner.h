#pragma once
// Children on Linux: $SHELL -c LINE in the foreground of the user's terminal,
// in a process group of its own as a shell runs a job, so that Ctrl-C and Ctrl-Z
// are the child's alone; the program takes the terminal back when the child has
// ended. A child that is stopped (Ctrl-Z, or a signal from elsewhere) is
// continued at once: the program keeps no stopped jobs, and its screen must not
// come back over a child that has not ended. SIGCHLD wakes the one wait when the
// child ends or stops. An external protocol gets the serial line as its standard
// input and output: a tty directly, a line that lives in this process (the
// built-in modem) through a pseudo-terminal relayed to it for the child's
// lifetime.
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/child.h"
#include "platform/clock.h"

namespace zorvik {

class RealChildRunner : public ChildRunner {
 public:
  explicit RealChildRunner(Clock& clock, int terminal_fd = STDIN_FILENO, int out_fd = STDOUT_FILENO)
      : clock_(clock), terminal_fd_(terminal_fd), out_fd_(out_fd) {}

  // Takes note of the terminal's mode before the program changes it: the mode
  // every child gets.
  void remember_terminal();
  // Typed text and our texts are in the PC character set; a UTF-8 terminal, the
  // interpreter and file names get UTF-8.
  void set_utf8(bool on) { utf8_ = on; }
  // The interpreter when SHELL is unset or empty.
  static constexpr const char* kDefaultShell = "/bin/sh";

  std::unique_ptr<Child> start(const ChildRun& run, int& code) override;
  void text_mode(bool on) override;
  void write_text(std::string_view bytes) override;
  int text_width() override;
  std::string current_directory() override;
  bool change_directory(const std::string& dir) override;
  std::string environment_variable(const std::string& name) override;

 private:
  Clock& clock_;
  int terminal_fd_;
  int out_fd_;
  bool utf8_ = false;
  bool have_original_ = false;
  termios original_{};
};

// The DOS start-error code for an errno of fork or exec: 8 out of memory or
// processes, 11 an argument list too long, 2 for anything else (the interpreter
// cannot be run).
int exec_error_code(int error);

}  // namespace zorvik
