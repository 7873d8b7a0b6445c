#include "transfer/transfer_files.h"

#include "screen/messages.h"
#include "support/text.h"

namespace zorvik {

bool send_each_file(TransferContext& t, const std::vector<FoundFile>& files, LaterOpenFailure later,
                    const std::function<bool(const FoundFile&)>& send) {
  if (files.empty()) return true;
  if (!open_for_sending(t.ui, t.TransferFile, files.front().path)) return false;
  for (size_t i = 0;;) {
    const bool ok = send(files[i]);
    close_quietly(t.TransferFile);
    if (!ok) return false;
    if (++i >= files.size()) return true;
    show_file_name(t, files[i].path);
    if (!open_for_sending(t.ui, t.TransferFile, files[i].path)) {
      if (later == LaterOpenFailure::FailsWithCancel) send_cancel(t);
      return later == LaterOpenFailure::EndsBatch;
    }
  }
}

bool resumable_file(const TransferContext& t, std::string_view dir, std::string_view announced,
                    std::string& full) {
  return announced_path(dir, announced, full) && path_kind_no_follow(full) == PathKind::File &&
         !names_program_file(program_files(t.ProgramDir, t.config), full);
}

Announced open_announced_file(TransferContext& t, std::string_view dir, std::string_view announced,
                              std::string& full) {
  // The announced name is the sender's: only its last component, and only a
  // plain name, is ever used, inside the download directory.
  if (!announced_path(dir, announced, full)) {
    show_dos_error(t.ui, dos::kAccessDenied);
    return Announced::Refused;
  }
  // A name of the program's own files is stored under another one, as the name
  // of any existing file is, even where the file does not exist yet.
  if (!make_unique_name(t.ui, full, program_files(t.ProgramDir, t.config)))
    return check_directory(trim_right(dir)) == 0 ? Announced::Unusable : Announced::Failed;
  if (path_kind_no_follow(full) != PathKind::None) {
    // Something (a link to nowhere) came there since the name was found free:
    // creating through it would write elsewhere.
    show_dos_error(t.ui, dos::kAccessDenied);
    return Announced::Failed;
  }
  if (!t.TransferFile.create(full)) {
    show_dos_error(t.ui, t.TransferFile.last_error);
    return Announced::Failed;
  }
  return Announced::Opened;
}

}  // namespace zorvik
