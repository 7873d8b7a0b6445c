#pragma once
// Every protocol a transfer can run, one row each: its number, its menu name
// and hot key, whether it is a batch protocol, its estimate kind, and its send
// and receive entry points. The transfer menus, the dispatch, the line status
// screen and the entry editor's protocol field all read this one table, so a
// new protocol is a row here and a file of its own.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/config_record.h"
#include "transfer/framework.h"

namespace zorvik {

// The number that names a protocol everywhere (a directory entry's
// DefaultProtocol among them).
enum : uint8_t {
  kProtocolNone = 0,
  kProtocolAscii = 1,
  kProtocolSealink = 2,
  kProtocolXmodem = 3,
  kProtocolXmodem1k = 4,
  kProtocolYmodem = 5,
  kProtocolYmodem1k = 6,
  kProtocolZmodem = 7,
  kProtocolFirstExternal = 100,  // external protocol k (1..6) is 99 + k
  kProtocolLastExternal = 105,
};

inline bool is_external_protocol(int number) {
  return number >= kProtocolFirstExternal && number <= kProtocolLastExternal;
}
// The place of an external protocol's settings in TransferSettings::ExternalProtocols.
inline size_t external_protocol_index(int number) {
  return static_cast<size_t>(number - kProtocolFirstExternal);
}

// A protocol's run on a prepared line. file_names: the pattern of the files to
// send, the file to receive into, or (batch) the directory. TRUE on success.
using ProtocolEntry = bool (*)(TransferContext& t, const std::string& file_names);

struct ProtocolRow {
  uint8_t number;
  // The menu name; an external protocol goes by its configured Name instead.
  std::string_view name;
  char hot_key;          // the key that picks it in the menu
  uint8_t hot_position;  // where that key stands in the menu text (1-based)
  // The sender transmits each file's name: a download needs only the directory.
  bool batch;
  int estimate;   // the "Xfer Time:" estimate kind (kEstimate..); 0 for an external one
  bool external;  // a batch file run through TransferContext::run_external_protocol
  ProtocolEntry send;
  ProtocolEntry receive;
};

// The rows in menu order: the built-in protocols, then the six external ones.
std::span<const ProtocolRow> protocol_catalogue();
// The row of a protocol number, or nullptr.
const ProtocolRow* find_protocol(int number);
// The row whose hot key is key (an upper-case letter or a digit), or nullptr.
const ProtocolRow* protocol_for_key(char key);
bool is_batch_protocol(int number);

// The name a protocol goes by (an external one's may be blank); none for a
// number that names no protocol.
std::optional<std::string> protocol_name(int number,
                                         const std::array<ExternalProtocol, 6>& externals);

}  // namespace zorvik
