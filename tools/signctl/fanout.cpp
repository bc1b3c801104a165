#include "fanout.h"

#include <serial/port.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <thread>

#include "arguments.h"
#include "json_lines.h"
#include "signs.h"
#include "stop_signal.h"

namespace signctl {

namespace {

// The line a device path stands for: a link (/dev/serial/by-id/...) and the
// node it points to are one line, whose signs must go in turn.
std::string lineOf(const std::string& device) {
  if (device.empty() || device.front() != '/') return device;
  std::error_code error;
  const std::filesystem::path node = std::filesystem::canonical(device, error);
  return error ? device : node.string();
}

// A stream whose complete lines go, one at a time, to a callback.
class LineBuffer : public std::streambuf {
 public:
  explicit LineBuffer(std::function<void(const std::string&)> onLine) : onLine_(std::move(onLine)) {}
  ~LineBuffer() override {
    if (!pending_.empty()) onLine_(pending_);
  }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    put(static_cast<char>(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) put(s[i]);
    return n;
  }

 private:
  void put(char c) {
    // A bar redrawn in place (\r) is a new state of the same line.
    if (c == '\n' || c == '\r') {
      if (!pending_.empty()) onLine_(pending_);
      pending_.clear();
      return;
    }
    pending_ += c;
  }
  std::function<void(const std::string&)> onLine_;
  std::string pending_;
};

class NullSleeper : public core::Sleeper {
 public:
  void sleep(int) override {}
};

// Standard error while the signs go: each sign's lines as they come, with
// its name; on a terminal a block of one line per sign, redrawn in place.
class Reporter {
 public:
  Reporter(Environment& env, std::vector<std::string> names) : env_(env), names_(std::move(names)) {
    status_.resize(names_.size());
    for (const std::string& name : names_) width_ = std::max(width_, name.size());
  }

  void line(std::size_t sign, std::string text) {
    for (const char* prefix : {"signctl: send-list: ", "send-list: "})
      if (env_.errIsTerminal && text.rfind(prefix, 0) == 0) text.erase(0, std::string(prefix).size());
    std::lock_guard<std::mutex> lock(lock_);
    // The settings' warnings are the same for every sign: said once.
    if (text.rfind("signctl: warning: ", 0) == 0) {
      if (std::find(warned_.begin(), warned_.end(), text) != warned_.end()) return;
      warned_.push_back(text);
      env_.err << text << '\n' << std::flush;
      return;
    }
    if (!env_.errIsTerminal) {
      env_.err << names_[sign] << ": " << text << '\n' << std::flush;
      return;
    }
    status_[sign] = text;
    redraw();
  }

  // A sign's end, on the block once it is shown.
  void done(std::size_t sign, const std::string& text) {
    std::lock_guard<std::mutex> lock(lock_);
    if (!drawn_) return;
    status_[sign] = text;
    redraw();
  }

 private:
  void redraw() {
    if (drawn_) env_.err << "\x1b[" << names_.size() << 'A';
    for (std::size_t i = 0; i < names_.size(); ++i)
      env_.err << "\r\x1b[K" << names_[i] << std::string(width_ - names_[i].size(), ' ') << "  "
               << status_[i] << '\n';
    env_.err << std::flush;
    drawn_ = true;
  }

