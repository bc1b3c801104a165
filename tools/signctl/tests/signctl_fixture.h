// signctl run in-process against the static signlink: the library's waits
// and the tool's own go to recorders, a pseudo-terminal stands in for the
// line, and the settings and port map come from an empty folder of the test.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <istream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frame_bytes.h"
#include "interfaces.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "signctl.h"
#include "signlink_testing.h"

namespace signctl_test {

inline std::mutex g_librarySleepsLock;
inline std::vector<std::uint32_t> g_librarySleeps;

// Runs after the n-th (1-based) wait of the library, if set: the moment
// after a frame has gone and before the next one.
inline std::function<void(int)> g_afterLibrarySleep;

inline void recordLibrarySleep(std::uint32_t ms) {
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(g_librarySleepsLock);
    g_librarySleeps.push_back(ms);
    count = static_cast<int>(g_librarySleeps.size());
  }
  if (g_afterLibrarySleep) g_afterLibrarySleep(count);
}

// The tool's own waits; `onSleep` runs on the n-th (1-based) if set.
class RecordingSleeper : public core::Sleeper {
 public:
  void sleep(int milliseconds) override {
    waits.push_back(milliseconds);
    if (onSleep) onSleep(static_cast<int>(waits.size()));
  }
  std::vector<int> waits;
  std::function<void(int)> onSleep;
};

class FixedClock : public core::Clock {
 public:
  QDateTime now() override { return time; }
  QDateTime time = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 0));
};

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Lines of a text, without their line ends.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Frames given in hex, one after another as a line receives them.
inline std::vector<std::uint8_t> joined(std::initializer_list<const char*> frames) {
  std::vector<std::uint8_t> out;
  for (const char* f : frames) {
    const auto bytes = hexBytes(f);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// Runs signctl in-process as `signctl args...`.
inline Outcome runSignctl(std::vector<std::string> args, core::Sleeper& sleeper, core::Clock& clock,
                          bool terminal, std::istream* in) {
  args.insert(args.begin(), "signctl");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  signctl::Environment env{out, err, sleeper, clock, terminal, in};
  Outcome o;
  o.code = signctl::run(static_cast<int>(argv.size()), argv.data(), env);
  o.out = out.str();
  o.err = err.str();
  return o;
}

// The settings and port map come from the test's own empty folder, and the
// library's waits are recorded; both are put back however the test ends.
class SignctlBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_.isValid());
    configHome_.emplace("XDG_CONFIG_HOME", config_.path().toLocal8Bit().toStdString());
    {
      std::lock_guard<std::mutex> lock(g_librarySleepsLock);
      g_librarySleeps.clear();
    }
    previousSleep_ = signlink::setSleepFunction(&recordLibrarySleep);
  }
  void TearDown() override {
    signlink::setSleepFunction(previousSleep_);
    g_afterLibrarySleep = nullptr;
  }

  std::vector<std::uint32_t> librarySleeps() {
    std::lock_guard<std::mutex> lock(g_librarySleepsLock);
    return g_librarySleeps;
  }

  QTemporaryDir config_;
  std::optional<serial_testing::ScopedEnv> configHome_;
  signlink::SleepFunction previousSleep_ = nullptr;
};

class SignctlTest : public SignctlBase {
 protected:
  static constexpr int kPort = 9;

  Outcome run(std::vector<std::string> args) {
    std::istringstream in(input);
    return runSignctl(std::move(args), sleeper, clock, false, &in);
  }

  std::string input;  // the standard input of the next run
  RecordingSleeper sleeper;
  FixedClock clock;
  PtyPair line{kPort};
};

}  // namespace signctl_test
