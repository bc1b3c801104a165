/*
 * Runs one command per sign in two stages. The first builds every sign's command, collects the
 * warnings and groups signs by the device behind their port; a refusal there leaves every line
 * untouched. The second gives each device its own queue and lets a small pool of threads, the
 * caller's included, drain whole queues, so signs on one device go strictly in turn. Each thread
 * writes only its own signs' slots in the summary, while a lock wraps the caller's observer. Slots
 * begin as NotSent, and that value surviving the run is how signs passed over by a stop are
 * recognised.
 */
#include "fanout.h"
#include "plain_text.h"

#include <serial/port.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "command_arguments.h"
#include "line_queue.h"

namespace core {

namespace {

// One name per device: a link (/dev/serial/by-id/...) and the node it points
// to are one line; a URL is its server, whatever the scheme says.
std::string deviceKey(const std::string& device) {
  if (device.empty()) return device;
  if (device.front() == '/') {
    std::error_code error;
    const std::filesystem::path node = std::filesystem::canonical(device, error);
    // A path that does not resolve (a device not plugged in) keeps its written form as the key, so
    // signs naming it alike still share a line.
    return error ? device : node.string();
  }
  const std::string::size_type scheme = device.find("://");
  if (scheme == std::string::npos) return device;
  std::string server = lowerCase(device.substr(scheme + 3));
  while (!server.empty() && server.back() == '/') server.pop_back();
  return "//" + server;
}

// The observer's calls, one at a time whichever line's thread makes them.
class SerialObserver {
 public:
  explicit SerialObserver(FanOutObserver& observer) : observer_(observer) {}
  void warning(const std::string& text) {
    // The lock is held through the observer's own call, so a slow observer holds up the other
    // lines when they next report.
    std::lock_guard<std::mutex> lock(lock_);
    observer_.warning(text);
  }
  void starting(std::size_t sign, const std::string& notice) {
    std::lock_guard<std::mutex> lock(lock_);
    observer_.starting(sign, notice);
  }
  void progress(std::size_t sign, const ListSendProgress& progress) {
    std::lock_guard<std::mutex> lock(lock_);
    observer_.progress(sign, progress);
  }
  void frameWritten(std::size_t sign, bool last) {
    std::lock_guard<std::mutex> lock(lock_);
    observer_.frameWritten(sign, last);
  }
  void outcome(const SignOutcome& outcome) {
    std::lock_guard<std::mutex> lock(lock_);
    observer_.outcome(outcome);
  }

 private:
  FanOutObserver& observer_;
  std::mutex lock_;
};

// Adds the sign's index to the events of one delivery, which knows nothing of signs. It only
// borrows the shared observer and lives for that delivery.
class SignProgress : public DeliveryObserver {
 public:
  SignProgress(SerialObserver& observer, std::size_t sign) : observer_(observer), sign_(sign) {}
  void progress(const ListSendProgress& progress) override { observer_.progress(sign_, progress); }
  void frameWritten(bool last) override { observer_.frameWritten(sign_, last); }

