// The values a command line gives, turned into what the exports take: port,
// display address, effect letter, colour bits, text in the code page. Every
// refusal is a UsageError whose text names the option and the cause.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "codepage.h"

namespace signctl {

// Bad input: exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The line failed: exit code 1.
class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --port: a number through the port map (1 = COM1; "COM3" is port 3), or a
// device path or URL.
// A path or URL reaches the library as a port number of its own: the first
// number from kFirstMappedPort up whose SIGNLINK_COM<n> is unset is set to it
// for the life of the object (never for a dry run, which asks for no number).
class PortChoice {
 public:
  static constexpr int kFirstMappedPort = 100;

  explicit PortChoice(const std::string& text);
  ~PortChoice();
  PortChoice(const PortChoice&) = delete;
  PortChoice& operator=(const PortChoice&) = delete;

  int number();
  // "port 1" or the path, for messages.
  std::string describe() const;
  // Why the port would not open, in one line: asks the port layer to open it
  // once more and reports its reason.
  std::string whyNotOpened();
  // The port layer's reason in the user's terms: a path is named as typed,
  // never by the number lent to it.
  std::string explain(const std::string& reason) const;

 private:
  std::string path_;  // empty for a plain number
  int number_ = 0;
  std::string mappedVariable_;
};

// --address: 0..255, or "all" for signlink::kBroadcastAddress.
int parseAddress(const std::string& text);

// --effect: a name (left, up, still, flash, cover, double, partition) or a
// letter A-F, P. A lower-case letter is the same effect in the second font.
char parseEffect(const std::string& text);

// --colour: red (0x40), green (0x80), yellow (0xC0), default (0), or the byte.
int parseColour(const std::string& text);

// A decimal number within [low, high]; `what` names the option.
int parseNumber(const std::string& text, int low, int high, const std::string& what);

// A command line's UTF-8 text in the display's code page. A character the
// code page cannot carry is refused by name; more than `limit` bytes is
// refused unless `clip`, which cuts on a character boundary.
QByteArray encodeText(const std::string& utf8, const core::CodePage& codePage, int limit,
                      bool clip);

// "53 61 31 ..." : upper-case byte pairs separated by blanks.
std::string hexLine(const std::vector<std::uint8_t>& bytes);

}  // namespace signctl
