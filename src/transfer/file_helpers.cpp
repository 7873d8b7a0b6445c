#include "transfer/file_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "screen/messages.h"
#include "support/text.h"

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
  std::string d = trim_right(dir);
  if (d.empty()) d = ".";
  DIR* dp = ::opendir(d.c_str());
  if (dp == nullptr) {
    show_dos_error(ui, dos_code_from_errno(errno, dos::kPathNotFound));
    return false;
  }
  ::closedir(dp);
  return true;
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
  DIR* dp = ::opendir(dir.empty() ? "." : dir.c_str());
  if (dp == nullptr) {
    code = dos_code_from_errno(errno, dos::kPathNotFound);
    if (code == dos::kFileNotFound) code = dos::kPathNotFound;
    return found;
  }
  if (!pattern.empty()) {
    while (const struct dirent* e = ::readdir(dp)) {
      const std::string name = e->d_name;
      if (::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
      struct stat st;
      const std::string path = dir + name;
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      found.push_back({name, path, static_cast<int64_t>(st.st_size),
                       static_cast<int64_t>(st.st_mtime)});
    }
  }
  ::closedir(dp);
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  code = found.empty() ? kNoMoreFiles : 0;
  return found;
}

bool received_file_name(std::string_view announced, std::string& name) {
  const size_t cut = announced.find_last_of("/\\:");
  std::string_view last = cut == std::string_view::npos ? announced : announced.substr(cut + 1);
  name.clear();
  if (last.empty() || last == "." || last == "..") return false;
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

int64_t file_mtime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtime);
}

bool set_file_mtime(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace zorvik
