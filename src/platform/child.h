#pragma once
// Other programs run beside this one: the command interpreter with a command
// line, on the user's terminal, while the serial port stays open.
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/serial_device.h"

namespace zorvik {

// What to run. The interpreter gets "-c" and the command.
struct ChildRun {
  std::string command;
  // An external protocol: the child's standard input and output are this line
  // (its standard error stays the user's terminal) and ZORVIK_PORT names the
  // line's device. Null: the child has the user's terminal, and the line keeps
  // being read into the receive ring meanwhile.
  SerialDevice* line = nullptr;
};

// A started child. As a wait source it wakes when the child ends (and when a line
// it relays has something to move); service() does the moving between waits.
class Child : public Waitable {
 public:
  // TRUE once the child has ended (and has been reaped).
  virtual bool ended() = 0;
  // How it ended, once it has: its exit status, or 128 + the signal that ended it.
  virtual int exit_status() const { return 0; }
  virtual void service() {}
};

// Starting children, the user's terminal in plain text (the command prompt) and
// the working directory.
class ChildRunner {
 public:
  virtual ~ChildRunner() = default;
  // Starts the interpreter; nullptr with the DOS start-error code in code when it
  // cannot (2 no interpreter, 8 no memory, 11 too long), else code 0.
  virtual std::unique_ptr<Child> start(const ChildRun& run, int& code) = 0;

  // Plain text on the user's terminal instead of the full screen: output
  // scrolls as a shell's would, keys still come raw through the keyboard. The
  // display is suspended around it by the caller. Off: the terminal in the mode
  // it had before the program started (what a child gets).
  virtual void text_mode(bool on) = 0;
  virtual void write_text(std::string_view bytes) = 0;
  // Columns of the user's terminal (80 when unknown).
  virtual int text_width() { return 80; }
  // A variable of the environment the children get; empty when unset.
  virtual std::string environment_variable(const std::string& name) {
    (void)name;
    return {};
  }

  virtual std::string current_directory() = 0;
  // dir empty: the user's home directory. FALSE when it cannot be entered.
  virtual bool change_directory(const std::string& dir) = 0;
};

}  // namespace zorvik
