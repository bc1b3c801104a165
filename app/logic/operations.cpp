/*
 * Carries out the display operations over the interfaces in Devices, with a ConversionError caught
 * at the edge of a handler or of the list job. Commands reach the display in two ways: as
 * DisplayLibrary calls that take a port number, or as ready-made frames written through PortLayer,
 * on the held port or in an open-to-close sequence of their own. The list job works on copies of
 * the values and rows, so it can run on a worker thread; Button1Click runs the same job on the
 * caller's thread. CurrentAddress_ and the held port are the state that lasts from one handler to
 * the next.
 */
#include "operations.h"

#include "message_list.h"

namespace logic {

// Fields not assigned here keep the struct's defaults, such as port "1" and list delay "500".
MainWindowValues initialMainWindowValues(UiLanguage language, const CodePage& codePage) {
  MainWindowValues values;
  values.SelEffectItems = selEffectItems(language, codePage);
  // front() needs a list with at least one item. SelEffect stays 0, so index and text name the
  // same item.
  values.SelEffectText = values.SelEffectItems.front();
  values.LEDcolorItems = ledColorItems(language, codePage);
  values.SaveOrNot = language == UiLanguage::English ? 1 : 0;
  values.DelMesNumText = deleteAllItem(language, codePage);
  return values;
}

ListSnapshot snapshotOf(const MessageList& list) {
  ListSnapshot rows;
  // Record r lands at index r - 1, which runRows undoes when it reads. A last record of 0 gives an
  // empty snapshot.
  const int last = list.lastRecord();
  rows.reserve(last);
  for (int r = 1; r <= last; ++r)
    rows.append({list.cell(kEffectColumn, r), list.cell(kColourColumn, r),
                 list.cell(kRepeatColumn, r), list.cell(kContentColumn, r)});
  return rows;
}

namespace {

// The delete operation over any wait and status line. False when a wait was
// stopped. Throws ConversionError.
bool deleteStored(DisplayLibrary& library, int currentAddress, const MainWindowValues& values,
                  const std::function<bool(int)>& wait, const std::function<void(const QString&)>& status) {
  status(status::kWaiting);
  // A stop here ends the operation before any text is converted or the library called. The waiting
  // text stays on the status line.
  if (!wait(10)) return false;
  // Slot and port are worked out before the library call, so a text that is not a number throws
  // with nothing deleted.
  const int slot = deleteSlot(values.DelMesNum, values.DelMesNumText);
  const int port = strictToInt(values.SelComNum);
  const int result = library.dellMessage(port, kBaudCode, currentAddress, slot);
  // The delete has already been handed over, so its result is reported even when this wait was
  // stopped. Only the return value tells the caller to go no further.
  const bool carryOn = wait(200);
  status(result != 0 ? status::kComError : status::kDeleteOk);
  return carryOn;
}

// The caller's own thread: the Sleeper's waits cannot be stopped.
class SleeperWait : public InterruptibleWait {
 public:
  explicit SleeperWait(Sleeper& sleeper) : sleeper_(sleeper) {}
  bool wait(int milliseconds) override {
    sleeper_.sleep(milliseconds);
    // True means the wait ran its full length; runRows takes false as a stop.
    return true;
  }
  void requestStop() override {}
  bool stopRequested() const override { return false; }

