// The bytes each export would write, for --dry-run, and the two frames the
// tool writes itself: the builders of signlink/frames.h that the library
// uses, so a dry run shows exactly what a real send puts on the line.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <signlink/frames.h>

namespace signctl::dry {

using Bytes = signlink::Frame;

Bytes sendMessageRG(int address, int storeFlag, int slot, int effect, int color, int repeat,
                    const QByteArray& text);
Bytes sendMessage(int address, int storeFlag, int slot, int effect, int repeat,
                  const QByteArray& text);
Bytes sendStr(int address, int storeFlag, int effect, int repeat, const QByteArray& text);
Bytes dellMessage(int address, int slot);
Bytes dellAll(int address);
Bytes setTime(const QDateTime& localTime, int mode);
Bytes setPara(int address, int speed, int pause);
Bytes setParaPro(int address, int newAddress, int size, int speed, int pause, int oeLevel);
Bytes setParaPro2(int address, int newAddress, int size, int speed, int pause, int oeLevel,
                  int partitionSize, int partitionSide);
Bytes smsSendStr(int address, int number, int digit1, int digit2, int digit3, int digit4,
                 const QByteArray& text);
Bytes smsDellStr(int address, int first, int second);
Bytes smsSetTime(const QDateTime& localTime);

// Written by the tool itself, as signwright writes them.
Bytes directClock(const QDateTime& localTime);
Bytes fullParameters(const signlink::FullParameters& parameters);

}  // namespace signctl::dry
