/*
 * Keeps one sign's state and changes it frame by frame: apply checks kind and address, hands
 * messages, clock settings and parameters to a helper, and does resets and deletes itself. Stored
 * messages, the message shown at once and the partition text are held apart, and cycleStart_ moves
 * when the stored ones must begin again. Time enters only as an argument: clockAt works out the
 * date from a base second and the moment it was set, so nothing ticks between calls.
 */
#include "display_model.h"

namespace display {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the year's end. 1 January 2000 lies in
  // the 11th month of 1999: era 4, yoe 399, doy 306, giving day 10957.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

const std::int64_t kEpoch2000 = daysFromCivil(2000, 1, 1);

// Rounds down where plain division rounds toward zero: -1 over 1000 is -1, not 0, so clockAt also
// holds for a time before clockSetAt_.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

const char* applyResultName(ApplyResult result) {
  switch (result) {
    case ApplyResult::kApplied: return "applied";
    case ApplyResult::kOtherAddress: return "other address";
    case ApplyResult::kNotForDisplay: return "not for the display";
    case ApplyResult::kRefused: return "refused";
  }
  return "?";
}

DisplayModel::DisplayModel(std::uint8_t address, Millis now)
    : address_(address), cycleStart_(now), clockSetAt_(now) {}

ApplyResult DisplayModel::apply(const Frame& frame, Millis now) {
  const FrameKind kind = frame.kind();
  // Tested before the address, so an SMS frame for another sign gets this answer too.
  if (kind == FrameKind::kSms) return ApplyResult::kNotForDisplay;
  if (frame.address() != address_ && frame.address() != kBroadcastAddress)
    return ApplyResult::kOtherAddress;

  switch (kind) {
    case FrameKind::kMessage:
      if (frame.stores() && frame.slotByte() == kNoSlot && stored_.size() >= kSlots &&
          !(frame.command() == 'P' || frame.command() == 'p'))
        return ApplyResult::kRefused;
      applyMessage(frame, now);
      return ApplyResult::kApplied;
    case FrameKind::kReset:
      // Only the message shown at once goes; stored messages, partition, settings and clock
      // survive a reset.
      shown_.reset();
      cycleStart_ = now;
      ++resets_;
      return ApplyResult::kApplied;
    case FrameKind::kDelete:
      // Without a slot the partition text goes too, but a message shown at once stays. Erasing an
      // empty slot still restarts the cycle and counts as applied.
      if (frame.slotByte() == kNoSlot) {
        stored_.clear();
        partition_.reset();
      } else {
        stored_.erase(frame.slot());
      }
      cycleStart_ = now;
      return ApplyResult::kApplied;
    case FrameKind::kClock:
      return applyClock(frame, now) ? ApplyResult::kApplied : ApplyResult::kRefused;
    case FrameKind::kParams: applyParams(frame, now); return ApplyResult::kApplied;
    case FrameKind::kSms: break;
  }
  return ApplyResult::kNotForDisplay;
}

void DisplayModel::applyMessage(const Frame& frame, Millis now) {
  const MessageFields f = messageFields(frame);
  Message m;
  m.effect = f.effectLetter;
  m.secondFont = f.secondFont;
  m.colorBits = f.colorBits;
  m.repeat = f.repeat;
  m.text = f.text;

  // messageFields has already turned 'p' into 'P'. With no partition set up, the message is
  // treated like one with any other letter.
  if (m.effect == 'P' && settings_.partitionSize > 0) {
    partition_ = std::move(m);
    partitionAt_ = now;
    return;
  }
  if (!frame.stores()) {
    shown_ = std::move(m);
    shownAt_ = now;
    return;
  }
  const int slot = frame.slot();
  if (slot >= 1 && slot <= kSlots) {
    stored_[slot] = std::move(m);
  } else {
    // The lowest unused number is taken: with 1, 2 and 4 filled, the message goes to 3.
    int free = 1;
    while (stored_.count(free)) ++free;
    stored_[free] = std::move(m);
  }
  cycleStart_ = now;
}

bool DisplayModel::applyClock(const Frame& frame, Millis now) {
  const ClockFields c = clockFields(frame);
  // Ranges are checked before anything is written, so a refused frame leaves the running clock as
  // it was.
  if (c.year < 0 || c.year > 99 || c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 ||
      c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59 ||
      c.isoWeekday < 1 || c.isoWeekday > 7)
    return false;
  const std::int64_t days =
      daysFromCivil(2000 + c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) -
      kEpoch2000;
  clockBase_ = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
  clockBaseWeekday_ = c.isoWeekday;
  clockSetAt_ = now;
  if (c.mode >= 0) clockMode_ = c.mode;
  return true;
}

void DisplayModel::setSize(int halfCharacters) {
  if (halfCharacters >= 1 && halfCharacters <= 255) settings_.size = halfCharacters;
}

void DisplayModel::applyParams(const Frame& frame, Millis now) {
  const ParamFields p = paramFields(frame);
  // Each field is judged alone: one out of range, or -1 because the layout lacks it, keeps its old
  // value while the others take effect.
  if (p.size >= 1 && p.size <= 255) settings_.size = p.size;
  if (p.speed >= 0 && p.speed <= 63) settings_.speed = p.speed;
  if (p.pause >= 0 && p.pause <= 63) settings_.pause = p.pause;
  // The new address holds from the next frame on; the broadcast byte is not accepted as the sign's
  // own.
  if (p.newAddress >= 0 && p.newAddress != kBroadcastAddress)
    address_ = static_cast<std::uint8_t>(p.newAddress);
  if ((p.oe & 0x03) != 0x03) settings_.oe = p.oe;
  if (p.partitionSize >= 0 && p.partitionSize <= 255) settings_.partitionSize = p.partitionSize;
  if (p.partitionSide == 0 || p.partitionSide == 1) settings_.partitionSide = p.partitionSide;
  if (p.scan >= 0) settings_.scan = p.scan;
  if (p.fontRotation >= 0) settings_.fontRotation = p.fontRotation;
  cycleStart_ = now;
}

ClockTime DisplayModel::clockAt(Millis now) const {
  const std::int64_t seconds = clockBase_ + floorDiv(now - clockSetAt_, 1000);
  const std::int64_t days = floorDiv(seconds, 86400);
  const std::int64_t inDay = seconds - days * 86400;
  ClockTime t;
  civilFromDays(days + kEpoch2000, t.year, t.month, t.day);
  t.hour = static_cast<int>(inDay / 3600);
  t.minute = static_cast<int>(inDay / 60 % 60);
  t.second = static_cast<int>(inDay % 60);
  // The weekday runs on from the one that was set, as in the clock chip.
  const std::int64_t elapsedDays = days - floorDiv(clockBase_, 86400);
  // Adding 7 before the last remainder keeps days before the setting in range: from Saturday (6),
  // one day back gives 5 and one day on gives 7.
  t.isoWeekday = static_cast<int>(((clockBaseWeekday_ - 1 + elapsedDays) % 7 + 7) % 7) + 1;
  return t;
}

}  // namespace display
