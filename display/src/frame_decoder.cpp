/*
 * Turns a byte stream into frame and error events, then reads fields out of finished frames. feed
 * and lineIdle pass bytes to run, which asks examine what starts at each "Sa1" and gets a frame,
 * an error or a request to wait. Waiting bytes stay in pending_ and are examined again from the
 * frame's start, so only they and the open error report in skipped_ live on between calls. The
 * field functions read raw at fixed offsets without checking its size; they rely on the lengths
 * that examine insists on for each layout.
 */
#include "frame_decoder.h"

#include <algorithm>
#include <cstring>

namespace display {

namespace {

constexpr std::size_t kHeaderSize = 8;     // "Sa1", slot, store flag, three length characters
constexpr std::size_t kMinFrameSize = 11;  // header, address, command, one data byte
// Bytes appended to the held tail per step, so the tail never grows by a whole chunk.
constexpr std::size_t kFeedStep = 16384;

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Neither this nor bcd checks its digits: '2' '5' gives 25 and 0x59 gives 59, but other bytes give
// odd numbers that the user of the fields must range-check.
int twoDigits(const std::uint8_t* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }
int bcd(std::uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

std::uint8_t xorOf(const std::uint8_t* p, std::size_t n) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x ^= p[i];
  return x;
}

enum class Verdict { kNeedMore, kFrame, kBad };

// size and layout count only with kFrame, reason only with kBad; the check values stay -1 unless a
// check byte was wrong.
struct Outcome {
  Verdict verdict = Verdict::kNeedMore;
  FrameLayout layout = FrameLayout::kDelete;
  std::size_t size = 0;
  DecodeErrorReason reason = DecodeErrorReason::kBadFrame;
  int expectedCheck = -1;
  int foundCheck = -1;
};

Outcome needMore() { return Outcome{}; }
Outcome frameOf(FrameLayout layout, std::size_t size) {
  Outcome o;
  o.verdict = Verdict::kFrame;
  o.layout = layout;
  o.size = size;
  return o;
}
Outcome bad(DecodeErrorReason reason) {
  Outcome o;
  o.verdict = Verdict::kBad;
  o.reason = reason;
  return o;
}

enum class Tri { kNo, kYes, kUnknown };

// A frame header at a position in [from, end) of p: "Sa1", any slot byte,
// store flag '0' or 'M', three length characters (the hundreds may lie past
// '9'). kUnknown when bytes not yet arrived would decide; at idle no more
// come, so a header they would complete counts as none.
Tri headerInside(const std::uint8_t* p, std::size_t n, std::size_t from, std::size_t end,
                 bool idle) {
  Tri result = Tri::kNo;
  // Only the header's start must lie before end; its other bytes may run past it. In a 20-byte
  // frame, a header starting at index 16 is settled once index 23 is in.
  const std::size_t limit = std::min(end, n);
  for (std::size_t q = from; q < limit;) {
    const void* hit = std::memchr(p + q, 'S', limit - q);
    if (!hit) break;
    q = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
    bool matches = true;
    bool complete = true;
    for (std::size_t k = 1; k < kHeaderSize; ++k) {
      if (q + k >= n) {
        complete = false;
        break;
      }
      const std::uint8_t c = p[q + k];
      bool ok = true;
      switch (k) {
        case 1: ok = c == 'a'; break;
        case 2: ok = c == '1'; break;
        case 3: break;
        case 4: ok = c == '0' || c == 'M'; break;
        case 5: ok = c >= '0'; break;
        default: ok = isDigit(c); break;
      }
      if (!ok) {
        matches = false;
        break;
      }
    }
    if (matches && complete) return Tri::kYes;
    if (matches && !complete && !idle) result = Tri::kUnknown;
    ++q;
  }
  return result;
}

// A frame of fixed extent without a check byte: whole once its bytes are in
// and no other header starts inside it.
Outcome plainFrame(const std::uint8_t* p, std::size_t n, std::size_t size, FrameLayout layout,
                   bool idle) {
  // Headers are looked for only once the full extent is in; until then a frame cut short looks the
  // same as a slow one.
  if (n < size) return idle ? bad(DecodeErrorReason::kTruncated) : needMore();
  switch (headerInside(p, n, 1, size, idle)) {
    case Tri::kYes: return bad(DecodeErrorReason::kTruncated);
    case Tri::kUnknown: return needMore();
    case Tri::kNo: break;
  }
  return frameOf(layout, size);
}

// A frame whose counted bytes end at `end` and which must be closed by a
// check byte there.
Outcome checkedFrame(const std::uint8_t* p, std::size_t n, std::size_t end, FrameLayout layout,
                     bool idle) {
  if (n < end + 1) return idle ? bad(DecodeErrorReason::kTruncated) : needMore();
  const std::uint8_t x = xorOf(p, end);
  // A matching check byte settles the matter, so a text that holds a header is accepted here,
  // unlike in plainFrame.
  if (p[end] == x) return frameOf(layout, end + 1);
  // The search includes the check position itself: if the sender stopped right before it, the next
  // frame's 'S' sits there and this frame counts as cut short.
  switch (headerInside(p, n, 1, end + 1, idle)) {
    case Tri::kYes: return bad(DecodeErrorReason::kTruncated);
    case Tri::kUnknown: return needMore();
    case Tri::kNo: break;
  }
  Outcome o = bad(DecodeErrorReason::kBadCheckByte);
  o.expectedCheck = x;
  o.foundCheck = p[end];
  return o;
}

// Messages: see the header for the rule.
Outcome messageFrame(const std::uint8_t* p, std::size_t n, std::size_t end, bool idle) {
  const std::uint8_t effect = p[9];
  const bool plainEffect = effect >= 'A' && effect <= 'D';
  const bool colourBits = (p[10] & 0xC0) != 0;
  if (!plainEffect || colourBits)
    return checkedFrame(p, n, end, FrameLayout::kMessageChecked, idle);

  if (n < end) return idle ? bad(DecodeErrorReason::kTruncated) : needMore();
  if (n == end && !idle) return needMore();
  // Sa1%0003, an address byte of 1, then A1H make 12 bytes with XOR 0x1C. If 0x1C follows, the
  // frame is 13 bytes with its check byte; if another byte follows, it is a plain frame of 12 and
  // that byte is left for what comes next.
  if (n > end) {
    const std::uint8_t x = xorOf(p, end);
    if (p[end] == x) {
      if (x != 'S') return frameOf(FrameLayout::kMessageChecked, end + 1);
      // 'S' is both a possible check byte and the start of a next frame.
      const bool haveA = n > end + 1;
      const bool have1 = n > end + 2;
      // Waits while "S" or "Sa" could still grow into "Sa1"; a byte that breaks the pattern
      // settles it. At idle nothing can follow, so the 'S' is taken as the check byte.
      if (!have1 && !idle && (!haveA || p[end + 1] == 'a')) return needMore();
      const bool nextFrame = have1 && p[end + 1] == 'a' && p[end + 2] == '1';
      if (!nextFrame) return frameOf(FrameLayout::kMessageChecked, end + 1);
    }
  }
  return plainFrame(p, n, end, FrameLayout::kMessagePlain, idle);
}

// Decides what starts at p ("Sa1" is there), with n bytes available.
Outcome examine(const std::uint8_t* p, std::size_t n, bool idle) {
  if (n < kMinFrameSize) return idle ? bad(DecodeErrorReason::kTruncated) : needMore();
  const std::uint8_t command = p[9];
  // An SMS text's length may pass 999; its hundreds then lie past '9'.
  const bool smsText = command == '+' && p[10] == 'T';
  if (!isDigit(p[6]) || !isDigit(p[7]) || p[5] < '0' || (!isDigit(p[5]) && !smsText))
    return bad(DecodeErrorReason::kBadLength);
  // A ':' stands for ten hundreds, so ":05" is 1005.
  const int length = (p[5] - '0') * 100 + (p[6] - '0') * 10 + (p[7] - '0');
  if (length > FrameDecoder::kMaxLengthField) return bad(DecodeErrorReason::kBadLength);
  if (length < 2) return bad(DecodeErrorReason::kBadFrame);
  // end is the index just past the last counted byte: counting starts at the command, index 9, so
  // length 2 ends at 11.
  const std::size_t end = 9 + static_cast<std::size_t>(length);

  switch (command) {
    case 'X':
      if (length != 2) return bad(DecodeErrorReason::kBadFrame);
      return plainFrame(p, n, end, FrameLayout::kDelete, idle);
    case 'T':
      if (length == 8) return plainFrame(p, n, end, FrameLayout::kClockBcd, idle);
      if (length != 13) return bad(DecodeErrorReason::kBadFrame);
      // One zero byte follows, not counted; a frame may come without it.
      if (n < end + 1 && !idle) return needMore();
      // 13 counted bytes end at 22, so the frame is 23 bytes with the zero. Any other byte there
      // is left to the next frame.
      return plainFrame(p, n, (n > end && p[end] == 0) ? end + 1 : end, FrameLayout::kClockText,
                        idle);
    case 'S':
      // Lengths 7, 9 and 11 end at 16, 18 and 20, which is what lets paramFields read up to r[15],
      // r[17] and r[19].
      if (length == 7 || length == 9) return plainFrame(p, n, end, FrameLayout::kParams, idle);
      if (length == 11) return checkedFrame(p, n, end, FrameLayout::kParamsChecked, idle);
      return bad(DecodeErrorReason::kBadFrame);
    case '+': {
      if (p[10] == 'T') {
        // Nine counted bytes reach index 17, the last of the four digits, so the text may be
        // empty.
        if (length < 9) return bad(DecodeErrorReason::kBadFrame);
        return plainFrame(p, n, end, FrameLayout::kSmsText, idle);
      }
      if (length != 9 && length != 19) return bad(DecodeErrorReason::kBadFrame);
      // p[13] is read below, and the minimum size only covers p[10].
      if (n < 14) return idle ? bad(DecodeErrorReason::kTruncated) : needMore();
      if (std::memcmp(p + 10, "SMC", 3) != 0) return bad(DecodeErrorReason::kBadFrame);
      if (p[13] == 'D' && length == 9) return plainFrame(p, n, end, FrameLayout::kSmsDelete, idle);
      if (p[13] == 'C' && length == 19) return plainFrame(p, n, end, FrameLayout::kSmsClock, idle);
      return bad(DecodeErrorReason::kBadFrame);
    }
    default: return messageFrame(p, n, end, idle);
  }
}

// Where the next header may start: the first "Sa1", or a trailing "S" or
// "Sa" that more bytes may complete; n when there is neither.
std::size_t findHeader(const std::uint8_t* p, std::size_t n) {
  std::size_t q = 0;
  while (q < n) {
    const void* hit = std::memchr(p + q, 'S', n - q);
    if (!hit) return n;
    q = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
    if (q + 1 >= n) return q;
    if (p[q + 1] == 'a') {
      if (q + 2 >= n || p[q + 2] == '1') return q;
    }
    // One byte on, so that "SSa1" is found at its second 'S'.
    ++q;
  }
  return n;
}

}  // namespace

const char* kindName(FrameKind kind) {
  switch (kind) {
    case FrameKind::kMessage: return "message";
    case FrameKind::kReset: return "reset";
    case FrameKind::kDelete: return "delete";
    case FrameKind::kClock: return "clock";
    case FrameKind::kParams: return "params";
    case FrameKind::kSms: return "sms";
  }
  return "?";
}

const char* layoutName(FrameLayout layout) {
  switch (layout) {
    case FrameLayout::kMessageChecked: return "message with check byte";
    case FrameLayout::kMessagePlain: return "message";
    case FrameLayout::kDelete: return "delete";
    case FrameLayout::kClockText: return "clock";
    case FrameLayout::kClockBcd: return "clock BCD";
    case FrameLayout::kParams: return "parameters";
    case FrameLayout::kParamsChecked: return "parameters with check byte";
    case FrameLayout::kSmsText: return "SMS text";
    case FrameLayout::kSmsDelete: return "SMS delete";
    case FrameLayout::kSmsClock: return "SMS clock";
  }
  return "?";
}

const char* reasonName(DecodeErrorReason reason) {
  switch (reason) {
    case DecodeErrorReason::kGarbage: return "garbage";
    case DecodeErrorReason::kBadLength: return "bad length";
    case DecodeErrorReason::kBadCheckByte: return "bad check byte";
    case DecodeErrorReason::kTruncated: return "truncated frame";
    case DecodeErrorReason::kBadFrame: return "bad frame";
  }
  return "?";
}

FrameKind Frame::kind() const {
  switch (layout) {
    case FrameLayout::kMessageChecked:
    case FrameLayout::kMessagePlain:
      // Only the capital resets; 'r' is a message in the second font.
      return command() == 'R' ? FrameKind::kReset : FrameKind::kMessage;
    case FrameLayout::kDelete: return FrameKind::kDelete;
    case FrameLayout::kClockText:
    case FrameLayout::kClockBcd: return FrameKind::kClock;
    case FrameLayout::kParams:
    case FrameLayout::kParamsChecked: return FrameKind::kParams;
    case FrameLayout::kSmsText:
    case FrameLayout::kSmsDelete:
    case FrameLayout::kSmsClock: return FrameKind::kSms;
  }
  return FrameKind::kMessage;
}

int Frame::lengthField() const {
  return (raw[5] - '0') * 100 + (raw[6] - '0') * 10 + (raw[7] - '0');
}

bool Frame::hasCheckByte() const {
  return layout == FrameLayout::kMessageChecked || layout == FrameLayout::kParamsChecked;
}

bool Frame::checkOk() const {
  return !hasCheckByte() || xorOf(raw.data(), raw.size() - 1) == raw.back();
}

MessageFields messageFields(const Frame& frame) {
  MessageFields m;
  m.effect = frame.command();
  m.secondFont = m.effect >= 'a' && m.effect <= 'z';
  m.effectLetter = m.secondFont ? static_cast<std::uint8_t>(m.effect & ~0x20) : m.effect;
  const std::uint8_t attribute = frame.raw[10];
  if (frame.layout == FrameLayout::kMessageChecked) {
    m.colorBits = attribute & 0xC0;
    // 0xB3 gives colour 0x80 and, from its low six bits 0x33, repeat 3. Low bits below '0' give a
    // negative repeat.
    m.repeat = (attribute & 0x3F) - '0';
  } else {
    m.repeat = attribute - '0';
  }
  const std::uint8_t* text = frame.data() + 1;
  // The length field sets the end, which keeps the check byte out of the text; length 3 leaves one
  // text byte, length 2 none.
  m.text.assign(text, text + frame.dataSize() - 1);
  return m;
}

// Other layouts return the defaults. In the BCD layout Sunday 1 becomes 7, Monday 2 becomes 1 and
// Saturday 7 becomes 6; a weekday outside 1 to 7 is passed on unchanged, for
// DisplayModel::applyClock to refuse.
ClockFields clockFields(const Frame& frame) {
  ClockFields c;
  const std::uint8_t* r = frame.raw.data();
  if (frame.layout == FrameLayout::kClockText) {
    c.hour = twoDigits(r + 10);
    c.minute = twoDigits(r + 12);
    c.year = twoDigits(r + 14);
    c.month = twoDigits(r + 16);
    c.day = twoDigits(r + 18);
    c.isoWeekday = r[20] - '0';
    c.mode = r[21];
  } else if (frame.layout == FrameLayout::kClockBcd) {
    c.second = bcd(r[10]);
    c.minute = bcd(r[11]);
    c.hour = bcd(r[12]);
    c.day = bcd(r[13]);
    c.month = bcd(r[14]);
    // The clock chip counts 1 Sunday .. 7 Saturday.
    c.isoWeekday = r[15] >= 1 && r[15] <= 7 ? (r[15] + 5) % 7 + 1 : r[15];
    c.year = bcd(r[16]);
  }
  return c;
}

ParamFields paramFields(const Frame& frame) {
  ParamFields f;
  const std::uint8_t* r = frame.raw.data();
  f.size = twoDigits(r + 10);
  f.speed = r[12] - '0';
  f.pause = r[13] - '0';
  f.newAddress = r[14] == kNoNewAddress ? -1 : r[14];
  f.oe = r[15];
  // The shorter layouts end before the later offsets, so the length must be tested before r[16]
  // and r[18] are touched; fields not read keep -1.
  const int length = frame.lengthField();
  if (length >= 9) {
    f.partitionSize = r[16] - '0';
    f.partitionSide = r[17] - '0';
  }
  if (length >= 11) {
    f.scan = r[18] - '0';
    f.fontRotation = r[19] - '0';
  }
  return f;
}

SmsFields smsFields(const Frame& frame) {
  SmsFields s;
  const std::uint8_t* r = frame.raw.data();
  switch (frame.layout) {
    case FrameLayout::kSmsText:
      s.command = "+T";
      s.number = twoDigits(r + 11);
      for (int i = 0; i < 4; ++i) s.digits[i] = r[14 + i] - '0';
      // No check byte closes this layout, so the text runs to the end of raw.
      s.text.assign(r + 18, r + frame.raw.size());
      break;
    case FrameLayout::kSmsDelete:
      s.command = "+SMCD";
      s.first = twoDigits(r + 14);
      s.second = twoDigits(r + 16);
      break;
    case FrameLayout::kSmsClock:
      s.command = "+SMCC";
      s.clock.year = twoDigits(r + 14);
      s.clock.month = twoDigits(r + 16);
      s.clock.day = twoDigits(r + 18);
      s.clock.hour = twoDigits(r + 20);
      s.clock.minute = twoDigits(r + 22);
      s.clock.second = twoDigits(r + 24);
      s.clock.isoWeekday = r[27] - '0';
      break;
    default: break;
  }
  return s;
}

void FrameDecoder::feed(const std::uint8_t* data, std::size_t size, std::vector<DecodeEvent>& out) {
  // With nothing held back, the caller's buffer is decoded in place and only the undecided tail is
  // copied.
  if (pending_.empty()) {
    const std::size_t used = run(data, size, false, out);
    pending_.assign(data + used, data + size);
    return;
  }
  while (size > 0) {
    const std::size_t step = std::min(size, kFeedStep);
    pending_.insert(pending_.end(), data, data + step);
    data += step;
    size -= step;
    const std::size_t used = run(pending_.data(), pending_.size(), false, out);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  }
}

void FrameDecoder::lineIdle(std::vector<DecodeEvent>& out) {
  // With idle set no verdict asks for more, so run uses everything up and the clear loses nothing.
  // The final flush reports bytes skipped after the last frame, including those from earlier
  // feeds.
  run(pending_.data(), pending_.size(), true, out);
  pending_.clear();
  flushSkipped(out);
}

std::size_t FrameDecoder::run(const std::uint8_t* p, std::size_t n, bool idle,
                              std::vector<DecodeEvent>& out) {
  std::size_t pos = 0;
  while (pos < n) {
    const std::uint8_t* s = p + pos;
    const std::size_t avail = n - pos;
    if (avail >= 3 && s[0] == 'S' && s[1] == 'a' && s[2] == '1') {
      const Outcome o = examine(s, avail, idle);
      if (o.verdict == Verdict::kNeedMore) return pos;
      // Flushed before the outcome is recorded, so errors come out in stream order and a bad frame
      // opens its own report.
      flushSkipped(out);
      if (o.verdict == Verdict::kFrame) {
        out.emplace_back();
        DecodeEvent& e = out.back();
        e.isFrame = true;
        e.frame.layout = o.layout;
        e.frame.raw.assign(s, s + o.size);
        pos += o.size;
        continue;
      }
      // Skip the header's first byte only: the next "Sa1" may lie inside.
      skipped_.expectedCheck = o.expectedCheck;
      skipped_.foundCheck = o.foundCheck;
      // The bytes after this 'S', up to the next header, join the report as garbage, but skip
      // keeps the reason given here. The check values are set after the flush above, which would
      // have reset them.
      skip(s, 1, o.reason, out);
      ++pos;
      continue;
    }
    std::size_t q = findHeader(s, avail);
    if (q == 0) {  // a trailing "S" or "Sa"
      if (!idle) return pos;
      q = avail;
    }
    skip(s, q, DecodeErrorReason::kGarbage, out);
    pos += q;
  }
  return n;
}

void FrameDecoder::skip(const std::uint8_t* p, std::size_t n, DecodeErrorReason reason,
                        std::vector<DecodeEvent>& out) {
  // The first bytes of a report name its reason; later ones join without changing it.
  if (skipped_.skipped.empty()) skipped_.reason = reason;
  while (n > 0) {
    const std::size_t room = kMaxSkippedReport - skipped_.skipped.size();
    const std::size_t take = std::min(room, n);
    skipped_.skipped.insert(skipped_.skipped.end(), p, p + take);
    p += take;
    n -= take;
    // A full report goes out at once: 5000 bytes of garbage give one of 4096 and leave 904 open.
    // The flush resets the reason, so it is put back for the rest of this call; the check values
    // go with the first piece only.
    if (skipped_.skipped.size() == kMaxSkippedReport) {
      const DecodeErrorReason keep = skipped_.reason;
      flushSkipped(out);
      skipped_.reason = keep;
    }
  }
}

// An empty report makes no event, so callers may flush at any time. Assigning a fresh DecodeError
// gives the moved-from member known contents again.
void FrameDecoder::flushSkipped(std::vector<DecodeEvent>& out) {
  if (skipped_.skipped.empty()) return;
  out.emplace_back();
  out.back().error = std::move(skipped_);
  skipped_ = DecodeError{};
}

}  // namespace display
