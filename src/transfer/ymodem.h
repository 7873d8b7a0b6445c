#pragma once
// "Real Ymodem Batch" and "Ymodem Batch - 1K" (protocols 5 and 6): XModem
// blocks, each file announced by a block 0 holding the YModem header text.
#include <string>

#include "transfer/framework.h"

namespace zorvik {

// Upload of every file matching the pattern, and download into dir. Both run on
// a prepared line, open their status window and end with end_protocol_run.
// TRUE on success.
bool ymodem_send(TransferContext& t, const std::string& pattern, bool long_blocks);
bool ymodem_receive(TransferContext& t, const std::string& dir, bool long_blocks);

}  // namespace zorvik
