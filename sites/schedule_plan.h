// What a sign's schedules choose, at an instant: the entry that is active
// and the next boundary, the instant the choice changes. Pure: the
// schedules, the zone and "now" in; no clock, no I/O.
//
// A sign follows its own schedule and its groups' (`layers`, in that order:
// the sign's own first, then its groups' as the signs file lists them, then
// the rest). The rules:
//
// - An entry's window starts on each day of its days and dates, at `from`
//   local time, and ends at `to`; a `to` at or before `from` is on the next
//   day, so a window past midnight belongs to the day it starts.
// - Of the entries whose windows hold the instant, the highest priority
//   wins; at equal priority the earlier layer (a sign's own schedule before
//   a group's), then the entry listed first. None: the default of the first
//   layer that has one. No default either: nothing is chosen.
// - Local times the clocks skip or show twice: a time that does not exist
//   (the hour skipped in spring) is the instant the clocks jump; a time that
//   exists twice (the hour shown again in autumn) is its first occurrence.
//   So a window from 01:30 to 03:00 on either night starts once and ends
//   once, shorter in spring and longer in autumn, and a window wholly inside
//   the skipped hour does not happen that night.
// - A boundary is an instant where the choice changes: an entry starting
//   under one of higher priority that stays is no boundary.
#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <string>
#include <vector>

#include "schedule_reader.h"

namespace sites {

struct ScheduleChoice {
  int layer = -1;  // -1: nothing
  int entry = -1;  // -1 with a layer: that layer's default
  std::string id;  // the entry's id, kDefaultEntryId, or empty for nothing

  bool none() const { return layer < 0; }
  bool operator==(const ScheduleChoice& other) const {
    return layer == other.layer && entry == other.entry;
  }
  bool operator!=(const ScheduleChoice& other) const { return !(*this == other); }
  // What it shows; null for nothing.
  const ScheduledSend* send(const std::vector<const Schedule*>& layers) const;
};

struct SchedulePlan {
  ScheduleChoice active;
  // The boundary the active choice began at; invalid when it has held for
  // as long as the schedules say (no change found before now).
  QDateTime since;
  ScheduleChoice next;  // after nextAt
  QDateTime nextAt;     // invalid: the choice never changes
};

// `layers` may hold nulls (a layer without a schedule).
SchedulePlan planSchedule(const std::vector<const Schedule*>& layers, const QTimeZone& zone,
                          const QDateTime& now);

// The instant of `minutes` after midnight of `date`, local time in `zone`,
// by the rules above for times skipped or shown twice.
QDateTime localInstant(const QDate& date, int minutes, const QTimeZone& zone);

}  // namespace sites
