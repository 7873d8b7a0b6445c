#pragma once
// The Protocol Setup menu: ASCII transfer options, Zmodem switches and the six
// external protocols, edited in the configuration record at once.
#include <cstdint>
#include <string>

#include "records/config_record.h"
#include "screen/window.h"

namespace zorvik {

void protocol_setup(Toolkit& ui, ConfigRecord& config);

void ascii_transfers_setup(Toolkit& ui, AsciiSettings& a);
void zmodem_transfers_setup(Toolkit& ui, TransferSettings& t);
void external_protocols_setup(Toolkit& ui, std::array<ExternalProtocol, 6>& protocols);

// The carriage-return (line_feeds FALSE) or line-feed question for one mode
// byte: L stores 0, S 1, A 2; Esc keeps the mode.
void ask_translation_mode(Toolkit& ui, bool line_feeds, uint8_t& mode);
// The mode as the ASCII screen shows it, 16 characters.
std::string translation_mode_text(bool line_feeds, uint8_t mode);

}  // namespace zorvik
