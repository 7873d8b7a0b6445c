#pragma once
// The far end of a transfer, played on the simulated line.
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "sim/sim.h"
#include "transfer_fixture.h"

namespace zorvik::transfer_test {

// A sender scripted as "when the program sends this byte, answer with that".
// Bytes that do not match the next step are ignored.
struct ScriptedPeer {
  // Replies come after this much line time, so the program waits for them (and
  // the status window is seen) as it would on a real line.
  static constexpr int64_t kLineDelayMs = 10;
  struct Step {
    char trigger;
    std::string reply;
    int64_t delay_ms = kLineDelayMs;
  };
  std::vector<Step> steps;
  size_t pos = 0;

  void on(char trigger, std::string reply, int64_t delay_ms = kLineDelayMs) {
    steps.push_back({trigger, std::move(reply), delay_ms});
  }
  // A NAK to an EOT brings the EOT again, as from every sender (unless the
  // script itself says what a NAK brings next).
  void attach(sim::LoopbackSerial& line) {
    line.on_receive = [this, &line](std::string_view bytes) {
      for (char c : bytes) {
        const bool eot_sent = pos > 0 && steps[pos - 1].reply == std::string(1, EOT);
        if (pos < steps.size() && c == steps[pos].trigger) {
          if (!steps[pos].reply.empty()) line.deliver(steps[pos].reply, steps[pos].delay_ms);
          ++pos;
        } else if (c == NAK && eot_sent) {
          line.deliver(std::string(1, EOT), kLineDelayMs);
        }
      }
    };
  }
  bool finished() const { return pos == steps.size(); }
};

// The data of a file as the frames an XModem sender sends, numbered from 1
// (wrapping at 255); a file that fills its last block gets no extra block.
inline std::vector<std::string> frames_of(const std::string& data, bool crc, size_t length) {
  std::vector<std::string> out;
  for (size_t i = 0; i * length < data.size(); ++i)
    out.push_back(frame(static_cast<uint8_t>(i + 1), data.substr(i * length, length), crc, length));
  return out;
}

// Script steps of a plain XModem send of frames: the first after start (C or
// NAK), each next after ACK, then EOT.
inline void script_send(ScriptedPeer& peer, char start, const std::vector<std::string>& frames) {
  char trigger = start;
  for (const auto& f : frames) {
    peer.on(trigger, f);
    trigger = ACK;
  }
  peer.on(trigger, std::string(1, EOT));
  peer.on(ACK, "");
}

// An XModem or YModem sender that answers what the program says, as a real
// one does (ACK: the next frame or EOT; NAK or "C": the same again), over a
// line that damages chosen bytes the first time they pass. With a header it
// plays one YModem file: the header, ACK and "C" for the data, EOT, "C" for
// the end-of-batch block.
struct DamagingSender {
  sim::LoopbackSerial& line;
  std::vector<std::string> frames;  // the data frames, numbered from 1
  std::string header;               // YModem: block 0 of the file
  std::string batch_end;            // YModem: the empty block 0
  // Where the line damages: (frame index, byte offset) -> the byte that arrives
  // instead. Index frames.size() is the EOT, kHeader the header; damage
  // applies once.
  static constexpr size_t kHeader = 1023;
  std::vector<std::tuple<size_t, size_t, char>> damage;
  // The ACK of this frame index (kHeader: of the header) arrives as rubbish.
  // The sender then waits, as lrzsz's do, for NAK or "C" to send it again,
  // and takes no ACK meanwhile.
  size_t lose_ack = SIZE_MAX;
  bool done = false;

  DamagingSender(sim::LoopbackSerial& l, std::vector<std::string> f)
      : line(l), frames(std::move(f)) {
    line.on_receive = [this](std::string_view b) {
      for (char c : b) take(c);
    };
  }
  ~DamagingSender() { line.on_receive = nullptr; }
  DamagingSender(const DamagingSender&) = delete;
  DamagingSender& operator=(const DamagingSender&) = delete;

 private:
  enum class Phase { Start, Header, HeaderAcked, Data, EotAcked, BatchEnd };
  Phase phase_ = Phase::Start;
  size_t cur_ = 0;  // the frame (or, at frames.size(), the EOT) last sent
  std::vector<bool> sent_before_ = std::vector<bool>(1024, false);
  bool ack_lost_ = false;  // rubbish came for an ACK: only NAK or "C" moves it

