// Zorvik: picks the real back ends and runs the program on them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "modem/builtin_modem.h"
#include "real/command_line.h"
#include "real/real_platform.h"
#include "modem/ssh_questions.h"
#include "session/program.h"
#include "session/session.h"
#include "session/ssh_windows.h"

namespace {

// Printed as it stands by --version; the first line of kUsage repeats the same version words, so
// the two are changed together.
constexpr const char* kVersion = "Zorvik Version 1.20\n";

// %s: the speeds, as lines of the list.
constexpr const char* kUsage =
    "Zorvik Version 1.20 - serial communications for Linux\n"
    "\n"
    "Usage: zorvik [--direct | --modem] [--ansi] [-b SPEED] [DEVICE [SPEED]]\n"
    "       zorvik --help | --version\n"
    "\n"
    "  DEVICE    the configured port's device for this run: a tty path such as\n"
    "            /dev/ttyUSB0, or \"modem\" for the built-in modem\n"
    "  SPEED     the line speed for this run, one of:\n"
    "%s"
    "  --direct  no modem on the line (a serial console): no modem commands,\n"
    "            carrier not looked at; a pseudo-terminal is direct by default\n"
    "  --modem   a modem on the line, even on a pseudo-terminal (a modem\n"
    "            emulator): carrier follows its CONNECT and NO CARRIER\n"
    "  --ansi    a direct line keeps the default entry's terminal (ANSI-BBS, the\n"
    "            PC character set) instead of VT with UTF-8\n"
    "The saved configuration is not changed.\n"
    "\n"
    "Environment:\n"
    "  ZORVIK_COM1 .. ZORVIK_COM4  the device behind each port: a tty path such as\n"
    "                              /dev/ttyUSB0 or a pseudo-terminal, or \"modem\" for\n"
    "                              the built-in modem (unset: /dev/ttyS<n-1> when a\n"
    "                              UART is behind it, else the built-in modem); a\n"
    "                              path may end in \",direct\" or \",modem\"\n"
    "  ZORVIK_HOME                 the program directory (ZORVIK.CFG, the phone map\n"
    "                              ZORVIK.MAP); default: $HOME/.zorvik/, or the\n"
    "                              executable's directory when it holds ZORVIK.CFG\n"
    "  ZORVIK_MODEM_LISTEN         where the built-in modem answers calls:\n"
    "                              ADDRESS:PORT, PORT or ADDRESS (default 127.0.0.1:2323)\n"
    "\n"
    "Keys: Alt-X exit, Alt-P line settings, Alt-H hang up, Alt-E local echo,\n"
    "      Alt-C clear screen, Alt-B break, Alt-I modem strings, F2/F3 sign-on texts,\n"
    "      F4 tag line, PgUp upload, PgDn download, Alt-U setup (S there saves it),\n"
    "      Alt-O command prompt, Alt-R editor and external programs, F1 help,\n"
    "      Alt-A chat, Alt-L line status (with the port's device), Alt-D dialing\n"
    "      directory, Alt-M manual dial, Alt-Q redial, Alt-K scroll-back,\n"
    "      Alt-W screen to file, Alt-S session capture.\n"
    "VT mode (a direct line): the arrows, Home, End, Ins, Del, PgUp, PgDn and the\n"
    "      function keys go to the remote side as an xterm sends them; Alt-Z help,\n"
    "      Alt-T upload, Alt-G download.\n";

// The built-in modem's SSH questions, answered in the program's own windows; the
// call announces the current entry's sign-on name and emulation.
class SshWindows : public zorvik::modem::SshQuestions {
 public:
  // Holds the session by reference only: main declares the session first, so it outlives this
  // object.
  explicit SshWindows(zorvik::Session& s) : s_(s) {}
  // Read from CurrentEntry at each call, so an SSH dial asks for the name of whichever entry is
  // current when the connection is made.
  std::string user_name() override { return zorvik::ssh_user_of(s_.CurrentEntry); }
  zorvik::modem::SshTerminal terminal() override {
    // Read afresh on each call: during an SSH call the modem asks again on every timer pass and
    // hands the result to resize, so a change of the session's remote size reaches the far end.
    return {zorvik::ssh_terminal_type_of(s_.CurrentEntry), s_.RemoteCols, s_.RemoteRows};
  }
  // While one of these windows is up, the SshLine reports that it is asking, so the modem's pump
  // and wake-up time leave the line alone; the time spent is added to user_wait_ms and the dial's
  // S7 wait starts again.
  bool ask_trust(const std::string& host, const std::string& key_type,
                 const std::string& fingerprint) override {
    return zorvik::ask_host_key_trust(s_.ui, host, key_type, fingerprint);
  }
  void report_changed_key(const std::string& host, const std::string& key_type,
                          const std::string& known, const std::string& offered) override {
    zorvik::show_changed_host_key(s_.ui, host, key_type, known, offered);
  }
  std::optional<std::string> ask_secret(const std::string& prompt, bool echo) override {
    return zorvik::ask_ssh_secret(s_.ui, prompt, echo);
  }

