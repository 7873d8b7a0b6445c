#pragma once
#include "screen/port_dialog.h"
#include "serial/driver.h"
#include "session/session.h"

namespace zorvik {

// Opens the port with params and sends the initialisation string unless a call is
// up; false (with its message shown and the port closed) when either fails. A port
// that cannot be opened says why under "Invalid COM Port", unless
// report_open_failure is FALSE (the caller reports driver.open_error() itself).
bool initialise_modem(Session& s, const PortParams& params, bool report_open_failure = true);
// The port the port dialogs change: the driver's settings read back, and new
// ones installed by closing the port and initialising the modem again.
PortControl port_control(Session& s);
// Looks for a modem on all four ports and offers to install one; true when a port
// was installed or the user declined (then QuitRequested is set).
bool port_detection(Session& s, PortParams& params);
void hang_up(Session& s);
void send_attention(Session& s);
void send_strings_menu(Session& s);

}  // namespace zorvik
