/*
 * Gives the transfers their file-system helpers: opening and closing files with errors reported on
 * screen, listing the files that match a pattern, and choosing or checking file names.
 * make_unique_name relies on program_files and names_program_file to treat the program's own files
 * as taken, and on numbered_name to try alternative names. Received names go through
 * received_file_name, which drops any path and leading dots, before announced_path joins them to
 * the target directory. Paths are split at '/' only.
 */
#include "transfer/file_helpers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "screen/messages.h"
#include "support/text.h"

namespace zorvik {

namespace {
// The code find_files returns when the pattern matches nothing.
constexpr int kNoMoreFiles = 18;
constexpr size_t kNameMax = 255;  // the longest file name Linux file systems take
}

bool open_for_sending(Toolkit& ui, File& f, const std::string& name) {
  if (f.open(name, OpenMode::Read)) return true;
  show_dos_error(ui, f.last_error);
  return false;
}

void close_quietly(File& f) {
  f.close();
  f.last_error = 0;
}

bool directory_usable(Toolkit& ui, std::string_view dir) {
  const int code = check_directory(trim_right(dir));
  if (code != 0) show_dos_error(ui, code);
  return code == 0;
}

std::string directory_with_backslash(std::string_view dir) {
  std::string s(dir);
  const size_t last = s.find_last_not_of(' ');
  // A blank or empty directory comes back unchanged; a padded one keeps its width, so "DL  "
  // becomes "DL/ ".
  if (last == std::string::npos) return s;
  if (s[last] != '/') {
    const size_t pos = std::min(last + 1, s.size() - 1);
    s[pos] = '/';
  }
  return s;
}

void split_path(std::string_view path, std::string& dir, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    dir.clear();
    name = std::string(path);
  } else {
    // The directory keeps its trailing slash, so dir + name rebuilds the path.
    dir = std::string(path.substr(0, slash + 1));
    name = std::string(path.substr(slash + 1));
  }
}

std::vector<FoundFile> find_files(std::string_view pattern, int& code) {
  std::vector<FoundFile> found;
  std::string dir, name_pattern;
  split_path(trim_right(pattern), dir, name_pattern);
  std::vector<DirectoryEntry> entries;
  code = list_directory(dir, name_pattern, entries);
  if (code != 0) return found;
  // Each full path is the pattern's directory part plus the listed name.
  for (DirectoryEntry& e : entries) found.push_back({e.name, dir + e.name, e.size, e.mtime});
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  // A listing that succeeds but finds nothing still counts as an error for the caller.
  code = found.empty() ? kNoMoreFiles : 0;
  return found;
}

// ---- The program's own files ---------------------------------------------------

namespace {

// The names the program gives its own files in its directory.
constexpr std::string_view kOwnNames[] = {"ZORVIK.CFG", "ZORVIK.PHN", "PHONE.OLD", "ZORVIK.MAP"};
constexpr std::string_view kPhoneBackup = "PHONE.OLD";

bool same_name(std::string_view a, std::string_view b) { return upper_case(a) == upper_case(b); }

bool same_directory(const std::string& a, const std::string& b) {
  std::error_code ec;
  // An empty directory part means the current directory; a path that does not exist, or any error,
  // never counts as the same directory.
  return std::filesystem::equivalent(a.empty() ? "." : a, b.empty() ? "." : b, ec) && !ec;
}

}  // namespace

std::vector<std::string> program_files(std::string_view program_dir, const ConfigRecord& config) {
  std::vector<std::string> files;
  for (std::string_view name : kOwnNames)
    files.push_back(std::string(program_dir) + std::string(name));
  const std::string phone = config.PhoneFilePath.value();
  std::string phone_dir, phone_name;
  split_path(phone, phone_dir, phone_name);
  files.push_back(phone);
  // The phone backup sits next to the phone file, not in the program directory.
  files.push_back(phone_dir + std::string(kPhoneBackup));
  files.push_back(config.SessionCapturePath.value());
  files.push_back(config.ScreenCapturePath.value());
  return files;
}

bool names_program_file(const std::vector<std::string>& files, std::string_view path) {
  std::string dir, name;
  split_path(path, dir, name);
  if (name.empty()) return false;
  for (const std::string& f : files) {
    std::string f_dir, f_name;
    split_path(f, f_dir, f_name);
    // Names are compared without regard to case, and directories by their identity on disk rather
    // than by how they are spelled.
    if (same_name(name, f_name) && same_directory(dir, f_dir)) return true;
  }
  return false;
}

std::string numbered_name(std::string_view path, char digit) {
  std::string dir, name;
  split_path(trim_right(path), dir, name);
  if (name.empty()) return dir + digit;
  // The extension is what the file's type is known by: the digit goes before it.
  // A name starting with its only dot has no extension.
  size_t dot = name.rfind('.');
  // With digit '3', "FOO.ZIP" becomes "FOO3.ZIP" and ".profile" becomes ".profile3".
  if (dot == std::string::npos || dot == 0) dot = name.size();
  if (name.size() < kNameMax) {
    name.insert(dot, 1, digit);
  } else {
    // No room for one more character: the digit takes the place of the last one
    // before the extension.
    name[dot - 1] = digit;
  }
  return dir + name;
}

bool make_unique_name(Toolkit& ui, std::string& path, const std::vector<std::string>& reserved) {
  auto probe = [&reserved](const std::string& p) {
    // A reserved name probes as existing, so it is never chosen.
    if (names_program_file(reserved, p)) return 0;
    File f;
    int r = f.open(p, OpenMode::Read) ? 0 : f.last_error;
    f.close();
    // A link to nowhere is a taken name too: creating the file through it would
    // write wherever it points.
    if (r == dos::kFileNotFound && path_kind_no_follow(p) != PathKind::None) r = 0;
    return r;
  };
  const int r = probe(path);
  // A free name is kept unchanged; otherwise the digits 0 to 9 are tried in turn, and the first
  // free name replaces path.
  if (r == dos::kFileNotFound) return true;
  if (r != 0) {
    show_dos_error(ui, r);
    return false;
  }
  for (char d = '0'; d <= '9'; ++d) {
    const std::string candidate = numbered_name(path, d);
    if (probe(candidate) == dos::kFileNotFound) {
      path = candidate;
      return true;
    }
  }
  show_error(ui, "Too many versions of same file");
  return false;
}

// ---- Received names ------------------------------------------------------------

bool received_file_name(std::string_view announced, std::string& name) {
  // Everything up to the last '/', '\\' or ':' is dropped, so "..\\x/y.txt" leaves "y.txt".
  const size_t cut = announced.find_last_of("/\\:");
  std::string_view last = cut == std::string_view::npos ? announced : announced.substr(cut + 1);
  name.clear();
  // Leading dots go: that also leaves nothing of ".", ".." and the like.
  const size_t first = last.find_first_not_of('.');
  if (first == std::string_view::npos) return false;
  last.remove_prefix(first);
  for (char c : last) {
    const auto u = static_cast<uint8_t>(c);
    // A control character anywhere rejects the whole name instead of being changed.
    if (u < 32 || u == 127) return false;
  }
  name = std::string(last);
  return true;
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  // A slash is added only when dir does not end in one; an empty dir leaves the name as it is.
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

bool announced_path(std::string_view dir, std::string_view announced, std::string& full) {
  std::string name;
  if (!received_file_name(announced, name)) return false;
  full = join_path(dir, name);
  return true;
}

}  // namespace zorvik
