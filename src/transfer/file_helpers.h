#pragma once
// File operations the transfer protocols share, none of them bound to a
// transfer in progress: opening a file to send, closing without complaint,
// checking a download directory, normalising a directory path, the directory
// search of upload patterns, free names for received files, the program's own
// files and received file names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "records/config_record.h"
#include "screen/window.h"

namespace zorvik {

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

// Splits a path (or pattern) at its last "/" into the directory part (with the
// "/") and the name (or name pattern).
void split_path(std::string_view path, std::string& dir, std::string& name);
// Ordinary files matching pattern (wildcards * ? [..] in the name part), sorted by
// name. code: 0 when at least one matched, 18 when none, 3 when the directory
// cannot be read.
std::vector<FoundFile> find_files(std::string_view pattern, int& code);

// ---- The program's own files ---------------------------------------------------

// The files the program keeps for itself: ZORVIK.CFG, ZORVIK.PHN, PHONE.OLD and
// ZORVIK.MAP in the program directory, and the phone file (with the PHONE.OLD
// beside it), the session capture file and the screen file the configuration
// names. A download never writes one of them, whatever the directory.
std::vector<std::string> program_files(std::string_view program_dir, const ConfigRecord& config);
// path names one of files: the same name, letter case aside (it may be
// stored on a file system that ignores case), in the same directory (however
// either is written: relative, through links).
bool names_program_file(const std::vector<std::string>& files, std::string_view path);

// path with digit before the extension of its name ("game.zip", '0':
// "game0.zip"; "README": "README0"); a name already as long as a file name may
// be gets the digit in the place of the character before its extension.
std::string numbered_name(std::string_view path, char digit);
// TRUE when path names no existing file and none of reserved (same directory
// and name, see names_program_file), possibly after numbering it with a digit
// 0..9 (numbered_name); shows the error otherwise.
bool make_unique_name(Toolkit& ui, std::string& path,
                      const std::vector<std::string>& reserved = {});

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

}  // namespace zorvik
