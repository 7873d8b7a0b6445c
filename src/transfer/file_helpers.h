#pragma once
// File operations the transfer protocols share: opening a file to send, closing
// without complaint, checking a download directory, normalising a directory
// path, the directory search of upload specifications and received file names.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "screen/window.h"

namespace zorvik {

struct TransferContext;

// Opens name for reading; shows the DOS error text and returns FALSE on failure.
bool open_for_sending(Toolkit& ui, File& f, const std::string& name);
// Closes f, discarding any error; harmless on a file that is not open.
void close_quietly(File& f);
// The directory exists and can be searched (blank: the current directory).
// Shows the DOS error text and returns FALSE otherwise.
bool directory_usable(Toolkit& ui, std::string_view dir);
// dir with a "/" after its last non-blank character, in the place of its first
// trailing blank, or of its last character when it has none (never longer).
// Letter case is kept: Linux names are case-sensitive.
std::string directory_with_backslash(std::string_view dir);

// ---- Directory search ---------------------------------------------------------

struct FoundFile {
  std::string name;  // the name in its directory (no path)
  std::string path;  // the directory typed by the user + the name
  int64_t size = 0;
  int64_t mtime = 0;  // seconds since 1970, UTC
};

// Splits a specification at its last "/" into the directory part (with the "/")
// and the name pattern.
void split_spec(std::string_view spec, std::string& dir, std::string& pattern);
// Ordinary files matching spec (wildcards * ? [..] in the name part), sorted by
// name. code: 0 when at least one matched, 18 when none, 3 when the directory
// cannot be read.
std::vector<FoundFile> find_files(std::string_view spec, int& code);

// The files of an upload, one after the other: each is opened for sending,
// given to send and closed again; from the second on, its path is shown first.
// TRUE when every file went (none is no failure); FALSE when send returned
// FALSE, when the first file cannot be opened, or when a later one cannot and
// `later` says so.
enum class LaterOpenFailure { Fails, FailsWithCancel, EndsBatch };
bool send_each_file(TransferContext& t, const std::vector<FoundFile>& files, LaterOpenFailure later,
                    const std::function<bool(const FoundFile&)>& send);

// ---- The program's own files ---------------------------------------------------

// The files the program keeps for itself: ZORVIK.CFG, ZORVIK.PHN, PHONE.OLD and
// ZORVIK.MAP in the program directory, and the phone file (with the PHONE.OLD
// beside it), the session capture file and the screen file the configuration
// names. A download never writes one of them, whatever the directory.
std::vector<std::string> program_files(const TransferContext& t);
// path names one of files: the same name, letter case aside (it may be
// stored on a file system that ignores case), in the same directory (however
// either is written: relative, through links).
bool names_program_file(const std::vector<std::string>& files, std::string_view path);

// ---- Received names ------------------------------------------------------------

// The name a sender announced, reduced to what follows its last "/", "\" or
// ":", without leading dots (a board must not plant a hidden file such as
// .profile). FALSE (name refused) when nothing is left, or it holds a control
// character (below 32, or 127).
bool received_file_name(std::string_view announced, std::string& name);
// dir + name, with a "/" between them unless dir is empty or already ends in one.
std::string join_path(std::string_view dir, std::string_view name);
// dir joined with what received_file_name leaves of the announced name; FALSE
// when that refuses it.
bool announced_path(std::string_view dir, std::string_view announced, std::string& full);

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
