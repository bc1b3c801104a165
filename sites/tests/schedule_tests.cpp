// The schedule read (its own fields, its sends read as sends are) and what
// it chooses at fixed instants: boundaries, priorities, overlaps, windows
// past midnight, dates, and the nights the clocks change, in zones with
// and without daylight saving. Every instant is written out in UTC.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "schedule_plan.h"
#include "schedule_reader.h"

namespace {

using sites::planSchedule;
using sites::readSchedule;
using sites::Schedule;

// Reads a schedule that is expected to be good. A refusal is recorded as a failure with its
// reason, and an empty schedule is returned so that the calling test goes on without touching an
// empty optional.
Schedule scheduleOf(const std::string& json) {
  const sites::ReadSchedule read = readSchedule(json);
  if (!read.schedule) ADD_FAILURE() << json << ": " << read.error;
  return read.schedule.value_or(Schedule{});
}

// The texts passed in end in Z, so the result does not depend on the time zone of the machine
// running the tests.
QDateTime utc(const char* text) { return QDateTime::fromString(text, Qt::ISODate).toUTC(); }
// An invalid time becomes an empty string, which is how the tables write an instant that does not
// exist.
std::string utcText(const QDateTime& time) {
  return time.isValid() ? time.toUTC().toString(Qt::ISODate).toStdString() : "";
}

// A shop's week. 2027-01-04 is a Monday; the sale runs Friday 8 to Sunday 10.
const char* const kShop = R"({"entries": [
  {"id": "open", "days": ["mon", "tue", "wed", "thu", "fri"], "from": "08:00", "to": "20:00",
   "send": {"text": "Open until 20:00"}},
  {"id": "saturday", "days": ["sat"], "from": "09:00", "to": "17:00", "send": {"text": "Open until 17:00"}},
  {"id": "night", "from": "22:00", "to": "06:00", "send": {"text": "Closed - back at 08:00"}},
  {"id": "sale", "days": ["fri", "sat", "sun"], "from": "00:00", "to": "24:00",
   "dates": {"from": "2027-01-08", "to": "2027-01-10"}, "priority": 1, "send": {"text": "Sale"}},
  {"id": "shift", "days": ["mon", "tue", "wed", "thu", "fri"], "from": "13:55", "to": "14:05",
   "priority": 9, "send": {"text": "Shift change: keep clear", "effect": "flash"}}],
 "default": {"text": "Welcome"}})";

// The night the clocks change, 01:30 to 03:00 local, and nothing else.
const char* const kLate =
    R"({"entries": [{"id": "late", "from": "01:30", "to": "03:00", "send": {"text": "Late"}}]})";

// One question to the planner and its whole answer. The rows are filled by position, so a new
// member must go in the same place in every row. An empty next with a nextAt means that nothing is
// shown from then on; both empty means that no change is coming.
struct PlanRow {
  const char* name;
  const char* zone;
  std::vector<const char*> layers;  // the sign's own first; nullptr: none
  const char* now;                  // UTC
  const char* active;               // "" for nothing
  const char* since;                // UTC; "": no change found before now
  const char* next;
  const char* nextAt;  // UTC; "": never
};

// It has the same hours and priority as the shop's weekday entry, so when both are layers only
// their order decides between them.
const char* const kOwn = R"({"entries": [
  {"id": "own-open", "from": "08:00", "to": "20:00", "send": {"text": "Lobby open"}}]})";
// From 10:00 to 11:00 the first two entries overlap at equal priority, and the one listed first
// wins although the other started earlier. The alarm cuts into that for a quarter of an hour by
// its priority.
const char* const kGroupOverlap = R"({"entries": [
  {"id": "first", "from": "10:00", "to": "12:00", "send": {"text": "A"}},
  {"id": "second", "from": "09:00", "to": "11:00", "send": {"text": "B"}},
  {"id": "alarm", "from": "10:30", "to": "10:45", "priority": 5, "send": {"text": "C"}}],
  "default": {"text": "Group default"}})";
