/*
 * Turns results, sign states and topic errors into compact JSON payloads and back, and builds the
 * JSON Schemas that describe them. Each writer fills a QJsonObject and ends in jsonText(); each
 * reader starts with objectOf(), which rejects a payload that is not a JSON object, and then
 * mostly falls back to defaults for missing fields. A result payload comes in three shapes, an
 * answer, a list's progress and a preview, and the reader tells them apart by the keys present.
 * The writer, reader and schema of a message share key names only as repeated literals, so a
 * renamed key has to change in all of them together.
 */
#include "messages.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "commands.h"
#include "fields.h"

namespace sites {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
// A missing key or a value that is not a string gives an empty string, so JSON null and "absent"
// both read as empty. The readers lean on this for their optional texts.
std::string s(const QJsonValue& value) { return value.toString().toStdString(); }

std::string jsonText(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Broken JSON, an empty payload and a top-level array all end here as none: fromJson() gives a
// null document on a parse error, and that is no object either.
std::optional<QJsonObject> objectOf(const std::string& payload) {
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(payload));
  if (!document.isObject()) return std::nullopt;
  return document.object();
}

// The common case of a schema entry. Callers that need more add keys to the returned object, as
// resultSchema() does with the command's enum, or write the object out by hand.
QJsonObject property(const char* type, const char* description) {
  return QJsonObject{{"type", type}, {"description", description}};
}

QJsonObject idProperty() {
  return QJsonObject{{"type", QJsonArray{"string", "integer", "null"}},
                     {"description", "The command's id as it was given; null: none"}};
}

}  // namespace

// Writes the plain answer only. The progress, row, count and picture fields of `result` are
// ignored here; writeProgress() and writePreview() make those shapes.
std::string writeResult(const Result& result) {
  QJsonObject object;
  object.insert("id", idValue(result.id));
  object.insert("command", q(result.command));
  object.insert("ok", result.ok);
  object.insert("error", q(result.error));
  return jsonText(object);
}

// Leaves out "ok" and "error" on purpose of shape: the "row" key is what makes readResult() take
// the payload as progress, and the schema lets a payload match only one of the two pairs.
std::string writeProgress(const std::string& id, const std::string& command, int row, int count) {
  QJsonObject object;
  object.insert("id", idValue(id));
  object.insert("command", q(command));
  object.insert("row", row);
  object.insert("count", count);
  return jsonText(object);
}

std::string writePreview(const std::string& id, const std::vector<std::uint8_t>& picture) {
  QJsonObject object;
  object.insert("id", idValue(id));
  object.insert("command", "preview");
  object.insert("ok", true);
  // Kept although empty, because the schema requires "error" wherever "ok" stands.
  object.insert("error", "");
  object.insert("content_type", "image/gif");
  // JSON has no binary type, so the bytes travel as base64, which is plain ASCII and passes
  // through Latin-1 unchanged. It grows the picture by a third: 300 bytes become 400 characters.
  object.insert("picture",
                QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(picture.data()),
                                               static_cast<qsizetype>(picture.size()))
                                        .toBase64()));
  return jsonText(object);
}

// Only "command" is demanded, and it must be a string; this is what keeps a state or a topic error
// from being read as a result. The other fields take defaults when they are missing, so an answer
// without "ok" counts as failed.
std::optional<Result> readResult(const std::string& payload) {
  const std::optional<QJsonObject> object = objectOf(payload);
  if (!object || !object->value("command").isString()) return std::nullopt;
  Result result;
  result.id = idJson(object->value("id"));
  result.command = s(object->value("command"));
  // The presence of "row" decides, not its value. Returning here leaves ok false and error empty,
  // so a caller has to look at `progress` before it reads `ok`.
  if (object->contains("row")) {
    result.progress = true;
    result.row = object->value("row").toInt();
    result.count = object->value("count").toInt();
    return result;
  }
  result.ok = object->value("ok").toBool();
  result.error = s(object->value("error"));
  // An ordinary answer has no "picture" key and leaves the picture and its type empty.
  if (object->contains("picture")) {
    const QByteArray bytes = QByteArray::fromBase64(object->value("picture").toString().toLatin1());
    result.picture.assign(bytes.begin(), bytes.end());
    result.contentType = s(object->value("content_type"));
  }
  return result;
}

