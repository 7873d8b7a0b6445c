#include "transfer/file_helpers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "screen/messages.h"
#include "support/text.h"
#include "transfer/framework.h"

namespace zorvik {

namespace {
constexpr int kNoMoreFiles = 18;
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
  if (last == std::string::npos) return s;
  if (s[last] != '/') {
    const size_t pos = std::min(last + 1, s.size() - 1);
    s[pos] = '/';
  }
  return s;
}

void split_spec(std::string_view spec, std::string& dir, std::string& pattern) {
  const size_t slash = spec.rfind('/');
  if (slash == std::string_view::npos) {
    dir.clear();
    pattern = std::string(spec);
  } else {
    dir = std::string(spec.substr(0, slash + 1));
    pattern = std::string(spec.substr(slash + 1));
  }
}

std::vector<FoundFile> find_files(std::string_view spec, int& code) {
  std::vector<FoundFile> found;
  std::string dir, pattern;
  split_spec(trim_right(spec), dir, pattern);
  std::vector<DirectoryEntry> entries;
  code = list_directory(dir, pattern, entries);
  if (code != 0) return found;
  for (DirectoryEntry& e : entries) found.push_back({e.name, dir + e.name, e.size, e.mtime});
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  code = found.empty() ? kNoMoreFiles : 0;
  return found;
}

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

// ---- The program's own files ---------------------------------------------------

namespace {

// The names the program gives its own files in its directory.
constexpr std::string_view kOwnNames[] = {"ZORVIK.CFG", "ZORVIK.PHN", "PHONE.OLD", "ZORVIK.MAP"};
constexpr std::string_view kPhoneBackup = "PHONE.OLD";

bool same_name(std::string_view a, std::string_view b) { return upper_case(a) == upper_case(b); }

bool same_directory(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a.empty() ? "." : a, b.empty() ? "." : b, ec) && !ec;
}

}  // namespace

std::vector<std::string> program_files(const TransferContext& t) {
  std::vector<std::string> files;
  for (std::string_view name : kOwnNames) files.push_back(t.ProgramDir + std::string(name));
  const std::string phone = t.config.PhoneFilePath.value();
  std::string phone_dir, phone_name;
  split_spec(phone, phone_dir, phone_name);
  files.push_back(phone);
  files.push_back(phone_dir + std::string(kPhoneBackup));
  files.push_back(t.config.SessionCapturePath.value());
  files.push_back(t.config.ScreenCapturePath.value());
  return files;
}

bool names_program_file(const std::vector<std::string>& files, std::string_view path) {
  std::string dir, name;
  split_spec(path, dir, name);
  if (name.empty()) return false;
  for (const std::string& f : files) {
    std::string f_dir, f_name;
    split_spec(f, f_dir, f_name);
    if (same_name(name, f_name) && same_directory(dir, f_dir)) return true;
  }
  return false;
}

// ---- Received names ------------------------------------------------------------

bool received_file_name(std::string_view announced, std::string& name) {
  const size_t cut = announced.find_last_of("/\\:");
  std::string_view last = cut == std::string_view::npos ? announced : announced.substr(cut + 1);
  name.clear();
  // Leading dots go: that also leaves nothing of ".", ".." and the like.
  const size_t first = last.find_first_not_of('.');
  if (first == std::string_view::npos) return false;
  last.remove_prefix(first);
  for (char c : last) {
    const auto u = static_cast<uint8_t>(c);
    if (u < 32 || u == 127) return false;
  }
  name = std::string(last);
  return true;
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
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

bool resumable_file(const TransferContext& t, std::string_view dir, std::string_view announced,
                    std::string& full) {
  return announced_path(dir, announced, full) && path_kind_no_follow(full) == PathKind::File &&
         !names_program_file(program_files(t), full);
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
  if (!make_unique_name(t.ui, full, program_files(t)))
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