 private:
  Sleeper& sleeper_;
};

}  // namespace

// The wait given here always returns true, so the result of deleteStored says nothing new and is
// dropped. A ConversionError passes through to the caller.
void deleteStoredMessages(const Devices& devices, int currentAddress, const MainWindowValues& values) {
  deleteStored(
      devices.library, currentAddress, values,
      [&](int ms) {
        devices.sleeper.sleep(ms);
        return true;
      },
      [&](const QString& text) { devices.status.setStatus(text); });
}

// --- ListSendJob ---------------------------------------------------------------

ListSendJob::ListSendJob(DisplayLibrary& library, InterruptibleWait& wait, int currentAddress,
                         MainWindowValues values, ListSnapshot rows, CodePage codePage)
    : library_(library),
      wait_(wait),
      currentAddress_(currentAddress),
      values_(std::move(values)),
      rows_(std::move(rows)),
      codePage_(std::move(codePage)) {}

// The job keeps no stop flag of its own: the request lives in the wait object, so jobs sharing one
// wait would also share the stop.
void ListSendJob::stop() { wait_.requestStop(); }
bool ListSendJob::stopRequested() const { return wait_.stopRequested(); }

void ListSendJob::report(int row, const QString& status) {
  // Without a callback the status texts are dropped and the send goes on.
  if (progress_) progress_({row, int(rows_.size()), status});
}

ListSendJob::Result ListSendJob::run() noexcept {
  // Built as the rows go, so that rows sent before a failure stay counted.
  Result result;
  // ConversionError derives from std::runtime_error, so its handler must come before the one for
  // std::exception. Since run() is noexcept, an exception leaving it would end the program. If row
  // 5 holds a bad repeat text, the result is ConversionFailed with rowsSent 4.
  try {
    runRows(result);
  } catch (const ConversionError& error) {
    result.outcome = Outcome::ConversionFailed;
    result.error = conversionErrorText(error, codePage_);
  } catch (const std::exception& error) {
    result.outcome = Outcome::Failed;
    result.error = QStringLiteral("The list send stopped: %1").arg(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    result.outcome = Outcome::Failed;
    result.error = QStringLiteral("The list send stopped: unknown error");
  }
  return result;
}

void ListSendJob::runRows(Result& result) {
  // The list goes after whatever the display stored before; what the delete
  // reports stays on the line until the first row, and its failure does not
  // stop the send.
  result.outcome = Outcome::Stopped;
  // The outcome was set to Stopped beforehand, so the plain returns after a stopped wait need not
  // set it. A refused port, an exception or the end of the list overwrites it.
  if (!deleteStored(library_, currentAddress_, values_, [this](int ms) { return wait_.wait(ms); },
                    [this](const QString& text) { report(0, text); }))
    return;
  if (!wait_.wait(2000)) return;

  const int lastRecord = int(rows_.size());
  for (int r = 1; r <= lastRecord; ++r) {
    // Catches a stop that came while the previous row was inside the library call, where no wait
    // could notice it.
    if (stopRequested()) return;
    const ListRow& row = rows_[r - 1];
    const char effect = withFontBit(
        listEffectLetter(row.effect, values_.SelEffectItems, codePage_), values_.FontStyle);
    const int colour = listColourBits(row.colour, values_.LEDcolorItems);
    report(r, status::sending(r, lastRecord));
    // The delay comes before the row's frame, so a stop during it leaves this row unsent. With
    // "500" the first row goes out at least 2500 ms after the delete's own waits. The text is
    // converted here for the first time, so a bad delay shows up only after the delete has run.
    if (!wait_.wait(strictToInt(values_.ListDelay))) return;
    const int repeat = strictToInt(row.repeat);
    const int port = strictToInt(values_.SelComNum);
    const int sent = library_.sendMessageRG(port, kBaudCode, currentAddress_, 'M', 0, effect, colour,
                                            repeat, row.content);
    // Only an answer of 1 ends the list; other values count the row as sent.
    if (sent == 1) {
      report(0, status::kListComError);
      result.outcome = Outcome::PortNotOpened;
      return;
    }
    ++result.rowsSent;
  }
  report(0, status::kSendOk);
  // Set last, once no row remains. An empty list gets here too, with rowsSent 0 and the delete
  // done.
  result.outcome = Outcome::Sent;
}

// --- The program's own frames ------------------------------------------------------

OwnFrameWrite writeOwnFrame(PortLayer& layer, int port, const QByteArray& frame,
                            const std::function<void()>& beforeClose) {
  OwnFrameWrite steps;
  steps.frameSize = int(frame.size());
  steps.opened = layer.open(port);
  // Leaves configured, written and closed empty, which makes ok() false and shows that those steps
  // were not tried.
  if (steps.opened != 0) return steps;
  steps.configured = layer.configure(port, kBaudCode, kModeCode);
  // A line left at the wrong speed would turn the frame into noise.
  if (*steps.configured == 0) {
    steps.written = layer.write(port, frame);
    if (beforeClose) beforeClose();
  }
  // Runs after a refused configuration as well, so a port opened here is released on both paths.
  // ok() does not look at this result.
  steps.closed = layer.close(port);
  return steps;
}

// --- HeldPort --------------------------------------------------------------------

int HeldPort::open(PortLayer& layer, int port) {
  const int result = layer.open(port);
  // Only the low byte decides: 0 is success, and so would be 256 (0x100). On a refusal open_ and
  // port_ stay as they were. OpenComClick applies the same mask to the returned value.
  if ((result & 0xFF) != 0) return result;
  layer.configure(port, kBaudCode, kModeCode);
  open_ = true;
  port_ = port;
  return result;
}

int HeldPort::write(PortLayer& layer, const QByteArray& bytes) {
  // -1 can never equal a frame's size, so callers that compare the two see a failed write.
  if (!open_) return -1;
  return layer.write(port_, bytes);
}

void HeldPort::close(PortLayer& layer) {
  // port_ keeps its number after the close, so port() means something only while PortIsOpen() is
  // true.
  layer.close(port_);
  open_ = false;
}

// --- MainWindowLogic -------------------------------------------------------------

MainWindowLogic::MainWindowLogic(const Devices& devices, CodePage codePage)
    : devices_(devices), codePage_(std::move(codePage)) {}

std::optional<QByteArray> MainWindowLogic::SelAddressChange(const QByteArray& selAddressText) {
  AddressChoice choice;
  try {
    // A bad text throws before the assignment below, so the previous address stays in force. The
    // empty return then means the same as for a good address: leave the control's text alone.
    choice = selectAddress(selAddressText, codePage_);
  } catch (const ConversionError& error) {
    devices_.prompter.error(conversionErrorText(error, codePage_));
    return std::nullopt;
  }
  // The chosen address is stored before the warning box, for an out-of-range text too.
  CurrentAddress_ = choice.address;
  if (!choice.outOfRange) return std::nullopt;
  devices_.prompter.warning(addressWarningText(), addressWarningCaption());
  return textAfterAddressWarning();
}

OpenComView MainWindowLogic::OpenComClick(const QByteArray& selComNumText) {
  // This parse never throws; a text without digits gives port 0. When a port is already held the
  // number goes unused, because the close goes to the port that was opened.
  const int port = leadingDigitsToInt(selComNumText);
  OpenComView view;
  if (heldPort_.PortIsOpen()) {
    heldPort_.close(devices_.port);
    view.ComState = caption::kComStateClosed;
    view.OpenCom = caption::kOpenPort;
    view.SelComNumEnabled = true;
    devices_.status.setStatus(status::kPortClosed);
    return view;
  }
  if ((heldPort_.open(devices_.port, port) & 0xFF) != 0) {
    view.ComState = caption::kComStateError;
    // OpenCom and SelComNumEnabled stay empty, so the button and the selector keep their state and
    // another port can be tried.
    return view;
  }
  view.ComState = caption::kComStateOk;
  view.OpenCom = caption::kClosePort;
  view.SelComNumEnabled = false;  // the held port's number may not change under it
  devices_.status.setStatus(status::kPortOpen);
  return view;
}

void MainWindowLogic::SendNotSaveClick(const MainWindowValues& values) {
  sendEditedMessage(values, withFontBit(directEffectLetter(values.PartitionDisplay, values.SelEffect),
                                        values.FontStyle));
}

// The controller reset travels as a message frame with the letter 'R' and the
// editor's other fields; the font bit would turn it into another command.
void MainWindowLogic::Button5Click(const MainWindowValues& values) { sendEditedMessage(values, 'R'); }

void MainWindowLogic::sendEditedMessage(const MainWindowValues& values, char effect) {
  // Every conversion comes before the library call, so a bad text sends nothing and leaves the
  // status line alone. This holds for the reset too: it needs a valid SelTimes although its letter
  // is fixed.
  try {
    const StoreChoice store = storeChoice(values.SaveOrNot, values.SelRecNum);
    const int colour = colourBitsByIndex(values.LEDcolor);
    const int repeat = strictToInt(values.SelTimes);
    const int port = strictToInt(values.SelComNum);
    const int result = devices_.library.sendMessageRG(port, kBaudCode, CurrentAddress_, store.storeFlag,
                                                      store.slot, effect, colour, repeat,
                                                      values.RecContext);
    devices_.status.setStatus(result == 1 ? status::kNoPort : status::kSendOk);
  } catch (const ConversionError& error) {
    devices_.prompter.error(conversionErrorText(error, codePage_));
  }
}

void MainWindowLogic::DelMessageClick(const MainWindowValues& values) {
  try {
    // The waiting text is set before the conversions, so after a conversion error it is still on
    // the status line behind the box.
    deleteStoredMessages(devices_, CurrentAddress_, values);
  } catch (const ConversionError& error) {
    devices_.prompter.error(conversionErrorText(error, codePage_));
  }
}

void MainWindowLogic::Button3Click(const MainWindowValues& values) {
  try {
    const char mode = clockModeLetter(values.SelEffectText, codePage_);
    const int port = strictToInt(values.SelComNum);
    const int result = devices_.library.setTime(port, kBaudCode, CurrentAddress_, mode);
    // The library reads the clock itself; the text shows the time after it returned.
    const QDateTime after = devices_.clock.now();
    devices_.status.setStatus(result != 0 ? status::kComError
                                          : status::clockSet(dateTimeText(after)));
  } catch (const ConversionError& error) {
    devices_.prompter.error(conversionErrorText(error, codePage_));
  }
}

void MainWindowLogic::ClrAllRecClick(const MainWindowValues&) {
  // Works on the held port alone and does not open one itself, unlike Button6Click.
  if (!heldPort_.PortIsOpen()) {
    devices_.prompter.warning(box::kPortNotOpen, box::kPortNotOpenCaption);
    return;
  }
  const QByteArray frame = clearAllFrame(CurrentAddress_);
  const int written = heldPort_.write(devices_.port, frame);
  devices_.sleeper.sleep(200);
  // Success means the layer took the whole frame; a short count or -1 shows the error text.
  devices_.status.setStatus(written == frame.size() ? status::kClearAllOk : status::kComError);
}

Button4Result MainWindowLogic::Button4Click(const QByteArray& recContext) {
  // The limit applies to the content and placeholder together, so content that fitted before can
  // trip the warning once the placeholder is added.
  const ContentCut cut = cutToByteLimit(recContext + timePlaceholderText(codePage_));
  if (cut.cut)
    devices_.prompter.warning(QString::fromUtf8(kContentTooLongText),
                              QString::fromUtf8(kContentTooLongCaption));
  devices_.status.setStatus(status::kTimeChipNote);
  return {cut.bytes, cut.cut};
}

void MainWindowLogic::Button6Click(const MainWindowValues& values) {
  devices_.status.setStatus(status::kWaiting);
  devices_.sleeper.sleep(10);
  // The clock is read after the 10 ms wait, so that the frame's time does not lag by it.
  const QByteArray frame = directClockFrame(devices_.clock.now());
  const int port = leadingDigitsToInt(values.SelComNum);
  bool sent = false;
  // With port 3 held and 3 selected, the frame goes out on the open line, since a second open
  // would be refused as busy. With 4 selected, port 4 is opened and closed for this frame and port
  // 3 stays held.
  if (heldPort_.PortIsOpen() && heldPort_.port() == port) {
    // The window holds the line: write on it and leave it open, as held.
    sent = heldPort_.write(devices_.port, frame) == frame.size();
    devices_.sleeper.sleep(200);
  } else {
    sent = writeOwnFrame(devices_.port, port, frame, [this] { devices_.sleeper.sleep(200); }).ok();
  }
  devices_.status.setStatus(sent ? status::kSendOk : status::kComError);
}

std::unique_ptr<ListSendJob> MainWindowLogic::makeListSendJob(const MainWindowValues& values,
                                                              ListSnapshot rows,
                                                              InterruptibleWait& wait) const {
  // The address is read once, here: a later SelAddressChange does not affect a job already made.
  return std::make_unique<ListSendJob>(devices_.library, wait, CurrentAddress_, values, std::move(rows),
                                       codePage_);
}

ListSendJob::Result MainWindowLogic::Button1Click(const MainWindowValues& values, ListSnapshot rows) {
  // The job refers to this local wait, so it must finish before the function returns; run() blocks
  // until then.
  SleeperWait wait(devices_.sleeper);
  auto job = makeListSendJob(values, std::move(rows), wait);
  job->setProgressCallback([this](const ListSendJob::Progress& p) { devices_.status.setStatus(p.status); });
  const ListSendJob::Result result = job->run();
  // A port that did not open has already been reported on the status line, so it gets no box.
  if (result.outcome == ListSendJob::Outcome::ConversionFailed ||
      result.outcome == ListSendJob::Outcome::Failed)
    devices_.prompter.error(result.error);
  return result;
}

// --- Form2 ---------------------------------------------------------------------------

void SettingsButton2Click(const SettingsDialogValues& values, DisplayLibrary& library,
                          PortLayer& port, StatusSink& label9, Prompter& prompter,
                          const CodePage& codePage) {
  SettingsSend send;
  try {
    // All texts are converted before either path touches the line, so a bad one sends nothing and
    // label9 keeps its text.
    send = readSettingsSend(values, codePage);
  } catch (const ConversionError& error) {
    prompter.error(conversionErrorText(error, codePage));
    return;
  }
  if (send.fullFrame) {
    const OwnFrameWrite steps = writeOwnFrame(port, send.port, parameterFrame(send));
    if (steps.opened != 0) return;  // silently: Label9 keeps its text
    label9.setStatus(steps.ok() ? status::kSettingsSent : status::kSettingsComError);
    return;
  }
  const SetParaArguments args = setParaArguments(send);
  const int result = library.setPara(args.port, kBaudCode, args.address, args.speed, args.pause);
  label9.setStatus(result != 0 ? status::kSettingsComError : status::kSettingsSent);
}

}  // namespace logic
