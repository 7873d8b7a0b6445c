#pragma once
// Sets an environment variable (or removes it, given nullptr) for one scope and
// puts the old value back: the factory paths follow HOME and XDG_DOWNLOAD_DIR.
#include <stdlib.h>

#include <optional>
#include <string>

namespace zorvik::testing {

class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    set(value);
  }
  ~EnvGuard() { set(old_ ? old_->c_str() : nullptr); }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  void set(const char* value) {
    if (value)
      ::setenv(name_.c_str(), value, 1);
    else
      ::unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace zorvik::testing