  Environment& env_;
  std::vector<std::string> names_;
  std::vector<std::string> status_;
  std::vector<std::string> warned_;
  std::size_t width_ = 0;
  bool drawn_ = false;
  std::mutex lock_;
};

struct SignOutcome {
  enum class State { NotSent, Ok, Failed, Stopped } state = State::NotSent;
  std::string error;
  std::vector<std::string> frames;  // --dry-run
};

const core::SignsFile& checkedSignsFile(const core::SignsFile& file, const std::string& path) {
  if (!file.ok()) throw UsageError(file.error);
  if (file.signs.empty()) throw UsageError(path + ": holds no signs");
  return file;
}

}  // namespace

int runOnLines(const LineCommand& command, const LineOptions& line, Environment& env) {
  if (line.signs.empty() && line.groups.empty()) {
    if (line.json) throw UsageError("--json: only with --sign or --group");
    return command(line, env);
  }
  if (line.portGiven)
    throw UsageError("--port: not with --sign or --group; the signs file gives each sign's port");
  if (line.addressGiven)
    throw UsageError("--address: not with --sign or --group; the signs file gives each sign's address");

  const std::string path = core::defaultSignsPath();
  const core::SignsFile file = core::readSignsFile(path);
  checkedSignsFile(file, path);
  const core::SignSelection selection = core::selectSigns(file, line.signs, line.groups);
  if (!selection.ok()) throw UsageError(selection.error + " in " + path);
  const std::vector<const core::Sign*>& signs = selection.signs;
  const std::size_t count = signs.size();

  const auto optionsFor = [&line](const core::Sign& sign, const std::string& port) {
    LineOptions options = line;
    options.signs.clear();
    options.groups.clear();
    options.json = false;
    options.port = port;
    // 87 as the word a person would type for it.
    options.address = sign.address == 87 ? "all" : std::to_string(sign.address);
    return options;
  };

  std::vector<std::string> names;
  for (const core::Sign* sign : signs) names.push_back(sign->name);
  Reporter reporter(env, names);

  // The whole input checked, as a dry run for each sign that prints
  // nothing, before any line is touched: a sign's address can make a
  // command refuse it (params through address all), and then no sign gets
  // it. What the first sign cannot take, none can, and its refusal is the
  // command's; a later sign's names that sign. A --dry-run is then these
  // runs' frames and lines.
  std::vector<SignOutcome> outcomes(count);
  std::vector<std::vector<std::string>> probeLines(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::ostringstream out;
    {
      LineBuffer errors([&reporter, &probeLines, i](const std::string& text) {
        // A sign's own lines (what params will set) come when it is sent.
        if (text.rfind("signctl: warning: ", 0) == 0) reporter.line(i, text);
        else probeLines[i].push_back(text);
      });
      std::ostream probeErr(&errors);
      NullSleeper noWait;
      Environment probe{out, probeErr, noWait, env.clock, false, nullptr};
      LineOptions options = optionsFor(*signs[i], signs[i]->port);
      options.dryRun = true;
      if (i == 0) {
        command(options, probe);
      } else {
        try {
          command(options, probe);
        } catch (const UsageError& e) {
          throw UsageError(names[i] + ": " + e.what());
        }
      }
    }
    std::istringstream frames(out.str());
    for (std::string frame; std::getline(frames, frame);) outcomes[i].frames.push_back(frame);
  }

  if (line.dryRun) {
    for (std::size_t i = 0; i < count; ++i) {
      for (const std::string& text : probeLines[i]) reporter.line(i, text);
      outcomes[i].state = SignOutcome::State::Ok;
    }
  } else {
    // A path or an address reaches the library as a port number of its
    // own, mapped here, before any thread starts: the environment is not
    // changed while the threads read it. Signs whose ports lead to the same
    // device share a line.
    std::map<std::string, std::unique_ptr<PortChoice>> mapped;
    std::vector<std::string> portNumbers(count);
    std::vector<const PortChoice*> lentTo(count, nullptr);  // how the user named each port
    std::vector<std::string> lineKeys;
    std::vector<std::vector<std::size_t>> lines;
    for (std::size_t i = 0; i < count; ++i) {
      std::unique_ptr<PortChoice>& choice = mapped[signs[i]->port];
      if (!choice) choice = std::make_unique<PortChoice>(signs[i]->port);
      portNumbers[i] = std::to_string(choice->number());
      lentTo[i] = choice.get();
      std::string key = lineOf(serial::devicePathFor(std::stoi(portNumbers[i])));
      if (key.empty()) key = "#" + portNumbers[i];
      const auto found = std::find(lineKeys.begin(), lineKeys.end(), key);
      if (found == lineKeys.end()) {
        lineKeys.push_back(key);
        lines.push_back({i});
      } else {
        lines[static_cast<std::size_t>(found - lineKeys.begin())].push_back(i);
      }
    }

    StopSignals stopSignals;
    std::atomic<std::size_t> nextLine{0};
    const auto sendLines = [&]() {
      for (std::size_t l = nextLine++; l < lines.size(); l = nextLine++) {
        for (const std::size_t i : lines[l]) {
          SignOutcome& outcome = outcomes[i];
          if (StopSignals::requested()) break;
          std::ostringstream out;
          {
            LineBuffer errors([&reporter, i](const std::string& text) { reporter.line(i, text); });
            std::ostream err(&errors);
            Environment signEnv{out, err, env.sleeper, env.clock, false, nullptr};
            try {
              const int code = command(optionsFor(*signs[i], portNumbers[i]), signEnv);
              outcome.state = code == kDone      ? SignOutcome::State::Ok
                              : code == kStopped ? SignOutcome::State::Stopped
                                                 : SignOutcome::State::Failed;
              if (outcome.state == SignOutcome::State::Failed) outcome.error = "exit code " + std::to_string(code);
            } catch (const std::exception& e) {
              outcome.state = SignOutcome::State::Failed;
              // The command saw only the lent number; the user wrote the path.
              outcome.error = lentTo[i]->explain(e.what());
            }
          }
          if (outcome.state == SignOutcome::State::Stopped)
            outcome.error = "stopped by signal " + std::to_string(StopSignals::signalNumber());
          reporter.done(i, outcome.state == SignOutcome::State::Ok ? "ok" : "failed: " + outcome.error);
        }
      }
    };
    const std::size_t threadCount = std::min<std::size_t>(lines.size(), kMaxLinesAtOnce);
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < threadCount; ++t) threads.emplace_back(sendLines);
    sendLines();
    for (std::thread& thread : threads) thread.join();
  }