// Absent values are written in two ways: "last" and "showing" become null, while "schedule" is
// left out altogether. readState() reads both as absent, but the schema requires the first two and
// not the third.
std::string writeState(const SignState& state) {
  QJsonObject object;
  QJsonArray groups;
  for (const std::string& group : state.groups) groups.append(q(group));
  object.insert("groups", groups);
  object.insert("address", state.address);
  object.insert("port", state.portUp ? "up" : "down");
  if (!state.last) {
    object.insert("last", QJsonValue(QJsonValue::Null));
  } else {
    QJsonObject last;
    last.insert("command", q(state.last->command));
    last.insert("id", idValue(state.last->id));
    last.insert("ok", state.last->ok);
    last.insert("at", q(state.last->at));
    object.insert("last", last);
  }
  object.insert("showing",
                state.showing ? QJsonValue(q(*state.showing)) : QJsonValue(QJsonValue::Null));
  if (state.schedule) {
    // An empty id stands for "none" in the structs and is null on the wire; s() turns the null
    // back into an empty string when it is read.
    const auto idOrNull = [](const std::string& id) {
      return id.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(q(id));
    };
    QJsonObject schedule;
    schedule.insert("active", idOrNull(state.schedule->active));
    // The time decides whether there is a next change, not the id. With nextAt set and nextId
    // empty the payload holds {"id": null, "at": ...}, a boundary that returns to the default;
    // with nextAt empty the whole "next" is null and a nextId is not sent.
    if (state.schedule->nextAt.empty()) {
      schedule.insert("next", QJsonValue(QJsonValue::Null));
    } else {
      schedule.insert("next", QJsonObject{{"id", idOrNull(state.schedule->nextId)},
                                          {"at", q(state.schedule->nextAt)}});
    }
    object.insert("schedule", schedule);
  }
  return jsonText(object);
}

// Any JSON object is taken. From {} comes a state with no groups, the broadcast address, the port
// up, and no last command, shown text or schedule.
std::optional<SignState> readState(const std::string& payload) {
  const std::optional<QJsonObject> object = objectOf(payload);
  if (!object) return std::nullopt;
  SignState state;
  for (const QJsonValue& group : object->value("groups").toArray())
    state.groups.push_back(s(group));
  state.address = object->value("address").toInt(core::kBroadcastAddress);
  // Only the exact text "down" marks the port as down; a missing or unknown value leaves it up, as
  // the struct's own default does.
  state.portUp = object->value("port").toString() != "down";
  const QJsonValue last = object->value("last");
  if (last.isObject()) {
    const QJsonObject l = last.toObject();
    state.last = LastCommand{s(l.value("command")), idJson(l.value("id")), l.value("ok").toBool(),
                             s(l.value("at"))};
  }
  // An empty string is kept as a shown text that is empty, which differs from null, where nothing
  // is set.
  if (object->value("showing").isString()) state.showing = s(object->value("showing"));
  const QJsonValue schedule = object->value("schedule");
  if (schedule.isObject()) {
    const QJsonObject o = schedule.toObject();
    // When "next" is null, toObject() gives an empty object, so both nextId and nextAt come out
    // empty: no boundary ahead.
    const QJsonObject next = o.value("next").toObject();
    state.schedule = ScheduleState{s(o.value("active")), s(next.value("id")), s(next.value("at"))};
  }
  return state;
}

std::string writeTopicError(const TopicError& error) {
  QJsonObject object;
  object.insert("topic", q(error.topic));
  object.insert("error", q(error.error));
  return jsonText(object);
}

// Missing keys give empty texts, not none; only a payload that is no JSON object is refused.
std::optional<TopicError> readTopicError(const std::string& payload) {
  const std::optional<QJsonObject> object = objectOf(payload);
  if (!object) return std::nullopt;
  return TopicError{s(object->value("topic")), s(object->value("error"))};
}

