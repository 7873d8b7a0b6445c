#pragma once
// The escape-sequence parser of the ANSI console: bytes in, calls on a sink out.
// It never touches a screen. The grammar is the ECMA-48 one as DEC terminals read
// it: ESC, optional intermediates, a final; or ESC [, an optional private marker,
// numeric parameters, optional intermediates, a final.
//
// A sink provides:
//   void print(uint8_t c);                      // a byte to show
//   void control(uint8_t c);                    // a C0 control other than ESC
//   void escape(uint8_t intermediate, uint8_t final);
//   void csi(const CsiSequence& seq);
#include <array>
#include <cstdint>

namespace zorvik::ansi {

// Whatever arrives, parameters stay inside these bounds.
inline constexpr int kMaxParams = 16;
inline constexpr int kMaxParamValue = 9999;

struct CsiSequence {
  uint8_t marker = 0;        // '<', '=', '>' or '?' right after ESC [, else 0
  uint8_t intermediate = 0;  // the first of any bytes 0x20-0x2F before the final, else 0
  uint8_t final = 0;
  int count = 0;  // parameters given, 0..kMaxParams; an empty one counts and reads 0
  const int* params = nullptr;

  // Parameter i, or def when it is missing or 0 (0 means "default" in every
  // sequence this console knows).
  int arg(int i, int def) const {
    int v = i < count ? params[i] : 0;
    return v == 0 ? def : v;
  }
};

enum class State : uint8_t {
  Ground,
  Escape,
  EscIntermediate,
  CsiEntry,
  CsiParam,
  CsiIntermediate,
  CsiIgnore
};

namespace detail {

enum class Action : uint8_t {
  None,
  Print,
  Execute,
  Clear,
  Collect,
  Param,
  Marker,
  EscDispatch,
  CsiDispatch
};
struct Step {
  Action action = Action::None;
  State next = State::Ground;
};
// One row of the transition table: bytes first..last in state `in`.
struct Row {
  State in;
  uint8_t first, last;
  Action action;
  State next;
};
inline constexpr int kStates = 7;
// In the rows that hold for every state: the state does not change.
inline constexpr State kStay = static_cast<State>(0xFF);

using S = State;
using A = Action;
// Rows that hold in every state but Ground: a new ESC restarts a sequence, CAN and
// SUB abort it, other C0 controls act in the middle of one, DEL is ignored, and a
// byte from the upper half ends the sequence and is shown (line noise must not eat
// text). The per-state rows below override them.
inline constexpr Row kAnyState[] = {
    {S::Ground, 0x00, 0x1F, A::Execute, kStay},  {S::Ground, 0x18, 0x18, A::None, S::Ground},
    {S::Ground, 0x1A, 0x1A, A::None, S::Ground}, {S::Ground, 0x1B, 0x1B, A::Clear, S::Escape},
    {S::Ground, 0x7F, 0x7F, A::None, kStay},     {S::Ground, 0x80, 0xFF, A::Print, S::Ground},
};
// Later rows override earlier ones.
inline constexpr Row kRows[] = {
    // Ground: C0 controls go to the sink, ESC starts a sequence.
    {S::Ground, 0x00, 0x1F, A::Execute, S::Ground},
    {S::Ground, 0x1B, 0x1B, A::Clear, S::Escape},
    {S::Ground, 0x20, 0xFF, A::Print, S::Ground},
    // ESC seen.
    {S::Escape, 0x20, 0x2F, A::Collect, S::EscIntermediate},
    {S::Escape, 0x30, 0x7E, A::EscDispatch, S::Ground},
    {S::Escape, '[', '[', A::None, S::CsiEntry},
    {S::EscIntermediate, 0x20, 0x2F, A::Collect, S::EscIntermediate},
    {S::EscIntermediate, 0x30, 0x7E, A::EscDispatch, S::Ground},
    // ESC [ seen.
    {S::CsiEntry, 0x20, 0x2F, A::Collect, S::CsiIntermediate},
    {S::CsiEntry, 0x30, 0x39, A::Param, S::CsiParam},
    {S::CsiEntry, ':', ':', A::None, S::CsiIgnore},
    {S::CsiEntry, ';', ';', A::Param, S::CsiParam},
    {S::CsiEntry, 0x3C, 0x3F, A::Marker, S::CsiParam},
    {S::CsiEntry, 0x40, 0x7E, A::CsiDispatch, S::Ground},
    {S::CsiParam, 0x20, 0x2F, A::Collect, S::CsiIntermediate},
    {S::CsiParam, 0x30, 0x39, A::Param, S::CsiParam},
    {S::CsiParam, ':', ':', A::None, S::CsiIgnore},
    {S::CsiParam, ';', ';', A::Param, S::CsiParam},
    {S::CsiParam, 0x3C, 0x3F, A::None, S::CsiIgnore},
    {S::CsiParam, 0x40, 0x7E, A::CsiDispatch, S::Ground},
    {S::CsiIntermediate, 0x20, 0x2F, A::Collect, S::CsiIntermediate},
    {S::CsiIntermediate, 0x30, 0x3F, A::None, S::CsiIgnore},
    {S::CsiIntermediate, 0x40, 0x7E, A::CsiDispatch, S::Ground},
    // A malformed sequence (sub-parameters, a misplaced marker) is read to its
    // final and dropped.
    {S::CsiIgnore, 0x20, 0x3F, A::None, S::CsiIgnore},
    {S::CsiIgnore, 0x40, 0x7E, A::None, S::Ground},
};

using Table = std::array<std::array<Step, 256>, kStates>;

constexpr Table build_table() {
  Table t{};
  for (int s = 1; s < kStates; ++s)
    for (const Row& r : kAnyState)
      for (int c = r.first; c <= r.last; ++c)
        t[s][c] = Step{r.action, r.next == kStay ? static_cast<State>(s) : r.next};
  for (const Row& r : kRows)
    for (int c = r.first; c <= r.last; ++c) t[static_cast<int>(r.in)][c] = Step{r.action, r.next};
  return t;
}
inline constexpr Table kTable = build_table();

}  // namespace detail

class Parser {
 public:
  State state() const { return state_; }

