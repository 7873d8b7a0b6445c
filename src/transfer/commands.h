#pragma once
// The transfer commands the session calls: PgUp and PgDn (the protocol menu,
// the file prompts, then the chosen protocol's row of the catalogue on a
// prepared line) and the automatic Zmodem download.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/config_record.h"
#include "screen/window.h"
#include "transfer/framework.h"

namespace zorvik {

// PgUp / PgDn with CurrentEntry.DefaultProtocol. Run the whole transfer: menu,
// prompt, line preparation, protocol, line restore, history emptied.
void upload_command(TransferContext& t, uint8_t protocol);
void download_command(TransferContext& t, uint8_t protocol);
// The remote began a Zmodem send ("rz\r**\x18" seen while ZmodemAutoDownload):
// no menu, no prompt.
void auto_download(TransferContext& t);

// The protocol menu (also the entry editor's protocol field): 0 for none.
uint8_t choose_protocol(Toolkit& ui, std::string_view title, uint8_t initial,
                        const std::array<ExternalProtocol, 6>& externals);
// A file name proposed from the typing history ("" when none). Pure: the
// history is not changed.
std::string guess_file_name(bool guess_filenames, std::string_view history);
// The prompts: text holds the default on entry and the answer on return.
// FALSE when the user cancelled (text then holds the default).
bool ask_upload_file(Toolkit& ui, std::string& text);
// The names in reserved (the program's own files) count as taken, existing or not.
bool ask_download_file(Toolkit& ui, std::string& text,
                       const std::vector<std::string>& reserved = {});

}  // namespace zorvik