  // FALSE when the ACK of what was sent last is the one the line damages.
  bool ack_arrives() {
    if (cur_ != lose_ack) return true;
    lose_ack = SIZE_MAX;
    ack_lost_ = true;
    return false;
  }
  void send(size_t i) {
    cur_ = i;
    ack_lost_ = false;
    std::string bytes = i == kHeader         ? header
                        : i < frames.size() ? frames[i]
                                            : std::string(1, EOT);
    if (!sent_before_[i]) {
      sent_before_[i] = true;
      for (const auto& [index, offset, value] : damage)
        if (index == i && offset < bytes.size()) bytes[offset] = value;
    }
    line.deliver(bytes, ScriptedPeer::kLineDelayMs);
  }
  void take(char c) {
    switch (phase_) {
      case Phase::Start:
        if (c != 'C' && c != NAK) return;
        if (!header.empty()) {
          phase_ = Phase::Header;
          send(kHeader);
        } else {
          phase_ = Phase::Data;
          send(0);
        }
        return;
      case Phase::Header:
        if (c == ACK && !ack_lost_ && ack_arrives()) phase_ = Phase::HeaderAcked;
        if (c == NAK || c == 'C') send(kHeader);
        return;
      case Phase::HeaderAcked:
        if (c == 'C') {
          phase_ = Phase::Data;
          send(0);
        }
        return;
      case Phase::Data:
        if (c == ACK && (ack_lost_ || !ack_arrives())) return;
        if (c == ACK) {
          if (cur_ < frames.size()) {
            send(cur_ + 1);
          } else if (header.empty()) {
            done = true;
          } else {
            phase_ = Phase::EotAcked;
          }
        } else if (c == NAK || (c == 'C' && cur_ == 0)) {
          send(cur_);
        }
        return;
      case Phase::EotAcked:
        if (c == 'C') {
          phase_ = Phase::BatchEnd;
          line.deliver(batch_end, ScriptedPeer::kLineDelayMs);
        }
        return;
      case Phase::BatchEnd:
        if (c == ACK) done = true;
        return;
    }
  }
};

// A receiver that parses the program's frames and answers each; reply decides
// the answer to the index-th frame (default ACK).
struct FrameReceiver {
  sim::LoopbackSerial& line;
  bool crc = true;
  std::string pending;
  struct Got {
    uint8_t start;
    uint8_t number;
    std::string data;
    bool intact;
  };
  std::vector<Got> frames;
  int eots = 0;
  std::string junk;  // bytes outside frames (a cancel sequence, ...)
  std::function<std::string(size_t index, const Got&)> reply;
  std::function<std::string(int eot_count)> eot_reply;
  int64_t delay_ms = ScriptedPeer::kLineDelayMs;  // line time before each answer

  explicit FrameReceiver(sim::LoopbackSerial& l, bool crc_mode = true) : line(l), crc(crc_mode) {
    line.on_receive = [this](std::string_view b) { take(b); };
  }
  void start(std::string first) { line.deliver(first); }

  void take(std::string_view bytes) {
    pending.append(bytes);
    for (;;) {
      if (pending.empty()) return;
      const uint8_t c = static_cast<uint8_t>(pending[0]);
      if (c == EOT) {
        pending.erase(0, 1);
        ++eots;
        line.deliver(eot_reply ? eot_reply(eots) : std::string(1, ACK), delay_ms);
        continue;
      }
      if (c != SOH && c != STX) {
        junk += pending[0];
        pending.erase(0, 1);
        continue;
      }
      const size_t length = c == STX ? 1024 : 128;
      const size_t need = 3 + length + (crc ? 2 : 1);
      if (pending.size() < need) return;
      Got g{c, static_cast<uint8_t>(pending[1]), pending.substr(3, length), false};
      const std::string expect = frame(g.number, g.data, crc, length);
      g.intact = pending.compare(0, need, expect) == 0 &&
                 static_cast<uint8_t>(pending[2]) == 255 - g.number;
      pending.erase(0, need);
      frames.push_back(g);
      const std::string r = reply ? reply(frames.size() - 1, g) : std::string(1, ACK);
      if (!r.empty()) line.deliver(r, delay_ms);
    }
  }
  std::string data() const {
    std::string d;
    for (const auto& g : frames) d += g.data;
    return d;
  }
};

}  // namespace zorvik::transfer_test