  bool anyFailed = false;
  bool anyStopped = false;
  for (std::size_t i = 0; i < count; ++i) {
    SignOutcome& outcome = outcomes[i];
    if (outcome.state == SignOutcome::State::NotSent) {
      outcome.state = SignOutcome::State::Stopped;
      outcome.error = "stopped by signal " + std::to_string(StopSignals::signalNumber()) + " before it was sent";
    }
    anyFailed = anyFailed || outcome.state == SignOutcome::State::Failed;
    anyStopped = anyStopped || outcome.state == SignOutcome::State::Stopped;
    const bool ok = outcome.state == SignOutcome::State::Ok;
    // Failure texts are one line each, as the tool's errors are.
    std::replace(outcome.error.begin(), outcome.error.end(), '\n', ' ');
    if (line.json) {
      env.out << "{\"sign\": " << display::jsonString(names[i]) << ", \"ok\": " << (ok ? "true" : "false")
              << ", \"error\": " << display::jsonString(outcome.error);
      if (line.dryRun) {
        env.out << ", \"frames\": [";
        for (std::size_t f = 0; f < outcome.frames.size(); ++f)
          env.out << (f > 0 ? ", " : "") << display::jsonString(outcome.frames[f]);
        env.out << ']';
      }
      env.out << "}\n";
    } else if (line.dryRun) {
      for (const std::string& frame : outcome.frames) env.out << names[i] << ": " << frame << '\n';
    } else {
      env.out << names[i] << ": " << (ok ? "ok" : "failed: " + outcome.error) << '\n';
    }
  }
  env.out << std::flush;
  if (anyStopped) return kStopped;
  return anyFailed ? kLineFailed : kDone;
}

int signsCommand(Environment& env) {
  const std::string path = core::defaultSignsPath();
  const core::SignsFile file = core::readSignsFile(path);
  checkedSignsFile(file, path);
  std::size_t nameWidth = 4;
  std::size_t portWidth = 4;
  for (const core::Sign& sign : file.signs) {
    nameWidth = std::max(nameWidth, sign.name.size());
    portWidth = std::max(portWidth, sign.port.size());
  }
  const auto column = [](const std::string& text, std::size_t width) {
    return text + std::string(width - text.size() + 2, ' ');
  };
  env.out << column("NAME", nameWidth) << column("PORT", portWidth) << column("ADDRESS", 7) << "GROUPS\n";
  for (const core::Sign& sign : file.signs) {
    std::string groups;
    for (const std::string& group : sign.groups) groups += (groups.empty() ? "" : ",") + group;
    const std::string address = std::to_string(sign.address);
    env.out << column(sign.name, nameWidth) << column(sign.port, portWidth) << column(address, 7) << groups << '\n';
  }
  return kDone;
}

}  // namespace signctl
