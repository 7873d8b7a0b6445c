#pragma once
// The entry editor (the dial screen's E) and the info screen (I) on the
// highlighted directory entry.
#include "directory/directory.h"
#include "records/config_record.h"
#include "records/phone_entry.h"
#include "screen/window.h"

namespace zorvik {

// The editor's window and keys on a working copy w. TRUE when the user
// answered Yes to "Save any Changes?"; w then holds the edited entry.
bool run_entry_editor(Toolkit& ui, const ConfigRecord& config, const ProtocolField& protocols,
                      PhoneEntry& w);
// The info screen on e; TRUE when the user asked to edit it ("E").
bool run_entry_info(Toolkit& ui, const ConfigRecord& config, const ProtocolField& protocols,
                    const PhoneEntry& e);

// On the list's current entry. A confirmed edit changes the node and saves the
// whole phone file; when the entry is the connected one, CurrentEntry takes
// the new settings at once. The caller redraws the list afterwards.
void edit_entry(DirectoryContext& d);
void show_entry_info(DirectoryContext& d);

}  // namespace zorvik
