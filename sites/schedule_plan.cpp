#include "schedule_plan.h"

#include <algorithm>
#include <optional>
#include <set>

namespace sites {

namespace {

constexpr int kMinutesADay = 24 * 60;
constexpr qint64 kDaySeconds = 24 * 3600;
// Windows are made for this many days either side of the day looked at: a
// week and its neighbours, enough to see every change a weekly pattern
// makes (a window lasts less than a day and a half).
constexpr int kReachDays = 9;

QDateTime utc(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

struct Window {
  qint64 start = 0;  // ms since the epoch
  qint64 end = 0;
  int layer = 0;
  int entry = 0;
  int priority = 0;
};

class Planner {
 public:
  Planner(const std::vector<const Schedule*>& layers, const QTimeZone& zone)
      : layers_(layers), zone_(zone) {
    for (std::size_t l = 0; l < layers_.size(); ++l)
      if (layers_[l] && layers_[l]->fallback && fallback_.none())
        fallback_ = ScheduleChoice{static_cast<int>(l), -1, kDefaultEntryId};
  }

  // Windows of every entry that start from `first` to `last`.
  void makeWindows(const QDate& first, const QDate& last) {
    windows_.clear();
    for (std::size_t l = 0; l < layers_.size(); ++l) {
      if (!layers_[l]) continue;
      const std::vector<ScheduleEntry>& entries = layers_[l]->entries;
      for (std::size_t e = 0; e < entries.size(); ++e) {
        const ScheduleEntry& entry = entries[e];
        for (QDate day = first; day <= last; day = day.addDays(1)) {
          if (!entry.onDay(day)) continue;
          const qint64 start = localInstant(day, entry.from, zone_).toMSecsSinceEpoch();
          const QDate endDay = entry.to <= entry.from ? day.addDays(1) : day;
          const qint64 end = localInstant(endDay, entry.to, zone_).toMSecsSinceEpoch();
          // Wholly inside the hour the clocks skip.
          if (end <= start) continue;
          windows_.push_back(
              Window{start, end, static_cast<int>(l), static_cast<int>(e), entry.priority});
        }
      }
    }
  }

  ScheduleChoice at(qint64 ms) const {
    const Window* best = nullptr;
    for (const Window& w : windows_) {
      if (ms < w.start || ms >= w.end) continue;
      if (!best || w.priority > best->priority ||
          (w.priority == best->priority &&
           (w.layer < best->layer || (w.layer == best->layer && w.entry < best->entry))))
        best = &w;
    }
    if (!best) return fallback_;
    return ScheduleChoice{best->layer, best->entry, layers_[best->layer]->entries[best->entry].id};
  }

  std::vector<qint64> edges() const {
    std::vector<qint64> edges;
    for (const Window& w : windows_) {
      edges.push_back(w.start);
      edges.push_back(w.end);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
  }

  // The days where entries' dates begin or end their windows, the day
  // after a last date being where its windows stop.
  std::vector<QDate> dateBounds() const {
    std::vector<QDate> days;
    for (const Schedule* schedule : layers_) {
      if (!schedule) continue;
      for (const ScheduleEntry& entry : schedule->entries) {
        if (entry.firstDate) days.push_back(*entry.firstDate);
        if (entry.lastDate) days.push_back(entry.lastDate->addDays(1));
      }
    }
    std::sort(days.begin(), days.end());
    return days;
  }

  qint64 dayStart(const QDate& day) const {
    return localInstant(day, 0, zone_).toMSecsSinceEpoch();
  }

 private:
  const std::vector<const Schedule*>& layers_;
  QTimeZone zone_;
  ScheduleChoice fallback_;
  std::vector<Window> windows_;
};

}  // namespace

const ScheduledSend* ScheduleChoice::send(const std::vector<const Schedule*>& layers) const {
  if (layer < 0 || layer >= static_cast<int>(layers.size()) || !layers[layer]) return nullptr;
  const Schedule& schedule = *layers[layer];
  if (entry < 0) return schedule.fallback ? &*schedule.fallback : nullptr;
  return entry < static_cast<int>(schedule.entries.size()) ? &schedule.entries[entry].send
                                                           : nullptr;
}

QDateTime localInstant(const QDate& date, int minutes, const QTimeZone& zone) {
  const QDate day = date.addDays(minutes / kMinutesADay);
  const int rest = minutes % kMinutesADay;
  const qint64 naive = QDateTime(day, QTime(rest / 60, rest % 60), Qt::UTC).toSecsSinceEpoch();
  // The offsets in force around that time: the local time is naive - offset
  // for each one that holds at its own instant.
  std::set<int> offsets;
  for (const qint64 around : {-kDaySeconds, qint64{0}, kDaySeconds})
    offsets.insert(zone.offsetFromUtc(utc(naive + around)));
  std::optional<qint64> first;
  for (const int offset : offsets) {
    const qint64 candidate = naive - offset;
    if (zone.offsetFromUtc(utc(candidate)) == offset && (!first || candidate < *first))
      first = candidate;
  }
  if (first) return utc(*first);
  // Skipped: the clocks jump over it, at the transition between the two
  // instants it would be under the offsets before and after.
  const qint64 earliest = naive - *offsets.rbegin();
  const QTimeZone::OffsetData jump = zone.nextTransition(utc(earliest));
  if (jump.atUtc.isValid()) return jump.atUtc.toUTC();
  return utc(naive - *offsets.begin());
}

SchedulePlan planSchedule(const std::vector<const Schedule*>& layers, const QTimeZone& zone,
                          const QDateTime& now) {
  Planner planner(layers, zone);
  const qint64 nowMs = now.toMSecsSinceEpoch();
  const QDate today = now.toTimeZone(zone).date();
  SchedulePlan plan;

  planner.makeWindows(today.addDays(-kReachDays), today.addDays(kReachDays));
  plan.active = planner.at(nowMs);
  const std::vector<QDate> bounds = planner.dateBounds();

  // Forward: the first edge after now where the choice differs. None within
  // a week of a weekly pattern: none until the next date bound.
  for (QDate anchor = today;;) {
    const qint64 from = std::max(nowMs + 1, planner.dayStart(anchor.addDays(-1)));
    const qint64 to = planner.dayStart(anchor.addDays(kReachDays - 1));
    for (const qint64 edge : planner.edges()) {
      if (edge < from || edge > to) continue;
      const ScheduleChoice choice = planner.at(edge);
      if (choice != plan.active) {
        plan.next = choice;
        plan.nextAt = QDateTime::fromMSecsSinceEpoch(edge, zone);
        break;
      }
    }
    if (plan.nextAt.isValid()) break;
    const auto bound =
        std::upper_bound(bounds.begin(), bounds.end(), anchor.addDays(kReachDays - 2));
    if (bound == bounds.end()) break;
    anchor = *bound;
    planner.makeWindows(anchor.addDays(-kReachDays), anchor.addDays(kReachDays));
  }

  // Backward: the last edge at or before now where the choice began.
  planner.makeWindows(today.addDays(-kReachDays), today.addDays(kReachDays));
  for (QDate anchor = today;;) {
    const qint64 from = planner.dayStart(anchor.addDays(-(kReachDays - 1)));
    const qint64 to = std::min(nowMs, planner.dayStart(anchor.addDays(1)));
    const std::vector<qint64> edges = planner.edges();
    for (auto edge = edges.rbegin(); edge != edges.rend(); ++edge) {
      if (*edge < from || *edge > to) continue;
      if (planner.at(*edge - 1) != plan.active) {
        plan.since = QDateTime::fromMSecsSinceEpoch(*edge, zone);
        break;
      }
    }
    if (plan.since.isValid()) break;
    const auto bound =
        std::lower_bound(bounds.begin(), bounds.end(), anchor.addDays(-(kReachDays - 2)));
    if (bound == bounds.begin()) break;
    // The week after the bound holds its change.
    anchor = std::prev(bound)->addDays(kReachDays - 2);
    planner.makeWindows(anchor.addDays(-kReachDays), anchor.addDays(kReachDays));
  }
  return plan;
}

}  // namespace sites
