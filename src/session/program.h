#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "session/session.h"

namespace zorvik {

// What the command line asks of this run, without changing the saved configuration.
struct StartOptions {
  std::string device;  // the configured port's device for this run; empty: as named
  int32_t bps = 0;     // the line speed for this run; 0: the configured one
  // A direct line starts in VT mode unless this says to keep the default entry's terminal.
  bool ansi = false;
};

// The whole run, from the layers' start-up to the exit chain: returns the exit code,
// 1 when the device named in options cannot be opened (s.driver.open_error() says why).
// program_dir is the directory of the program file (ending in "/"), or empty.
int run_program(Session& s, const std::string& program_dir, const StartOptions& options = {});

void initialise_state(Session& s, const std::string& program_dir);
void main_loop(Session& s);
void shut_down(Session& s);
void exit_screen(Session& s);

// The lines the exit screen leaves, for the terminal the program hands back.
inline constexpr const char* kExitScreenLines[] = {"", "Thank you for using Zorvik Version 1.20  ",
                                                   "", "", ""};

}  // namespace zorvik