 private:
  SerialObserver& observer_;
  std::size_t sign_;
};

// The outcome field keeps its default, NotSent, until a delivery or a dry run overwrites it; the
// run's last step relies on that.
SignOutcome outcomeOf(std::size_t index, const Sign& sign, const Command& command) {
  SignOutcome outcome;
  outcome.index = index;
  outcome.sign = sign.name;
  outcome.rowCount = command.rowCount;
  return outcome;
}

// One sign's command on its line; never throws.
void deliverOne(const Command& command, PortChoice& port, InterruptibleWait& stop,
                SerialObserver& observer, SignOutcome& outcome) {
  observer.starting(outcome.index, command.notice);
  SignProgress progress(observer, outcome.index);
  try {
    const Delivery delivery = deliver(command, port, stop, &progress);
    outcome.outcome = delivery.outcome;
    outcome.reason = delivery.reason;
    outcome.rowsSent = delivery.rowsSent;
  } catch (const std::exception& e) {
    // An exception leaving a thread's function would end the whole process, so it becomes this
    // sign's failure and the line's next signs still get their turn.
    outcome.outcome = DeliveryOutcome::LineFailed;
    outcome.reason = port.explain(e.what());
  }
  // Reasons are one line each, as a log wants them.
  std::replace(outcome.reason.begin(), outcome.reason.end(), '\n', ' ');
  observer.outcome(outcome);
}

}  // namespace

std::vector<Sign> chooseSigns(const SignsFile& file, const std::string& path,
                              const std::vector<std::string>& signNames,
                              const std::vector<std::string>& groupNames) {
  if (!file.ok()) throw Refusal(file.error);
  if (file.signs.empty()) throw Refusal(path + ": holds no signs");
  const SignSelection selection = selectSigns(file, signNames, groupNames);
  if (!selection.ok()) throw Refusal(selection.error + " in " + path);
  std::vector<Sign> signs;
  // The selection points into `file`; copying lets the result outlive it.
  for (const Sign* sign : selection.signs) signs.push_back(*sign);
  return signs;
}

std::string lineKey(const std::string& portAsWritten) {
  const PortChoice port(portAsWritten);
  const int number = port.writtenNumber();
  // Number 0 marks a port that was written as a path or URL, which is its own device name.
  if (number == 0) return deviceKey(port.path());
  const std::string key = deviceKey(serial::devicePathFor(number));
  return key.empty() ? "#" + std::to_string(number) : key;
}

std::vector<std::vector<std::size_t>> planLines(const std::vector<std::string>& portsAsWritten) {
  std::vector<std::string> keys;
  std::vector<std::vector<std::size_t>> lines;
  for (std::size_t i = 0; i < portsAsWritten.size(); ++i) {
    const std::string key = lineKey(portsAsWritten[i]);
    // keys[k] names the device of lines[k]. Ports with keys a, b, a give {{0, 2}, {1}}.
    const auto found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end()) {
      keys.push_back(key);
      lines.push_back({i});
    } else {
      lines[static_cast<std::size_t>(found - keys.begin())].push_back(i);
    }
  }
  return lines;
}

bool FanOutSummary::allDone() const {
  // With no outcomes at all this is true.
  return std::all_of(outcomes.begin(), outcomes.end(), [](const SignOutcome& o) { return o.ok(); });
}

bool FanOutSummary::anyStopped() const {
  return std::any_of(outcomes.begin(), outcomes.end(), [](const SignOutcome& o) {
    return o.outcome == DeliveryOutcome::Stopped || o.outcome == DeliveryOutcome::NotSent;
  });
}

std::vector<Command> buildForEach(const std::vector<Sign>& signs,
                                  const CommandForSign& commandFor) {
  std::vector<Command> commands;
  commands.reserve(signs.size());
  for (std::size_t i = 0; i < signs.size(); ++i) {
    try {
      commands.push_back(commandFor(signs[i]));
    } catch (const Refusal& refusal) {
      // Only later signs get their name in front: a refusal for the second sign, "west", reads
      // "west: ...", while the first sign's passes through unchanged.
      if (i == 0) throw;
      throw Refusal(signs[i].name, refusal.what());
    }
  }
  return commands;
}

FanOutPlan prepareFanOut(const std::vector<Sign>& signs, const CommandForSign& commandFor) {
  FanOutPlan plan;
  plan.signs = signs;
  // A sign's port as written is checked with its command: a port no line
  // can be is refused as the command's input is.
  plan.commands = buildForEach(signs, [&commandFor](const Sign& sign) {
    Command command = commandFor(sign);
    // Built only so that a bad port throws here, inside buildForEach, which then names the sign;
    // it is dropped at once.
    const PortChoice port(sign.port);
    return command;
  });
  for (const Command& command : plan.commands)
    for (const std::string& warning : command.warnings)
      if (std::find(plan.warnings.begin(), plan.warnings.end(), warning) == plan.warnings.end())
        plan.warnings.push_back(warning);
  std::vector<std::string> portsAsWritten;
  for (const Sign& sign : signs) portsAsWritten.push_back(sign.port);
  plan.lines = planLines(portsAsWritten);
  return plan;
}