// The dates have a start and no end, and there is no default, so before June nothing is chosen and
// the planner must look months ahead.
const char* const kSummer = R"({"entries": [{"id": "summer", "from": "10:00", "to": "11:00",
  "dates": {"from": "2027-06-01"}, "send": {"text": "Ice cream"}}]})";
// The last date is included: the entry runs through 31 March and the default takes over at
// midnight on 1 April.
const char* const kQuarter = R"({"entries": [{"id": "quarter", "from": "00:00", "to": "24:00",
  "dates": {"from": "2027-01-01", "to": "2027-03-31"}, "send": {"text": "Q1"}}],
  "default": {"text": "After"}})";
// Lies wholly in the hour London skips in spring, so on that night it has no length at all.
const char* const kSkipped = R"({"entries": [{"id": "skipped", "from": "01:10", "to": "01:40",
  "send": {"text": "S"}}]})";
// Lies wholly in the hour Berlin shows twice in autumn, so it could wrongly run two times.
const char* const kBerlinTwice = R"({"entries": [{"id": "twice", "from": "02:30", "to": "02:45",
  "send": {"text": "T"}}]})";

// To check a row, turn its instants into the zone's time. In the first, 02:00 UTC is 10:00 on
// Monday in Shanghai, open began at 08:00 (00:00 UTC), and the shift starts at 13:55 (05:55 UTC).
// Since and nextAt mark changes of the winner, not the edges of its window: on Saturday 9 January
// the sale has held since 14:05 on Friday, when the shift ended, and nights or other entries
// passing beneath it count for nothing. It ends at midnight after Sunday, while the window from
// 22:00 is still running, so night is next.
const PlanRow kPlanRows[] = {
    // Asia/Shanghai: UTC+8 all year.
    {"a weekday morning: open since 08:00, the shift change next",
     "Asia/Shanghai",
     {kShop},
     "2027-01-04T02:00:00Z",
     "open",
     "2027-01-04T00:00:00Z",
     "shift",
     "2027-01-04T05:55:00Z"},
    {"the shift change beats open by priority",
     "Asia/Shanghai",
     {kShop},
     "2027-01-04T05:58:00Z",
     "shift",
     "2027-01-04T05:55:00Z",
     "open",
     "2027-01-04T06:05:00Z"},
    {"between the windows: the default",
     "Asia/Shanghai",
     {kShop},
     "2027-01-04T13:00:00Z",
     "default",
     "2027-01-04T12:00:00Z",
     "night",
     "2027-01-04T14:00:00Z"},
    {"past midnight the night belongs to the day it started",
     "Asia/Shanghai",
     {kShop},
     "2027-01-04T19:00:00Z",
     "night",
     "2027-01-04T14:00:00Z",
     "default",
     "2027-01-04T22:00:00Z"},
    {"the sale starts at midnight within the night and beats it",
     "Asia/Shanghai",
     {kShop},
     "2027-01-07T16:30:00Z",
     "sale",
     "2027-01-07T16:00:00Z",
     "shift",
     "2027-01-08T05:55:00Z"},
    {"the sale over three days is one choice: next is Monday's night",
     "Asia/Shanghai",
     {kShop},
     "2027-01-09T04:00:00Z",
     "sale",
     "2027-01-08T06:05:00Z",
     "night",
     "2027-01-10T16:00:00Z"},
    {"after the sale's last date, open again",
     "Asia/Shanghai",
     {kShop},
     "2027-01-15T02:00:00Z",
     "open",
     "2027-01-15T00:00:00Z",
     "shift",
     "2027-01-15T05:55:00Z"},
    {"the boundary's own instant is the new choice",
     "Asia/Shanghai",
     {kShop},
     "2027-01-04T12:00:00Z",
     "default",
     "2027-01-04T12:00:00Z",
     "night",
     "2027-01-04T14:00:00Z"},
    {"a sign's own entry before its group's at equal priority",
     "Asia/Shanghai",
     {kOwn, kShop},
     "2027-01-04T02:00:00Z",
     "own-open",
     "2027-01-04T00:00:00Z",
     "shift",
     "2027-01-04T05:55:00Z"},
    {"a group's higher priority beats the sign's own",
     "Asia/Shanghai",
     {kOwn, kShop},
     "2027-01-04T06:00:00Z",
     "shift",
     "2027-01-04T05:55:00Z",
     "own-open",
     "2027-01-04T06:05:00Z"},
    {"the sign's own entry ended: the group's night, then its default",
     "Asia/Shanghai",
     {kOwn, kShop},
     "2027-01-04T12:30:00Z",
     "default",
     "2027-01-04T12:00:00Z",
     "night",
     "2027-01-04T14:00:00Z"},
    {"a layer without a schedule counts for nothing",
     "Asia/Shanghai",
     {nullptr, kGroupOverlap},
     "2027-01-04T01:30:00Z",
     "second",
     "2027-01-04T01:00:00Z",
     "first",
     "2027-01-04T02:00:00Z"},
    {"equal priority in one schedule: the one listed first",
     "Asia/Shanghai",
     {kGroupOverlap},
     "2027-01-04T02:15:00Z",
     "first",
     "2027-01-04T02:00:00Z",
     "alarm",
     "2027-01-04T02:30:00Z"},
    {"an entry ending under a winner that stays is no boundary",
     "Asia/Shanghai",
     {kGroupOverlap},
     "2027-01-04T02:50:00Z",
     "first",
     "2027-01-04T02:45:00Z",
     "default",
     "2027-01-04T04:00:00Z"},
    {"dates months ahead: the first window on the first date",
     "Asia/Shanghai",
     {kSummer},
     "2027-01-04T02:00:00Z",
     "",
     "",
     "summer",
     "2027-06-01T02:00:00Z"},
    {"a whole-day entry for a quarter: since its first day, until the day after its last",
     "Asia/Shanghai",
     {kQuarter},
     "2027-02-15T04:00:00Z",
     "quarter",
     "2026-12-31T16:00:00Z",
     "default",
     "2027-03-31T16:00:00Z"},
    {"no schedule: nothing, ever",
     "Asia/Shanghai",
     {nullptr},
     "2027-01-04T02:00:00Z",
     "",
     "",
     "",
     ""},

    // Europe/London: 01:00 GMT skips to 02:00 BST on 2027-03-28; 02:00 BST
    // goes back to 01:00 GMT on 2027-10-31 (both at 01:00 UTC).
    {"spring: 01:30 does not exist, the window starts when the clocks jump",
     "Europe/London",
     {kLate},
     "2027-03-28T00:30:00Z",
     "",
     "2027-03-27T03:00:00Z",
     "late",
     "2027-03-28T01:00:00Z"},
    {"spring: inside, it ends at 03:00 BST",
     "Europe/London",
     {kLate},
     "2027-03-28T01:30:00Z",
     "late",
     "2027-03-28T01:00:00Z",
     "",
     "2027-03-28T02:00:00Z"},
    {"autumn: 01:30 is its first occurrence, in BST",
     "Europe/London",
     {kLate},
     "2027-10-31T00:00:00Z",
     "",
     "2027-10-30T02:00:00Z",
     "late",
     "2027-10-31T00:30:00Z"},
    {"autumn: the second 01:30 starts nothing again; it ends at 03:00 GMT",
     "Europe/London",
     {kLate},
     "2027-10-31T01:30:00Z",
     "late",
     "2027-10-31T00:30:00Z",
     "",
     "2027-10-31T03:00:00Z"},
    {"spring: a window wholly in the skipped hour does not happen",
     "Europe/London",
     {kSkipped},
     "2027-03-28T00:05:00Z",
     "",
     "2027-03-27T01:40:00Z",
     "skipped",
     "2027-03-29T00:10:00Z"},
    {"a shop's morning in winter time",
     "Europe/London",
     {kShop},
     "2027-01-04T09:00:00Z",
     "open",
     "2027-01-04T08:00:00Z",
     "shift",
     "2027-01-04T13:55:00Z"},

    // Europe/Berlin: 02:00 CET skips to 03:00 CEST; 03:00 CEST goes back to
    // 02:00 CET (both at 01:00 UTC).
    {"spring: the window ends at 03:00 CEST, the instant the clocks jump",
     "Europe/Berlin",
     {kLate},
     "2027-03-28T00:45:00Z",
     "late",
     "2027-03-28T00:30:00Z",
     "",
     "2027-03-28T01:00:00Z"},
    {"autumn: from 01:30 CEST to 03:00 CET, once",
     "Europe/Berlin",
     {kLate},
     "2027-10-31T01:30:00Z",
     "late",
     "2027-10-30T23:30:00Z",
     "",
     "2027-10-31T02:00:00Z"},
    {"autumn: a window in the hour shown twice runs in the first",
     "Europe/Berlin",
     {kBerlinTwice},
     "2027-10-31T00:40:00Z",
     "twice",
     "2027-10-31T00:30:00Z",
     "",
     "2027-10-31T00:45:00Z"},
    {"autumn: the hour shown again holds nothing",
     "Europe/Berlin",
     {kBerlinTwice},
     "2027-10-31T01:35:00Z",
     "",
     "2027-10-31T00:45:00Z",
     "twice",
     "2027-11-01T01:30:00Z"},
    {"summer time: 08:00 CEST is 06:00 UTC",
     "Europe/Berlin",
     {kShop},
     "2027-07-05T07:00:00Z",
     "open",
     "2027-07-05T06:00:00Z",
     "shift",
     "2027-07-05T11:55:00Z"},
};

