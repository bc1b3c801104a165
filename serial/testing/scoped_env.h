// An environment variable set for one scope and put back as it was when the
// scope ends, also when a failed assertion leaves the test early: a port
// mapping (SIGNLINK_COM<n>) or a setting must never leak into the next test.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace serial_testing {

class ScopedEnv {
 public:
  // `value` empty: the variable is removed for the scope.
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (previous_) ::setenv(name_.c_str(), previous_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace serial_testing
