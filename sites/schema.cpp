/*
 * Builds the JSON Schema of the protocol's payloads from the field tables. protocolSchema makes a
 * definition for each command through objectSchema and fieldSchema, and those of a schedule's
 * objects through scheduleObjectSchema and scheduleFieldSchema. It then derives the scheduled send
 * from the finished "send" definition, so the commands have to be done first. The schedule's
 * definitions point to one another by "#/$defs/..." references, so those names have to match the
 * keys they are inserted under.
 */
#include "schema.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "fields.h"
#include "messages.h"
#include "schedule_reader.h"

namespace sites {

namespace {

QJsonArray wordsOf(const std::vector<std::string>& words) {
  QJsonArray array;
  for (const std::string& word : words) array.append(QString::fromStdString(word));
  return array;
}

// Declared ahead because the two templates call each other: an object's schema needs its fields',
// and a Rows field needs the schema of a row object.
template <class Options>
QJsonObject objectSchema(const std::vector<FieldOf<Options>>& fields);

// The switch sets what depends on the type; help and default are added after it for every type.
template <class Options>
QJsonObject fieldSchema(const FieldOf<Options>& field) {
  QJsonObject schema;
  switch (field.type) {
    case FieldType::Text: schema.insert("type", "string"); break;
    case FieldType::Word:
      schema.insert("type", "string");
      schema.insert("enum", wordsOf(field.words));
      break;
    case FieldType::Integer:
      schema.insert("type", "integer");
      schema.insert("minimum", field.minimum);
      schema.insert("maximum", field.maximum);
      break;
    case FieldType::Boolean: schema.insert("type", "boolean"); break;
    // The type alone would admit any string; anyOf narrows it to the one word. Only the first of
    // the field's words is used, and there has to be one.
    case FieldType::IntegerOrWord:
      schema.insert("type", QJsonArray{"integer", "string"});
      schema.insert(
          "anyOf", QJsonArray{QJsonObject{{"type", "integer"},
                                          {"minimum", field.minimum},
                                          {"maximum", field.maximum}},
                              QJsonObject{{"const", QString::fromStdString(field.words.front())}}});
      break;
    // The words are numbers written as text. std::stoi throws on one that does not begin with a
    // number.
    case FieldType::IntegerChoice: {
      QJsonArray numbers;
      for (const std::string& word : field.words) numbers.append(std::stoi(word));
      schema.insert("type", "integer");
      schema.insert("enum", numbers);
      break;
    }
    // maxLength applies to strings only, so it puts no bound on an integer id.
    case FieldType::Id:
      schema.insert("type", QJsonArray{"string", "integer", "null"});
      schema.insert("maxLength", kMaxIdLength);
      break;
    case FieldType::Time:
      schema.insert("type", "string");
      // In draft 2020-12 a format is by default only an annotation, so the pattern is what a
      // validator checks.
      schema.insert("format", "date-time");
      schema.insert("pattern", QString::fromLatin1(kExpiresPattern));
      break;
    case FieldType::Rows: {
      // The row table must hold no Rows field of its own, or this would recurse without end.
      QJsonObject row = objectSchema(rowFields());
      row.insert("title", "row");
      schema.insert("type", "array");
      schema.insert("items", row);
      schema.insert("maxItems", static_cast<int>(kMaxListRows));
      break;
    }
  }
  schema.insert("description", QString::fromStdString(field.help));
  // Undefined stands for no default; a default of false or 0 is still written.
  const QJsonValue byDefault = field.defaultValue();
  if (!byDefault.isUndefined()) schema.insert("default", byDefault);
  return schema;
}

template <class Options>
QJsonObject objectSchema(const std::vector<FieldOf<Options>>& fields) {
  QJsonObject properties;
  QJsonArray required;
  QJsonArray order;
  for (const FieldOf<Options>& field : fields) {
    properties.insert(field.name, fieldSchema(field));
    if (field.required) required.append(field.name);
    order.append(field.name);
  }
  QJsonObject schema{
      {"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
  if (!required.isEmpty()) schema.insert("required", required);
  // JSON objects keep no order (the properties come out sorted): the
  // table's, for a form to show the fields as signctl lists them. An
  // annotation only: validators pass over keywords they do not know.
  schema.insert("x-order", order);
  return schema;
}

// A schedule's objects from its own table; its sends are send's fields but
// the id and the expiry, which a stored plan does not take.
QJsonObject scheduleFieldSchema(const ScheduleField& field) {
  using T = ScheduleFieldType;
  // Much of what follows restates the checks of schedule_reader.cpp as patterns and literals, so a
  // change to one needs the other. Rules across fields or entries, such as ids that differ or a
  // from that is not equal to to, are not expressed here and only readSchedule enforces them.
  QJsonObject schema;
  switch (field.type) {
    case T::EntryList:
      schema = QJsonObject{{"type", "array"},
                           {"maxItems", static_cast<int>(kMaxScheduleEntries)},
                           {"items", QJsonObject{{"$ref", "#/$defs/scheduleEntry"}}}};
      break;
    case T::SendObject: schema = QJsonObject{{"$ref", "#/$defs/scheduledSend"}}; break;
    // The 40 is kMaxScheduleIdLength, and the "not" mirrors the refusal of an entry that takes the
    // default's id.
    case T::Name:
      schema = QJsonObject{{"type", "string"},
                           {"pattern", "^[A-Za-z0-9._-]{1,40}$"},
                           {"not", QJsonObject{{"const", "default"}}}};
      break;
    case T::DayList:
      schema = QJsonObject{
          {"type", "array"},
          {"minItems", 1},
          {"uniqueItems", true},
          {"items",
           QJsonObject{{"enum", QJsonArray{"mon", "tue", "wed", "thu", "fri", "sat", "sun"}}}}};
      break;
    // Hours are 00 to 19 or 20 to 23; as in readTimeOfDay, only "to" may also be 24:00.
    case T::TimeOfDay:
      schema = QJsonObject{
          {"type", "string"},
          {"pattern", std::string(field.name) == "to" ? "^(([01]\\d|2[0-3]):[0-5]\\d|24:00)$"
                                                      : "^([01]\\d|2[0-3]):[0-5]\\d$"}};
      break;
    case T::DateRange: schema = QJsonObject{{"$ref", "#/$defs/scheduleDates"}}; break;
    // The pattern checks only the shape: 2027-02-30 matches it, though the reader refuses that
    // date.
    case T::Date:
      schema = QJsonObject{
          {"type", "string"}, {"format", "date"}, {"pattern", "^\\d{4}-\\d\\d-\\d\\d$"}};
      break;
    // Literals, because kMaxPriority is local to schedule_reader.cpp.
    case T::Integer:
      schema = QJsonObject{{"type", "integer"}, {"minimum", -1000}, {"maximum", 1000}};
      // ScheduleField carries no default, so it is set by name, equal to the initial value of
      // ScheduleEntry::priority.
      if (std::string(field.name) == "priority") schema.insert("default", 0);
      break;
  }
  // This also lands beside a $ref, which draft 2020-12 allows; up to draft 7, keywords next to a
  // $ref were ignored.
  schema.insert("description", QString::fromUtf8(field.help));
  return schema;
}

// Takes the table's rows for one object kind. A kind the table does not have would give a schema
// that accepts only {}.
QJsonObject scheduleObjectSchema(const std::string& object) {
  QJsonObject properties;
  QJsonArray required;
  QJsonArray order;
  for (const ScheduleField& field : scheduleFields()) {
    if (object != field.object) continue;
    properties.insert(QString::fromUtf8(field.name), scheduleFieldSchema(field));
    if (field.required) required.append(QString::fromUtf8(field.name));
    order.append(QString::fromUtf8(field.name));
  }
  QJsonObject schema{{"type", "object"},
                     {"properties", properties},
                     {"additionalProperties", false},
                     {"x-order", order}};
  if (!required.isEmpty()) schema.insert("required", required);
  return schema;
}

}  // namespace

// Command names share one set of keys with the definitions added after the loop, and insert()
// replaces an equal key, so no command may be called "schedule", "result", "state" or the like.
QJsonObject protocolSchema() {
  QJsonObject defs;
  for (const CommandFields& command : commandTable()) {
    QJsonObject schema = objectSchema(command.fields);
    schema.insert("title", QString::fromStdString(command.name));
    std::string description = command.help + "; published on P/S/sign/N/" + command.name +
                              " or P/S/group/G/" + command.name;
    // Told in the description only: the schema itself asks for an object, which neither an empty
    // payload nor PRESS is.
    if (command.takesNoPayload) description += "; an empty payload or PRESS is the same as {}";
    schema.insert("description", QString::fromStdString(description));
    defs.insert(QString::fromStdString(command.name), schema);
  }
  QJsonObject schedule = scheduleObjectSchema("schedule");
  schedule.insert("title", "schedule");
  schedule.insert("description",
                  "What a sign shows by day and hour, retained on P/S/sign/N/schedule or "
                  "P/S/group/G/schedule (an empty payload clears it); see signagent-schedule(5)");
  defs.insert("schedule", schedule);
  defs.insert("scheduleEntry", scheduleObjectSchema("entry"));
  defs.insert("scheduleDates", scheduleObjectSchema("dates"));
  // A copy, so "send" itself stays as it is. Without a "send" command this would be an empty
  // object, and the definition would lose its fields without any error.
  QJsonObject scheduled = defs.value("send").toObject();
  QJsonObject sendProperties = scheduled.value("properties").toObject();
  // The same two fields that readSend refuses. The copied additionalProperties of false then makes
  // a validator refuse them too.
  sendProperties.remove("id");
  sendProperties.remove("expires");
  // The "required" list is copied unchanged, so neither removed field may be a required one of
  // send: no object could then satisfy the definition.
  scheduled.insert("properties", sendProperties);
  QJsonArray sendOrder;
  // Drops the removed names from the order and keeps the rest in the table's sequence.
  for (const QJsonValue& name : scheduled.value("x-order").toArray())
    if (sendProperties.contains(name.toString())) sendOrder.append(name);
  scheduled.insert("x-order", sendOrder);
  scheduled.insert("title", "scheduledSend");
  scheduled.insert("description",
                   "A send as a schedule holds it: send's fields but id and expires");
  defs.insert("scheduledSend", scheduled);
  defs.insert("result", resultSchema());
  defs.insert("state", stateSchema());
  defs.insert("error", topicErrorSchema());
  return QJsonObject{
      {"$schema", "https://json-schema.org/draft/2020-12/schema"},
      {"$id", "urn:signsuite:sites"},
      {"title", "signsuite sites protocol"},
      {"description",
       "The JSON payloads of the topics under P/S/ (P the topic prefix, S the site): each "
       "command's in $defs by its topic's last level, the answers on result, the retained state, "
       "and errors. Validate a command against #/$defs/COMMAND."},
      {"$defs", defs},
  };
}

std::string protocolSchemaText() {
  // QJsonObject keeps its keys sorted, so the order in which definitions are inserted does not
  // show in the text.
  return QJsonDocument(protocolSchema()).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace sites
