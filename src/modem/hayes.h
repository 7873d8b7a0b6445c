#pragma once
// The Hayes command side of the built-in modem: its settings and S-registers,
// the result codes, the command-line assembler (echo, "AT" detection, A/) and
// the command interpreter. No sockets here: the interpreter calls a small sink
// for everything that touches the telephone line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::modem {

// Register numbers with a meaning of their own.
inline constexpr int kRegAutoAnswerRings = 0;  // S0: rings before answering, 0 = never
inline constexpr int kRegRingCount = 1;        // S1
inline constexpr int kRegEscapeChar = 2;       // S2: '+'; above 127 disables the escape
inline constexpr int kRegCarriageReturn = 3;   // S3
inline constexpr int kRegLineFeed = 4;         // S4
inline constexpr int kRegBackspace = 5;        // S5
inline constexpr int kRegCarrierWait = 7;      // S7: seconds to wait for a connection
inline constexpr int kRegGuardTime = 12;       // S12: escape guard time, fiftieths of a second

// Longest command line kept after "AT" (runs of spaces count once). A real modem
// keeps about 40; a little more leaves room for a host name after a dial prefix.
inline constexpr size_t kCommandLineMax = 60;

struct ModemSettings {
  bool echo = true;        // E
  bool verbose = true;     // V
  bool quiet = false;      // Q
  int result_level = 4;    // X0..X4
  int speaker_volume = 1;  // L
  int speaker_mode = 1;    // M
  // &C1: carrier detect follows the call. &C0 would report carrier all the time,
  // and the program would then never send its initialisation string.
  int dcd_mode = 1;
  int dtr_mode = 2;  // &D0 ignore, &D1 command mode, &D2 hang up, &D3 reset
  std::array<uint8_t, 256> s{};

  ModemSettings();  // factory defaults
  int guard_ms() const { return s[kRegGuardTime] * 20; }
};

enum class Result { Ok, Connect, Ring, NoCarrier, Error, NoDialtone, Busy, NoAnswer };

// The text a result gives under the settings (verbal or numeric, filtered by the
// X level, nothing under Q1). bps is the speed shown with CONNECT.
std::string format_result(Result r, const ModemSettings& s, int32_t bps);
// A line of information text (I, S?, &V): shown even under Q1.
std::string format_info(std::string_view text, const ModemSettings& s);

// What the line side does for the interpreter.
class CommandSink {
 public:
  virtual ~CommandSink() = default;
  // D: the rest of the line. Returns Ok when the dial has started (its result
  // comes later) or the result to give at once.
  virtual Result dial(std::string_view dial_string) = 0;
  // A: answer. Ok when answering has started; otherwise the result.
  virtual Result answer() = 0;
  // O: back on line. Ok when on line (CONNECT comes from the line side).
  virtual Result go_online() = 0;
  // H0 / Z: hang up whatever call there is.
  virtual void hang_up() = 0;
  // I: a line of identification text.
  virtual std::string info(int n) = 0;
};

// What a command line left behind.
struct LineOutcome {
  // Ok or Error to show now; with pending, nothing is shown: D, A or O took over
  // and their result comes from the line side.
  Result result = Result::Ok;
  bool pending = false;
  std::string text;  // information lines, already formatted, shown before the result
};

// Runs the commands of one line (the characters after "AT"). Settings change as
// the commands run; an error stops the line, keeping what ran before it.
LineOutcome execute_command_line(std::string_view line, ModemSettings& settings, CommandSink& sink);

// Turns the characters the terminal sends in command mode into command lines.
// Nothing is kept before "AT" (or "at"); "A/" repeats the last line at once.
class CommandAssembler {
 public:
  enum class Event { None, Line, Repeat, TooLong };

  // Takes one byte; appends the echo (when E1) to echo_out. Line: line() holds the
  // command line. Repeat: line() holds the last line again. TooLong: the line ran
  // over the buffer and was dropped.
  Event feed(uint8_t byte, const ModemSettings& settings, std::string& echo_out);
  const std::string& line() const { return line_; }
  const std::string& last_line() const { return last_; }
  void reset() {
    state_ = State::Idle;
    line_.clear();
    overflow_ = false;
  }

 private:
  enum class State { Idle, SawA, InLine };
  State state_ = State::Idle;
  std::string line_;
  std::string last_;
  bool overflow_ = false;
};

}  // namespace zorvik::modem
