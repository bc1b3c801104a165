/*
 * Carries out the display operations by turning a request into library calls or into frames
 * written straight to a port, and by passing the outcome on as status text or an error box.
 * DisplayOperations holds the state they share: the chosen address and the held port. Single
 * sends, clock setting and deletes go through DisplayLibrary, while clear-all, the direct clock
 * frame and the full settings frame go through PortLayer. Sending a list starts from a snapshot of
 * its rows, which ListSendJob works through after a delete, on whatever thread calls run(). Both
 * ways of deleting share deleteOnLine, and its wait argument decides whether the delete can be
 * stopped.
 */
#include "operations.h"

#include "message_frame.h"
#include "message_list.h"

namespace core {

ListRow listRowOf(const MessageList& list, int row) {
  return {list.cell(kEffectColumn, row), list.cell(kColourColumn, row),
          list.cell(kRepeatColumn, row), list.cell(kContentColumn, row)};
}

// List rows count from 1 and the snapshot from 0, so list row r lands at index r - 1, and runRows
// undoes the same shift. A last record of 0 gives an empty snapshot.
ListSnapshot snapshotOf(const MessageList& list) {
  ListSnapshot rows;
  const int last = list.lastRecord();
  rows.reserve(last);
  for (int r = 1; r <= last; ++r) rows.append(listRowOf(list, r));
  return rows;
}

// Port, delay and delete slot keep the struct's defaults (1, 500 and 0), so a caller that needs
// other values must set them afterwards.
ListSendRequest listSendRequest(UiLanguage language, const CodePage& codePage) {
  ListSendRequest request;
  request.effectItems = effectItems(language, codePage);
  request.colourItems = colourItems(language, codePage);
  return request;
}

QString statusText(const ListSendProgress& progress) {
  using Phase = ListSendProgress::Phase;
  switch (progress.phase) {
    case Phase::Deleting: return status::kWaiting;
    case Phase::Deleted: return status::kDeleteOk;
    case Phase::DeleteFailed: return status::kComError;
    case Phase::SendingRow: return status::sending(progress.row, progress.count);
    case Phase::PortNotOpened: return status::kListComError;
    case Phase::Sent: return status::kSendOk;
  }
  // Reached only by a value outside the enumerators. With no default label, a compiler can warn
  // when a new phase has no case.
  return QString();
}

namespace {

// The delete operation over any wait. False when a wait was stopped. Throws
// ConversionError.
bool deleteOnLine(DisplayLibrary& library, int address, const DeleteRequest& request,
                  const std::function<bool(int)>& wait,
                  const std::function<void(bool deleting, bool ok)>& report) {
  // The second argument means nothing while the first is true; callers look at it only once the
  // delete has returned.
  report(true, true);
  if (!wait(10)) return false;
  // Both numbers are read after the first report, so a text that fails to convert leaves the
  // waiting status in place and no delete is sent. The slot is read first, so its error is the one
  // shown if both are bad.
  const int slot = request.slot.read();
  const int port = request.port.read();
  const int result = library.dellMessage(port, kBaudCode, address, slot);
  // The answer is kept rather than acted on, so a stop during these 200 ms still lets the delete's
  // result be reported before the caller is told to end.
  const bool carryOn = wait(200);
  report(false, result == 0);
  return carryOn;
}

// The caller's own thread: the Sleeper's waits cannot be stopped.
class SleeperWait : public InterruptibleWait {
 public:
  explicit SleeperWait(Sleeper& sleeper) : sleeper_(sleeper) {}
  bool wait(int milliseconds) override {
    sleeper_.sleep(milliseconds);
    return true;
  }
  void requestStop() override {}
  bool stopRequested() const override { return false; }