FanOutSummary runFanOut(const FanOutPlan& plan, InterruptibleWait& stop, FanOutObserver& observer,
                        const FanOutOptions& options) {
  const std::vector<Sign>& signs = plan.signs;
  const std::size_t count = signs.size();
  SerialObserver serialObserver(observer);
  for (const std::string& warning : plan.warnings) serialObserver.warning(warning);

  FanOutSummary summary;
  // Every slot exists before a thread starts: the threads hold references into this vector, which
  // a later push_back could invalidate.
  for (std::size_t i = 0; i < count; ++i)
    summary.outcomes.push_back(outcomeOf(i, signs[i], plan.commands[i]));

  // A dry run does not look at `stop`, and it is the only case that fills an outcome's frames.
  if (options.dryRun) {
    for (std::size_t i = 0; i < count; ++i) {
      SignOutcome& outcome = summary.outcomes[i];
      serialObserver.starting(i, plan.commands[i].notice);
      outcome.outcome = DeliveryOutcome::Done;
      outcome.frames = plan.commands[i].frames;
      serialObserver.outcome(outcome);
    }
    return summary;
  }

  // The numbers lent to paths are taken here, before any thread starts.
  std::map<std::string, std::unique_ptr<PortChoice>> ports;
  std::vector<PortChoice*> portOf;
  for (const Sign& sign : signs) {
    // Keyed by the port as written, not by device: two spellings of one device get separate
    // PortChoice objects but still share a line.
    std::unique_ptr<PortChoice>& port = ports[sign.port];
    if (!port) port = std::make_unique<PortChoice>(sign.port);
    portOf.push_back(port.get());
    port->number();
  }

  // Each line's signs queued in the signs' order; a few threads take the
  // lines in turn and run each one's queue to its end.
  std::vector<std::unique_ptr<LineQueue>> lines;
  for (const std::vector<std::size_t>& planned : plan.lines) {
    lines.push_back(std::make_unique<LineQueue>());
    // `i` is captured by copy because it changes before the job runs; the rest may be references,
    // since all jobs finish before this function returns.
    for (const std::size_t i : planned)
      lines.back()->post([&, i] {
        // No sign starts after the stop: the rest of the line stays NotSent.
        if (stop.stopRequested()) return;
        deliverOne(plan.commands[i], *portOf[i], stop, serialObserver, summary.outcomes[i]);
      });
  }
  std::atomic<std::size_t> nextLine{0};
  const auto sendLines = [&]() {
    // The atomic increment hands each index to exactly one thread, so no queue is run by two.
    for (std::size_t l = nextLine++; l < lines.size(); l = nextLine++) lines[l]->runQueued();
  };
  // Three lines with a limit of 64 give 3 threads; a limit of 0 counts as 1, so the lines still
  // go.
  const std::size_t threadCount =
      std::min(lines.size(), std::max<std::size_t>(options.maxLinesAtOnce, 1));
  std::vector<std::thread> threads;
  // Counts from 1 because the calling thread is one of the workers: 3 threads means 2 started
  // here.
  for (std::size_t t = 1; t < threadCount; ++t) threads.emplace_back(sendLines);
  sendLines();
  for (std::thread& thread : threads) thread.join();

  // Safe to read without the lock only after the joins. Signs that were delivered have already
  // reported from deliverOne, so each sign reports once.
  for (SignOutcome& outcome : summary.outcomes)
    if (outcome.outcome == DeliveryOutcome::NotSent) serialObserver.outcome(outcome);
  return summary;
}

FanOutSummary fanOut(const std::vector<Sign>& signs, const CommandForSign& commandFor,
                     InterruptibleWait& stop, FanOutObserver& observer,
                     const FanOutOptions& options) {
  // The plan is complete before runFanOut is entered, so a refusal leaves before even a warning
  // reaches the observer.
  return runFanOut(prepareFanOut(signs, commandFor), stop, observer, options);
}

FanOutSummary fanOut(const std::vector<Sign>& signs, const Command& command,
                     InterruptibleWait& stop, FanOutObserver& observer,
                     const FanOutOptions& options) {
  return fanOut(
      signs, [&command](const Sign&) { return command; }, stop, observer, options);
}

SignOutcome deliverToSign(const Sign& sign, const Command& command, InterruptibleWait& stop,
                          FanOutObserver& observer) {
  // Comes before the stop check, so a port that cannot be used is refused even when the stop was
  // already requested.
  PortChoice port(sign.port);
  SerialObserver serialObserver(observer);
  for (const std::string& warning : command.warnings) serialObserver.warning(warning);
  SignOutcome outcome = outcomeOf(0, sign, command);
  // A stop that came first gives a NotSent outcome with no starting event before it.
  if (stop.stopRequested()) {
    serialObserver.outcome(outcome);
    return outcome;
  }
  deliverOne(command, port, stop, serialObserver, outcome);
  return outcome;
}

}  // namespace core
