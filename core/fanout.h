// A command to many signs at once. The fan-out checks every sign's command
// before any line is touched (a refusal for one sign is a refusal for all),
// plans the lines (signs whose ports lead to one device share a line and go
// in turn, in the signs' order, so their frames never mix), and sends each
// line on a thread of its own, at most kMaxLinesAtOnce at once. What happens
// comes to an observer as typed events; the summary holds each sign's
// outcome in the signs' order.
//
// Calls on different threads for different signs run side by side, each
// with its own stop and observer. What they share is the process's serial
// layer: one port table, from which the numbers lent to paths come, and its
// exclusive open (two calls that reach one device at once: the second is
// told the port is busy).
//
//   class Printer : public core::FanOutObserver {
//     void outcome(const core::SignOutcome& o) override {
//       std::printf("%s: %s\n", o.sign.c_str(), o.ok() ? "ok" : o.reason.c_str());
//     }
//   };
//   core::MessageOptions message;
//   message.text = "Closing in 15 minutes";
//   const core::BuildContext context{settings, clock.now()};
//   // Each sign has its own address, so each gets its own command, built once.
//   const auto commandFor = [&](const core::Sign& sign) {
//     return core::buildSend(message, {sign.address}, context);
//   };
//   core::StoppableWait stop;  // stop.requestStop() from any thread ends the run
//   Printer printer;
//   try {
//     const core::FanOutSummary summary = core::fanOut(signs, commandFor, stop, printer);
//     return summary.allDone() ? 0 : 1;
//   } catch (const core::Refusal& refusal) {  // no line was touched
//     std::printf("refused: %s\n", refusal.what());
//   }
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "interfaces.h"
#include "signs.h"

namespace core {

constexpr std::size_t kMaxLinesAtOnce = 64;

// --- selecting and planning --------------------------------------------------------

// The signs named and those of the groups named (`all`: every sign), each
// once, in the file's order. Refusal for an unknown sign or group ("no sign
// named 'x' in PATH"), a file that could not be read or holds no signs.
std::vector<Sign> chooseSigns(const SignsFile& file, const std::string& path,
                              const std::vector<std::string>& signNames,
                              const std::vector<std::string>& groupNames);

// The device a port as written stands for, as one name per device: a number
// through the port map (a number with no device: "#N"), a link as the node
// it names, a URL as its lower-case host and port (the scheme and a trailing
// '/' aside: one server, one line).
std::string lineKey(const std::string& portAsWritten);

// Which signs share a line: indexes into `portsAsWritten`, each line's in
// the given order, the lines in the order of their first sign.
std::vector<std::vector<std::size_t>> planLines(const std::vector<std::string>& portsAsWritten);

// --- events and outcomes -------------------------------------------------------------

struct SignOutcome {
  std::size_t index = 0;  // into the signs given
  std::string sign;       // its name
  // Done, LineFailed (the line: port down, busy, write failed), Refused (the
  // input, found only on the way), Stopped (the stop ended it), NotSent (the
  // stop came before its turn).
  DeliveryOutcome outcome = DeliveryOutcome::NotSent;
  std::string reason;         // LineFailed and Refused; the port named as the signs file writes it
  int rowsSent = 0;           // a list send's rows the display took
  int rowCount = 0;           // a list send's rows
  std::vector<Frame> frames;  // a dry run: the frames it would write
  bool ok() const { return outcome == DeliveryOutcome::Done; }
  bool lineFailed() const { return outcome == DeliveryOutcome::LineFailed; }
};

// Called from the lines' threads, one call at a time for the whole run (the
// fan-out serialises them), so an observer needs no lock of its own.
class FanOutObserver {
 public:
  virtual ~FanOutObserver() = default;
  // A warning of the commands, once however many signs' commands carry it.
  virtual void warning(const std::string& text) { (void)text; }
  // The sign's command is about to go (in a dry run: was checked); its
  // notice (what the parameter frames set), when it has one.
  virtual void starting(std::size_t sign, const std::string& notice) { (void)sign, (void)notice; }
  // A list send's steps on that sign.
  virtual void progress(std::size_t sign, const ListSendProgress& progress) {
    (void)sign, (void)progress;
  }
  // A frame of the sign's command has left the port (see
  // DeliveryObserver::frameWritten), before the wait after it.
  virtual void frameWritten(std::size_t sign, bool last) { (void)sign, (void)last; }
  // Each sign's end: as it comes while the lines go (not in the signs'
  // order); for a dry run and for the signs a stop left unsent (NotSent),
  // after the lines, in the signs' order.
  virtual void outcome(const SignOutcome& outcome) { (void)outcome; }
};

struct FanOutSummary {
  std::vector<SignOutcome> outcomes;  // one per sign, in the signs' order
  bool allDone() const;
  bool anyStopped() const;  // Stopped or NotSent
};

struct FanOutOptions {
  bool dryRun = false;  // check and build every sign's command; open nothing
  std::size_t maxLinesAtOnce = kMaxLinesAtOnce;
};

// The command of a sign; throws Refusal for input that sign cannot take.
using CommandForSign = std::function<Command(const Sign& sign)>;

// The rule of building for many signs: every sign's command, in the signs'
// order, before any goes. A refusal of the first sign's command is thrown as
// it is; a later sign's as Refusal(sign name, reason). What one sign cannot
// take, none gets.
std::vector<Command> buildForEach(const std::vector<Sign>& signs, const CommandForSign& commandFor);

// A fan-out ready to run: every sign's command built and its port checked
// (buildForEach), the commands' warnings each once, the lines planned.
struct FanOutPlan {
  std::vector<Sign> signs;
  std::vector<Command> commands;  // one per sign, in the signs' order
  std::vector<std::string> warnings;
  std::vector<std::vector<std::size_t>> lines;  // planLines of the signs' ports
};

// Throws Refusal as buildForEach does; nothing is opened.
FanOutPlan prepareFanOut(const std::vector<Sign>& signs, const CommandForSign& commandFor);

// Sends a prepared fan-out: the warnings, then each line's signs in turn on
// a line of their own (at most options.maxLinesAtOnce threads). `stop` is
// this run's stop request (any thread may call requestStop(): no sign starts
// after it, a list send ends at its next wait) and the wait of the list
// sends' pauses; it is shared by the lines' threads. Returns when every line
// is done.
FanOutSummary runFanOut(const FanOutPlan& plan, InterruptibleWait& stop, FanOutObserver& observer,
                        const FanOutOptions& options = {});

// prepareFanOut, then runFanOut: a refusal comes before any line is touched.
FanOutSummary fanOut(const std::vector<Sign>& signs, const CommandForSign& commandFor,
                     InterruptibleWait& stop, FanOutObserver& observer,
                     const FanOutOptions& options = {});

// The same command to every sign (one that carries no address of a sign,
// such as the clock).
FanOutSummary fanOut(const std::vector<Sign>& signs, const Command& command,
                     InterruptibleWait& stop, FanOutObserver& observer,
                     const FanOutOptions& options = {});

// One built command to one sign, on the caller's thread: the sign's port
// lent, the command delivered, the outcome (index 0) with the port named as
// written. The observer's events come as for a fan-out of one.
SignOutcome deliverToSign(const Sign& sign, const Command& command, InterruptibleWait& stop,
                          FanOutObserver& observer);

}  // namespace core
