/*
 * Takes block 0 off the line and turns it into header fields. receive_block0 collects the bytes
 * after the start byte one at a time and gives up on a 2-second gap. It then hands the frame to
 * parse_block0, which checks the length, the checksum or CRC and the numbering before it parses
 * the data in the YModem or SEAlink layout. open_header_file then creates the announced file,
 * records its path in the transfer context and shows its name and size estimate.
 */
#include "transfer/block0.h"

#include <array>

#include "transfer/crc.h"
#include "transfer/transfer_files.h"

namespace zorvik {

namespace {
constexpr uint8_t kByteSeconds = 2;
}  // namespace

Block0 parse_block0(const uint8_t* frame, size_t len, bool crc, Block0Layout layout,
                    HeaderInfo& info) {
  info = HeaderInfo{};
  const size_t extra = crc ? 4 : 3;  // number, complement, check
  if (len < extra) return Block0::Damaged;
  const size_t length = len - extra;
  // With CRC, a 1,024-byte block arrives as 1,028 bytes: the number, the complement, the data and
  // two CRC bytes.
  if (length != 128 && length != 1024) return Block0::Damaged;
  const uint8_t number = frame[0], complement = frame[1];
  const uint8_t* data = frame + 2;
  const uint8_t* check = data + length;
  bool intact;
  if (crc) {
    intact = crc16_block(data, length) == ((check[0] << 8) | check[1]);
  } else {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    // The checksum is the byte sum of the data, modulo 256.
    intact = sum == check[0];
  }
  if (!intact || number != 0 || complement != 255) return Block0::Damaged;
  const bool named = layout == Block0Layout::Ymodem ? parse_header_block(data, length, info)
                                                    : parse_sealink_header(data, length, info);
  return named ? Block0::File : Block0::BatchEnd;
}

Block0 receive_block0(TransferContext& t, bool& abort, bool crc, bool long_block,
                      Block0Layout layout, HeaderInfo& info) {
  const int kind = crc ? kCrc16 : kCheckSum;
  show_status_line(t, 0, kind, kMsgGettingFileHeader);
  std::array<uint8_t, 1024 + 4> frame;
  const size_t total = (long_block ? 1024u : 128u) + (crc ? 4u : 3u);
  size_t n = 0;
  while (n < total) {
    uint8_t b = 0;
    const Rx r = receive_checked(t, b, kByteSeconds, 0, kind);
    // Esc and a lost carrier end the whole transfer through abort; a timeout, handled below, only
    // makes this block Damaged.
    if (r == Rx::Esc || r == Rx::LostCarrier) {
      abort = true;
      return Block0::Damaged;
    }
    if (r == Rx::Timeout) {
      // The sender has stopped short of a whole block and waits for an answer
      // (a damaged SOH read as STX leaves 896 bytes that never come): the
      // block is damaged, and the line is quiet for the answer.
      return Block0::Damaged;
    }
    frame[n++] = b;
  }
  return parse_block0(frame.data(), total, crc, layout, info);
}

bool open_header_file(TransferContext& t, std::string_view dir, const HeaderInfo& info,
                      std::string& full) {
  if (open_announced_file(t, dir, info.name, full) != Announced::Opened) {
    send_cancel(t);
    return false;
  }
  t.TransferPath = full;
  show_file_name(t, full);
  show_estimate(t, info.size);
  return true;
}

}  // namespace zorvik