  template <class Sink>
  void feed(uint8_t c, Sink& sink) {
    // Text is the common case by far: keep it to a compare and a call.
    if (state_ == State::Ground && c >= 0x20) {
      sink.print(c);
      return;
    }
    using detail::Action;
    const detail::Step step = detail::kTable[static_cast<int>(state_)][c];
    state_ = step.next;
    switch (step.action) {
      case Action::None: break;
      case Action::Print: sink.print(c); break;
      case Action::Execute: sink.control(c); break;
      case Action::Clear: clear(); break;
      case Action::Collect:
        if (intermediate_ == 0) intermediate_ = c;
        break;
      case Action::Param: param(c); break;
      case Action::Marker: marker_ = c; break;
      case Action::EscDispatch: sink.escape(intermediate_, c); break;
      case Action::CsiDispatch:
        sink.csi(CsiSequence{marker_, intermediate_, c, count_, params_.data()});
        break;
    }
  }

 private:
  void clear() {
    params_.fill(0);
    count_ = 0;
    index_ = 0;
    marker_ = 0;
    intermediate_ = 0;
  }

  void param(uint8_t c) {
    if (count_ == 0) count_ = 1;
    if (c == ';') {
      // Parameters past the last slot are read and dropped.
      if (index_ < kMaxParams) ++index_;
      if (index_ < kMaxParams) count_ = index_ + 1;
      return;
    }
    if (index_ >= kMaxParams) return;
    int v = params_[index_] * 10 + (c - '0');
    params_[index_] = v > kMaxParamValue ? kMaxParamValue : v;
  }

  State state_ = State::Ground;
  std::array<int, kMaxParams> params_{};
  int count_ = 0;
  int index_ = 0;
  uint8_t marker_ = 0;
  uint8_t intermediate_ = 0;
};

}  // namespace zorvik::ansi
