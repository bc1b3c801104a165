// The two ways the windows turn a control's text into an integer.
#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace logic {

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

}  // namespace logic
