/*
 * Turns the argument list into a CommandLine: help and version return at once, switches set line
 * kind, ANSI and speed, and up to two plain words give device and speed. Any rejected input
 * returns Action::Usage with its reason in error. Speeds must be in the program's table and have a
 * termios code on this machine.
 */
#include "real/command_line.h"

#include <charconv>

#include "records/line_speeds.h"
#include "real/tty_serial_device.h"

namespace zorvik {

namespace {

// One of the program's line speeds that this machine's termios offers, or 0.
int32_t parse_speed(const std::string& text) {
  int32_t bps = 0;
  // The whole text must be the number: "1200x" leaves end short and is refused, as is anything out
  // of int32_t range.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bps);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  // A speed without a termios code here gives B0 and is refused, so 0 always means unusable.
  return speed_code(bps) != B0 ? bps : 0;
}

std::string not_a_speed(const std::string& text) {
  return "\"" + text + "\" is not a speed (" + offered_speeds() + ")";
}

CommandLine usage(std::string why) {
  CommandLine c;
  c.action = CommandLine::Action::Usage;
  c.error = std::move(why);
  return c;
}

}  // namespace

std::string offered_speeds() {
  std::string list;
  for (uint8_t i = 1; i <= kLastBaudIndex; ++i) {
    if (speed_code(BaudTable[i]) == B0) continue;
    if (!list.empty()) list += ' ';
    list += std::to_string(BaudTable[i]);
  }
  return list;
}

std::string CommandLine::device_spec() const {
  // The kind is added only to a named device other than the modem: "/dev/ttyS0" with --direct
  // gives "/dev/ttyS0,direct".
  if (device.empty() || line_kind.empty() || device == "modem") return device;
  return device + "," + line_kind;
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine c;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      c.action = CommandLine::Action::Help;
      return c;
    }
    if (a == "--version" || a == "-V") {
      c.action = CommandLine::Action::Version;
      return c;
    }
    if (a == "--direct" || a == "--modem") {
      const std::string kind = a.substr(2);
      if (!c.line_kind.empty() && c.line_kind != kind)
        return usage("--direct and --modem cannot both be given");
      c.line_kind = kind;
      continue;
    }
    if (a == "--ansi") {
      c.ansi = true;
      continue;
    }
    if (a == "-b" || a == "--baud" || a == "--speed") {
      if (i + 1 >= args.size()) return usage(a + " needs a speed");
      c.bps = parse_speed(args[++i]);
      if (c.bps == 0) return usage(not_a_speed(args[i]));
      continue;
    }
    // A lone "-" is taken as a plain word.
    if (a.size() > 1 && a[0] == '-') return usage("unknown argument \"" + a + "\"");
    positional.push_back(a);
  }
  if (positional.size() > 2) return usage("unknown argument \"" + positional[2] + "\"");
  if (!positional.empty()) c.device = positional[0];
  if (positional.size() == 2) {
    const int32_t bps = parse_speed(positional[1]);
    if (bps == 0) return usage(not_a_speed(positional[1]));
    // -b and a second word must agree: "-b 9600 DEV 9600" passes, while "-b 9600 DEV 19200" is a
    // usage error.
    if (c.bps != 0 && c.bps != bps) return usage("two different speeds given");
    c.bps = bps;
  }
  if (c.device.empty() && !c.line_kind.empty())
    return usage("--" + c.line_kind + " needs a device");
  if (c.device == "modem" && c.line_kind == "direct")
    return usage("the built-in modem is always a modem line");
  return c;
}

}  // namespace zorvik
