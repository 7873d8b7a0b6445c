#pragma once
// Zmodem, protocol 7: the sender and the receiver (zmodem_send.cpp and
// zmodem_receive.cpp, on the link layer of zmodem_link.h). The automatic
// download of the transfer commands runs zmodem_receive.
#include <string>

#include "transfer/framework.h"

namespace zorvik {

// zmodem_send: the pattern may hold wildcards; zmodem_receive: dir is the
// download directory without trailing blanks. Both run on a prepared line, open
// their own status window and end with end_protocol_run (a partial download
// stays, to be resumed). TRUE on success.
bool zmodem_send(TransferContext& t, const std::string& pattern);
bool zmodem_receive(TransferContext& t, const std::string& dir);

}  // namespace zorvik