// Each row is planned from nothing, at a fixed now, so no clock is read and the rows don't depend
// on each other. Where clocks change, a window can be longer or shorter than it reads: 01:30 to
// 03:00 in London lasts from 00:30 to 03:00 UTC in autumn, two and a half hours.
TEST(SchedulePlan, ChoosesTheWinnerAndTheNextBoundaryAtFixedInstants) {
  for (const PlanRow& row : kPlanRows) {
    std::vector<Schedule> schedules;
    // The layers hold pointers into this vector. Without the space set aside, a later push_back
    // could move the schedules and leave the earlier pointers dangling.
    schedules.reserve(row.layers.size());
    std::vector<const Schedule*> layers;
    for (const char* json : row.layers) {
      if (!json) {
        // A layer without a schedule still takes its place in the list, as a null pointer, and the
        // planner has to pass over it.
        layers.push_back(nullptr);
        continue;
      }
      schedules.push_back(scheduleOf(json));
      layers.push_back(&schedules.back());
    }
    const QTimeZone zone(row.zone);
    // A zone missing from the machine's time zone data would otherwise show up as a wrong instant
    // in every row that uses it.
    ASSERT_TRUE(zone.isValid()) << row.zone;
    const sites::SchedulePlan plan = planSchedule(layers, zone, utc(row.now));
    EXPECT_EQ(plan.active.id, row.active) << row.name;
    EXPECT_EQ(utcText(plan.since), row.since) << row.name;
    // The id alone does not tell the end of a window from no change at all, as it is empty in both
    // cases; the instant checked after it does.
    EXPECT_EQ(plan.next.id, row.next) << row.name;
    EXPECT_EQ(utcText(plan.nextAt), row.nextAt) << row.name;
  }
}

