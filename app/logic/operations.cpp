#include "operations.h"

#include "message_list.h"

namespace logic {

namespace status {
QString sending(int row, int lastRecord) {
  return QStringLiteral("SENDING") + QString::number(row) + QStringLiteral(" OF ") +
         QString::number(lastRecord);
}
QString clockSet(const QString& dateTimeText) {
  return QStringLiteral("SEND ") + dateTimeText + QStringLiteral("   OK");
}
}  // namespace status

QString conversionErrorText(const ConversionError& error, const CodePage& codePage) {
  return QStringLiteral("'%1' is not a valid integer value").arg(codePage.decode(error.text()));
}

MainWindowValues initialMainWindowValues(UiLanguage language, const CodePage& codePage) {
  MainWindowValues values;
  values.SelEffectItems = selEffectItems(language, codePage);
  values.SelEffectText = values.SelEffectItems.front();
  values.LEDcolorItems = ledColorItems(language, codePage);
  values.SaveOrNot = language == UiLanguage::English ? 1 : 0;
  values.DelMesNumText =
      language == UiLanguage::English ? QByteArray("DellAll") : programText(u"全部删除", codePage);
  return values;
}

ListSnapshot snapshotOf(const MessageList& list) {
  ListSnapshot rows;
  const int last = list.lastRecord();
  rows.reserve(last);
  for (int r = 1; r <= last; ++r)
    rows.append({list.cell(kEffectColumn, r), list.cell(kColourColumn, r),
                 list.cell(kRepeatColumn, r), list.cell(kContentColumn, r)});
  return rows;
}

void deleteStoredMessages(const Devices& devices, int currentAddress, const MainWindowValues& values) {
  devices.status.setStatus(status::kWaiting);
  devices.sleeper.sleep(10);
  const int slot = deleteSlot(values.DelMesNum, values.DelMesNumText);
  const int port = strictToInt(values.SelComNum);
  const int result = devices.library.dellMessage(port, kBaudCode, currentAddress, slot);
  devices.sleeper.sleep(200);
  devices.status.setStatus(result != 0 ? status::kComError : status::kDeleteOk);
}

// --- ListSendJob ---------------------------------------------------------------

ListSendJob::ListSendJob(const Devices& devices, int currentAddress, MainWindowValues values,
                         ListSnapshot rows, CodePage codePage)
    : devices_(devices),
      currentAddress_(currentAddress),
      values_(std::move(values)),
      rows_(std::move(rows)),
      codePage_(std::move(codePage)) {}

void ListSendJob::stop() { stop_.store(true); }
bool ListSendJob::stopRequested() const { return stop_.load(); }

ListSendJob::Result ListSendJob::run() {
  Result result;
  try {
    // The list goes after whatever the display stored before; what the
    // delete reports stays on the line until the first row, and its failure
    // does not stop the send.
    deleteStoredMessages(devices_, currentAddress_, values_);
    devices_.sleeper.sleep(2000);

    const int lastRecord = rows_.size();
    for (int r = 1; r <= lastRecord; ++r) {
      if (stopRequested()) {
        result.outcome = Outcome::Stopped;
        return result;
      }
      const ListRow& row = rows_[r - 1];
      const char effect = withFontBit(
          listEffectLetter(row.effect, values_.SelEffectItems, codePage_), values_.FontStyle);
      const int colour = listColourBits(row.colour, values_.LEDcolorItems);
      devices_.status.setStatus(status::sending(r, lastRecord));
      devices_.sleeper.sleep(strictToInt(values_.ListDelay));
      const int repeat = strictToInt(row.repeat);
      const int port = strictToInt(values_.SelComNum);
      const int sent = devices_.library.sendMessageRG(port, kBaudCode, currentAddress_, 'M', 0,
                                                      effect, colour, repeat, row.content);
      if (sent == 1) {
        devices_.status.setStatus(status::kListComError);
        result.outcome = Outcome::PortNotOpened;
        return result;
      }
      ++result.rowsSent;
    }
    devices_.status.setStatus(status::kSendOk);
  } catch (const ConversionError& error) {
    result.outcome = Outcome::ConversionFailed;
    result.error = conversionErrorText(error, codePage_);
  }
  return result;
}

// --- HeldPort --------------------------------------------------------------------

int HeldPort::open(PortLayer& layer, int port) {
  const int result = layer.open(port);
  if ((result & 0xFF) != 0) return result;
  layer.configure(port, kBaudCode, kModeCode);
  open_ = true;
  port_ = port;
  return result;
}

void HeldPort::close(PortLayer& layer, int port) {
  layer.close(port);
  open_ = false;
}

// --- MainWindowLogic -------------------------------------------------------------

MainWindowLogic::MainWindowLogic(const Devices& devices, CodePage codePage)
    : devices_(devices), codePage_(std::move(codePage)) {}

std::optional<QByteArray> MainWindowLogic::SelAddressChange(const QByteArray& selAddressText) {
  AddressChoice choice;
  try {
    choice = selectAddress(selAddressText, codePage_);
  } catch (const ConversionError& error) {
    devices_.prompter.error(conversionErrorText(error, codePage_));
    return std::nullopt;
  }
  CurrentAddress_ = choice.address;
  if (!choice.outOfRange) return std::nullopt;
  devices_.prompter.warning(addressWarningText(), addressWarningCaption());
  return textAfterAddressWarning();
}

OpenComView MainWindowLogic::OpenComClick(const QByteArray& selComNumText) {
  const int port = leadingDigitsToInt(selComNumText);
  OpenComView view;
  if (heldPort_.PortIsOpen()) {
    heldPort_.close(devices_.port, port);
    view.ComState = QStringLiteral("CLOSE");
    view.OpenCom = QStringLiteral("打开串口");
    view.SelComNumEnabled = true;
    devices_.status.setStatus(status::kPortClosed);
    return view;
  }
  if ((heldPort_.open(devices_.port, port) & 0xFF) != 0) {
    view.ComState = QStringLiteral("ERR");
    return view;
  }
  view.ComState = QStringLiteral("OK");
  view.OpenCom = QStringLiteral("关闭串口");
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

void MainWindowLogic::ClrAllRecClick(const MainWindowValues& values) {
  if (!heldPort_.PortIsOpen()) {
    devices_.prompter.warning(QStringLiteral("串口没有打开"), QStringLiteral("COM"));
    return;
  }
  // SelComNum is disabled while the port is held, so this is the held port.
  const int port = leadingDigitsToInt(values.SelComNum);
  devices_.port.write(port, clearAllFrame(CurrentAddress_));
  devices_.sleeper.sleep(200);
  devices_.status.setStatus(status::kClearAllOk);
}

Button4Result MainWindowLogic::Button4Click(const QByteArray& recContext) {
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
  const QByteArray frame = directClockFrame(devices_.clock.now());
  const int port = leadingDigitsToInt(values.SelComNum);
  devices_.port.open(port);  // a failed open shows up in the configure result
  const int configured = devices_.port.configure(port, kBaudCode, kModeCode);
  devices_.port.write(port, frame);
  devices_.sleeper.sleep(200);
  devices_.port.close(port);
  devices_.status.setStatus(configured != 0 ? status::kComError : status::kSendOk);
}

std::unique_ptr<ListSendJob> MainWindowLogic::makeListSendJob(const MainWindowValues& values,
                                                              ListSnapshot rows) const {
  return std::make_unique<ListSendJob>(devices_, CurrentAddress_, values, std::move(rows), codePage_);
}

ListSendJob::Result MainWindowLogic::Button1Click(const MainWindowValues& values, ListSnapshot rows) {
  const ListSendJob::Result result = makeListSendJob(values, std::move(rows))->run();
  if (result.outcome == ListSendJob::Outcome::ConversionFailed) devices_.prompter.error(result.error);
  return result;
}

// --- Form2 ---------------------------------------------------------------------------

void SettingsButton2Click(const SettingsDialogValues& values, DisplayLibrary& library,
                          PortLayer& port, StatusSink& label9, Prompter& prompter,
                          const CodePage& codePage) {
  try {
    // Size, address and new address come first on both paths, so a bad
    // LEDNewAdd stops the short path as well.
    parameterBasics(values, codePage);
    if (values.CheckBox1) {
      const QByteArray frame = parameterFrame(values, codePage);
      const int p = strictToInt(values.SelComNum);
      if (port.open(p) != 0) return;  // silently: Label9 keeps its text
      port.configure(p, kBaudCode, kModeCode);
      port.write(p, frame);
      port.close(p);
      label9.setStatus(status::kSettingsSent);
      return;
    }
    const SetParaArguments args = setParaArguments(values, codePage);
    const int result = library.setPara(args.port, kBaudCode, args.address, args.speed, args.pause);
    label9.setStatus(result != 0 ? status::kSettingsComError : status::kSettingsSent);
  } catch (const ConversionError& error) {
    prompter.error(conversionErrorText(error, codePage));
  }
}

}  // namespace logic