QJsonObject resultSchema() {
  QJsonObject command = property("string", "The command answered");
  QJsonArray names;
  // The enum is built from commandNames(), so a command added there shows up in the schema with no
  // change here. readResult() does not check the name against it.
  for (const std::string& name : commandNames()) names.append(q(name));
  command.insert("enum", names);
  QJsonObject properties{
      {"id", idProperty()},
      {"command", command},
      {"ok", property("boolean", "The command was carried out")},
      {"error", property("string", "Why it was not; empty when ok")},
      {"row", QJsonObject{{"type", "integer"},
                          {"minimum", 1},
                          {"description", "A list's row going (no answer yet)"}}},
      {"count",
       QJsonObject{{"type", "integer"}, {"minimum", 0}, {"description", "The list's rows"}}},
      {"content_type", property("string", "A preview's picture's type: image/gif")},
      {"picture", QJsonObject{{"type", "string"},
                              {"contentEncoding", "base64"},
                              {"description", "A preview's picture"}}},
  };
  return QJsonObject{
      {"title", "result"},
      {"description",
       "On P/S/sign/N/result (and the response topic the command gave): a command's answer, a "
       "list's progress, or a preview's picture"},
      {"type", "object"},
      {"properties", properties},
      {"required", QJsonArray{"id", "command"}},
      {"oneOf", QJsonArray{QJsonObject{{"required", QJsonArray{"ok", "error"}}},
                           QJsonObject{{"required", QJsonArray{"row", "count"}}}}},
  };
}

QJsonObject stateSchema() {
  QJsonObject last{
      {"type", QJsonArray{"object", "null"}},
      {"description", "The last command the sign took; null: none since the agent started"},
      {"properties",
       QJsonObject{{"command", property("string", "The command")},
                   {"id", idProperty()},
                   {"ok", property("boolean", "It was carried out")},
                   {"at", QJsonObject{{"type", "string"},
                                      {"format", "date-time"},
                                      {"description", "When it ended, with the offset"}}}}},
      {"required", QJsonArray{"command", "id", "ok", "at"}},
  };
  QJsonObject properties{
      {"groups", QJsonObject{{"type", "array"},
                             {"items", QJsonObject{{"type", "string"}}},
                             {"description", "The sign's groups in the signs file"}}},
      {"address", QJsonObject{{"type", "integer"},
                              {"minimum", 0},
                              {"maximum", 255},
                              {"description", "The display's address on its line"}}},
      {"port", QJsonObject{{"type", "string"},
                           {"enum", QJsonArray{"up", "down"}},
                           {"description", "down: the last command found the line failing"}}},
      {"last", last},
      {"showing", QJsonObject{{"type", QJsonArray{"string", "null"}},
                              {"description", "The text sent last, while the sign shows it"}}},
      {"schedule",
       QJsonObject{
           {"type", "object"},
           {"description", "What the sign's schedules choose now, and the next change"},
           {"properties",
            QJsonObject{
                {"active",
                 QJsonObject{{"type", QJsonArray{"string", "null"}},
                             {"description", "The active entry's id, default, or null: none"}}},
                {"next",
                 QJsonObject{
                     {"type", QJsonArray{"object", "null"}},
                     {"description", "The next boundary; null: none ahead"},
                     {"properties",
                      QJsonObject{{"id", QJsonObject{{"type", QJsonArray{"string", "null"}},
                                                     {"description",
                                                      "The entry it starts; null: the default"}}},
                                  {"at", QJsonObject{{"type", "string"},
                                                     {"format", "date-time"},
                                                     {"description", "When, with the offset"}}}}},
                     {"required", QJsonArray{"id", "at"}}}}}},
           {"required", QJsonArray{"active", "next"}}}},
  };
  return QJsonObject{
      {"title", "state"},
      {"description", "On P/S/sign/N/state, retained: the sign as the agent knows it"},
      {"type", "object"},
      {"properties", properties},
      {"required", QJsonArray{"groups", "address", "port", "last", "showing"}},
  };
}

QJsonObject topicErrorSchema() {
  return QJsonObject{
      {"title", "error"},
      {"description", "On P/S/errors: a topic the agent could not route, and why"},
      {"type", "object"},
      {"properties", QJsonObject{{"topic", property("string", "The topic as published")},
                                 {"error", property("string", "Why")}}},
      {"required", QJsonArray{"topic", "error"}},
  };
}

}  // namespace sites
