// The values a caller gives as words, turned into what the frames carry:
// port, display address, effect letter, colour bits, text in the code page.
// Every refusal is a Refusal whose text names the option and the cause, in
// signctl's words ("--colour: ...", "SLOT ..."). The agent answers with these
// texts as they are, although its payloads' fields are named without the
// dashes (colour, new_address or new-address), so an answer over the broker
// names an option by its command line's name.
#pragma once

#include <QByteArray>
#include <serial/port.h>
#include <string>

#include "codepage.h"
#include "commands.h"

namespace core {

// A port as written: a number through the port map (1 = COM1; "COM3" is
// port 3), or a device path or URL. The serial layer reaches a device by
// number only, so a path or URL is lent one by the serial layer
// (serial::lendPort) for the life of the object, and only when number() is
// asked: a dry run lends none. Each object lends a number of its own.
class PortChoice {
 public:
  static constexpr int kFirstMappedPort = serial::kFirstLentPort;

  // Refusal for an empty text or a number outside 1..9999.
  explicit PortChoice(const std::string& text);
  PortChoice(const PortChoice&) = delete;
  PortChoice& operator=(const PortChoice&) = delete;

  // 0 when no number is left to lend (explain then says so).
  int number();
  // The number written, or 0 for a path or URL (which has none until lent).
  int writtenNumber() const { return path_.empty() ? number_ : 0; }
  // The path or URL as written; empty for a number.
  const std::string& path() const { return path_; }
  // "port 1" or the path, for messages.
  std::string describe() const;
  // The serial layer's reason in the user's terms: a path is named as
  // written, never by the number lent to it.
  std::string explain(const std::string& reason) const;

 private:
  std::string path_;  // empty for a plain number
  int number_ = 0;
  serial::PortLease lease_;
  bool lendFailed_ = false;
};

// --address: 0..255, or "all" for kBroadcastAddress.
int parseAddress(const std::string& text);

// --effect: a name (left, up, still, flash, cover, double, partition) or a
// letter A-F, P. A lower-case letter is the same effect in the second font.
char parseEffect(const std::string& text);

// --colour: red (0x40), green (0x80), yellow (0xC0), default (0), or the byte.
int parseColour(const std::string& text);

// A decimal number within [low, high]; `what` names the option.
int parseNumber(const std::string& text, int low, int high, const std::string& what);

// UTF-8 text in the display's code page. A character the code page cannot
// carry is refused by name; more than `limit` bytes is refused unless
// `clip`, which cuts on a character boundary.
QByteArray encodeText(const std::string& utf8, const CodePage& codePage, int limit, bool clip);

}  // namespace core
