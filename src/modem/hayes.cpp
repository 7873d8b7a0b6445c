/*
 * Emulates the command side of a Hayes-style modem. CommandAssembler::feed takes serial bytes one
 * at a time, echoes them and collects the text after "AT" until the carriage-return character.
 * execute_command_line then runs that line command by command, changing ModemSettings and calling
 * the CommandSink to answer, dial, go online, hang up and give information. format_result and
 * format_info shape replies using the quiet, verbose and X-level settings and the line-end
 * characters held in the S registers, so any change to those registers affects every later reply.
 */
#include "modem/hayes.h"

#include <cctype>
#include <cstdio>

namespace zorvik::modem {

// Settings not set here keep the member defaults given with ModemSettings; Z and &F return here by
// building a fresh ModemSettings.
ModemSettings::ModemSettings() {
  s[kRegAutoAnswerRings] = 0;
  s[kRegRingCount] = 0;
  s[kRegEscapeChar] = '+';
  s[kRegCarriageReturn] = 13;
  s[kRegLineFeed] = 10;
  s[kRegBackspace] = 8;
  s[6] = 2;  // wait for dial tone
  s[kRegCarrierWait] = 50;
  s[8] = 2;    // comma pause
  s[9] = 6;    // carrier detect response time
  s[10] = 14;  // carrier loss delay
  s[11] = 95;  // tone duration
  s[kRegGuardTime] = 50;
}

namespace {

struct ResultName {
  Result result;
  int code;
  const char* text;
};

// These are the numeric codes. Result 5 is not listed, and any Result missing from this table
// comes out as ERROR through name_of.
constexpr ResultName kResults[] = {
    {Result::Ok, 0, "OK"},       {Result::Connect, 1, "CONNECT"},
    {Result::Ring, 2, "RING"},   {Result::NoCarrier, 3, "NO CARRIER"},
    {Result::Error, 4, "ERROR"}, {Result::NoDialtone, 6, "NO DIALTONE"},
    {Result::Busy, 7, "BUSY"},   {Result::NoAnswer, 8, "NO ANSWER"},
};

// Numeric codes of CONNECT with a speed (X1 and up).
struct SpeedCode {
  int32_t bps;
  int code;
};
// Only these speeds have their own code; a CONNECT at any other speed keeps code 1.
constexpr SpeedCode kSpeedCodes[] = {
    {300, 1},    {1200, 5},   {2400, 10},  {4800, 11},   {9600, 12},
    {19200, 16}, {38400, 17}, {57600, 18}, {115200, 19},
};

// What each X level reports; the rest turn into NO CARRIER.
Result filter_for_level(Result r, int level) {
  // NO DIALTONE shows at X2 and X4 but not at X3, while BUSY and NO ANSWER need X3 or higher; for
  // example BUSY at X1 is reported as NO CARRIER, code 3.
  switch (r) {
    case Result::NoDialtone: return level == 2 || level >= 4 ? r : Result::NoCarrier;
    case Result::Busy:
    case Result::NoAnswer: return level >= 3 ? r : Result::NoCarrier;
    default: return r;
  }
}

const ResultName& name_of(Result r) {
  for (const auto& n : kResults)
    if (n.result == r) return n;
  // kResults[4] is the ERROR entry.
  return kResults[4];
}

}  // namespace

std::string format_result(Result r, const ModemSettings& s, int32_t bps) {
  // Q1 suppresses every result, so the caller gets an empty string.
  if (s.quiet) return {};
  r = filter_for_level(r, s.result_level);
  const char cr = static_cast<char>(s.s[kRegCarriageReturn]);
  const char lf = static_cast<char>(s.s[kRegLineFeed]);
  const ResultName& n = name_of(r);
  // At X0, CONNECT carries no speed in either form.
  const bool with_speed = r == Result::Connect && s.result_level >= 1;
  if (s.verbose) {
    std::string text = n.text;
    if (with_speed) text += " " + std::to_string(bps);
    // Verbose form, framed by the carriage-return and line-feed registers: with the defaults at X1
    // this gives "\r\nCONNECT 9600\r\n".
    return std::string{cr, lf} + text + std::string{cr, lf};
  }
  // Numeric form ends with the carriage-return character only: CONNECT at 19200 with X1 gives
  // "16\r".
  int code = n.code;
  if (with_speed)
    for (const auto& sc : kSpeedCodes)
      if (sc.bps == bps) code = sc.code;
  return std::to_string(code) + cr;
}

std::string format_info(std::string_view text, const ModemSettings& s) {
  const char cr = static_cast<char>(s.s[kRegCarriageReturn]);
  const char lf = static_cast<char>(s.s[kRegLineFeed]);
  std::string out;
  // In numeric mode the text goes out with no leading line end, only a trailing one.
  if (s.verbose) out += std::string{cr, lf};
  out += text;
  out += std::string{cr, lf};
  return out;
}

namespace {

// Reads the command line one command at a time.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}

