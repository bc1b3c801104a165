/*
 * Parses the words of a command into port, address, effect, colour and encoded text, throwing
 * Refusal on a word it cannot take. The parsers keep no state. PortChoice does: it starts with
 * either a number or a path, and number() turns a path into a number by setting an environment
 * variable that the destructor removes. So the object must outlive every use of the number it
 * lent, and explain() only rewrites a reason once a number has been lent.
 */
#include "command_arguments.h"
#include "plain_text.h"

#include <QString>
#include <QStringDecoder>
#include <serial/port.h>
#include <serial/port_target.h>
#include <signlink/frames.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "message_list.h"
#include "rules.h"

namespace core {

namespace {

// Lending and giving back a number change the process's environment: one
// caller at a time, so two never pick the same free number.
std::mutex& lendingLock() {
  // Made on first use, and C++ makes that initialisation safe between threads.
  static std::mutex lock;
  return lock;
}

}  // namespace

// --- port ------------------------------------------------------------------------

PortChoice::PortChoice(const std::string& text) {
  const serial::ParsedPort parsed = serial::parsePortTarget(text);
  if (!parsed.ok()) throw Refusal("--port: " + parsed.refusal);
  if (parsed.target.kind == serial::PortKind::kNumber) {
    number_ = parsed.target.number;
    return;
  }
  path_ = text;
}

// Only a variable this object set is removed; a written number, or a path never lent a number,
// leaves the environment alone.
PortChoice::~PortChoice() {
  if (mappedVariable_.empty()) return;
  std::lock_guard<std::mutex> lock(lendingLock());
  unsetenv(mappedVariable_.c_str());
}

// A number_ of 0 means a path that has no number yet. The first call lends one and keeps it, so
// later calls return the same number and set no second variable.
int PortChoice::number() {
  if (number_ != 0) return number_;
  std::lock_guard<std::mutex> lock(lendingLock());
  for (int n = kFirstMappedPort;; ++n) {
    const std::string variable = "SIGNLINK_COM" + std::to_string(n);
    // A variable that is set but empty counts as taken as well. With SIGNLINK_COM100 and
    // SIGNLINK_COM101 set, the path gets 102.
    if (std::getenv(variable.c_str()) != nullptr) continue;
    setenv(variable.c_str(), path_.c_str(), 1);
    mappedVariable_ = variable;
    number_ = n;
    return n;
  }
}

std::string PortChoice::describe() const {
  return path_.empty() ? "port " + std::to_string(number_) : path_;
}

// For /dev/ttyUSB0 lent 100, "COM100: cannot open; map the port" loses its prefix, then everything
// from the hint on, and comes out as "/dev/ttyUSB0: cannot open".
std::string PortChoice::explain(const std::string& reason) const {
  if (path_.empty() || number_ == 0) return reason;
  // The number was only lent to the path: the user never typed it, and the
  // port map it points to is no help for a path given as it is.
  const std::string name = "COM" + std::to_string(number_);
  std::string text = reason;
  if (text.rfind(name + ": ", 0) == 0) text.erase(0, name.size() + 2);
  const std::string::size_type hint = text.find("; map the port");
  if (hint != std::string::npos) text.erase(hint);
  for (std::string::size_type at = text.find(name); at != std::string::npos;
       at = text.find(name, at)) {
    const std::string::size_type end = at + name.size();
    // A digit straight after the name makes it another port: COM100 must not match inside COM1000.
    if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
      at = end;
      continue;
    }
    std::string::size_type begin = at;
    // SIGNLINK_ is nine characters; the whole variable name gives way to the path, not just its
    // COM part.
    if (begin >= 9 && text.compare(begin - 9, 9, "SIGNLINK_") == 0) begin -= 9;
    text.replace(begin, end - begin, path_);
    // The search goes on after the inserted path, so a path that itself contains the name cannot
    // be replaced again without end.
    at = begin + path_.size();
  }
  if (text.find(path_) == std::string::npos) text = path_ + ": " + text;
  return text;
}

// --- numbers and names -------------------------------------------------------------