// The planner's choice leads back to the send it stands for. That lookup takes the layers again,
// so it must be given the same list, in the same order, as the plan was made from.
TEST(SchedulePlan, TheChoiceNamesTheSendItShows) {
  const Schedule own = scheduleOf(kOwn);
  const Schedule shop = scheduleOf(kShop);
  const std::vector<const Schedule*> layers = {&own, &shop};
  const QTimeZone zone("Asia/Shanghai");
  const auto shows = [&](const char* now) {
    // The pointer is null when nothing is chosen, which the lambda turns into the word none.
    const sites::ScheduledSend* send = planSchedule(layers, zone, utc(now)).active.send(layers);
    return send ? send->payload : std::string("none");
  };
  // At 10:00 in Shanghai both schedules have an entry running at priority 0, and the sign's own
  // comes first in the list.
  EXPECT_EQ(shows("2027-01-04T02:00:00Z"), R"({"text":"Lobby open"})");
  // At 13:56 the shift's priority 9 beats the sign's own entry. The payload is compact JSON with
  // its keys sorted, so effect comes before text although the schedule gave them the other way
  // round.
  EXPECT_EQ(shows("2027-01-04T05:56:00Z"),
            R"({"effect":"flash","text":"Shift change: keep clear"})");
  // At 21:00 no entry runs in either layer. The sign's own schedule has no default, so the one
  // from the layer below is shown.
  EXPECT_EQ(shows("2027-01-04T13:00:00Z"), R"({"text":"Welcome"})");
}

