// The sending path of the command line: a command built by the core, then a
// dry run's frames on standard output, or the delivery on one line, or the
// fan-out to the signs of the signs file, with what happens on stderr.
#include <algorithm>
#include <atomic>
#include <optional>
#include <ostream>

#include "command_arguments.h"
#include "command_support.h"
#include "fanout.h"
#include "json_lines.h"
#include "signctl_commands.h"
#include "signs.h"
#include "stop_signal.h"

namespace signctl {

core::Settings programSettings(Environment& env) {
  const core::LoadedSettings loaded = core::loadSettings(core::defaultSettingsPath());
  for (const QString& warning : loaded.warnings)
    env.err << "signctl: warning: " << warning.toStdString() << '\n';
  return loaded.settings;
}

namespace {

// The command's waits through the tool's sleeper, stopped by SIGINT or
// SIGTERM. A signal ends the wait it comes in (the sleeper returns at once on
// it) or, coming during a frame, lets that frame finish and ends the list
// send before the next wait or row: the job asks before every row and after
// every wait. Shared by the lines' threads.
class SignalStoppedWait : public core::InterruptibleWait {
 public:
  explicit SignalStoppedWait(core::Sleeper& sleeper) : sleeper_(sleeper) {}
  bool wait(int milliseconds) override {
    if (stopRequested()) return false;
    sleeper_.sleep(milliseconds);
    return !stopRequested();
  }
  void requestStop() override { stop_ = true; }
  bool stopRequested() const override { return stop_ || StopSignals::requested(); }

 private:
  core::Sleeper& sleeper_;
  std::atomic<bool> stop_{false};
};

using Phase = core::ListSendProgress::Phase;

// A list send's step as a log line; none for the steps not told.
std::optional<std::string> progressLine(const core::ListSendProgress& progress) {
  switch (progress.phase) {
    case Phase::SendingRow:
      return "send-list: row " + std::to_string(progress.row) + " of " +
             std::to_string(progress.count);
    case Phase::DeleteFailed:
      return std::string(
          "signctl: send-list: the delete before the list failed; sending the list anyway");
    case Phase::Deleted: return std::string("send-list: stored messages deleted");
    case Phase::Deleting:
    case Phase::PortNotOpened:
    case Phase::Sent: break;
  }
  return std::nullopt;
}

std::string rowsSentLine(int rows) {
  return "send-list: " + std::to_string(rows) + (rows == 1 ? " row" : " rows") + " sent";
}

std::string rowsText(int from, int to) {
  return from == to ? "row " + std::to_string(from)
                    : "rows " + std::to_string(from) + " to " + std::to_string(to);
}

std::string stoppedLine(int rowsSent, int rows) {
  return "signctl: send-list: stopped by signal " + std::to_string(StopSignals::signalNumber()) +
         " after " + std::to_string(rowsSent) + " of " + std::to_string(rows) + " rows" +
         (rowsSent < rows ? "; " + rowsText(rowsSent + 1, rows) + " not sent" : std::string());
}

// One line's list send on stderr: a bar redrawn in place on a terminal,
// plain lines for a log.
class LineProgress : public core::DeliveryObserver {
 public:
  explicit LineProgress(Environment& env) : env_(env) {}

  void progress(const core::ListSendProgress& progress) override {
    if (progress.phase == Phase::DeleteFailed) endBar();
    if (progress.phase == Phase::SendingRow && env_.errIsTerminal) {
      constexpr int kWidth = 30;
      const int filled = progress.count > 0 ? progress.row * kWidth / progress.count : kWidth;
      env_.err << "\rsend-list [" << std::string(static_cast<std::size_t>(filled), '#')
               << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] row "
               << progress.row << " of " << progress.count << std::flush;
      barShown_ = true;
      return;
    }
    // A terminal shows the bar alone; the delete's failure is said anyway.
    if (env_.errIsTerminal && progress.phase != Phase::DeleteFailed) return;
    if (const std::optional<std::string> line = progressLine(progress)) env_.err << *line << '\n';
  }

  void endBar() {
    if (barShown_) env_.err << '\n';
    barShown_ = false;
  }

