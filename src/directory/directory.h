#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "directory/phone_list.h"
#include "records/config_record.h"
#include "records/phone_entry.h"
#include "screen/window.h"
#include "serial/driver.h"

namespace zorvik {

// The protocols an entry may name as its default: the directory knows none
// itself, the session lends the transfer catalogue's.
struct ProtocolField {
  // The name of a protocol number, "" for none.
  std::function<std::string(uint8_t protocol, const ConfigRecord& config)> name;
  // The protocol menu opened on initial; 0 when none was chosen.
  std::function<uint8_t(Toolkit& ui, uint8_t initial, const ConfigRecord& config)> choose;
};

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
  ProtocolField protocols;
};

}  // namespace zorvik
