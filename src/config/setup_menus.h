#pragma once
// "Update Configuration": the setup menu and its item screens. Every change is
// made in the record at once; only "Save Configuration" writes the file.
#include <array>
#include <functional>
#include <string>

#include "records/config_record.h"
#include "screen/port_dialog.h"
#include "screen/window.h"
#include "serial/driver.h"

namespace zorvik {

// What the setup screens work on.
struct SetupContext {
  Toolkit& ui;
  ConfigRecord& config;
  SerialDriver& driver;
  std::string program_dir;  // where "Save Configuration" writes ZORVIK.CFG
  // The port the Modem Setup's "COM Port:" changes.
  PortControl port;
};

// The whole tree: main menu, Modem, Paths and Misc. Options screens, the
// transfer option menus and "Save Configuration". The screen is as it was
// afterwards.
void update_configuration(SetupContext& s);

// The item screens, one call each.
void modem_setup(SetupContext& s);
void paths_setup(SetupContext& s);
void misc_options_setup(SetupContext& s);

// Colour names by number 0..15, 13 characters each.
extern const std::array<const char*, 16> kColourNames;

// The messages of refused colour choices.
inline constexpr const char* kBackgroundSameAsText = "Background and Text can not be same color";
inline constexpr const char* kTextSameAsBackground = "Text and Background can not be same color";
// A message hold typed outside 0.0 to 2.5 seconds, or not a number of seconds.
inline constexpr const char* kMessageHoldRange = "Valid range is: 0.0 to 2.5";

}  // namespace zorvik