 private:
  Environment& env_;
  bool barShown_ = false;
};

int runOnOneLine(const CommandBuilder& build, bool addressed, const LineOptions& line,
                 Environment& env) {
  // A command whose frame carries no address of the caller's refuses a given
  // one, whatever it says: its number is read only for the others.
  const int address = addressed ? core::parseAddress(line.address) : core::kBroadcastAddress;
  core::PortChoice port(line.port);
  const core::BuildContext context{programSettings(env), env.clock.now()};
  const core::Command command = build({address, line.addressGiven}, context);
  for (const std::string& warning : command.warnings)
    env.err << "signctl: warning: " << warning << '\n';
  if (!command.notice.empty())
    env.err << "signctl: " << command.name << ": " << command.notice << '\n';

  if (line.dryRun) {
    for (const core::Frame& frame : command.frames) env.out << core::hexLine(frame) << '\n';
    return kDone;
  }

  const bool list = command.route == core::Route::ListSend;
  // Only a list send asks SIGINT and SIGTERM to stop it between frames; during
  // a single frame they keep what they did before.
  std::optional<StopSignals> stopSignals;
  if (list) stopSignals.emplace();
  SignalStoppedWait wait(env.sleeper);
  LineProgress progress(env);
  const core::Delivery delivery = core::deliver(command, port, wait, &progress);
  progress.endBar();
  switch (delivery.outcome) {
    case core::DeliveryOutcome::Done:
      if (list && !env.errIsTerminal) env.err << rowsSentLine(command.rowCount) << '\n';
      return kDone;
    case core::DeliveryOutcome::Refused: throw UsageError(delivery.reason);
    case core::DeliveryOutcome::Stopped:
    case core::DeliveryOutcome::NotSent:
      env.err << stoppedLine(delivery.rowsSent, command.rowCount) << '\n';
      return kStopped;
    case core::DeliveryOutcome::LineFailed: break;
  }
  throw LineError(delivery.reason);
}

// Standard error while the signs go: each sign's lines as they come, with
// its name; on a terminal a block of one line per sign, redrawn in place.
class SignsReport : public core::FanOutObserver {
 public:
  SignsReport(Environment& env, std::string commandName, std::vector<std::string> names,
              bool dryRun)
      : env_(env), commandName_(std::move(commandName)), names_(std::move(names)), dryRun_(dryRun) {
    status_.resize(names_.size());
    for (const std::string& name : names_) width_ = std::max(width_, name.size());
  }

  void warning(const std::string& text) override {
    env_.err << "signctl: warning: " << text << '\n' << std::flush;
  }

  void starting(std::size_t sign, const std::string& notice) override {
    if (!notice.empty()) line(sign, "signctl: " + commandName_ + ": " + notice);
  }

  void progress(std::size_t sign, const core::ListSendProgress& progress) override {
    if (const std::optional<std::string> text = progressLine(progress)) line(sign, *text);
  }

  bool list = false;  // the command is a list send: its rows are told

  void outcome(const core::SignOutcome& outcome) override {
    if (dryRun_ || outcome.outcome == core::DeliveryOutcome::NotSent) return;
    if (list && outcome.ok()) line(outcome.index, rowsSentLine(outcome.rowCount));
    if (list && outcome.outcome == core::DeliveryOutcome::Stopped)
      line(outcome.index, stoppedLine(outcome.rowsSent, outcome.rowCount));
    // A sign's end, on the block once it is shown.
    if (!drawn_) return;
    status_[outcome.index] = outcome.ok() ? "ok" : "failed: " + errorText(outcome);
    redraw();
  }

  static std::string errorText(const core::SignOutcome& outcome) {
    switch (outcome.outcome) {
      case core::DeliveryOutcome::Done: return {};
      case core::DeliveryOutcome::Stopped:
        return "stopped by signal " + std::to_string(StopSignals::signalNumber());
      case core::DeliveryOutcome::NotSent:
        return "stopped by signal " + std::to_string(StopSignals::signalNumber()) +
               " before it was sent";
      case core::DeliveryOutcome::LineFailed:
      case core::DeliveryOutcome::Refused: break;
    }
    return outcome.reason;
  }

 private:
  void line(std::size_t sign, std::string text) {
    if (!env_.errIsTerminal) {
      env_.err << names_[sign] << ": " << text << '\n' << std::flush;
      return;
    }
    for (const std::string prefix : {"signctl: send-list: ", "send-list: "})
      if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    status_[sign] = text;
    redraw();
  }

