#pragma once
// ASCII upload and download (protocol 1): plain text, no blocks, no checks.
#include <string>

#include "records/config_record.h"
#include "transfer/framework.h"

namespace zorvik {

// Upload of every file matching the pattern, and download into the file path,
// with the translations and pacing of settings. Both run on a prepared line,
// open their status window and end with end_protocol_run. TRUE on success.
bool ascii_upload(TransferContext& t, const AsciiSettings& settings, const std::string& pattern);
bool ascii_download(TransferContext& t, const AsciiSettings& settings, const std::string& path);

}  // namespace zorvik
