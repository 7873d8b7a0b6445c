#pragma once
// "SEAlink Derived" (protocol 2): batch transfer on XModem blocks. Each file is
// announced by a block 0 in the SEAlink header layout; its data goes out in
// 128-byte blocks under a sliding window of up to six blocks, every answer
// carries the block number it answers and its complement, and an EOT in place
// of the next header ends the batch.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/framework.h"
#include "transfer/ymodem.h"

namespace zorvik {

// The window never holds more blocks than this.
inline constexpr int kSealinkMaxWindow = 6;

// Block 0: size (32 bits, low byte first), date (always 0), the name in a
// 17-byte NUL-padded field (cut to 16 characters, so that a NUL always ends
// it), "Zorvik" in a 15-byte field, the overdrive request (always 0), zeros.
std::array<uint8_t, 128> build_sealink_header(std::string_view name, uint32_t size);

// Reads the data of a block 0: the size (size_valid unless the value sent has
// its top bit set; a valid 0 is an empty file, or no size given), the unused
// date, and the name up to the first NUL, as sent (never past len). TRUE when
// the name is not empty.
bool parse_sealink_header(const uint8_t* data, size_t len, HeaderInfo& info);

// The open TransferFile as windowed 128-byte blocks, then the EOT exchange.
void send_windowed(TransferContext& t, bool& abort, bool crc);

// Protocol 2 upload of every file matching spec, and download into dir. Both
// run on a prepared line, open their status window and end with
// end_protocol_run. TRUE on success.
bool sealink_send(TransferContext& t, const std::string& spec);
bool sealink_receive(TransferContext& t, const std::string& dir);

}  // namespace zorvik
