// The rules that turn the main window's control values (item index, item
// text in the display's code page, check state) into the bytes and numbers of
// a display operation. No control is touched here: the window reads its
// controls and hands the values over.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>

#include "codepage.h"
#include "settings.h"

namespace logic {

constexpr int kBaudCode = 12;  // 9600 baud, in every configure and library call
constexpr int kModeCode = 3;   // 8 data bits, 1 stop bit
constexpr int kBroadcastAddress = 87;  // 'W': every display on the line

// The program's own texts meet the controls' texts as bytes in the display's
// code page: every rule that compares with a fixed Chinese text takes the code
// page the window uses (GBK unless configured otherwise).
QByteArray programText(QStringView text, const CodePage& codePage = CodePage());

// Item texts of SelEffect and LEDcolor in the two caption sets. The colour
// items do not stand in the same order in the two sets; the rules go by
// position, never by meaning.
QList<QByteArray> selEffectItems(UiLanguage language, const CodePage& codePage = CodePage());
QList<QByteArray> ledColorItems(UiLanguage language, const CodePage& codePage = CodePage());

// --- Address selection (SelAddressChange) ---------------------------------

// "广播" and "Broadcast" mean broadcast in both languages.
bool isBroadcastText(const QByteArray& text, const CodePage& codePage = CodePage());

struct AddressChoice {
  int address = kBroadcastAddress;  // the new CurrentAddress, 0..255
  bool outOfRange = false;  // warn, then set SelAddress to textAfterAddressWarning()
};

// Throws ConversionError for a text that is not a number; CurrentAddress
// must then stay as it was. 87 and 90 are accepted without a warning.
AddressChoice selectAddress(const QByteArray& selAddressText,
                            const CodePage& codePage = CodePage());

QString addressWarningText();     // "地址范围是0-255，87和90除外"
QString addressWarningCaption();  // "改变地址"
QByteArray textAfterAddressWarning();  // "Broadcast", in both languages

// --- Direct send and controller reset --------------------------------------

// The partition wins over the chosen effect; an index outside 0..5 (-1: no
// item chosen) gives 'A'.
char directEffectLetter(bool partitionTicked, int selEffectIndex);

// Any FontStyle choice but the first selects the display's second font.
char withFontBit(char effectLetter, int fontStyleIndex);

// By position, so that both caption sets give the same bits.
int colourBitsByIndex(int ledColorIndex);

struct StoreChoice {
  char storeFlag = 'M';
  int slot = 0;
};

// SelRecNum is converted (strictly, may throw ConversionError) only in
// overwrite mode (index 2); with no item chosen the message is added.
StoreChoice storeChoice(int saveOrNotIndex, const QByteArray& selRecNumText);

// --- List send -------------------------------------------------------------

// A row's effect cell against the running program's SelEffect items. The
// last item ("双行"/"DoubleLine") has no entry: it goes out as 'A', unlike the
// direct send. A row written under the other caption set matches nothing.
char listEffectLetter(const QByteArray& effectCell, const QList<QByteArray>& selEffectItemTexts,
                      const CodePage& codePage = CodePage());

// A row's colour cell against the running program's LEDcolor items 2 and 3.
int listColourBits(const QByteArray& colourCell, const QList<QByteArray>& ledColorItemTexts);

// --- Delete, clock, clear all ------------------------------------------------

// First item ("全部删除"/"DellAll") deletes everything (slot 0); otherwise
// the text is converted strictly (throws ConversionError).
int deleteSlot(int delMesNumIndex, const QByteArray& delMesNumText);

// Fixed Chinese texts in both languages: an English item gives 'A'.
char clockModeLetter(const QByteArray& selEffectText, const CodePage& codePage = CodePage());

// "Sa1%0002", the address, "X1": 11 bytes.
QByteArray clearAllFrame(int currentAddress);

// "Sa1%0008W" 'T', then seconds, minutes, hours, day, month (packed BCD),
// weekday (1 Sunday .. 7 Saturday) and year mod 100 (BCD): 17 bytes, in the
// register order of the DS1302 clock chip. Built from ONE reading of the
// clock, so that date and time cannot come from two sides of midnight.
QByteArray directClockFrame(const QDateTime& localTime);

int packedBcd(int value);  // 0..99 -> tens in the high nibble

// "今天是20$G年$E月$D日星期$F 时间$C:$B" in the display's code page (36 bytes in
// GBK); the display fills the marks from its own clock.
QString timePlaceholder();
QByteArray timePlaceholderText(const CodePage& codePage);

// The text the clock command shows: the short date, a blank and the long
// time; the date alone at exactly midnight.
QString dateTimeText(const QDateTime& localTime, const QLocale& locale = QLocale::system());

}  // namespace logic
