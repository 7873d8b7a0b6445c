#pragma once
// Block 0, the header before each file of a batch, as it comes off the line:
// one reader and one parser for both of its layouts (batch_header.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/batch_header.h"
#include "transfer/framework.h"

namespace zorvik {

enum class Block0Layout { Ymodem, Sealink };
enum class Block0 { Damaged, BatchEnd, File };

// The bytes of a block 0 after its start byte: number, complement, 128 or
// 1,024 data bytes, then the checksum (one byte) or the CRC (two, high first).
// Damaged unless that is all there is, intact and numbered 0. Otherwise the
// data is read in the given layout: File when it names a file (info holds
// what it says), BatchEnd when its name is empty. Never reads past len.
Block0 parse_block0(const uint8_t* frame, size_t len, bool crc, Block0Layout layout,
                    HeaderInfo& info);

// Reads the rest of a block 0 whose start byte the caller has taken (STX:
// 1,024 data bytes), showing "Getting File Header", and parses it. A 2-second
// silence before its end makes it Damaged; abort on Esc or a lost carrier.
Block0 receive_block0(TransferContext& t, bool& abort, bool crc, bool long_block,
                      Block0Layout layout, HeaderInfo& info);

// Creates the file a block 0 announced inside dir (open_announced_file), to
// be erased should its receipt fail, and shows its name and size. On failure
// the cancel sequence goes and the result is FALSE.
bool open_header_file(TransferContext& t, std::string_view dir, const HeaderInfo& info,
                      std::string& full);

}  // namespace zorvik
