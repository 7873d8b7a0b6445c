#pragma once
// What a protocol reports while it runs: the status window is one listener,
// a test's recorder another. Protocols never know where or how it is shown.
#include <cstdint>
#include <string_view>

namespace zorvik {

struct TransferEvents {
  virtual ~TransferEvents() = default;
  // A protocol run starts: its status window name ("XModem", "Zmodem", ...),
  // the first file (or the directory) and the direction.
  virtual void begin(std::string_view name, std::string_view file, bool receiving) = 0;
  // Error count, correction kind and message number (kCheckSum.., kMsg..).
  virtual void status(int count, int correction, int message) = 0;
  // Bytes moved so far, since the time stamp start.
  virtual void progress(uint32_t bytes, uint32_t start) = 0;
  // The size of the file in transfer and the estimate kind; size 0 clears the
  // per-file fields.
  virtual void estimate(uint32_t size, int kind) = 0;
  // The file in transfer.
  virtual void file_name(std::string_view name) = 0;
  // Between files of a batch: the per-file fields cleared and the directory
  // shown in the place of the file.
  virtual void next_file(std::string_view dir) = 0;
  // The protocol run is over (after its tune and the file's close).
  virtual void end() = 0;
};

}  // namespace zorvik