  // Every reader call skips spaces between commands and arguments, so "E 1" is the same as "E1".
  bool done() {
    skip_spaces();
    return pos_ >= line_.size();
  }
  // Letters come back in upper case, and '\0' is returned once the line is used up.
  char next() {
    skip_spaces();
    return pos_ < line_.size() ? upper(line_[pos_++]) : '\0';
  }
  char peek() {
    skip_spaces();
    return pos_ < line_.size() ? upper(line_[pos_]) : '\0';
  }
  // A decimal argument; absent gives 0. Values are capped so that nothing overflows.
  int number() {
    skip_spaces();
    int n = 0;
    while (pos_ < line_.size() && std::isdigit(static_cast<unsigned char>(line_[pos_]))) {
      // Digits past the cap are still consumed but leave n unchanged, so n never exceeds 999999
      // and still fails every range check.
      if (n < 100000) n = n * 10 + (line_[pos_] - '0');
      ++pos_;
    }
    return n;
  }
  bool has_digit() {
    skip_spaces();
    return pos_ < line_.size() && std::isdigit(static_cast<unsigned char>(line_[pos_]));
  }
  // Returns the rest of the line raw, not upper-cased and with its spaces, so a dial string keeps
  // its case.
  std::string_view rest() {
    std::string_view r = line_.substr(pos_);
    pos_ = line_.size();
    return r;
  }

 private:
  static char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  void skip_spaces() {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
  }
  std::string_view line_;
  size_t pos_ = 0;
};

std::string three_digits(int v) {
  char buf[8];
  // For example 5 becomes "005"; a register value fits in three digits.
  std::snprintf(buf, sizeof buf, "%03d", v);
  return buf;
}

std::string settings_view(const ModemSettings& s) {
  // Produces the &V answer: the main switches on one line, then registers S00 to S12 as entries
  // such as "S08:002". The two lines are joined by a fixed "\r\n" whatever the registers hold.
  std::string t = "E" + std::to_string(s.echo) + " L" + std::to_string(s.speaker_volume) + " M" +
                  std::to_string(s.speaker_mode) + " Q" + std::to_string(s.quiet) + " V" +
                  std::to_string(s.verbose) + " X" + std::to_string(s.result_level) + " &C" +
                  std::to_string(s.dcd_mode) + " &D" + std::to_string(s.dtr_mode);
  std::string regs;
  for (int r = 0; r <= 12; ++r) {
    if (!regs.empty()) regs += ' ';
    regs +=
        "S" + (r < 10 ? "0" + std::to_string(r) : std::to_string(r)) + ":" + three_digits(s.s[r]);
  }
  return t + "\r\n" + regs;
}

}  // namespace

