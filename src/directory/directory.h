#pragma once
#include <cstdint>
#include <string>

#include "directory/phone_list.h"
#include "records/config_record.h"
#include "records/phone_entry.h"
#include "screen/window.h"
#include "serial/driver.h"

namespace zorvik {

// What the dial screen, the entry editor and the dialer work on: the
// program-wide state they read and change, lent by the session.
struct DirectoryContext {
  Toolkit& ui;
  SerialDriver& driver;
  ConfigRecord& config;
  PhoneDirectory& phones;  // the list and the dial screen's selection
  PhoneEntry& CurrentEntry;
  bool& LocalEchoOn;
  uint32_t& ConnectTime;
  const std::string& ProgramDir;  // ends in "/", or empty
};

}  // namespace zorvik
