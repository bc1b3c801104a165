// The two ways a typed text becomes an integer, and a number that is read
// from its text only when an operation needs it.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace core {

// Raised by strictToInt. text() is the offending text as the control held
// it, so the window can show it back in its own code page.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const QByteArray& text);
  const QByteArray& text() const { return text_; }

 private:
  QByteArray text_;
};

// The whole text must be a decimal integer that fits 32 bits: optional
// leading blanks, an optional sign, at least one digit, nothing after.
// Anything else (the empty text included) throws ConversionError.
int strictToInt(const QByteArray& text);
int strictToInt(const QString& text);

// Leading blanks and one sign are skipped, then decimal digits are read up to
// the first other character. No digits gives 0; it never fails. Values past
// the 32-bit range saturate.
int leadingDigitsToInt(const QByteArray& text) noexcept;
int leadingDigitsToInt(const QString& text) noexcept;

// A number an operation reads at one point of its run. A caller with the
// value gives it as it is; a caller with a typed text gives the text, and
// the strict conversion happens where the operation reads the number: a text
// that is not a number then ends the operation at exactly that point, with
// whatever ran before it done.
class Number {
 public:
  Number(int value = 0) : value_(value) {}  // NOLINT: a plain value is a Number
  static Number fromText(QByteArray text);
  // The value; for a text, strictToInt of it (throws ConversionError).
  int read() const;

 private:
  std::optional<int> value_;
  QByteArray text_;
};

}  // namespace core
