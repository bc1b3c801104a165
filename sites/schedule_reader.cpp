/*
 * Turns one JSON payload into a Schedule, or into the text of the first fault found. readSchedule
 * checks size and JSON form, then readObject matches the object's keys against the
 * scheduleFields() table, and readValue reads each value by its type before a callback stores it.
 * Entries go through the same walk one at a time in readEntry, which nests it once more for the
 * dates. A fault is thrown as core::Refusal; each level it passes puts its own name in front,
 * until readSchedule catches it and returns it as the error.
 */
#include "schedule_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <cmath>
#include <set>

namespace sites {

namespace {

// The bound on either side of zero. The schema writes the same limits as literals, so the two have
// to change together.
constexpr int kMaxPriority = 1000;
// The index is the bit in ScheduleEntry::days, which onDay tests with Monday as bit 0, so the
// order matters.
const char* const kDayNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// The field names of one object kind in table order, for the refusal of an unknown field: "dates"
// gives "from, to".
std::string namesOf(const char* object) {
  std::string text;
  for (const ScheduleField& field : scheduleFields())
    if (std::string(field.object) == object)
      text += (text.empty() ? "" : ", ") + std::string(field.name);
  return text;
}

// A field's value as its type reads it; what it is read into is the
// caller's (one of these per object kind).
struct Values {
  // readValue fills only the member that belongs to the field's type, so a callback has to take
  // the one that matches the field's name.
  QJsonArray list;
  std::optional<ScheduledSend> send;
  std::string name;
  std::uint8_t days = 0x7f;
  int minutes = 0;
  QJsonObject object;
  std::optional<QDate> date;
  int integer = 0;
};

// The object is written out as compact JSON first and the request is read from that text, so
// payload and request come from the same bytes.
ScheduledSend readSend(const QJsonValue& value) {
  if (!value.isObject()) throw core::Refusal("is not an object");
  const QJsonObject object = value.toObject();
  // A stored plan outlives any expiry, and the entry's id names its sends.
  for (const char* field : {"expires", "id"})
    if (object.contains(QLatin1String(field)))
      throw core::Refusal(std::string("field '") + field + "' is not taken in a schedule");
  ScheduledSend send;
  send.payload = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
  const ReadRequest read = readRequest("send", send.payload, false);
  if (!read.request) throw core::Refusal(read.error);
  send.request = *read.request;
  return send;
}

// Returns minutes after midnight: "08:30" gives 8 * 60 + 30 = 510. With endOfDay, 24:00 is taken
// too and gives 1440, which readEntry folds to 0 later. A value that is no string leaves the match
// empty and ends in the refusal.
int readTimeOfDay(const QJsonValue& value, bool endOfDay) {
  static const QRegularExpression kForm(QStringLiteral(R"(^(\d\d):(\d\d)$)"));
  const QRegularExpressionMatch match =
      value.isString() ? kForm.match(value.toString()) : QRegularExpressionMatch();
  if (match.hasMatch()) {
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    if (hours < 24 && minutes < 60) return hours * 60 + minutes;
    if (endOfDay && hours == 24 && minutes == 0) return 24 * 60;
  }
  throw core::Refusal(endOfDay ? "is not a time of day, HH:MM (00:00 to 24:00)"
                               : "is not a time of day, HH:MM (00:00 to 23:59)");
}

// The refusals thrown here state only the fault; readObject adds the field's name.
void readValue(const ScheduleField& field, const QJsonValue& value, Values& out) {
  switch (field.type) {
    case ScheduleFieldType::EntryList:
      if (!value.isArray()) throw core::Refusal("is not a list");
      out.list = value.toArray();
      if (static_cast<std::size_t>(out.list.size()) > kMaxScheduleEntries)
        throw core::Refusal("holds " + std::to_string(out.list.size()) + " entries, more than " +
                            std::to_string(kMaxScheduleEntries));
      return;
    case ScheduleFieldType::SendObject: out.send = readSend(value); return;
    case ScheduleFieldType::Name: {
      static const QRegularExpression kName(QStringLiteral(R"(^[A-Za-z0-9_.-]+$)"));
      if (!value.isString() || !kName.match(value.toString()).hasMatch() ||
          static_cast<std::size_t>(value.toString().size()) > kMaxScheduleIdLength)
        throw core::Refusal("is not a name (1 to " + std::to_string(kMaxScheduleIdLength) +
                            " letters, digits and - _ .)");
      out.name = value.toString().toStdString();
      return;
    }
    case ScheduleFieldType::DayList: {
      // An empty list is refused because it would leave no day bit set, an entry that could never
      // start.
      if (!value.isArray() || value.toArray().isEmpty())
        throw core::Refusal("is not a list of days (mon, tue, wed, thu, fri, sat, sun)");
      // Drops the default of every day, so that only listed days count: ["mon", "wed"] gives 1 + 4
      // = 5.
      out.days = 0;
      for (const QJsonValue& day : value.toArray()) {
        int bit = -1;
        for (int d = 0; d < 7; ++d)
          if (day.isString() && day.toString() == QLatin1String(kDayNames[d])) bit = d;
        if (bit < 0)
          throw core::Refusal("'" + (day.isString() ? day.toString().toStdString() : "?") +
                              "' is not a day (mon, tue, wed, thu, fri, sat, sun)");
        if (out.days & (1u << bit))
          throw core::Refusal(std::string("names ") + kDayNames[bit] + " twice");
        out.days |= static_cast<std::uint8_t>(1u << bit);
      }
      return;
    }
    case ScheduleFieldType::TimeOfDay:
      // Only the field named "to" may be 24:00.
      out.minutes = readTimeOfDay(value, std::string(field.name) == "to");
      return;
    case ScheduleFieldType::DateRange:
      if (!value.isObject()) throw core::Refusal("is not an object");
      out.object = value.toObject();
      return;
    case ScheduleFieldType::Date: {
      static const QRegularExpression kForm(QStringLiteral(R"(^\d{4}-\d\d-\d\d$)"));
      QDate date;
      if (value.isString() && kForm.match(value.toString()).hasMatch())
        date = QDate::fromString(value.toString(), Qt::ISODate);
      // The pattern fixes the shape and QDate the calendar: 2027-02-30 has the right shape but
      // makes an invalid date. A value that is no string leaves the date invalid as well.
      if (!date.isValid()) throw core::Refusal("is not a date, YYYY-MM-DD");
      out.date = date;
      return;
    }
    case ScheduleFieldType::Integer: {
      const double number = value.toDouble();
      if (!value.isDouble() || std::floor(number) != number || std::fabs(number) > kMaxPriority)
        throw core::Refusal("is not a whole number from -" + std::to_string(kMaxPriority) + " to " +
                            std::to_string(kMaxPriority));
      out.integer = static_cast<int>(number);
      return;
    }
  }
}

// Every field of `object` that the table gives the kind `kind`, read by its
// type and handed to `store`; a missing required field and an unknown one
// are refused by name.
template <typename Store>
void readObject(const QJsonObject& object, const char* kind, Store store) {
  // Unknown keys are looked for first, so a misspelt required field, "form" for "from", is
  // reported as unknown and not as missing.
  for (const QString& key : object.keys()) {
    bool known = false;
    for (const ScheduleField& field : scheduleFields())
      known = known || (std::string(field.object) == kind && key == QLatin1String(field.name));
    if (!known)
      throw core::Refusal("unknown field '" + key.toStdString() + "' (" + namesOf(kind) + ")");
  }
  for (const ScheduleField& field : scheduleFields()) {
    if (std::string(field.object) != kind) continue;
    const QJsonValue value = object.value(QLatin1String(field.name));
    // Undefined means absent: the callback is not called and the target keeps its default. A JSON
    // null is not undefined; it goes to readValue, where every type refuses it.
    if (value.isUndefined()) {
      if (field.required)
        throw core::Refusal(std::string("field '") + field.name + "' is required");
      continue;
    }
    Values values;
    try {
      readValue(field, value, values);
      // Inside the try, so that a fault from the nested dates object gets its outer name too:
      // "dates: from: is not a date, YYYY-MM-DD".
      store(std::string(field.name), values);
    } catch (const core::Refusal& refusal) {
      throw core::Refusal(std::string(field.name) + ": " + refusal.what());
    }
  }
}

ScheduleEntry readEntry(const QJsonObject& object) {
  ScheduleEntry entry;
  readObject(object, "entry", [&](const std::string& name, Values& v) {
    if (name == "id") entry.id = v.name;
    else if (name == "days") entry.days = v.days;
    else if (name == "from") entry.from = v.minutes;
    else if (name == "to") entry.to = v.minutes;
    else if (name == "priority") entry.priority = v.integer;
    else if (name == "send") entry.send = *v.send;
    else if (name == "dates")
      readObject(v.object, "dates", [&](const std::string& bound, Values& d) {
        (bound == "from" ? entry.firstDate : entry.lastDate) = d.date;
      });
  });
  // Has to come before 24:00 is folded to 0. 00:00 to 24:00 is 0 and 1440 here and passes, then
  // becomes 0 and 0, which the planner takes as ending at the next midnight; folded first, the
  // whole day would be refused.
  if (entry.from == entry.to)
    throw core::Refusal("from and to are the same time (00:00 to 24:00 is the whole day)");
  if (entry.to == 24 * 60) entry.to = 0;  // midnight of the next day
  // Equal dates pass: the range is then a single day.
  if (entry.firstDate && entry.lastDate && *entry.lastDate < *entry.firstDate)
    throw core::Refusal("dates: to is before from");
  return entry;
}

}  // namespace

// Both the reader and the schema walk this table. Its order is the order in which fields are read,
// listed in refusals and given in the schema. A new row also needs a branch in the callback of
// readEntry or readSchedule, or its value is checked and then dropped.
const std::vector<ScheduleField>& scheduleFields() {
  using T = ScheduleFieldType;
  static const std::vector<ScheduleField> kFields = {
      {"schedule", "entries", T::EntryList, true, "the entries, up to 100"},
      {"schedule", "default", T::SendObject, false, "what is shown when no entry is active"},
      {"entry", "id", T::Name, true, "the entry's name, once in the schedule; not \"default\""},
      {"entry", "days", T::DayList, false, "the days its window starts on (default: every day)"},
      {"entry", "from", T::TimeOfDay, true, "the window's start, local time"},
      {"entry", "to", T::TimeOfDay, true, "the window's end; at or before from: the next day"},
      {"entry", "dates", T::DateRange, false, "the first and last day its window starts on"},
      {"entry", "priority", T::Integer, false, "the higher wins an overlap (default 0)"},
      {"entry", "send", T::SendObject, true, "what is shown: the send command's fields"},
      {"dates", "from", T::Date, false, "the first day (default: no start)"},
      {"dates", "to", T::Date, false, "the last day (default: no end)"},
  };
  return kFields;
}

// Both dates are inclusive. `date` has to be valid, since dayOfWeek() gives 0 for an invalid one
// and the shift would be negative.
bool ScheduleEntry::onDay(const QDate& date) const {
  if (firstDate && date < *firstDate) return false;
  if (lastDate && date > *lastDate) return false;
  // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so Wednesday tests bit 2.
  return (days >> (date.dayOfWeek() - 1)) & 1u;
}

ReadSchedule readSchedule(const std::string& payload) {
  ReadSchedule read;
  // Checked before parsing, so an oversized payload costs no parse.
  if (payload.size() > kMaxPayloadBytes) {
    read.error = "schedule of " + std::to_string(payload.size()) + " bytes, more than " +
                 std::to_string(kMaxPayloadBytes);
    return read;
  }
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(
      QByteArray(payload.data(), static_cast<qsizetype>(payload.size())), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    read.error = "schedule is not JSON: " + parseError.errorString().toStdString() + " at byte " +
                 std::to_string(parseError.offset);
    return read;
  }
  if (!document.isObject()) {
    read.error = "schedule is not a JSON object";
    return read;
  }
  try {
    Schedule schedule;
    // Kept as raw JSON until the top level is read, so a fault in the default is reported before
    // one in an entry.
    QJsonArray entries;
    readObject(document.object(), "schedule", [&](const std::string& name, Values& v) {
      if (name == "entries") entries = v.list;
      else if (name == "default") schedule.fallback = v.send;
    });
    std::set<std::string> ids;
    for (qsizetype i = 0; i < entries.size(); ++i) {
      const std::string where = "entries[" + std::to_string(i) + "]: ";
      if (!entries[i].isObject()) throw core::Refusal(where + "not an object");
      try {
        ScheduleEntry entry = readEntry(entries[i].toObject());
        if (entry.id == kDefaultEntryId)
          throw core::Refusal("id: \"default\" names the schedule's default");
        // The comparison is exact: "Open" and "open" are two ids.
        if (!ids.insert(entry.id).second)
          throw core::Refusal("id: '" + entry.id + "' is given to another entry");
        schedule.entries.push_back(std::move(entry));
      } catch (const core::Refusal& refusal) {
        // The index counts from 0, so a fault reads like "entries[2]: days: names mon twice".
        throw core::Refusal(where + refusal.what());
      }
    }
    // Reached only when every entry has passed; after a fault the partly filled schedule is
    // discarded.
    read.schedule = std::move(schedule);
  } catch (const core::Refusal& refusal) {
    read.error = refusal.what();
  }
  return read;
}

}  // namespace sites
