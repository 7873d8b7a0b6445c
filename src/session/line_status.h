#pragma once
#include "records/port_params.h"
#include "session/session.h"

namespace zorvik {

// Alt-L: the port's settings as the device really has them (the given ones when
// the port is closed), the device behind it, whether a call is up and for how
// long, to whom and with which protocol, the local echo and capture states, and a
// clock that runs once a second until a key is pressed (the key is taken).
void line_status(Session& s, const PortParams& params);

}  // namespace zorvik
