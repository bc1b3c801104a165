/*
 * Turns decimal text into int by two routes over one shared scan. The strict route throws unless
 * the whole text is a number in range; the lenient one takes the leading digits and clamps. Number
 * keeps its text unconverted, so bad text throws on reading.
 */
#include "conversions.h"

#include <climits>
#include <cstdint>

namespace core {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Scan {
  bool negative = false;
  bool anyDigit = false;
  bool overflow = false;  // the magnitude passed what 32 bits can hold
  std::int64_t magnitude = 0;
  int end = 0;  // index of the first byte not consumed
};

Scan scanLeading(const QByteArray& text) {
  Scan s;
  int i = 0;
  const int n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    s.negative = text[i] == '-';
    ++i;
  }
  for (; i < n && isDigit(text[i]); ++i) {
    s.anyDigit = true;
    if (!s.overflow) {
      s.magnitude = s.magnitude * 10 + (text[i] - '0');
      // One past INT_MAX still passes, because -2147483648 needs that magnitude; callers check it
      // against the sign.
      if (s.magnitude > std::int64_t(INT_MAX) + 1) s.overflow = true;
    }
  }
  s.end = i;
  return s;
}

}  // namespace

ConversionError::ConversionError(const QByteArray& text)
    : std::runtime_error("'" + text.toStdString() + "' is not a valid integer value"),
      text_(text) {}

int strictToInt(const QByteArray& text) {
  const Scan s = scanLeading(text);
  // Blanks may lead but not trail: "12 " stops at end 2 of 3 and throws.
  if (!s.anyDigit || s.overflow || s.end != text.size()) throw ConversionError(text);
  const std::int64_t value = s.negative ? -s.magnitude : s.magnitude;
  if (value > INT_MAX || value < INT_MIN) throw ConversionError(text);
  return static_cast<int>(value);
}

int strictToInt(const QString& text) { return strictToInt(text.toUtf8()); }

// Without digits the magnitude stays 0, so "abc" gives 0 and "12ab" gives 12.
int leadingDigitsToInt(const QByteArray& text) noexcept {
  const Scan s = scanLeading(text);
  if (s.overflow) return s.negative ? INT_MIN : INT_MAX;
  const std::int64_t value = s.negative ? -s.magnitude : s.magnitude;
  if (value > INT_MAX) return INT_MAX;
  return static_cast<int>(value);
}

int leadingDigitsToInt(const QString& text) noexcept { return leadingDigitsToInt(text.toUtf8()); }

Number Number::fromText(QByteArray text) {
  Number number;
  // read() prefers value_, so a value left here would hide the text.
  number.value_.reset();
  number.text_ = std::move(text);
  return number;
}

int Number::read() const { return value_ ? *value_ : strictToInt(text_); }

}  // namespace core
