/*
 * Runs the window's display commands on one worker thread and brings their results back as
 * signals. A command copies its request into a task and posts it; the task calls the operations,
 * whose texts and boxes go out through reports_, and backOnWindow queues a result for the window's
 * thread. A list send also has a stop function and the listSending_ flag, which the worker's task
 * never touches itself. The objects refer to one another, so the order of construction and the
 * worker-first teardown matter.
 */
#include "line_session.h"

#include "devices.h"
#include "line_reports.h"
#include "line_worker.h"

namespace windows {

// The gaps in devices_ are filled first, because `used` binds references to whatever its pointers
// name at that moment. The worker is made after operations_, so no task can run without it.
LineSession::LineSession(const LineDevices& devices, core::Prompter& prompter,
                         const core::CodePage& codePage, QObject* parent)
    : QObject(parent), devices_(devices), prompter_(prompter) {
  // From here on devices_ names what is used: the given thing or our own.
  if (!devices_.library)
    devices_.library = (ownLibrary_ = std::make_unique<core::SignlinkLibrary>()).get();
  if (!devices_.port) devices_.port = (ownPort_ = std::make_unique<core::SerialPortLayer>()).get();
  if (!devices_.sleeper)
    devices_.sleeper = (ownSleeper_ = std::make_unique<core::ThreadSleeper>()).get();
  if (!devices_.clock) devices_.clock = (ownClock_ = std::make_unique<core::SystemClock>()).get();
  reports_ = std::make_unique<LineReports>(prompter_);
  connect(reports_.get(), &LineReports::status, this, &LineSession::status);
  const core::Devices used{*devices_.library, *devices_.port,    *reports_,
                           *reports_,         *devices_.sleeper, *devices_.clock};
  operations_ = std::make_unique<core::DisplayOperations>(used, codePage);
  if (devices_.drainPort1) drain_ = std::make_unique<core::ReceiveDrain>(1);
  worker_ = std::make_unique<LineWorker>();
  connect(worker_.get(), &LineWorker::busyChanged, this, &LineSession::busyChanged);
  connect(worker_.get(), &LineWorker::taskFailed, this,
          [this](const QString& text) { prompter_.error(text); });
}

// Resetting the worker joins its thread. Results still queued for this object are dropped with it,
// so their signals are not emitted.
LineSession::~LineSession() { worker_.reset(); }

int LineSession::address() const { return operations_->address(); }
bool LineSession::portHeld() const { return operations_->portHeld(); }
bool LineSession::busy() const { return worker_->busy(); }

std::optional<QByteArray> LineSession::chooseAddress(const QByteArray& addressText) {
  return operations_->chooseAddress(addressText);
}

core::ContentWithPlaceholder LineSession::appendTimePlaceholder(const QByteArray& content) {
  return operations_->appendTimePlaceholder(content);
}

void LineSession::onLine(std::function<void()> operation) { worker_->post(std::move(operation)); }

void LineSession::backOnWindow(std::function<void()> show) {
  // Qt delivers events posted to one thread in posting order, even for different receivers, so a
  // result follows the texts reports_ queued before it.
  QMetaObject::invokeMethod(this, std::move(show), Qt::QueuedConnection);
}

void LineSession::holdOrReleasePort(int port) {
  // The choice is made inside the task, so it sees the port as the operations queued earlier left
  // it.
  onLine([this, port] {
    const core::HoldResult result =
        operations_->portHeld() ? operations_->releasePort() : operations_->holdPort(port);
    backOnWindow([this, result] { emit portHoldChanged(result); });
  });
}

void LineSession::sendMessageNow(const core::MessageRequest& request) {
  onLine([this, request] { operations_->sendMessageNow(request); });
}

void LineSession::resetControllers(const core::MessageRequest& request) {
  onLine([this, request] { operations_->resetControllers(request); });
}

void LineSession::deleteStored(const core::DeleteRequest& request) {
  onLine([this, request] { operations_->deleteStored(request); });
}

void LineSession::setClocks(const core::ClockRequest& request) {
  onLine([this, request] { operations_->setClocks(request); });
}

void LineSession::writeClockDirect(int port) {
  onLine([this, port] { operations_->writeClockDirect(port); });
}

void LineSession::clearAllStored() {
  onLine([this] { operations_->clearAllStored(); });
}

void LineSession::clearAndSendList(const core::ListSendRequest& request, core::ListSnapshot rows) {
  // Counted before `rows` is moved into the job.
  const int rowCount = int(rows.size());
  std::shared_ptr<core::InterruptibleWait> wait =
      devices_.listSendWait ? devices_.listSendWait() : std::make_unique<core::StoppableWait>();
  std::shared_ptr<core::ListSendJob> job =
      operations_->makeListSendJob(request, std::move(rows), *wait);
  // The raw pointer holds for the whole job: reports_ is destroyed only after the worker has been
  // joined.
  job->setProgressCallback([reports = reports_.get()](const core::ListSendProgress& progress) {
    reports->setStatus(core::statusText(progress));
  });
  // Set before post, which emits busyChanged(true) at once on an idle line;
  // MainWindow::setLineBusy reads this flag there to keep its stop button enabled.
  listSending_ = true;
  worker_->post(
      [this, job, wait, rowCount] {
        const core::ListSendJob::Result result = job->run();
        backOnWindow([this, result, rowCount] { showListSendEnd(result, rowCount); });
      },
      // The job reads its wait by reference, and the worker may call this
      // stop after the send has ended and the task above is gone: the stop
      // holds the wait as well as the job.
      [job, wait] { job->stop(); });
}

void LineSession::showListSendEnd(const core::ListSendJob::Result& result, int rowCount) {
  // Cleared first, so whoever handles listSendEnded already finds the send over.
  listSending_ = false;
  switch (result.outcome) {
    case core::ListSendJob::Outcome::Stopped:
      emit status(core::status::stopped(result.rowsSent, rowCount));
      break;
    case core::ListSendJob::Outcome::ConversionFailed:
    case core::ListSendJob::Outcome::Failed: prompter_.error(result.error); break;
    case core::ListSendJob::Outcome::Sent:
    case core::ListSendJob::Outcome::PortNotOpened: break;  // the job's own last text stands
  }
  emit listSendEnded();
}

void LineSession::sendSettings(const core::SettingsSend& send) {
  // Uses the library and the port directly instead of operations_, but still as a queued task, so
  // it cannot overlap another operation.
  onLine([this, send] {
    const core::SettingsSendOutcome outcome =
        core::sendSettings(send, *devices_.library, *devices_.port);
    backOnWindow([this, outcome] { emit settingsSent(outcome); });
  });
}

void LineSession::stop() { worker_->stopTasks(); }

}  // namespace windows