TEST(ScheduleLocalInstant, SkippedTimesAreTheJumpAndTwiceShownTimesTheFirst) {
  struct Row {
    const char* zone;
    const char* date;
    const char* time;
    const char* expected;  // UTC
  };
  // In London's spring 01:00, 01:59 and 02:00 all give 01:00 UTC, the jump itself. In autumn 01:59
  // is taken in summer time, 00:59 UTC, while 02:00 is already winter time, 02:00 UTC; the hour
  // between is the second showing, which no local time maps to. Shanghai has no jump, and its
  // 02:30 falls on the previous day in UTC.
  const Row rows[] = {
      {"Europe/London", "2027-03-28", "00:59", "2027-03-28T00:59:00Z"},
      {"Europe/London", "2027-03-28", "01:00", "2027-03-28T01:00:00Z"},
      {"Europe/London", "2027-03-28", "01:59", "2027-03-28T01:00:00Z"},
      {"Europe/London", "2027-03-28", "02:00", "2027-03-28T01:00:00Z"},
      {"Europe/London", "2027-10-31", "01:00", "2027-10-31T00:00:00Z"},
      {"Europe/London", "2027-10-31", "01:59", "2027-10-31T00:59:00Z"},
      {"Europe/London", "2027-10-31", "02:00", "2027-10-31T02:00:00Z"},
      {"Europe/Berlin", "2027-03-28", "02:30", "2027-03-28T01:00:00Z"},
      {"Europe/Berlin", "2027-10-31", "02:30", "2027-10-31T00:30:00Z"},
      {"Asia/Shanghai", "2027-03-28", "02:30", "2027-03-27T18:30:00Z"},
  };
  for (const Row& row : rows) {
    const QTime time = QTime::fromString(row.time, "HH:mm");
    // The time of day is passed as minutes since midnight, the form the entries hold: 02:30 is
    // 150.
    const QDateTime got =
        sites::localInstant(QDate::fromString(row.date, Qt::ISODate),
                            time.hour() * 60 + time.minute(), QTimeZone(row.zone));
    EXPECT_EQ(utcText(got), row.expected) << row.zone << " " << row.date << " " << row.time;
  }
}