int parseNumber(const std::string& text, int low, int high, const std::string& what) {
  // atoi reports no errors, so the shape of the text is checked before it is converted.
  if (!isShortNumber(text))
    throw Refusal(what + ": '" + text + "' is not a number from " + std::to_string(low) + " to " +
                  std::to_string(high));
  const int value = std::atoi(text.c_str());
  if (value < low || value > high)
    throw Refusal(what + ": " + text + " is outside " + std::to_string(low) + " to " +
                  std::to_string(high));
  return value;
}

int parseAddress(const std::string& text) {
  if (lowerCase(text) == "all") return kBroadcastAddress;
  return parseNumber(text, 0, 255, "--address");
}

char parseEffect(const std::string& text) {
  struct Name {
    const char* name;
    char letter;
  };
  static const Name kNames[] = {
      {"left", 'A'},  {"up", 'B'},     {"still", 'C'},     {"flash", 'D'},
      {"cover", 'E'}, {"double", 'F'}, {"partition", 'P'},
  };
  const std::string lower = lowerCase(text);
  for (const Name& n : kNames)
    if (lower == n.name) return n.letter;
  if (text.size() == 1) {
    const char c = text[0];
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The letter goes back in the case it was typed, since the case selects the font: "b" gives
    // 'b', not 'B'.
    if ((upper >= 'A' && upper <= 'F') || upper == 'P') return c;
  }
  throw Refusal("--effect: '" + text +
                "' is not an effect: left, up, still, flash, cover, double, partition or a "
                "letter A-F, P");
}

int parseColour(const std::string& text) {
  const std::string lower = lowerCase(text);
  // The names are the virtual display's reading of the bits; a sign's own
  // LEDs may differ.
  if (lower == "red") return 0x40;
  if (lower == "green") return 0x80;
  if (lower == "yellow") return 0xC0;
  if (lower == "default" || lower == "0") return 0;
  // The bare forms are hexadecimal like the prefixed ones: "40" means 0x40, which is 64, and "64"
  // is refused.
  if (lower == "0x80" || lower == "80") return 0x80;
  if (lower == "0x40" || lower == "40") return 0x40;
  if (lower == "0xc0" || lower == "c0") return 0xC0;
  throw Refusal("--colour: '" + text +
                "' is not a colour: red, green, yellow, default, or the byte 0x40, 0x80, 0xC0, 0");
}

// --- text ------------------------------------------------------------------------

QByteArray encodeText(const std::string& utf8, const core::CodePage& codePage, int limit,
                      bool clip) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  const QString text = decoder(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
  if (decoder.hasError()) throw Refusal("TEXT is not valid UTF-8");

  const core::CodePage::Encoded encoded = codePage.encode(text);
  if (!encoded.ok()) {
    // Name the first misfit both as itself and by number: a terminal may not
    // show it, and a script's log should still say which one.
    const QString& misfits = encoded.unencodable;
    // The misfits are UTF-16, so a character above U+FFFF takes two units that must be joined
    // before its number can be printed.
    const char32_t code = misfits.at(0).isHighSurrogate() && misfits.size() > 1
                              ? QChar::surrogateToUcs4(misfits.at(0), misfits.at(1))
                              : misfits.at(0).unicode();
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(code));
    const QString first = misfits.left(QChar::requiresSurrogates(code) ? 2 : 1);
    std::string message = "TEXT holds \"" + first.toStdString() + "\" (" + number +
                          "), which the code page " + codePage.name().toStdString() +
                          " cannot carry";
    // Counted in code points, less the one already named: three misfits give "and 2 more", even
    // where some are surrogate pairs.
    const qsizetype more = misfits.toUcs4().size() - 1;
    if (more > 0) message += " (and " + std::to_string(more) + " more such characters)";
    throw Refusal(message);
  }
  // The limit counts encoded bytes, not characters; a text of exactly limit bytes passes whole.
  if (encoded.bytes.size() <= limit) return encoded.bytes;
  if (!clip)
    throw Refusal("TEXT is " + std::to_string(encoded.bytes.size()) + " bytes in " +
                  codePage.name().toStdString() + ", more than " + std::to_string(limit) +
                  "; shorten it or add --clip to cut it");
  return core::cutToByteLimit(encoded.bytes, limit).bytes;
}

}  // namespace core