 private:
  Sleeper& sleeper_;
};

}  // namespace

// --- ListSendJob ---------------------------------------------------------------

ListSendJob::ListSendJob(DisplayLibrary& library, InterruptibleWait& wait, int address,
                         ListSendRequest request, ListSnapshot rows, CodePage codePage)
    : library_(library),
      wait_(wait),
      address_(address),
      request_(std::move(request)),
      rows_(std::move(rows)),
      codePage_(std::move(codePage)) {}

// The stop request lives in the wait object, not in the job, so the job and whoever else holds
// that wait see the same state.
void ListSendJob::stop() { wait_.requestStop(); }
bool ListSendJob::stopRequested() const { return wait_.stopRequested(); }

void ListSendJob::report(ListSendProgress::Phase phase, int row) {
  // The callback is optional. The row count goes with each report, so a receiver needs no access
  // to the snapshot.
  if (progress_) progress_({phase, row, int(rows_.size())});
}

// The handlers also cover exceptions thrown by the progress callback, since it is called from
// inside runRows. Nothing may escape here: an exception leaving a noexcept function ends the
// program.
ListSendJob::Result ListSendJob::run() noexcept {
  // Built as the rows go, so that rows sent before a failure stay counted.
  Result result;
  try {
    runRows(result);
  } catch (const ConversionError& error) {
    // Replaces the Stopped outcome that runRows sets on entry, while rowsSent keeps its count. If
    // the third row fails to convert, the result is ConversionFailed with rowsSent at 2.
    result.outcome = Outcome::ConversionFailed;
    result.error = conversionErrorText(error, codePage_);
  } catch (const std::exception& error) {
    result.outcome = Outcome::Failed;
    result.error =
        QStringLiteral("The list send stopped: %1").arg(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    result.outcome = Outcome::Failed;
    result.error = QStringLiteral("The list send stopped: unknown error");
  }
  return result;
}

// Stopped is set first so that the early returns need not set it; only a refused port or reaching
// the end replaces it. With three rows and the default delay of 500, the waits add up to 10 + 200
// + 2000 + 3 * 500 = 3710 ms. An empty list still runs the delete and ends as Sent with no rows.
void ListSendJob::runRows(Result& result) {
  using Phase = ListSendProgress::Phase;
  // The list goes after whatever the display stored before; what the delete
  // reports stays on the line until the first row, and its failure does not
  // stop the send.
  result.outcome = Outcome::Stopped;
  const DeleteRequest deletion{request_.port, request_.deleteSlot};
  if (!deleteOnLine(
          library_, address_, deletion, [this](int ms) { return wait_.wait(ms); },
          [this](bool deleting, bool ok) {
            report(deleting ? Phase::Deleting : ok ? Phase::Deleted : Phase::DeleteFailed);
          }))
    return;
  if (!wait_.wait(2000)) return;

  const int lastRecord = int(rows_.size());
  for (int r = 1; r <= lastRecord; ++r) {
    // Catches a stop that arrived while the previous row was inside the library call, before the
    // next row is announced.
    if (stopRequested()) return;
    const ListRow& row = rows_[r - 1];
    report(Phase::SendingRow, r);
    // The delay is read anew for each row, after the row has been reported. A bad delay text
    // therefore ends the job at the first row, with the delete already done.
    if (!wait_.wait(request_.delay.read())) return;
    // The row is converted only when its turn comes, so a bad cell does not hold back the rows
    // before it.
    const MessageCall call = listRowCall(row, request_, codePage_);
    const int port = request_.port.read();
    const int sent = library_.sendMessageRG(port, kBaudCode, address_, call.storeFlag, call.slot,
                                            call.effect, call.colour, call.repeat, call.text);
    // An answer of 1 ends the list without counting this row.
    if (sent == 1) {
      report(Phase::PortNotOpened);
      result.outcome = Outcome::PortNotOpened;
      return;
    }
    ++result.rowsSent;
  }
  report(Phase::Sent);
  result.outcome = Outcome::Sent;
}

// --- The program's own frames ------------------------------------------------------

OwnFrameWrite writeOwnFrame(PortLayer& layer, int port, const QByteArray& frame,
                            const std::function<void()>& beforeClose) {
  // The optional fields stay empty for steps that were not reached, which lets a caller tell a
  // step not tried from one that failed.
  OwnFrameWrite steps;
  steps.frameSize = int(frame.size());
  steps.opened = layer.open(port);
  if (steps.opened != 0) return steps;
  steps.configured = layer.configure(port, kBaudCode, kModeCode);
  // A line left at the wrong speed would turn the frame into noise.
  if (*steps.configured == 0) {
    steps.written = layer.write(port, frame);
    if (beforeClose) beforeClose();
  }
  // Runs after a refused configuration too, because the port is open by then and would otherwise
  // stay taken. The close result is recorded but has no part in ok().
  steps.closed = layer.close(port);
  return steps;
}

// --- HeldPort --------------------------------------------------------------------

bool HeldPort::open(PortLayer& layer, int port) {
  // Only the low eight bits of the open result are tested, so a result of 0x100 would count as
  // opened.
  if ((layer.open(port) & 0xFF) != 0) return false;
  if (layer.configure(port, kBaudCode, kModeCode) != 0) {
    layer.close(port);
    return false;
  }
  open_ = true;
  port_ = port;
  return true;
}

int HeldPort::write(PortLayer& layer, const QByteArray& bytes) {
  // The -1 can never equal a frame's size, so callers that compare the two see a failure.
  if (!open_) return -1;
  return layer.write(port_, bytes);
}

void HeldPort::close(PortLayer& layer) {
  layer.close(port_);
  open_ = false;
}

// --- DisplayOperations -------------------------------------------------------------

DisplayOperations::DisplayOperations(const Devices& devices, CodePage codePage)
    : devices_(devices), codePage_(std::move(codePage)) {}

// A conversion error leaves before address_ is assigned, so the previous address stays in use. An
// out-of-range text does store the address that selectAddress chose, before the warning is shown.
// The empty return covers both the error and a valid address: in either case the field's text
// stays as typed.
std::optional<QByteArray> DisplayOperations::chooseAddress(const QByteArray& addressText) {
  AddressChoice choice;
  try {
    choice = selectAddress(addressText, codePage_);
  } catch (const ConversionError& error) {
    devices_.prompter.error(conversionErrorText(error, codePage_));
    return std::nullopt;
  }
  address_ = choice.address;
  if (!choice.outOfRange) return std::nullopt;
  devices_.prompter.warning(addressWarningText(), addressWarningCaption());
  return textAfterAddressWarning();
}

HoldResult DisplayOperations::holdPort(int port) {
  if (!heldPort_.open(devices_.port, port)) return HoldResult::Refused;
  devices_.status.setStatus(status::kPortOpen);
  return HoldResult::Held;
}

HoldResult DisplayOperations::releasePort() {
  heldPort_.close(devices_.port);
  devices_.status.setStatus(status::kPortClosed);
  return HoldResult::Released;
}

void DisplayOperations::sendMessageNow(const MessageRequest& request) {
  sendMessage(request, request.effect);
}

void DisplayOperations::resetControllers(const MessageRequest& request) {
  sendMessage(request, 'R');
}

// The message fields and the port are converted before the library call, so a conversion error
// means nothing was sent and the status line keeps its text. The effect comes as its own argument
// so that the reset can replace the request's letter.
void DisplayOperations::sendMessage(const MessageRequest& request, char effect) {
  try {
    const MessageCall call = messageCall(request, effect);
    const int port = request.port.read();
    const int result =
        devices_.library.sendMessageRG(port, kBaudCode, address_, call.storeFlag, call.slot,
                                       call.effect, call.colour, call.repeat, call.text);
    devices_.status.setStatus(result == 1 ? status::kNoPort : status::kSendOk);
  } catch (const ConversionError& error) {
    devices_.prompter.error(conversionErrorText(error, codePage_));
  }
}

// The wait here always answers true, so deleteOnLine runs to its end and its return value carries
// no news.
void DisplayOperations::deleteStored(const DeleteRequest& request) {
  try {
    deleteOnLine(
        devices_.library, address_, request,
        [this](int ms) {
          devices_.sleeper.sleep(ms);
          return true;
        },
        [this](bool deleting, bool ok) {
          devices_.status.setStatus(deleting ? status::kWaiting
                                    : ok     ? status::kDeleteOk
                                             : status::kComError);
        });
  } catch (const ConversionError& error) {
    devices_.prompter.error(conversionErrorText(error, codePage_));
  }
}

void DisplayOperations::setClocks(const ClockRequest& request) {
  try {
    const int port = request.port.read();
    // Here any nonzero answer is a failure, unlike sendMessageRG, where only 1 is treated as one.
    const int result = devices_.library.setTime(port, kBaudCode, address_, request.mode);
    // The library reads the clock itself; the text shows the time after it returned.
    const QDateTime after = devices_.clock.now();
    devices_.status.setStatus(result != 0 ? status::kComError
                                          : status::clockSet(dateTimeText(after)));
  } catch (const ConversionError& error) {
    devices_.prompter.error(conversionErrorText(error, codePage_));
  }
}

void DisplayOperations::clearAllStored() {
  if (!heldPort_.held()) {
    devices_.prompter.warning(box::kPortNotOpen, box::kPortNotOpenCaption);
    return;
  }
  const QByteArray frame = clearAllFrame(address_);
  const int written = heldPort_.write(devices_.port, frame);
  devices_.sleeper.sleep(200);
  // A partial write counts as a failure: the byte count must match the whole frame.
  devices_.status.setStatus(written == frame.size() ? status::kClearAllOk : status::kComError);
}

ContentWithPlaceholder DisplayOperations::appendTimePlaceholder(const QByteArray& content) {
  // The limit applies to the joined text, so the placeholder's own bytes count towards it.
  const ContentCut cut = cutToByteLimit(content + timePlaceholderText(codePage_));
  if (cut.cut)
    devices_.prompter.warning(QString::fromUtf8(kContentTooLongText),
                              QString::fromUtf8(kContentTooLongCaption));
  devices_.status.setStatus(status::kTimeChipNote);
  return {cut.bytes, cut.cut};
}

void DisplayOperations::writeClockDirect(int port) {
  devices_.status.setStatus(status::kWaiting);
  devices_.sleeper.sleep(10);
  // The time is taken after the short wait, so the frame carries a time as close to the write as
  // possible.
  const QByteArray frame = directClockFrame(devices_.clock.now());
  bool sent = false;
  // Holding some port is not enough: with port 3 held and port 4 asked for, the frame takes the
  // other branch, which opens and closes port 4 itself.
  if (heldPort_.held() && heldPort_.port() == port) {
    // The line is held: write on it and leave it open, as held.
    sent = heldPort_.write(devices_.port, frame) == frame.size();
    devices_.sleeper.sleep(200);
  } else {
    // The 200 ms pass before the port is closed, giving the bytes time to leave the line.
    sent = writeOwnFrame(devices_.port, port, frame, [this] { devices_.sleeper.sleep(200); }).ok();
  }
  devices_.status.setStatus(sent ? status::kSendOk : status::kComError);
}

// The address is copied into the job here, so a later chooseAddress does not redirect a list
// already under way.
std::unique_ptr<ListSendJob> DisplayOperations::makeListSendJob(const ListSendRequest& request,
                                                                ListSnapshot rows,
                                                                InterruptibleWait& wait) const {
  return std::make_unique<ListSendJob>(devices_.library, wait, address_, request, std::move(rows),
                                       codePage_);
}

ListSendJob::Result DisplayOperations::clearAndSendList(const ListSendRequest& request,
                                                        ListSnapshot rows) {
  // Must be declared before the job, which keeps a reference to it; locals are destroyed in
  // reverse order, so the job goes first.
  SleeperWait wait(devices_.sleeper);
  auto job = makeListSendJob(request, std::move(rows), wait);
  job->setProgressCallback(
      [this](const ListSendProgress& p) { devices_.status.setStatus(statusText(p)); });
  const ListSendJob::Result result = job->run();
  // A refused port needs no box, since its text has already reached the status line through the
  // progress callback. Stopped cannot come up here, because SleeperWait never reports a stop.
  if (result.outcome == ListSendJob::Outcome::ConversionFailed ||
      result.outcome == ListSendJob::Outcome::Failed)
    devices_.prompter.error(result.error);
  return result;
}

// --- The settings -------------------------------------------------------------------

std::optional<QString> statusText(SettingsSendOutcome outcome) {
  switch (outcome) {
    case SettingsSendOutcome::Sent: return status::kSettingsSent;
    case SettingsSendOutcome::ComError: return status::kSettingsComError;
    case SettingsSendOutcome::PortNotOpened: break;
  }
  return std::nullopt;
}

// Only the full frame can return PortNotOpened, because writeOwnFrame records its open step
// separately. The short form has a single library answer, so any failure there, whatever its
// cause, becomes ComError.
SettingsSendOutcome sendSettings(const SettingsSend& send, DisplayLibrary& library,
                                 PortLayer& port) {
  if (send.fullFrame) {
    const OwnFrameWrite steps = writeOwnFrame(port, send.port, parameterFrame(send));
    if (steps.opened != 0) return SettingsSendOutcome::PortNotOpened;
    return steps.ok() ? SettingsSendOutcome::Sent : SettingsSendOutcome::ComError;
  }
  const SetParaArguments args = setParaArguments(send);
  const int result = library.setPara(args.port, kBaudCode, args.address, args.speed, args.pause);
  return result != 0 ? SettingsSendOutcome::ComError : SettingsSendOutcome::Sent;
}

}  // namespace core
