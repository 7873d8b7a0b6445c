#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "records/config_record.h"

namespace zorvik {

struct Toolkit;

// program_dir + "ZORVIK.CFG"; an empty program_dir means the current directory.
std::string config_file_path(const std::string& program_dir);

// The directory the default paths are built on. The program directory when it
// has at most 30 characters (30 + a 10-character name fill a 40-character path
// field); otherwise home + "/.zorvik/" when that fits in 30; otherwise empty,
// so the defaults are bare file names.
std::string default_directory(const std::string& program_dir, const std::string& home);
// The same with home taken from $HOME.
std::string default_directory(const std::string& program_dir);

// The factory download directory, the user's download folder: xdg_download_dir
// when it is absolute and fits the 40-character field (with its "/"), else
// home + "/Downloads/" when that fits; else empty, the current directory.
std::string default_download_directory(const std::string& xdg_download_dir,
                                       const std::string& home);
// The same from $XDG_DOWNLOAD_DIR and $HOME.
std::string default_download_directory();

// Fills every field with its default, the download directory included. Only
// the bytes after the length of SpareText keep what they held. Writes nothing.
void set_config_defaults(ConfigRecord& c, const std::string& program_dir);

inline constexpr const char* kConfigNotFoundText = "Configuration file not found";
inline constexpr const char* kConfigNotReadableText = "Configuration file cannot be read";

// Reads the configuration file (opened read-only: one that cannot be written is
// still used). A missing file gets the defaults, written at once; one that is
// there but cannot be read (no permission, a device or FIFO, a directory) is
// said with its DOS text and left alone, the defaults serving in memory. Either
// way the fallback default directory is made (mode 0700) when the defaults use
// it, and the user's download folder. A file shorter than the record gives the fields it lacks their defaults;
// bytes past the record's length are not read.
void load_config(Toolkit& ui, ConfigRecord& c, const std::string& program_dir);
// Writes the whole record, owner-only (it holds the sign-on password), through
// a temporary file so a failure never leaves half a file; errors are shown.
// Returns the DOS code (0 on success).
int save_config(Toolkit& ui, const ConfigRecord& c, const std::string& program_dir);

}  // namespace zorvik