LineOutcome execute_command_line(std::string_view line, ModemSettings& settings,
                                 CommandSink& sink) {
  LineOutcome out;
  LineReader in(line);
  // This is the register that "S=" and "S?" use when no number is given, and each line starts at
  // S0.
  int current_register = 0;
  // Commands before the failing one keep their effects and any text they produced; for example "E0
  // Q5" turns echo off and still answers ERROR.
  auto fail = [&]() {
    out.result = Result::Error;
    out.pending = false;
    return out;
  };
  // A numeric argument that must lie in 0..max.
  auto arg = [&](int max, int& value) {
    value = in.number();
    return value <= max;
  };

  while (!in.done()) {
    char c = in.next();
    int v = 0;
    switch (c) {
      // A, D and O end the line, so later commands never run. Ok from the sink means the call is
      // still in progress, so pending is set and no result is given yet.
      case 'A': {
        Result r = sink.answer();
        if (r == Result::Ok) {
          out.pending = true;
          return out;
        }
        out.result = r;
        return out;
      }
      case 'D': {
        // D hands the whole rest of the line to the sink, so any commands after it become part of
        // the dial string.
        Result r = sink.dial(in.rest());
        if (r == Result::Ok) {
          out.pending = true;
          return out;
        }
        out.result = r;
        return out;
      }
      case 'O': {
        // O0 and O1 both go online.
        if (!arg(1, v)) return fail();
        Result r = sink.go_online();
        if (r == Result::Ok) {
          out.pending = true;
          return out;
        }
        out.result = r;
        return out;
      }
      case 'E':
        if (!arg(1, v)) return fail();
        settings.echo = v == 1;
        break;
      case 'V':
        if (!arg(1, v)) return fail();
        settings.verbose = v == 1;
        break;
      case 'Q':
        if (!arg(1, v)) return fail();
        settings.quiet = v == 1;
        break;
      case 'X':
        if (!arg(4, v)) return fail();
        settings.result_level = v;
        break;
      case 'L':
        if (!arg(3, v)) return fail();
        settings.speaker_volume = v;
        break;
      case 'M':
        if (!arg(3, v)) return fail();
        settings.speaker_mode = v;
        break;
      case 'H':
        if (!arg(1, v)) return fail();
        // H1 takes the line off hook; with no telephone behind it there is nothing to do.
        if (v == 0) sink.hang_up();
        break;
      case 'Z':
        if (!arg(1, v)) return fail();
        // Z hangs up before restoring the defaults, whereas &F restores them without hanging up.
        sink.hang_up();
        settings = ModemSettings();
        break;
      case 'I':
        if (!arg(9, v)) return fail();
        out.text += format_info(sink.info(v), settings);
        break;
      // Accepted and without effect on an Internet line: B (protocol), C (carrier),
      // N (auto mode), P and T (pulse or tone by default), W and Y.
      case 'B':
      case 'C':
      case 'N':
      case 'P':
      case 'T':
      case 'W':
      case 'Y':
        if (!arg(9, v)) return fail();
        break;
      case 'S': {
        // "S7=60" sets register 7, "S7?" reads it, and "S7" alone only selects it for a later "S="
        // or "S?". Any other character after it is left for the next command.
        if (in.has_digit()) {
          if (!arg(255, v)) return fail();
          current_register = v;
        }
        char op = in.peek();
        if (op == '=') {
          in.next();
          if (!arg(255, v)) return fail();
          settings.s[current_register] = static_cast<uint8_t>(v);
        } else if (op == '?') {
          in.next();
          out.text += format_info(three_digits(settings.s[current_register]), settings);
        }
        break;
      }
      case '&': {
        char a = in.next();
        switch (a) {
          case 'C':
            if (!arg(1, v)) return fail();
            settings.dcd_mode = v;
            break;
          case 'D':
            if (!arg(3, v)) return fail();
            settings.dtr_mode = v;
            break;
          case 'F':
            if (!arg(0, v)) return fail();
            settings = ModemSettings();
            break;
          case 'V':
            if (!arg(0, v)) return fail();
            out.text += format_info(settings_view(settings), settings);
            break;
          // Common in initialisation strings and without meaning here: guard tones,
          // jacks, flow control, leased line, DSR, stored profiles.
          case 'G':
          case 'J':
          case 'K':
          case 'L':
          case 'M':
          case 'P':
          case 'Q':
          case 'R':
          case 'S':
          case 'T':
          case 'W':
          case 'X':
          case 'Y':
            if (!arg(9, v)) return fail();
            break;
          // An unknown '&' command, or an '&' at the end of the line, gives ERROR.
          default: return fail();
        }
        break;
      }
      // Any unknown letter ends the line with ERROR.
      default: return fail();
    }
  }
  return out;
}

CommandAssembler::Event CommandAssembler::feed(uint8_t byte, const ModemSettings& settings,
                                               std::string& echo_out) {
  // Parity or 8-bit noise does not change what the command means.
  const char c = static_cast<char>(byte & 0x7F);
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool echo = settings.echo;
  const char cr = static_cast<char>(settings.s[kRegCarriageReturn]);
  // The backspace and carriage-return characters are read from the registers on each call, so a
  // register change takes effect at the next byte.
  const char bs = static_cast<char>(settings.s[kRegBackspace]);

  // Backspace edits only inside a line, and when both registers hold the same character, that
  // character ends the line instead. The echoed "\b \b" rubs the character out on the terminal.
  if (state_ == State::InLine && c == bs && c != cr) {
    if (!line_.empty()) {
      line_.pop_back();
      if (echo) echo_out += "\b \b";
    } else {
      // Backspace over the "T" of "AT".
      state_ = State::SawA;
      if (echo) echo_out += "\b \b";
    }
    return Event::None;
  }
  // Every other byte is echoed as received, top bit included, even outside a command.
  if (echo) echo_out += static_cast<char>(byte);

  switch (state_) {
    case State::Idle:
      // Bytes before an "A" are passed over, so stray characters between commands are ignored.
      if (upper == 'A') state_ = State::SawA;
      return Event::None;
    case State::SawA:
      if (upper == 'T') {
        state_ = State::InLine;
        line_.clear();
        overflow_ = false;
      } else if (c == '/') {
        state_ = State::Idle;
        line_ = last_;
        return Event::Repeat;
      } else if (upper != 'A') {
        state_ = State::Idle;
      }
      return Event::None;
    case State::InLine:
      if (c == cr) {
        state_ = State::Idle;
        // A line that grew past kCommandLineMax is discarded whole at its carriage return and
        // reported as TooLong, rather than run cut short.
        if (overflow_) {
          line_.clear();
          overflow_ = false;
          return Event::TooLong;
        }
        while (!line_.empty() && line_.back() == ' ') line_.pop_back();
        last_ = line_;
        return Event::Line;
      }
      // Control characters and DEL are dropped from the line.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Event::None;
      // Leading spaces are dropped, and each run of spaces is kept as one.
      if (c == ' ' && (line_.empty() || line_.back() == ' ')) return Event::None;
      if (line_.size() < kCommandLineMax)
        line_ += c;
      else
        overflow_ = true;
      return Event::None;
  }
  return Event::None;
}

}  // namespace zorvik::modem
