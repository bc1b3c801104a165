// A schedule, read: what a sign shows by day and hour. The same JSON comes
// retained on P/S/sign/N/schedule and P/S/group/G/schedule, and from the
// local schedule file:
//
//   {"entries": [{"id": "open", "days": ["mon", "tue", "wed", "thu", "fri"],
//                 "from": "08:00", "to": "20:00", "priority": 0,
//                 "dates": {"from": "2027-06-01", "to": "2027-08-31"},
//                 "send": {"text": "Open until 20:00", "effect": "still"}}],
//    "default": {"text": "Closed - back at 08:00"}}
//
// `send` and `default` are send payloads, read by the send command's own
// reader (payload_reader.h), so a schedule takes exactly the fields a send
// takes. The schedule's own fields are in scheduleFields(), each with its
// type; the reader walks that table. Everything here is outside input: bounded,
// every field checked, an unknown field refused by name, the whole schedule
// refused for any fault. No I/O and no clock.
#pragma once

#include <QDate>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "payload_reader.h"

namespace sites {

constexpr std::size_t kMaxScheduleEntries = 100;
constexpr std::size_t kMaxScheduleIdLength = 40;

// The id the default goes by wherever a schedule's choice is named (the
// state's "active"); no entry may take it.
constexpr const char* kDefaultEntryId = "default";

enum class ScheduleFieldType {
  EntryList,   // a list of entry objects
  SendObject,  // a send payload
  Name,        // 1-40 of letters, digits, - _ .
  DayList,     // a non-empty list of mon ... sun, each once
  TimeOfDay,   // "HH:MM", 00:00 to 23:59 ("to" also 24:00)
  DateRange,   // {"from", "to"}, each optional
  Date,        // "YYYY-MM-DD"
  Integer,     // a whole number, -1000 to 1000
};

// One field of an object of a schedule: "schedule" (the top level),
// "entry" (one of entries), "dates" (an entry's dates).
struct ScheduleField {
  const char* object;
  const char* name;
  ScheduleFieldType type;
  bool required;
  const char* help;  // for the manual and the schema
};
const std::vector<ScheduleField>& scheduleFields();

// A send as a schedule holds it: the request the agent's send reader made of
// it, and the object as compact JSON, which is what goes into the journal.
struct ScheduledSend {
  Request request;
  std::string payload;
};

struct ScheduleEntry {
  std::string id;
  std::uint8_t days = 0x7f;  // bit 0 Monday ... bit 6 Sunday
  int from = 0;              // minutes after midnight
  int to = 0;                // minutes after midnight; at or before `from`: the next day
  std::optional<QDate> firstDate;
  std::optional<QDate> lastDate;
  int priority = 0;
  ScheduledSend send;

  bool onDay(const QDate& date) const;  // its window may start on `date`
};

struct Schedule {
  std::vector<ScheduleEntry> entries;
  std::optional<ScheduledSend> fallback;  // "default"
};

struct ReadSchedule {
  std::optional<Schedule> schedule;
  std::string error;  // when there is none
};

ReadSchedule readSchedule(const std::string& payload);

}  // namespace sites
