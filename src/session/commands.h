#pragma once
#include <cstdint>

#include "session/session.h"
#include "transfer/framework.h"

namespace zorvik {

// An ordinary key in terminal mode: to the line, echoed when local echo is on,
// and kept in TypedText for guessing file names.
void send_typed_character(Session& s, uint8_t c);
// An extended key in terminal mode, by its scan code.
void run_command(Session& s, uint8_t code);
void send_break(Session& s);
// What a transfer needs of the session.
TransferContext transfer_context(Session& s);

}  // namespace zorvik
