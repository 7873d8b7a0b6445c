#pragma once
// Zmodem (protocol 7): the link state shared by sender and receiver, and the
// operations that put frames on the line and read them back through the serial
// driver. The byte formats are in zmodem_frames.h; the file-level protocol is in
// zmodem_receive.cpp and zmodem_send.cpp, entered through zmodem_receive and
// zmodem_send (zmodem.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/framework.h"
#include "transfer/zmodem_frames.h"

namespace zorvik {

// The largest data subpacket the receiver takes. Senders normally send 1,024
// bytes at most; lrzsz's sz sends up to 8,192 with its 8K option when the
// receiver announces no buffer limit, and announcing a limit would stop it
// streaming, so the receiver takes them instead (the buffer is bounded).
inline constexpr size_t kZmodemReceiveMax = 8192;

struct ZmodemState {
  bool UseCrc32 = true;
  bool FullDuplex = true;
  bool CanOverlap = true;
  bool SendRecovery = false;
  bool RecvRecovery = false;
  zmodem::Escaper Escape;  // EscapeAll and LastSent
  uint8_t RxTimeout = 2;   // seconds for any one received byte
  char HeaderFormat = 0;   // 'A', 'B' or 'C': the form of the last header received
  zmodem::HeaderData Rxhdr{};
  zmodem::HeaderData Txhdr{};
  std::array<uint8_t, 3> FileFlags{};  // ZF0, ZF1, ZF2 of the last ZFILE
  std::array<uint8_t, 33> Attn{};      // the attention sequence, NUL-terminated

  // The readers, and the buffers a frame is built or received in.
  zmodem::HeaderReader header_reader;
  zmodem::SubpacketReader subpacket_reader;
  std::vector<uint8_t> received = std::vector<uint8_t>(kZmodemReceiveMax);
  std::vector<uint8_t> out = std::vector<uint8_t>(zmodem::subpacket_room(kZmodemReceiveMax) + 64);
  // Streamed subpackets waiting to go to the driver together (see
  // send_data_subpacket), and whether the line took the last ones at once.
  std::vector<uint8_t> batch;
  bool line_keeps_up = false;
};

// Fills the state from the configuration and the line speed: CRC-32 per
// ZmodemCrc32, full duplex unless hardware flow control is configured, the two
// recovery switches, the receive time-out (6,144 div LineBps, at least 2 s).
void zmodem_setup(TransferContext& t, ZmodemState& z);

// ---- Sending frames ----------------------------------------------------------------

// Hex header with z.Txhdr; waits until it has left the line.
void send_hex_header(TransferContext& t, ZmodemState& z, uint8_t type);
// Binary header (CRC-32 when UseCrc32) with z.Txhdr; no wait.
void send_binary_header(TransferContext& t, ZmodemState& z, uint8_t type);
// A data subpacket of data[0..n) ended by frame_end (CRC-32 when UseCrc32); no wait.
// With batch, it may be held back with the ones after it while the line takes
// everything as fast as it comes (a few kilobytes at most), so that they go to
// the line in large writes; every other send and every receive operation here
// sends what is held first, and flush_frames does it on demand.
void send_data_subpacket(TransferContext& t, ZmodemState& z, const uint8_t* data, size_t n,
                         uint8_t frame_end, bool batch = false);
void flush_frames(TransferContext& t, ZmodemState& z);
// Throws away what is held (before a cancel).
inline void drop_frames(ZmodemState& z) { z.batch.clear(); }

// ---- Receiving frames --------------------------------------------------------------

// One received byte within RxTimeout; FALSE on a time-out, a lost carrier or Esc.
bool read_line_byte(TransferContext& t, ZmodemState& z, uint8_t& b);
// The next header into z.Rxhdr and z.HeaderFormat: Header with its frame type,
// Error, Timeout, CarrierLost (message 12) or UserAbort (message 3); a ZCAN
// header also when the peer sent CANs (message 2). max_timeouts: silences of
// RxTimeout before a header begins that make Timeout.
zmodem::Got receive_header(TransferContext& t, ZmodemState& z,
                           int max_timeouts = zmodem::HeaderReader::kTimeoutsAllowed);
// A data subpacket into z.received[0..count): Data with its frame end, a ZCAN
// header when the peer sent CANs, Error (message 16 for a CRC error, 19 for one
// too long), Timeout, CarrierLost or UserAbort. errors is only shown.
zmodem::Got receive_data_subpacket(TransferContext& t, ZmodemState& z, int errors, size_t& count);

// The correction kind shown for the last header's form.
inline int zmodem_kind(const ZmodemState& z) { return z.HeaderFormat == 'C' ? kCrc32 : kCrc16; }

}  // namespace zorvik
