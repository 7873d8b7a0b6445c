#pragma once
// The far end of a transfer, played on the simulated line.
#include <functional>
#include <string>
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
  void attach(sim::LoopbackSerial& line) {
    line.on_receive = [this, &line](std::string_view bytes) {
      for (char c : bytes) {
        if (pos < steps.size() && c == steps[pos].trigger) {
          if (!steps[pos].reply.empty()) line.deliver(steps[pos].reply, steps[pos].delay_ms);
          ++pos;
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
