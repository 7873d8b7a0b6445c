/*
 * Opens the windows an SSH call uses to ask the user about host keys and secrets, and derives the
 * SSH user and terminal type from a directory entry. Each window is opened, filled, answered and
 * closed within one call, so the screen is as before on return. Texts longer than the window's
 * text width are cut by fit.
 */
#include "session/ssh_windows.h"

#include "screen/input.h"
#include "screen/secret_field.h"
#include "support/text.h"

namespace zorvik {

namespace {

// Window texts are cut to what the window holds.
std::string fit(std::string_view text, size_t width) {
  if (text.size() <= width) return std::string(text);
  // A text over width keeps its first width - 3 characters plus "...", so it is exactly width
  // long: at width 67, a 70-character text becomes 64 characters and "...".
  return std::string(text.substr(0, width - 3)) + "...";
}

// The windows span columns 5 to 76, which leaves 67 columns for text written from column 3.
constexpr int kLeft = 5, kRight = 76, kTextWidth = kRight - kLeft - 4;

}  // namespace

bool ask_host_key_trust(Toolkit& ui, std::string_view host, std::string_view key_type,
                        std::string_view fingerprint) {
  open_window(ui, kLeft, 3, kRight, 10, 1, true, "New Host Key");
  write_at(ui, 3, 2, kNormal, fit("The host " + std::string(host) + " is not known yet.", kTextWidth));
  write_at(ui, 3, 3, kNormal, fit(std::string(key_type) + " key fingerprint:", kTextWidth));
  write_at(ui, 3, 4, kHighlight, fit(fingerprint, kTextWidth));
  write_at(ui, 3, 5, kNormal, "Compare it with the one the host's owner publishes.");
  const bool yes = ask_yes_no(ui, kTrustHostKeyText, false);
  close_window(ui);
  return yes;
}

void show_changed_host_key(Toolkit& ui, std::string_view host, std::string_view key_type,
                           std::string_view known, std::string_view offered) {
  open_window(ui, kLeft, 6, kRight, 17, 1, true, "Host Key Changed!");
  write_at(ui, 3, 2, kHighlight,
           fit("The " + std::string(key_type) + " host key of " + std::string(host) +
                   " has changed.",
               kTextWidth));
  write_at(ui, 3, 3, kNormal, "Someone may be listening in: the call is not made.");
  write_at(ui, 3, 5, kNormal, "Remembered:");
  // The fingerprints start at column 15, 12 columns right of the labels' column, so they get 55
  // columns.
  write_at(ui, 15, 5, kHighlight, fit(known, kTextWidth - 12));
  write_at(ui, 3, 6, kNormal, "Offered:");
  write_at(ui, 15, 6, kHighlight, fit(offered, kTextWidth - 12));
  write_at(ui, 3, 8, kNormal, "If the change is expected, remove the old key from known_hosts.");
  write_at(ui, 3, 9, kNormal, "Press any key.");
  error_tune(ui);
  cursor_hidden(ui);
  uint8_t key = ui.platform.read_key();
  // A 0 starts an extended key; its second code is read here too, so the whole key is consumed.
  if (key == 0) read_extended_key(ui, key);
  close_window(ui);
}

std::optional<std::string> ask_ssh_secret(Toolkit& ui, std::string_view prompt, bool echo) {
  open_window(ui, kLeft, 10, kRight, 15, 1, true, "SSH Login");
  write_at(ui, 3, 2, kNormal, fit(trim_right(prompt), kTextWidth));
  auto answer = edit_secret(ui, 3, 3, kTextWidth, echo);
  close_window(ui);
  cursor_normal(ui);
  return answer;
}

std::string ssh_user_of(const PhoneEntry& entry) {
  const std::string name = entry.LogonName.str();
  // With no "|" in the name, find gives npos and substr keeps the whole name.
  return trim_right(std::string_view(name).substr(0, name.find('|')));
}

std::string ssh_terminal_type_of(const PhoneEntry& entry) {
  // VT is told "xterm", TTY "dumb", and every other emulation "ansi".
  if (entry.TerminalType == kTerminalVt) return "xterm";
  return entry.TerminalType == kTerminalTty ? "dumb" : "ansi";
}

}  // namespace zorvik
