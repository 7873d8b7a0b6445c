// Arbitrary bytes typed to the built-in modem in command mode: through the command
// assembler, and every line it gives through the interpreter, with a line side
// whose answers the first byte chooses. The same bytes also go to the interpreter
// as one raw line. Besides the sanitizers' checks: the echo of a byte is at most a
// rubbed-out character, a line is printable and no longer than the modem keeps,
// a line side's call is the last thing a line does (its dial string the rest of
// the line), an error starts nothing, the settings stay within what the commands
// accept, and every result formats as the settings say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "modem/hayes.h"

using namespace zorvik::modem;

namespace {

void check(bool ok) {
  if (!ok) abort();
}

constexpr Result kResults[] = {Result::Ok,    Result::Connect,    Result::Ring,
                               Result::NoCarrier, Result::Error, Result::NoDialtone,
                               Result::Busy,  Result::NoAnswer};

// Answers as the choice byte says; remembers the last call.
class Sink : public CommandSink {
 public:
  explicit Sink(uint8_t choice) : choice_(choice) {}
  Result dial(std::string_view dial_string) override {
    dialled = std::string(dial_string);
    return call();
  }
  Result answer() override { return call(); }
  Result go_online() override { return call(); }
  void hang_up() override { ++hang_ups; }
  std::string info(int n) override { return "Info " + std::to_string(n); }

  int calls = 0;
  int hang_ups = 0;
  std::string dialled;

 private:
  Result call() {
    ++calls;
    return kResults[(choice_ >> (calls % 8)) & 7];
  }
  uint8_t choice_;
};

void check_settings(const ModemSettings& s) {
  check(s.result_level >= 0 && s.result_level <= 4);
  check(s.speaker_volume >= 0 && s.speaker_volume <= 3);
  check(s.speaker_mode >= 0 && s.speaker_mode <= 3);
  check(s.dcd_mode >= 0 && s.dcd_mode <= 1);
  check(s.dtr_mode >= 0 && s.dtr_mode <= 3);
  const std::string cr_lf{static_cast<char>(s.s[kRegCarriageReturn]),
                          static_cast<char>(s.s[kRegLineFeed])};
  for (Result r : kResults) {
    const std::string text = format_result(r, s, 115200);
    if (s.quiet)
      check(text.empty());
    else if (s.verbose)
      check(text.size() > 4 && text.compare(0, 2, cr_lf) == 0 &&
            text.compare(text.size() - 2, 2, cr_lf) == 0);
    else
      check(!text.empty() && text.back() == cr_lf[0]);
  }
}

void run_line(std::string_view line, ModemSettings& settings, Sink& sink) {
  const int calls_before = sink.calls;
  sink.dialled.clear();
  const LineOutcome out = execute_command_line(line, settings, sink);
  check(sink.calls - calls_before <= 1);
  if (out.pending) check(sink.calls == calls_before + 1 && out.result == Result::Ok);
  if (!sink.dialled.empty())
    check(line.size() >= sink.dialled.size() &&
          line.substr(line.size() - sink.dialled.size()) == sink.dialled);
  check_settings(settings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Sink sink(data[0]);
  ModemSettings settings;
  CommandAssembler assembler;
  std::string echo;
  for (size_t i = 1; i < size; ++i) {
    echo.clear();
    const CommandAssembler::Event e = assembler.feed(data[i], settings, echo);
    check(echo.size() <= 3);
    const std::string& line = assembler.line();
    if (e == CommandAssembler::Event::Line || e == CommandAssembler::Event::Repeat) {
      check(line.size() <= kCommandLineMax);
      for (char c : line) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
      check(line.empty() || (line.front() != ' ' && line.back() != ' '));
      check(line.find("  ") == std::string::npos);
      run_line(line, settings, sink);
    }
  }
  ModemSettings fresh;
  run_line(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), fresh, sink);
  return 0;
}
