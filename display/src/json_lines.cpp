/*
 * Turns decoded frames and decoding errors into single JSON objects. A small builder appends
 * fields in call order; frameJson first writes what it reads from any frame, then switches on the
 * kind to add the fields of that kind. Plain text passes through jsonString for escaping, while
 * hex strings are quoted directly because their digits need none.
 */
#include "json_lines.h"

#include <cstdio>

namespace display {

namespace {

class Object {
 public:
  // The value goes in verbatim and the name unescaped, so the caller passes finished JSON and a
  // plain name. Since s_ starts as "{", a length above 1 means that a field is already there and a
  // comma is due.
  Object& field(const char* name, const std::string& rawJson) {
    s_ += s_.size() > 1 ? "," : "";
    s_ += '"';
    s_ += name;
    s_ += "\":";
    s_ += rawJson;
    return *this;
  }
  Object& number(const char* name, long v) { return field(name, std::to_string(v)); }
  Object& text(const char* name, const std::string& utf8) { return field(name, jsonString(utf8)); }
  Object& flag(const char* name, bool v) { return field(name, v ? "true" : "false"); }
  // Returns a closed copy and leaves s_ open.
  std::string done() { return s_ + "}"; }

 private:
  std::string s_ = "{";
};

std::string hexByte(int b) {
  char buf[3];
  // The mask keeps the value to two digits, which with the terminating null fill the three bytes
  // of buf.
  std::snprintf(buf, sizeof buf, "%02X", b & 0xFF);
  return buf;
}

// A command or effect byte as text; bytes outside ASCII as Latin-1.
std::string byteText(std::uint8_t b) { return utf8(std::u32string(1, static_cast<char32_t>(b))); }

void clockFieldsTo(Object& o, const ClockFields& c) {
  o.number("year", c.year).number("month", c.month).number("day", c.day);
  o.number("hour", c.hour).number("minute", c.minute).number("second", c.second);
  o.number("weekday", c.isoWeekday);
}

}  // namespace

std::string hexString(const std::uint8_t* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: 0x53 becomes "53".
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}

std::string jsonString(const std::string& utf8Text) {
  std::string s = "\"";
  // Read as unsigned, the UTF-8 bytes from 0x80 up pass through unchanged; as negative chars they
  // would test below 0x20 and be escaped.
  for (unsigned char c : utf8Text) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          s += buf;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s + "\"";
}

std::string frameJson(const Frame& frame, const TextCodec& codec) {
  Object o;
  o.field("raw", "\"" + hexString(frame.raw.data(), frame.raw.size()) + "\"");
  o.text("kind", kindName(frame.kind()));
  o.text("layout", layoutName(frame.layout));
  o.number("address", frame.address());
  o.number("slot", frame.slot());
  o.flag("store", frame.stores());
  o.number("length", frame.lengthField());
  const FrameKind kind = frame.kind();
  // An SMS frame has its command as a string among its own fields; the other kinds have a single
  // command byte.
  if (kind == FrameKind::kSms) {
    o.text("command", smsFields(frame).command);
  } else {
    o.text("command", byteText(frame.command()));
  }
  // Left out, not written as false, when the layout has no check byte.
  if (frame.hasCheckByte()) o.flag("check_ok", frame.checkOk());

  switch (kind) {
    case FrameKind::kMessage:
    case FrameKind::kReset: {
      const MessageFields m = messageFields(frame);
      o.text("effect", byteText(m.effectLetter));
      o.number("font", m.secondFont ? 2 : 1);
      o.number("color", m.colorBits);
      o.number("repeat", m.repeat);
      o.text("text", codec.toUtf8(m.text));
      break;
    }
    // A delete frame adds nothing to the fields above.
    case FrameKind::kDelete: break;
    case FrameKind::kClock: {
      const ClockFields c = clockFields(frame);
      clockFieldsTo(o, c);
      // The clock values are written for both forms of clock frame, mode and trailing zero for the
      // text layout alone.
      if (frame.layout == FrameLayout::kClockText) {
        o.text("mode", byteText(static_cast<std::uint8_t>(c.mode)));
        o.flag("trailing_zero", frame.hasTrailingZero());
      }
      break;
    }
    case FrameKind::kParams: {
      const ParamFields p = paramFields(frame);
      o.number("size", p.size).number("speed", p.speed).number("pause", p.pause);
      // A negative new address means that there is none and is written as JSON null, so the field
      // is present either way.
      o.field("new_address", p.newAddress < 0 ? "null" : std::to_string(p.newAddress));
      o.number("oe", p.oe);
      // Here a negative value drops the field together with its partner: partition_side depends on
      // partitionSize, and font_rotation on scan.
      if (p.partitionSize >= 0)
        o.number("partition_size", p.partitionSize).number("partition_side", p.partitionSide);
      if (p.scan >= 0) o.number("scan", p.scan).number("font_rotation", p.fontRotation);
      break;
    }
    case FrameKind::kSms: {
      const SmsFields s = smsFields(frame);
      // Three forms share this kind: a numbered text, a deletion with two numbers, and otherwise a
      // clock setting, which reuses the clock fields above.
      if (frame.layout == FrameLayout::kSmsText) {
        o.number("number", s.number);
        o.field("digits", "[" + std::to_string(s.digits[0]) + "," + std::to_string(s.digits[1]) +
                              "," + std::to_string(s.digits[2]) + "," +
                              std::to_string(s.digits[3]) + "]");
        o.text("text", codec.toUtf8(s.text));
      } else if (frame.layout == FrameLayout::kSmsDelete) {
        o.number("first", s.first).number("second", s.second);
      } else {
        clockFieldsTo(o, s.clock);
      }
      break;
    }
  }
  return o.done();
}

std::string errorJson(const DecodeError& error) {
  Object o;
  o.text("error", reasonName(error.reason));
  o.field("skipped", "\"" + hexString(error.skipped.data(), error.skipped.size()) + "\"");
  // The two check values are written when the check byte was the reason and an expected value is
  // known; a negative one means unknown.
  if (error.reason == DecodeErrorReason::kBadCheckByte && error.expectedCheck >= 0) {
    o.field("expected_check", "\"" + hexByte(error.expectedCheck) + "\"");
    o.field("check", "\"" + hexByte(error.foundCheck) + "\"");
  }
  return o.done();
}

}  // namespace display
