// send-list: the program's own list send (ListSendJob) with the port, the
// address, the delay and the font from the command line, progress on stderr
// and SIGINT/SIGTERM as its stop.
#include <QFileInfo>
#include <QString>
#include <atomic>
#include <optional>
#include <ostream>

#include "command_support.h"
#include "commands.h"
#include "devices.h"
#include "dry_run.h"
#include "list_check.h"
#include "list_file.h"
#include "message_list.h"
#include "operations.h"
#include "stop_signal.h"

namespace signctl {

namespace {

// The job's waits through the tool's sleeper, stopped by SIGINT or SIGTERM.
// A signal ends the wait it comes in (the sleeper returns at once on it) or,
// coming during a frame, lets that frame finish and ends the job before the
// next wait or row: the job asks before every row and after every wait.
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

// --dry-run: every frame the send would write, one line each, and no waits.
class PrintingLibrary : public core::DisplayLibrary {
 public:
  explicit PrintingLibrary(Environment& env) : env_(env) {}
  int sendMessageRG(int, int, int address, int storeFlag, int slot, int effect, int color, int repeat,
                    const QByteArray& text) override {
    printFrame(env_, dry::sendMessageRG(address, storeFlag, slot, effect, color, repeat, text));
    return 3;
  }
  int dellMessage(int, int, int address, int slot) override {
    printFrame(env_, dry::dellMessage(address, slot));
    return 0;
  }
  int setTime(int, int, int, int) override { return 0; }
  int setPara(int, int, int, int, int) override { return 0; }

 private:
  Environment& env_;
};

class NoWait : public core::InterruptibleWait {
 public:
  bool wait(int) override { return true; }
  void requestStop() override {}
  bool stopRequested() const override { return false; }
};

// The job's status texts as progress on stderr: a bar redrawn in place on a
// terminal, plain lines for a log.
class Progress {
 public:
  Progress(Environment& env, int rows, bool quiet) : env_(env), rows_(rows), quiet_(quiet) {}

  void operator()(const core::ListSendProgress& progress) {
    using Phase = core::ListSendProgress::Phase;
    switch (progress.phase) {
      case Phase::SendingRow:
        row_ = progress.row;
        showRow();
        break;
      case Phase::DeleteFailed:
        deleteFailed_ = true;
        endBar();
        env_.err << "signctl: send-list: the delete before the list failed; sending the list anyway\n";
        break;
      case Phase::Deleted:
        show("stored messages deleted");
        break;
      case Phase::Deleting:
      case Phase::PortNotOpened:
      case Phase::Sent:
        break;
    }
  }

  bool deleteFailed() const { return deleteFailed_; }
  int row() const { return row_; }  // the last row announced
  void endBar() {
    if (barShown_) env_.err << '\n';
    barShown_ = false;
  }

 private:
  void show(const char* line) {
    if (quiet_ || env_.errIsTerminal) return;
    env_.err << "send-list: " << line << '\n';
  }
  void showRow() {
    if (quiet_) return;
    if (!env_.errIsTerminal) {
      env_.err << "send-list: row " << row_ << " of " << rows_ << '\n';
      return;
    }
    constexpr int kWidth = 30;
    const int filled = rows_ > 0 ? row_ * kWidth / rows_ : kWidth;
    env_.err << "\rsend-list [" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] row " << row_
             << " of " << rows_ << std::flush;
    barShown_ = true;
  }

  Environment& env_;
  int rows_;
  bool quiet_;
  int row_ = 0;
  bool deleteFailed_ = false;
  bool barShown_ = false;
};

std::string rowsText(int from, int to) {
  return from == to ? "row " + std::to_string(from) : "rows " + std::to_string(from) + " to " + std::to_string(to);
}

}  // namespace

