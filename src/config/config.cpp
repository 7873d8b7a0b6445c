#include "config/config.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "screen/messages.h"
#include "screen/window.h"

namespace zorvik {

std::string config_file_path(const std::string& program_dir) { return program_dir + "ZORVIK.CFG"; }

// 30 characters of directory plus a 10-character file name fill a path field.
constexpr size_t kMaxDefaultDirectory = 30;

std::string default_directory(const std::string& program_dir, const std::string& home) {
  if (program_dir.size() <= kMaxDefaultDirectory) return program_dir;
  if (home.empty()) return "";
  std::string base = home;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string fallback = base + "/.zorvik/";
  return fallback.size() <= kMaxDefaultDirectory ? fallback : "";
}

std::string default_directory(const std::string& program_dir) {
  const char* home = std::getenv("HOME");
  return default_directory(program_dir, home ? home : "");
}

namespace {

// A directory as the path fields hold it: ending in one "/".
std::string with_one_slash(std::string dir) {
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir + "/";
}

}  // namespace

std::string default_download_directory(const std::string& xdg_download_dir,
                                       const std::string& home) {
  // The download directory field holds the directory alone: all 40 characters.
  constexpr size_t kFieldWidth = 40;
  // A relative XDG_DOWNLOAD_DIR means nothing (the variable must be absolute).
  if (!xdg_download_dir.empty() && xdg_download_dir.front() == '/') {
    const std::string dir = with_one_slash(xdg_download_dir);
    if (dir.size() <= kFieldWidth) return dir;
  }
  if (home.empty()) return "";
  const std::string dir = with_one_slash(home) + "Downloads/";
  return dir.size() <= kFieldWidth ? dir : "";
}

std::string default_download_directory() {
  const char* xdg = std::getenv("XDG_DOWNLOAD_DIR");
  const char* home = std::getenv("HOME");
  return default_download_directory(xdg ? xdg : "", home ? home : "");
}

void set_config_defaults(ConfigRecord& c, const std::string& program_dir) {
  set_factory_values(c, default_directory(program_dir));
  // Received files go to the user's download folder, never by default into the
  // program directory, where a pushed file could replace one of the program's own.
  c.Transfer.DownloadDir.set_padded(default_download_directory());
}

namespace {

// The directories the factory values name. The fallback default directory is
// the user's own: it is made private. The download folder is made as the user's
// other folders are (the umask decides).
void make_default_directory(const std::string& dir, const std::string& program_dir) {
  const std::string downloads = default_download_directory();
  std::error_code ec;
  if (!downloads.empty()) std::filesystem::create_directories(downloads, ec);
  if (dir.empty() || dir == program_dir) return;
  // A failure shows later, when a file is written there, with its own message.
  make_private_directory(dir);
}

}  // namespace

void load_config(Toolkit& ui, ConfigRecord& c, const std::string& program_dir) {
  const std::string path = config_file_path(program_dir);
  // Read-only: a file the user can read is used, whether or not it can be
  // written. No more than the record is read, and a FIFO or device is refused.
  std::vector<uint8_t> bytes;
  const int code = read_regular_file(path, ConfigRecord::kBytes, bytes);
  if (code != dos::kOk) {
    if (code == dos::kFileNotFound) {
      show_error(ui, kConfigNotFoundText);
    } else {
      // There, but not to be read: it is said, and left alone; the factory
      // values serve this run, and only the user's own save writes the file.
      show_error(ui, kConfigNotReadableText);
      show_dos_error(ui, code);
    }
    show_status(ui, "Using default configuration");
    set_config_defaults(c, program_dir);
    make_default_directory(default_directory(program_dir), program_dir);
    // A first start: the file is made, so the next start finds it.
    if (code == dos::kFileNotFound) save_config(ui, c, program_dir);
    return;
  }
  // A short file leaves the fields it lacks at their defaults, not at what
  // memory held.
  ConfigRecord defaults = c;
  set_config_defaults(defaults, program_dir);
  std::array<uint8_t, ConfigRecord::kBytes> image = encode(defaults);
  std::copy(bytes.begin(), bytes.end(), image.begin());
  decode(c, image.data());
  // Taken before the first box, so that a returning user's start holds as long
  // as the user chose.
  ui.message_hold_ms = message_hold_ms(c);
  show_status(ui, "Reading configuration file");
}

int save_config(Toolkit& ui, const ConfigRecord& c, const std::string& program_dir) {
  show_status(ui, "Updating configuration file");
  const std::array<uint8_t, ConfigRecord::kBytes> image = encode(c);
  const int code =
      write_file_atomically(config_file_path(program_dir), image.data(), image.size(), 0600);
  if (code != 0) show_dos_error(ui, code);
  return code;
}

}  // namespace zorvik
