#pragma once
#include <string>
#include <string_view>

#include "screen/window.h"

namespace zorvik {

// Centred boxes: status and error close themselves after the message hold
// (ui.message_hold_ms, 2.5 s from the factory) or at once when a key is pressed
// while they show; the key stays waiting for whoever reads next, as if typed
// after the box closed. A message stays open until the caller closes it.
void show_status(Toolkit& ui, std::string_view message);
// The hold of a status box for a window of the caller's: its time from
// shown_ms (now when -1), or until a key is pressed while it shows (the key
// stays waiting).
void hold_message(Toolkit& ui, int64_t shown_ms = -1);
void show_message(Toolkit& ui, std::string_view message);
void show_error(Toolkit& ui, std::string_view message);
// The same with detail on the line under message (what the system said); without
// detail it is the box above.
void show_error(Toolkit& ui, std::string_view message, std::string_view detail);
void show_dos_error(Toolkit& ui, int code);
void show_exec_error(Toolkit& ui, int code);
bool wait_for_yes_key(Toolkit& ui);

// The text for a DOS or run-time error code; empty for 999 (already reported).
std::string dos_error_text(int code);
// The text for a program-start error code; empty when nothing is printed.
std::string exec_error_text(int code);

}  // namespace zorvik
