// A message as the library is asked to send it, and the frame the library
// lays out for that call. The direct send, the list send and the preview all
// take their message from here, so what the operator previews is what goes
// out on the line, byte for byte.
#pragma once

#include <QByteArray>

#include "codepage.h"
#include "operations.h"

namespace core {

// The library's message arguments after the address: store flag, slot,
// effect letter, colour bits, repeat and the text in the display's code page.
struct MessageCall {
  int storeFlag = 'M';
  int slot = 0;
  int effect = 'A';
  int colour = 0;
  int repeat = 1;
  QByteArray text;
};

// The direct send's call with `effect` (the reset passes 'R'). Reads the
// slot (only to overwrite) and then the repeat: a text that is not a number
// throws ConversionError, and nothing is sent.
MessageCall messageCall(const MessageRequest& request, char effect);
inline MessageCall messageCall(const MessageRequest& request) {
  return messageCall(request, request.effect);
}

// A list row's call as the list send makes it: stored after the others, the
// effect and colour cells matched against the caption set's items, the
// repeat cell read strictly (throws ConversionError).
MessageCall listRowCall(const ListRow& row, const ListSendRequest& request,
                        const CodePage& codePage = CodePage());

// The bytes the library writes to the line for `call` to `address`: every
// value cut to its low byte as the library's arguments are, the text clipped
// to what a display holds.
QByteArray messageFrame(const MessageCall& call, int address);

}  // namespace core
