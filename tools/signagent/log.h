// One line per event on standard error, whole lines from any thread.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace signagent {

class Log {
 public:
  explicit Log(std::ostream& out) : out_(out) {}
  void line(const std::string& text) {
    std::lock_guard<std::mutex> lock(lock_);
    out_ << "signagent: " << text << '\n' << std::flush;
  }

 private:
  std::ostream& out_;
  std::mutex lock_;
};

}  // namespace signagent
