// The rules that turn a chosen value (an item's index, an item's text in the
// display's code page, a check) into the bytes and numbers of a display
// operation. No widget is touched here: a window reads its controls and hands
// the values over.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <signlink/frames.h>

#include "codepage.h"
#include "conversions.h"
#include "settings.h"
#include "texts.h"

namespace core {

// Baud code 12 (9600 baud) and mode code 3 (8N1) in every configure and
// library call; address 87 ('W') for every display on the line.
using signlink::kBaudCode;
using signlink::kBroadcastAddress;
using signlink::kModeCode;

// The program's own texts (texts.h) meet the controls' texts as bytes in the
// display's code page: every rule that compares with a fixed Chinese text
// takes the code page the caller uses.

// --- Address selection -------------------------------------------------------

// "广播" and "Broadcast" mean broadcast in both languages.
bool isBroadcastText(const QByteArray& text, const CodePage& codePage = CodePage());

struct AddressChoice {
  int address = kBroadcastAddress;  // the new current address, 0..255
  bool outOfRange = false;          // warn, then show textAfterAddressWarning() as the address
};

// Throws ConversionError for a text that is not a number; the current
// address must then stay as it was. 87 and 90 are accepted without a warning.
AddressChoice selectAddress(const QByteArray& addressText, const CodePage& codePage = CodePage());

// --- Direct send and controller reset --------------------------------------

// The partition wins over the chosen effect; an index outside 0..5 (-1: no
// item chosen) gives 'A'.
char directEffectLetter(bool partitionTicked, int effectIndex);

// Any font choice but the first selects the display's second font.
char withFontBit(char effectLetter, int fontIndex);

// By position, so that both caption sets give the same bits.
int colourBitsByIndex(int colourIndex);

// Whether a message is only shown, added to the stored ones, or stored over
// a numbered slot.
enum class Storing { Show, Add, Overwrite };

// The storing choice's items in order: show, add, overwrite; with no item
// chosen the message is added.
Storing storingByIndex(int index);

struct StoreChoice {
  char storeFlag = 'M';
  int slot = 0;
};

// The slot is read (strictly, may throw ConversionError) only to overwrite.
StoreChoice storeChoice(Storing storing, const Number& slot);

// --- List send -------------------------------------------------------------

// A row's effect cell against the running caption set's effect items. The
// last item ("双行"/"DoubleLine") has no entry: it goes out as 'A', unlike the
// direct send. A row written under the other caption set matches nothing.
char listEffectLetter(const QByteArray& effectCell, const QList<QByteArray>& effectItemTexts,
                      const CodePage& codePage = CodePage());
// The letter an effect item gives in the list send, by its position.
char listEffectLetterByIndex(int itemIndex);

// A row's colour cell against the running caption set's colour items 2 and 3
// (colourBitsByIndex of its position).
int listColourBits(const QByteArray& colourCell, const QList<QByteArray>& colourItemTexts);

// --- Delete, clock, clear all ------------------------------------------------

// First item ("全部删除"/"DellAll") deletes everything (slot 0); otherwise
// the text, converted strictly where the delete reads it.
Number deleteSlot(int itemIndex, const QByteArray& slotText);

// Fixed Chinese texts in both languages: an English item gives 'A'.
char clockModeLetter(const QByteArray& effectText, const CodePage& codePage = CodePage());

// The frames the program writes itself, built by signlink/frames.h.
QByteArray toByteArray(const signlink::Frame& frame);

// Clear all: the delete-all frame for the current address (its low 8 bits).
QByteArray clearAllFrame(int currentAddress);

// The clock chip's frame (signlink::buildDirectClockFrame) from ONE reading
// of the clock, so that date and time cannot come from two sides of midnight.
signlink::ClockReading clockReading(const QDateTime& localTime);
QByteArray directClockFrame(const QDateTime& localTime);

// The text the clock command shows: the short date, a blank and the long
// time; the date alone at exactly midnight.
QString dateTimeText(const QDateTime& localTime, const QLocale& locale = QLocale::system());

}  // namespace core
