#pragma once
// The windows in which the user answers an SSH call's questions (the built-in
// modem asks them through the program's wiring), and what the call announces.
#include <optional>
#include <string>
#include <string_view>

#include "records/phone_entry.h"
#include "screen/window.h"

namespace zorvik {

// An unknown host key: its type and fingerprint shown, then "Trust ... ?" (No
// by default). TRUE to trust it.
bool ask_host_key_trust(Toolkit& ui, std::string_view host, std::string_view key_type,
                        std::string_view fingerprint);
// A host key that differs from the one remembered: both fingerprints, until a key.
void show_changed_host_key(Toolkit& ui, std::string_view host, std::string_view key_type,
                           std::string_view known, std::string_view offered);
// A password, passphrase or other answer, masked unless echo; nullopt after Esc.
std::optional<std::string> ask_ssh_secret(Toolkit& ui, std::string_view prompt, bool echo);

// The entry's sign-on name up to its first "|" (a carriage return), without the
// padding; the modem uses it as the SSH user when it can be a login name.
std::string ssh_user_of(const PhoneEntry& entry);
// The terminal type a far end is told for the entry's emulation.
std::string ssh_terminal_type_of(const PhoneEntry& entry);

inline constexpr const char* kTrustHostKeyText = "Trust this host key and connect?";

}  // namespace zorvik
