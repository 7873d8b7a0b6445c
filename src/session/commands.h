#pragma once
#include <cstdint>
#include <span>

#include "directory/directory.h"
#include "session/session.h"
#include "transfer/framework.h"

namespace zorvik {

// An ordinary key in terminal mode: to the line, echoed when local echo is on,
// and kept in TypedText for guessing file names. beyond_pc is the character a '?'
// stands for when the PC character set lacks it (Keyboard::typed_character()).
void send_typed_character(Session& s, uint8_t c, char32_t beyond_pc = 0);

// A command key of terminal mode: the scan code of an extended key and what it runs.
struct CommandKey {
  uint8_t code;
  void (*run)(Session& s);
};
// Every command key, one row each; a key not in it only resets attribute and cursor.
std::span<const CommandKey> command_keys();
// An extended key in terminal mode, by its scan code.
void run_command(Session& s, uint8_t code);
void send_break(Session& s);
// What a transfer needs of the session.
TransferContext transfer_context(Session& s);
// The entry editor's protocol field, from the transfer catalogue.
ProtocolField protocol_field();
// What the dial screen, the entry editor and the dialer need of the session.
DirectoryContext directory_context(Session& s);

}  // namespace zorvik