 private:
  zorvik::Session& s_;
};

// kUsage with the speeds this machine offers, a few to a line.
std::string usage_text() {
  // Each speed is written with a leading space behind an 11-space indent, so the speeds start in
  // the column of the text after "SPEED"; a line wraps once it would pass 58 characters.
  std::string lines, line;
  // The trailing space lets find locate the end of the last speed too; for "300 1200" the loop
  // takes "300", then "1200", and then find returns npos.
  std::string speeds = zorvik::offered_speeds() + " ";
  for (size_t at = 0, space; (space = speeds.find(' ', at)) != std::string::npos; at = space + 1) {
    const std::string speed = speeds.substr(at, space - at);
    if (line.size() + speed.size() + 1 > 58) {
      lines += "           " + line + "\n";
      line.clear();
    }
    line += " " + speed;
  }
  if (!line.empty()) lines += "           " + line + "\n";
  // kUsage goes out through fputs, not printf, so its "%s" is replaced here by hand and any other
  // % in it is printed as it stands.
  std::string text(kUsage);
  text.replace(text.find("%s"), 2, lines);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const zorvik::CommandLine command_line =
      zorvik::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  // Help and Version print to stdout and exit 0; a command line that was not understood prints its
  // error and the usage to stderr and exits 2.
  switch (command_line.action) {
    case zorvik::CommandLine::Action::Help: std::fputs(usage_text().c_str(), stdout); return 0;
    case zorvik::CommandLine::Action::Version: std::fputs(kVersion, stdout); return 0;
    case zorvik::CommandLine::Action::Usage:
      std::fprintf(stderr, "zorvik: %s\n\n", command_line.error.c_str());
      std::fputs(usage_text().c_str(), stderr);
      return 2;
    case zorvik::CommandLine::Action::Run: break;
  }

  const std::string program_dir = zorvik::program_path();
  zorvik::ModemOptions modem_options;
  modem_options.program_dir = program_dir;
  // parse_listen_spec writes the options only on success, so a bad value leaves the default
  // address and port that the warning names.
  if (const char* listen = std::getenv("ZORVIK_MODEM_LISTEN"))
    if (!zorvik::parse_listen_spec(listen, modem_options))
      std::fprintf(stderr, "zorvik: ZORVIK_MODEM_LISTEN=%s not understood; using %s:%u\n", listen,
                   modem_options.listen_address.c_str(), modem_options.listen_port);

  zorvik::RealMachine* self = nullptr;
  // The factory reads self->clock, so it relies on being called only after self is set below;
  // modem_options is captured by reference, so the ssh_questions filled in later are seen when a
  // port opens.
  zorvik::RealMachine machine([&self, &modem_options](int port) {
    return zorvik::open_builtin_modem(port, self->clock, modem_options);
  });
  self = &machine;

  std::string why;
  // A failed init exits 1 before restore is put on the exit chain, so nothing is restored for it.
  if (!machine.init(why)) {
    std::fprintf(stderr, "zorvik: %s\n", why.c_str());
    return 1;
  }
  // First in the chain, so it runs last: after the exit screen and the port's close.
  machine.platform.exit_chain.install([&machine] { machine.restore(); });

  zorvik::Session session(machine.platform);
  // The modem is made when the port opens, so it finds the windows in place.
  SshWindows ssh_windows(session);
  modem_options.ssh_questions = &ssh_windows;
  zorvik::StartOptions options;
  options.device = command_line.device_spec();
  options.bps = command_line.bps;
  options.ansi = command_line.ansi;
  // The run's status is also main's exit status; a failing status with an open error from the
  // driver also prints that error.
  const int status = zorvik::run_program(session, program_dir, options);
  // The terminal is given back by now, so the reason is read where it was typed.
  if (status != 0 && !session.driver.open_error().empty())
    std::fprintf(stderr, "zorvik: %s\n", session.driver.open_error().c_str());
  return status;
}