int listSendCommand(const ListSendOptions& options, const LineOptions& line, Environment& env) {
  const int address = parseAddress(line.address);
  PortChoice port(line.port);
  const bool deleteAll = options.deleteSlot == "all";
  const int deleteSlot = deleteAll ? 0 : parseNumber(options.deleteSlot, 1, 99, "--delete-slot");

  const core::Settings settings = programSettings(env);
  const core::CodePage codePage(settings.codePage);
  core::MessageList list(settings.uiLanguage, codePage);
  const QString fileName = QString::fromLocal8Bit(options.file.c_str());
  if (!QFileInfo(fileName).isFile()) throw UsageError(options.file + ": no such list file");
  const core::ListFileResult read = core::openListFile(list, fileName);
  if (!read.ok()) throw UsageError(read.message.toStdString());
  // The whole list is checked before the delete: a list refused half way
  // would leave the display emptied, or holding only its first rows.
  if (const std::optional<core::ListProblem> problem = core::listFileProblem(read))
    throw UsageError(options.file + ": " + problem->text().toStdString() + "; nothing sent");
  const core::CheckedList checked = core::checkListForSend(core::snapshotOf(list), settings.uiLanguage, codePage);
  if (!checked.ok()) throw UsageError(options.file + ": " + checked.problem->text().toStdString() + "; nothing sent");
  for (const core::ListFileWarning& warning : read.warnings)
    env.err << "signctl: warning: " << options.file << ": " << warning.text.toStdString() << '\n';

  // The running caption set's item texts decide each row's effect and colour.
  core::ListSendRequest request = core::listSendRequest(settings.uiLanguage, codePage);
  request.delay = options.delay;
  request.secondFont = options.font == 2;
  request.deleteSlot = deleteAll ? 0 : deleteSlot;
  const core::ListSnapshot& rows = checked.rows;
  const int lastRecord = static_cast<int>(rows.size());

  Progress progress(env, lastRecord, line.dryRun);

  if (line.dryRun) {
    request.port = 1;  // opened by nothing
    PrintingLibrary printing(env);
    NoWait noWait;
    core::ListSendJob job(printing, noWait, address, request, rows, codePage);
    const core::ListSendJob::Result result = job.run();
    if (result.outcome == core::ListSendJob::Outcome::ConversionFailed)
      throw UsageError(options.file + ": row " + std::to_string(result.rowsSent + 1) + ": " +
                       result.error.toStdString());
    if (result.outcome == core::ListSendJob::Outcome::Failed) throw LineError(result.error.toStdString());
    return kDone;
  }

  request.port = port.number();
  StopSignals stopSignals;
  core::SignlinkLibrary library;
  SignalStoppedWait wait(env.sleeper);
  core::ListSendJob job(library, wait, address, request, rows, codePage);
  job.setProgressCallback([&progress](const core::ListSendProgress& p) { progress(p); });
  const core::ListSendJob::Result result = job.run();
  progress.endBar();

  using Outcome = core::ListSendJob::Outcome;
  switch (result.outcome) {
    case Outcome::Sent:
      // An empty list sends nothing but the delete: its failure is the answer.
      if (progress.deleteFailed() && lastRecord == 0) portNotOpened(port);
      if (progress.deleteFailed())
        throw LineError("the delete before the list failed, then " + std::to_string(lastRecord) +
                        (lastRecord == 1 ? " row was" : " rows were") +
                        " sent: the display still holds its old messages as well");
      if (!env.errIsTerminal)
        env.err << "send-list: " << lastRecord << (lastRecord == 1 ? " row" : " rows") << " sent\n";
      return kDone;
    case Outcome::PortNotOpened: {
      const int failed = result.rowsSent + 1;
      const std::string unsent = failed < lastRecord ? rowsText(failed, lastRecord) : rowsText(failed, failed);
      throw LineError(unsent + " not sent: " + port.whyNotOpened());
    }
    case Outcome::ConversionFailed:
      throw UsageError(options.file + ": row " + std::to_string(result.rowsSent + 1) + ": " +
                       result.error.toStdString() + (result.rowsSent > 0 ? " (the rows before it were sent)" : ""));
    case Outcome::Stopped:
      env.err << "signctl: send-list: stopped by signal " << StopSignals::signalNumber() << " after "
              << result.rowsSent << " of " << lastRecord << " rows"
              << (result.rowsSent < lastRecord ? "; " + rowsText(result.rowsSent + 1, lastRecord) + " not sent"
                                               : std::string())
              << '\n';
      return kStopped;
    case Outcome::Failed:
      throw LineError(result.error.toStdString() + " after " + std::to_string(result.rowsSent) + " of " +
                      std::to_string(lastRecord) + " rows");
  }
  return kDone;
}

}  // namespace signctl
