#include "rules.h"

#include "conversions.h"
#include "message_list.h"

namespace logic {

QByteArray programText(QStringView text, const CodePage& codePage) {
  return codePage.encode(text.toString()).bytes;
}

QList<QByteArray> selEffectItems(UiLanguage language, const CodePage& codePage) {
  if (language == UiLanguage::English)
    return {"RightToLeft", "BottomToTop", "Flash", "Stay", "Rain", "DoubleLine"};
  return {programText(u"右往左移动", codePage), programText(u"下往上移动", codePage), programText(u"闪烁", codePage),
          programText(u"静止", codePage), programText(u"上往下覆盖", codePage), programText(u"双行", codePage)};
}

QList<QByteArray> ledColorItems(UiLanguage language, const CodePage& codePage) {
  if (language == UiLanguage::English) return {"Default", "Red_Green", "Red", "Green"};
  return {programText(u"默认", codePage), programText(u"红绿", codePage), programText(u"绿", codePage), programText(u"红", codePage)};
}

bool isBroadcastText(const QByteArray& text, const CodePage& codePage) {
  return text == programText(u"广播", codePage) || text == QByteArrayLiteral("Broadcast");
}

AddressChoice selectAddress(const QByteArray& selAddressText, const CodePage& codePage) {
  if (isBroadcastText(selAddressText, codePage)) return {kBroadcastAddress, false};
  const int value = strictToInt(selAddressText);
  if (value < 0 || value > 255) return {kBroadcastAddress, true};
  return {value, false};
}

QString addressWarningText() { return QStringLiteral("地址范围是0-255，87和90除外"); }
QString addressWarningCaption() { return QStringLiteral("改变地址"); }
QByteArray textAfterAddressWarning() { return QByteArrayLiteral("Broadcast"); }

char directEffectLetter(bool partitionTicked, int selEffectIndex) {
  if (partitionTicked) return 'P';
  static const char kByIndex[] = {'A', 'B', 'D', 'C', 'E', 'F'};
  if (selEffectIndex < 0 || selEffectIndex >= int(sizeof kByIndex)) return 'A';
  return kByIndex[selEffectIndex];
}

char withFontBit(char effectLetter, int fontStyleIndex) {
  return fontStyleIndex != 0 ? char(effectLetter | 0x20) : effectLetter;
}

int colourBitsByIndex(int ledColorIndex) {
  switch (ledColorIndex) {
    case 2: return 0x80;
    case 3: return 0x40;
    default: return 0;
  }
}

StoreChoice storeChoice(int saveOrNotIndex, const QByteArray& selRecNumText) {
  switch (saveOrNotIndex) {
    case 0: return {'0', 0};
    case 2: return {'M', strictToInt(selRecNumText)};
    default: return {'M', 0};
  }
}

char listEffectLetter(const QByteArray& effectCell, const QList<QByteArray>& selEffectItemTexts,
                      const CodePage& codePage) {
  static const char kByItem[] = {'A', 'B', 'D', 'C', 'E'};
  for (int i = 0; i < int(sizeof kByItem) && i < selEffectItemTexts.size(); ++i)
    if (effectCell == selEffectItemTexts[i]) return kByItem[i];
  if (effectCell == codePage.encode(QString::fromUtf8(kPartitionEffect)).bytes) return 'P';
  return 'A';
}

int listColourBits(const QByteArray& colourCell, const QList<QByteArray>& ledColorItemTexts) {
  if (ledColorItemTexts.size() > 2 && colourCell == ledColorItemTexts[2]) return 0x80;
  if (ledColorItemTexts.size() > 3 && colourCell == ledColorItemTexts[3]) return 0x40;
  return 0;
}

int deleteSlot(int delMesNumIndex, const QByteArray& delMesNumText) {
  if (delMesNumIndex == 0) return 0;
  return strictToInt(delMesNumText);
}

char clockModeLetter(const QByteArray& selEffectText, const CodePage& codePage) {
  if (selEffectText == programText(u"右往左移动", codePage)) return 'A';
  if (selEffectText == programText(u"下往上移动", codePage)) return 'B';
  if (selEffectText == programText(u"闪烁", codePage)) return 'D';
  if (selEffectText == programText(u"静止", codePage)) return 'C';
  return 'A';
}

QByteArray clearAllFrame(int currentAddress) {
  QByteArray frame("Sa1%0002");
  frame.append(char(currentAddress & 0xFF));
  frame.append("X1");
  return frame;
}

int packedBcd(int value) { return ((value / 10) << 4) | (value % 10); }

QByteArray directClockFrame(const QDateTime& localTime) {
  const QDate date = localTime.date();
  const QTime time = localTime.time();
  // Qt counts Monday 1 .. Sunday 7; the clock chip counts Sunday 1 .. Saturday 7.
  const int weekday = date.dayOfWeek() % 7 + 1;
  QByteArray frame("Sa1%0008WT");
  frame.append(char(packedBcd(time.second())));
  frame.append(char(packedBcd(time.minute())));
  frame.append(char(packedBcd(time.hour())));
  frame.append(char(packedBcd(date.day())));
  frame.append(char(packedBcd(date.month())));
  frame.append(char(weekday));
  frame.append(char(packedBcd(date.year() % 100)));
  return frame;
}

QString timePlaceholder() { return QStringLiteral("今天是20$G年$E月$D日星期$F 时间$C:$B"); }

QByteArray timePlaceholderText(const CodePage& codePage) {
  return codePage.encode(timePlaceholder()).bytes;
}

QString dateTimeText(const QDateTime& localTime, const QLocale& locale) {
  const QString date = locale.toString(localTime.date(), QLocale::ShortFormat);
  if (localTime.time() == QTime(0, 0)) return date;
  return date + QLatin1Char(' ') + locale.toString(localTime.time(), QLocale::LongFormat);
}

}  // namespace logic