TEST(ScheduleReader, ReadsEveryFieldAndTheDefaults) {
  const Schedule shop = scheduleOf(kShop);
  ASSERT_EQ(shop.entries.size(), 5u);
  const sites::ScheduleEntry& open = shop.entries[0];
  EXPECT_EQ(open.id, "open");
  // One bit for each day, Monday the lowest: Monday to Friday is 1+2+4+8+16, or 0x1f. Leaving the
  // days out sets all seven bits, 0x7f.
  EXPECT_EQ(open.days, 0x1f);
  // Times of day are kept as whole minutes since midnight, 480 and 1200 here.
  EXPECT_EQ(open.from, 8 * 60);
  EXPECT_EQ(open.to, 20 * 60);
  EXPECT_EQ(open.priority, 0);
  EXPECT_FALSE(open.firstDate);
  // The send inside an entry is a full request, as the send command's reader makes it, so its
  // command and message are found in the usual places.
  EXPECT_EQ(open.send.request.command, "send");
  EXPECT_EQ(open.send.request.message.text, "Open until 20:00");
  EXPECT_EQ(shop.entries[2].days, 0x7f) << "no days: every day";
  // The sale's from is 0 as well, so 0 to 0 in a read entry means a whole day, not an empty
  // window.
  EXPECT_EQ(shop.entries[3].to, 0) << "24:00 is the next midnight";
  EXPECT_EQ(shop.entries[3].firstDate, QDate(2027, 1, 8));
  EXPECT_EQ(shop.entries[3].lastDate, QDate(2027, 1, 10));
  EXPECT_EQ(shop.entries[4].priority, 9);
  EXPECT_EQ(shop.entries[4].send.request.message.effect, "flash");
  // The "default" of the JSON is optional, so it is tested before it is looked into.
  ASSERT_TRUE(shop.fallback);
  EXPECT_EQ(shop.fallback->request.message.text, "Welcome");
  // An empty list of entries is accepted, unlike a missing one, which the next test sees refused.
  EXPECT_TRUE(scheduleOf(R"({"entries": []})").entries.empty()) << "an empty plan is a plan";
}

