#pragma once
// "SEAlink Derived" (protocol 2): batch transfer on XModem blocks. Each file is
// announced by a block 0 in the SEAlink header layout; its data goes out in
// 128-byte blocks under a sliding window of up to six blocks, every answer
// carries the block number it answers and its complement, and an EOT in place
// of the next header ends the batch.
#include <string>

#include "transfer/framework.h"

namespace zorvik {

// The window never holds more blocks than this.
inline constexpr int kSealinkMaxWindow = 6;

// The open TransferFile as windowed 128-byte blocks, then the EOT exchange.
void send_windowed(TransferContext& t, bool& abort, bool crc);

// Protocol 2 upload of every file matching the pattern, and download into dir. Both
// run on a prepared line, open their status window and end with
// end_protocol_run. TRUE on success.
bool sealink_send(TransferContext& t, const std::string& pattern);
bool sealink_receive(TransferContext& t, const std::string& dir);

}  // namespace zorvik
