/*
 * Maps the choices made in a window to the letters, bits and slot numbers of a display operation,
 * and builds the clear-all and clock frames. The functions keep no state between calls. A position
 * outside a table falls back to a default, while a typed number is converted strictly and may
 * throw. The list send starts from cell texts: it looks up their position among the captions and
 * then applies a rule by index.
 */
#include "rules.h"

#include "conversions.h"
#include "message_list.h"

namespace core {

// The bytes must match exactly, with no trimming or case folding: "broadcast" in small letters is
// not the word, and callers go on to convert it as a number.
bool isBroadcastText(const QByteArray& text, const CodePage& codePage) {
  return text == broadcastWordChinese(codePage) || text == QByteArray(kBroadcastWordEnglish);
}

AddressChoice selectAddress(const QByteArray& addressText, const CodePage& codePage) {
  if (isBroadcastText(addressText, codePage)) return {kBroadcastAddress, false};
  const int value = strictToInt(addressText);
  // Both ends fall back alike: -1 and 256 each give the broadcast address with the flag set.
  if (value < 0 || value > 255) return {kBroadcastAddress, true};
  return {value, false};
}

char directEffectLetter(bool partitionTicked, int effectIndex) {
  if (partitionTicked) return 'P';
  // The letters do not follow the alphabet: index 2 gives 'D' and index 3 gives 'C'.
  static const char kByIndex[] = {'A', 'B', 'D', 'C', 'E', 'F'};
  if (effectIndex < 0 || effectIndex >= int(sizeof kByIndex)) return 'A';
  return kByIndex[effectIndex];
}

char withFontBit(char effectLetter, int fontIndex) {
  // Setting 0x20 turns a capital into its small letter, 'A' (0x41) into 'a' (0x61); a letter that
  // has the bit already stays as it is.
  return fontIndex != 0 ? char(effectLetter | 0x20) : effectLetter;
}

int colourBitsByIndex(int colourIndex) {
  switch (colourIndex) {
    case 2: return 0x80;
    case 3: return 0x40;
    default: return 0;
  }
}

Storing storingByIndex(int index) {
  switch (index) {
    case 0: return Storing::Show;
    case 2: return Storing::Overwrite;
    default: return Storing::Add;
  }
}

StoreChoice storeChoice(Storing storing, const Number& slot) {
  switch (storing) {
    case Storing::Show: return {'0', 0};
    // Adding and overwriting share the flag 'M' and differ only in the slot, so an overwrite whose
    // slot reads 0 gives the same result as an add.
    case Storing::Overwrite: return {'M', slot.read()};
    case Storing::Add: break;
  }
  return {'M', 0};
}

char listEffectLetterByIndex(int itemIndex) {
  static const char kByItem[] = {'A', 'B', 'D', 'C', 'E'};
  return itemIndex >= 0 && itemIndex < int(sizeof kByItem) ? kByItem[itemIndex] : 'A';
}

char listEffectLetter(const QByteArray& effectCell, const QList<QByteArray>& effectItemTexts,
                      const CodePage& codePage) {
  // Of equal captions the first counts. The partition text is compared only when no item matches,
  // so a caption with the same text would win over it.
  const int itemIndex = int(effectItemTexts.indexOf(effectCell));
  if (itemIndex >= 0) return listEffectLetterByIndex(itemIndex);
  if (effectCell == codePage.encode(QString::fromUtf8(kPartitionEffect)).bytes) return 'P';
  return 'A';
}

int listColourBits(const QByteArray& colourCell, const QList<QByteArray>& colourItemTexts) {
  // A cell that matches no caption has position -1, which falls to the default and sets no colour
  // bits.
  return colourBitsByIndex(int(colourItemTexts.indexOf(colourCell)));
}

Number deleteSlot(int itemIndex, const QByteArray& slotText) {
  if (itemIndex == 0) return 0;
  return Number::fromText(slotText);
}

char clockModeLetter(const QByteArray& effectText, const CodePage& codePage) {
  static const char kByItem[] = {'A', 'B', 'D', 'C'};
  const QList<QByteArray> items = clockModeItems(codePage);
  // The walk stops at the shorter of the letter table and the item list, so neither is read past
  // its end.
  for (int i = 0; i < int(sizeof kByItem) && i < items.size(); ++i)
    if (effectText == items[i]) return kByItem[i];
  return 'A';
}

QByteArray toByteArray(const signlink::Frame& frame) {
  // The length is passed explicitly because a frame may hold zero bytes, and the bytes are copied,
  // so the result outlives the frame.
  return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

QByteArray clearAllFrame(int currentAddress) {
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
  // The comparison includes milliseconds: half a second past midnight already shows the time.
  if (localTime.time() == QTime(0, 0)) return date;
  return date + QLatin1Char(' ') + locale.toString(localTime.time(), QLocale::LongFormat);
}

}  // namespace core
