#pragma once
// A fresh directory under /tmp, removed with all it holds at the end, read-only
// parts included.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace zorvik::testing {

class TempDir {
 public:
  // Always under /tmp, and short: program directories go into 40-character
  // fields. A test that needs a shorter path still gives a shorter prefix.
  explicit TempDir(std::string_view prefix = "zorvik-test") {
    std::string tmpl = "/tmp/" + std::string(prefix) + "-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl + "/";
  }
  ~TempDir() {
    if (path_.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    // A test may have taken the write or search bit away: give it back first.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, ending in "/" as the program's directory fields hold it;
  // empty when it could not be made.
  const std::string& path() const { return path_; }
  // A name inside it.
  std::filesystem::path file(std::string_view name) const { return path_ + std::string(name); }
  // A directory inside it, made when missing.
  std::filesystem::path sub(std::string_view name) const {
    const std::filesystem::path p = file(name);
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  std::string path_;
};

}  // namespace zorvik::testing