TEST(ScheduleReader, RefusesEveryFaultWholeWithItsPlace) {
  // Makes an entry that is good in itself and adds the given fields after its send. They must
  // begin with a comma, and the closing brackets are put on here, so the only fault is the one in
  // the added part.
  const auto entry = [](const std::string& fields) {
    return R"({"entries": [{"id": "a", "from": "08:00", "to": "09:00", "send": {"text": "A"})" +
           fields + "}]}";
  };
  struct Row {
    std::string payload;
    const char* error;
  };
  // Places are counted from 0, so the repeated id is reported at entries[1], the second to use it.
  // 24:00 is good as an end but not as a start, and 24:01 as neither. The id "default" is kept
  // back because the plan uses that name for the fallback. An expiry is a field the send reader
  // knows, yet a schedule refuses it.
  const Row rows[] = {
      {"", "schedule is not JSON: illegal value at byte 0"},
      {"[]", "schedule is not a JSON object"},
      {"{}", "field 'entries' is required"},
      {R"({"entries": {}})", "entries: is not a list"},
      {R"({"entries": [], "extra": 1})", "unknown field 'extra' (entries, default)"},
      {R"({"entries": [7]})", "entries[0]: not an object"},
      {entry(R"(, "colour": "red")"),
       "entries[0]: unknown field 'colour' (id, days, from, to, dates, priority, send)"},
      {R"({"entries": [{"from": "08:00", "to": "09:00", "send": {"text": "A"}}]})",
       "entries[0]: field 'id' is required"},
      {entry(R"(, "days": ["mon", "mon"])"), "entries[0]: days: names mon twice"},
      {entry(R"(, "days": ["monday"])"),
       "entries[0]: days: 'monday' is not a day (mon, tue, wed, thu, fri, sat, sun)"},
      {entry(R"(, "days": [])"),
       "entries[0]: days: is not a list of days (mon, tue, wed, thu, fri, sat, sun)"},
      {R"({"entries": [{"id": "a", "from": "8:00", "to": "09:00", "send": {"text": "A"}}]})",
       "entries[0]: from: is not a time of day, HH:MM (00:00 to 23:59)"},
      {R"({"entries": [{"id": "a", "from": "24:00", "to": "09:00", "send": {"text": "A"}}]})",
       "entries[0]: from: is not a time of day, HH:MM (00:00 to 23:59)"},
      {R"({"entries": [{"id": "a", "from": "08:00", "to": "24:01", "send": {"text": "A"}}]})",
       "entries[0]: to: is not a time of day, HH:MM (00:00 to 24:00)"},
      {R"({"entries": [{"id": "a", "from": "08:00", "to": "08:00", "send": {"text": "A"}}]})",
       "entries[0]: from and to are the same time (00:00 to 24:00 is the whole day)"},
      {entry(R"(, "dates": {"from": "2027-02-30"})"),
       "entries[0]: dates: from: is not a date, YYYY-MM-DD"},
      {entry(R"(, "dates": {"from": "2027-02-03", "to": "2027-02-02"})"),
       "entries[0]: dates: to is before from"},
      {entry(R"(, "dates": {"until": "2027-02-03"})"),
       "entries[0]: dates: unknown field 'until' (from, to)"},
      {entry(R"(, "priority": 1.5)"),
       "entries[0]: priority: is not a whole number from -1000 to 1000"},
      {entry(R"(, "priority": 1001)"),
       "entries[0]: priority: is not a whole number from -1000 to 1000"},
      {R"({"entries": [{"id": "a b", "from": "08:00", "to": "09:00", "send": {"text": "A"}}]})",
       "entries[0]: id: is not a name (1 to 40 letters, digits and - _ .)"},
      {R"({"entries": [{"id": "default", "from": "08:00", "to": "09:00", "send": {"text": "A"}}]})",
       "entries[0]: id: \"default\" names the schedule's default"},
      {R"({"entries": [{"id": "a", "from": "08:00", "to": "09:00", "send": {"text": "A"}},
                       {"id": "a", "from": "10:00", "to": "11:00", "send": {"text": "B"}}]})",
       "entries[1]: id: 'a' is given to another entry"},
      // The sends are read by the send command's own reader, its words and all.
      {R"({"entries": [{"id": "a", "from": "08:00", "to": "09:00", "send": {}}]})",
       "entries[0]: send: field 'text' is required"},
      {R"({"entries": [{"id": "a", "from": "08:00", "to": "09:00", "send": {"text": 5}}]})",
       "entries[0]: send: field 'text' is not a string"},
      {R"({"entries": [], "default": {"text": "A", "speed": 3}})",
       "default: unknown field 'speed' (id, expires, text, effect, font, colour, repeat, store, "
       "slot, clip, frame)"},
      {R"({"entries": [], "default": {"text": "A", "expires": "2027-01-01T00:00:00Z"}})",
       "default: field 'expires' is not taken in a schedule"},
      {R"({"entries": [], "default": "A"})", "default: is not an object"},
  };
  // One fault refuses the whole schedule: there must be no schedule at all, not one with the bad
  // entry left out. The payload itself names the row in a failure.
  for (const Row& row : rows) {
    const sites::ReadSchedule read = readSchedule(row.payload);
    EXPECT_FALSE(read.schedule) << row.payload;
    EXPECT_EQ(read.error, row.error) << row.payload;
  }
  std::string many = R"({"entries": [)";
  // Counts from 0 to 100 inclusive, so it makes 101 entries, one too many. Each has its own id, e0
  // to e100, so that the limit is the only rule broken.
  for (int i = 0; i <= 100; ++i)
    many += (i ? "," : "") + std::string(R"({"id": "e)") + std::to_string(i) +
            R"(", "from": "08:00", "to": "09:00", "send": {"text": "A"}})";
  EXPECT_EQ(readSchedule(many + "]}").error, "entries: holds 101 entries, more than 100");
  // 70 times 1024 is 71680 bytes. The spaces are not JSON either, so the answer also shows that
  // the size is looked at first.
  EXPECT_EQ(readSchedule(std::string(70 * 1024, ' ')).error,
            "schedule of 71680 bytes, more than 65536");
}

}  // namespace
