/*
 * Turns control values into the letters, bits, slots and frames of a display operation. Choices go
 * either by item index or by comparing code page bytes with the item texts, and what matches
 * nothing falls back to a default such as 'A' or 0. Number texts go through strictToInt, whose
 * failure passes straight to the caller. The functions keep no state between calls; the frame
 * builders hand over to signlink and copy its result into a QByteArray.
 */
#include "rules.h"

#include "conversions.h"
#include "message_list.h"

namespace logic {

// Compares exact bytes, so another spelling or letter case is not broadcast and goes on to the
// number conversion.
bool isBroadcastText(const QByteArray& text, const CodePage& codePage) {
  return text == broadcastWordChinese(codePage) || text == QByteArray(kBroadcastWordEnglish);
}

AddressChoice selectAddress(const QByteArray& selAddressText, const CodePage& codePage) {
  // Must come before strictToInt, which would refuse the broadcast words.
  if (isBroadcastText(selAddressText, codePage)) return {kBroadcastAddress, false};
  const int value = strictToInt(selAddressText);
  if (value < 0 || value > 255) return {kBroadcastAddress, true};
  return {value, false};
}

char directEffectLetter(bool partitionTicked, int selEffectIndex) {
  if (partitionTicked) return 'P';
  // The fourth letter is 'C' and the third 'D': index 2 gives 'D', index 3 gives 'C'.
  static const char kByIndex[] = {'A', 'B', 'D', 'C', 'E', 'F'};
  if (selEffectIndex < 0 || selEffectIndex >= int(sizeof kByIndex)) return 'A';
  return kByIndex[selEffectIndex];
}

char withFontBit(char effectLetter, int fontStyleIndex) {
  // Bit 0x20 turns the capital into its small letter: 'A' (0x41) becomes 'a' (0x61).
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
  // Bounded by both lists, so a short item list is never read past its end.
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
  static const char kByItem[] = {'A', 'B', 'D', 'C'};
  const QList<QByteArray> items = clockModeItems(codePage);
  for (int i = 0; i < int(sizeof kByItem) && i < items.size(); ++i)
    if (selEffectText == items[i]) return kByItem[i];
  return 'A';
}

QByteArray toByteArray(const signlink::Frame& frame) {
  // The constructor with a length copies the bytes, so the frame may be a temporary and may
  // contain zeros.
  return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

QByteArray clearAllFrame(int currentAddress) {
  // Keeps the low eight bits: 259 becomes 3.
  return toByteArray(signlink::buildDeleteFrame(static_cast<std::uint8_t>(currentAddress & 0xFF),
                                                signlink::kAllSlots));
}

signlink::ClockReading clockReading(const QDateTime& localTime) {
  const QDate date = localTime.date();
  const QTime time = localTime.time();
  signlink::ClockReading r;
  r.year = date.year();
  r.month = date.month();
  r.day = date.day();
  r.hour = time.hour();
  r.minute = time.minute();
  r.second = time.second();
  r.isoWeekday = date.dayOfWeek();  // Qt counts Monday 1 .. Sunday 7 as well
  return r;
}

QByteArray directClockFrame(const QDateTime& localTime) {
  return toByteArray(signlink::buildDirectClockFrame(clockReading(localTime)));
}

QString dateTimeText(const QDateTime& localTime, const QLocale& locale) {
  const QString date = locale.toString(localTime.date(), QLocale::ShortFormat);
  // Compares milliseconds too, so one millisecond past midnight already shows the time.
  if (localTime.time() == QTime(0, 0)) return date;
  return date + QLatin1Char(' ') + locale.toString(localTime.time(), QLocale::LongFormat);
}

}  // namespace logic