  void redraw() {
    if (drawn_) env_.err << "\x1b[" << names_.size() << 'A';
    for (std::size_t i = 0; i < names_.size(); ++i)
      env_.err << "\r\x1b[K" << names_[i] << std::string(width_ - names_[i].size(), ' ') << "  "
               << status_[i] << '\n';
    env_.err << std::flush;
    drawn_ = true;
  }

  Environment& env_;
  std::string commandName_;
  std::vector<std::string> names_;
  std::vector<std::string> status_;
  bool dryRun_;
  std::size_t width_ = 0;
  bool drawn_ = false;
};

int runOnSigns(const std::string& name, const CommandBuilder& build, const LineOptions& line,
               Environment& env) {
  if (line.portGiven)
    throw UsageError("--port: not with --sign or --group; the signs file gives each sign's port");
  if (line.addressGiven)
    throw UsageError(
        "--address: not with --sign or --group; the signs file gives each sign's address");

  const std::string path = core::defaultSignsPath();
  const std::vector<core::Sign> signs =
      core::chooseSigns(core::readSignsFile(path), path, line.signs, line.groups);
  const core::BuildContext context{programSettings(env), env.clock.now()};
  std::vector<std::string> names;
  for (const core::Sign& sign : signs) names.push_back(sign.name);
  SignsReport report(env, name, names, line.dryRun);
  const auto commandFor = [&](const core::Sign& sign) {
    core::Command command = build({sign.address, false}, context);
    report.list = command.route == core::Route::ListSend;
    return command;
  };

  std::optional<StopSignals> stopSignals;
  if (!line.dryRun) stopSignals.emplace();
  SignalStoppedWait wait(env.sleeper);
  core::FanOutOptions options;
  options.dryRun = line.dryRun;
  const core::FanOutSummary summary = core::fanOut(signs, commandFor, wait, report, options);

  bool anyFailed = false;
  for (const core::SignOutcome& outcome : summary.outcomes) {
    const bool ok = outcome.ok();
    anyFailed = anyFailed || outcome.outcome == core::DeliveryOutcome::LineFailed ||
                outcome.outcome == core::DeliveryOutcome::Refused;
    const std::string error = SignsReport::errorText(outcome);
    const std::string& sign = outcome.sign;
    if (line.json) {
      env.out << "{\"sign\": " << display::jsonString(sign)
              << ", \"ok\": " << (ok ? "true" : "false")
              << ", \"error\": " << display::jsonString(error);
      if (line.dryRun) {
        env.out << ", \"frames\": [";
        for (std::size_t f = 0; f < outcome.frames.size(); ++f)
          env.out << (f > 0 ? ", " : "") << display::jsonString(core::hexLine(outcome.frames[f]));
        env.out << ']';
      }
      env.out << "}\n";
    } else if (line.dryRun) {
      for (const core::Frame& frame : outcome.frames)
        env.out << sign << ": " << core::hexLine(frame) << '\n';
    } else {
      env.out << sign << ": " << (ok ? "ok" : "failed: " + error) << '\n';
    }
  }
  env.out << std::flush;
  if (summary.anyStopped()) return kStopped;
  return anyFailed ? kLineFailed : kDone;
}

const core::SignsFile& checkedSignsFile(const core::SignsFile& file, const std::string& path) {
  if (!file.ok()) throw UsageError(file.error);
  if (file.signs.empty()) throw UsageError(path + ": holds no signs");
  return file;
}

}  // namespace

int runOnLines(const std::string& name, const CommandBuilder& build, bool addressed,
               const LineOptions& line, Environment& env) {
  if (line.signs.empty() && line.groups.empty()) {
    if (line.json) throw UsageError("--json: only with --sign or --group");
    return runOnOneLine(build, addressed, line, env);
  }
  return runOnSigns(name, build, line, env);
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
  env.out << column("NAME", nameWidth) << column("PORT", portWidth) << column("ADDRESS", 7)
          << "GROUPS\n";
  for (const core::Sign& sign : file.signs) {
    std::string groups;
    for (const std::string& group : sign.groups) groups += (groups.empty() ? "" : ",") + group;
    const std::string address = std::to_string(sign.address);
    env.out << column(sign.name, nameWidth) << column(sign.port, portWidth) << column(address, 7)
            << groups << '\n';
  }
  return kDone;
}

}  // namespace signctl
