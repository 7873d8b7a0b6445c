#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "config/config.h"
#include "records/phone_entry.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "screen/window.h"
#include "serial/driver.h"
#include "serial/ring.h"

namespace zorvik {

// What the received-character path keeps between bytes.
struct TerminalState {
  std::string EscapeText;  // ESC ... so far, at most 255 characters
  bool InEscape = false;
  // The scroll-back ring: positions 1..4096, at most 4,095 characters held.
  static constexpr uint16_t kScrollBackSize = 4096;
  std::array<uint8_t, kScrollBackSize + 1> ScrollBack{};
  uint16_t ScrollBackOldest = 1;
  uint16_t ScrollBackNext = 1;
};

struct CaptureState {
  bool CaptureOpen = false;
  bool CaptureActive = false;
  RingBuffer CaptureBuffer;
  File file;
};

// The program-wide state of a run, created fresh by start-up (and by each test).
struct Session {
  explicit Session(Platform& p) : platform(p), ui(p), driver(p) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Platform& platform;
  Toolkit ui;
  SerialDriver driver;
  ConfigRecord config;
  PhoneEntry CurrentEntry;

  std::string ProgramDir;  // ends in "/", or empty for the current directory
  bool QuitRequested = false;
  uint32_t ConnectTime = 0;
  uint8_t SavedTextAttr = 0x07;

  TerminalState terminal;
  bool LocalEchoOn = false;
  std::string TypedText;  // the last 248 characters typed in terminal mode
  CaptureState capture;

  // Replaces the automatic Zmodem download when set (tests count the starts).
  std::function<void(Session&)> start_auto_download;
};

// Text attribute from the configured colours.
uint8_t configured_attr(const ConfigRecord& config);

}  // namespace zorvik
