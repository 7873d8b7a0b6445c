#pragma once
// The file operations of the transfer in progress: they work on its
// TransferFile and report through its status window.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/file_helpers.h"
#include "transfer/framework.h"

namespace zorvik {

// The files of an upload, one after the other: each is opened for sending,
// given to send and closed again; from the second on, its path is shown first.
// TRUE when every file went (none is no failure); FALSE when send returned
// FALSE, when the first file cannot be opened, or when a later one cannot and
// `later` says so.
enum class LaterOpenFailure { Fails, FailsWithCancel, EndsBatch };
bool send_each_file(TransferContext& t, const std::vector<FoundFile>& files, LaterOpenFailure later,
                    const std::function<bool(const FoundFile&)>& send);

// The file an announced name would resume: the announced path (full) when it
// is an ordinary file (not a link: nothing outside dir is reached through one)
// and not one of the program's own files.
bool resumable_file(const TransferContext& t, std::string_view dir, std::string_view announced,
                    std::string& full);

// Creates the file a sender announced in t.TransferFile, inside dir and under a
// free name (see make_unique_name; the program's own files count as taken);
// full is the path created. A name that is not a plain one is Refused ("File
// access denied"); one that cannot be stored here although the directory can
// take files (no free variant, a name the system refuses) is Unusable; any
// other failure is Failed. Each shows its error text.
enum class Announced { Opened, Refused, Unusable, Failed };
Announced open_announced_file(TransferContext& t, std::string_view dir, std::string_view announced,
                              std::string& full);

}  // namespace zorvik
