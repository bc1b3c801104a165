/*
 * Routes a topic, turns its payload into a typed request or an error text, and later maps that
 * request to the core builder for one sign. readRequest() checks the command name and the payload
 * size before it parses, then hands the JSON object to a Fields, which loses each field as a
 * reader takes it; whatever is left at the end is refused. Readers report a bad field by throwing
 * core::Refusal: readRequest() catches it and returns its text, while buildFor() lets it reach the
 * caller. The functions share no changing state, only constant tables.
 */
#include "payload_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace signagent {

namespace {

// A caller's id is echoed in every answer and kept on disk: short.
constexpr int kMaxIdLength = 128;

// Empty levels are kept: "sign/N/" gives "sign", "N" and "", and an empty text gives one empty
// level, so the result has at least one element.
std::vector<std::string> splitLevels(const std::string& text) {
  std::vector<std::string> levels;
  std::size_t from = 0;
  for (;;) {
    const auto slash = text.find('/', from);
    levels.push_back(
        text.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) return levels;
    from = slash + 1;
  }
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  // The separator goes in front of a name once the text has something in it, so none leads or
  // trails.
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// One object's fields, each read once by its type; what is left over is
// refused by name.
class Fields {
 public:
  // The object is held by value, so taking fields out of it leaves the caller's object as it was.
  explicit Fields(const QJsonObject& object) : object_(object) {}

  // Looks without consuming. Ask before the field is read: after take() the answer is false.
  bool has(const char* name) const { return object_.contains(QLatin1String(name)); }

  // An absent field leaves `out` alone, which is how the option structs keep their defaults. A
  // JSON null is present and is refused as the wrong type; the other typed readers below do the
  // same.
  void string(const char* name, std::string& out) {
    const QJsonValue value = take(name);
    if (value.isUndefined()) return;
    if (!value.isString()) throw core::Refusal(std::string("field '") + name + "' is not a string");
    out = value.toString().toStdString();
  }
  void boolean(const char* name, bool& out) {
    const QJsonValue value = take(name);
    if (value.isUndefined()) return;
    if (!value.isBool())
      throw core::Refusal(std::string("field '") + name + "' is not true or false");
    out = value.toBool();
  }
  void number(const char* name, int& out) {
    const QJsonValue value = take(name);
    if (value.isUndefined()) return;
    out = wholeNumber(name, value);
  }
  // A number, or one of the words given ("all", "keep"), as signctl's
  // option text.
  void numberOrWord(const char* name, const char* word, std::string& out) {
    const QJsonValue value = take(name);
    if (value.isUndefined()) return;
    // The word must match exactly, case included. Any other string falls through to the refusal,
    // so a quoted "12" is not taken as a number.
    if (value.isString() && value.toString() == QLatin1String(word)) {
      out = word;
      return;
    }
    if (!value.isDouble())
      throw core::Refusal(std::string("field '") + name + "' is not a number or \"" + word + "\"");
    // Rewritten from the whole number, so 3 and 3.0 both come out as "3".
    out = std::to_string(wholeNumber(name, value));
  }
  // Removing the field as it is read is what lets refuseTheRest() find the unknown ones. A second
  // take of the same name gives Undefined, which is distinct from a JSON null.
  QJsonValue take(const char* name) {
    const QLatin1String key(name);
    if (!object_.contains(key)) return QJsonValue(QJsonValue::Undefined);
    const QJsonValue value = object_.value(key);
    object_.remove(key);
    return value;
  }
  // Every field not read; `known` lists the command's fields for the answer.
  void refuseTheRest(const std::vector<std::string>& known) const {
    if (object_.isEmpty()) return;
    // Names one leftover field, the first in the object's key order, even when there are several.
    throw core::Refusal("unknown field '" + object_.keys().front().toStdString() + "' (" +
                        joined(known) + ")");
  }

  static int wholeNumber(const char* name, const QJsonValue& value) {
    if (!value.isDouble()) throw core::Refusal(std::string("field '") + name + "' is not a number");
    // JSON numbers arrive as doubles: 7.0 passes as 7, 2.5 fails because its floor is 2, and
    // 2000000000 is refused although an int could hold it. The tests must come before the cast,
    // which is undefined for a value outside int.
    const double number = value.toDouble();
    // Well beyond every range a field has, and within an int.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 1e9)
      throw core::Refusal(std::string("field '") + name + "' is not a whole number");
    return static_cast<int>(number);
  }

 private:
  QJsonObject object_;
};

// Returns the id as JSON text. Empty means no id, and null counts as none; an id that is an empty
// string still yields its two quotes, so the two cases stay apart.
std::string readId(Fields& fields) {
  const QJsonValue id = fields.take("id");
  if (id.isUndefined() || id.isNull()) return {};
  if (id.isString()) {
    // Counts UTF-16 units before escaping, so the JSON text returned can be longer than the limit.
    if (id.toString().size() > kMaxIdLength)
      throw core::Refusal("field 'id' is longer than " + std::to_string(kMaxIdLength) +
                          " characters");
    // A QJsonDocument holds an array or an object at its root, so the string is wrapped in an
    // array and the brackets are cut off again: ["abc"] becomes "abc", with its quotes and escapes
    // kept.
    return QJsonDocument(QJsonArray{id})
        .toJson(QJsonDocument::Compact)
        .mid(1)
        .chopped(1)
        .toStdString();
  }
  // A numeric id keeps to wholeNumber()'s limits: 42 gives 42, while 1.5 is refused.
  if (id.isDouble()) return std::to_string(static_cast<long long>(Fields::wholeNumber("id", id)));
  throw core::Refusal("field 'id' is not a string or a number");
}

// An ISO 8601 date and time with its offset from UTC: the publisher's
// clock and ours may be in different zones, so a time without one is
// refused rather than guessed.
std::optional<QDateTime> readExpires(Fields& fields) {
  // Absent means no expiry. Unlike for the id, null is refused.
  const QJsonValue value = fields.take("expires");
  if (value.isUndefined()) return std::nullopt;
  if (!value.isString()) throw core::Refusal("field 'expires' is not a string");
  // Qt's ISO parser also accepts a time without an offset and reads it as local time, so the
  // pattern insists on Z or an offset first. It checks the shape only: month 13 passes here and
  // fails as an invalid date below.
  static const QRegularExpression kForm(
      QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,3})?(Z|[+-]\d\d:\d\d)$)"));
  const QString text = value.toString();
  // Starts out invalid and stays so when the pattern does not match, so one isValid() test covers
  // a wrong form and an impossible date.
  QDateTime time;
  if (kForm.match(text).hasMatch()) time = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!time.isValid())
    throw core::Refusal(
        "field 'expires' is not a date and time with its offset (2027-01-02T19:00:00+01:00)");
  return time;
}

void readMessage(Fields& f, core::MessageOptions& m) {
  f.string("text", m.text);
  f.string("effect", m.effect);
  f.number("font", m.font);
  f.string("colour", m.colour);
  f.number("repeat", m.repeat);
  f.boolean("store", m.store);
  f.number("slot", m.slot);
  f.boolean("clip", m.clip);
  f.string("frame", m.frame);
}

void readParams(Fields& f, core::ParamsOptions& p) {
  // JSON field, signctl's option name.
  const std::vector<std::pair<const char*, const char*>> kNames = {
      {"speed", "speed"},
      {"pause", "pause"},
      {"size", "size"},
      {"new_address", "new-address"},
      {"oe", "oe"},
      {"driver", "driver"},
      {"check", "check"},
      {"partition_size", "partition-size"},
      {"partition_side", "partition-side"},
      {"scan", "scan"},
      {"rotation", "rotation"}};
  // Must run before the reads below, since they take the fields out and has() would then answer
  // false. {"new_address": 5} adds "new-address" to `given`; "frame" is not in the table and is
  // never added.
  for (const auto& [field, option] : kNames)
    if (f.has(field)) p.given.emplace_back(option);
  f.string("frame", p.frame);
  f.number("speed", p.speed);
  f.number("pause", p.pause);
  f.number("size", p.size);
  f.numberOrWord("new_address", "keep", p.newAddress);
  // signctl's --oe takes 0, 1 or auto.
  f.numberOrWord("oe", "auto", p.oe);
  // Accepts the number 595 as well as the string "595"; both end up as text. Which strings are
  // valid is not checked here.
  const QJsonValue driver = f.take("driver");
  if (!driver.isUndefined()) {
    if (!driver.isDouble() && !driver.isString())
      throw core::Refusal("field 'driver' is not 595 or 5026");
    p.driver = driver.isDouble() ? std::to_string(Fields::wholeNumber("driver", driver))
                                 : driver.toString().toStdString();
  }
  f.boolean("check", p.check);
  f.number("partition_size", p.partitionSize);
  f.string("partition_side", p.partitionSide);
  f.number("scan", p.scan);
  f.number("rotation", p.rotation);
  // No field leads here: a payload with "force" is refused as having an unknown field.
  p.force = false;
}

void readRows(Fields& f, std::vector<core::ListRowOptions>& rows) {
  const QJsonValue value = f.take("rows");
  if (value.isUndefined()) throw core::Refusal("field 'rows' is required");
  if (!value.isArray()) throw core::Refusal("field 'rows' is not a list");
  const QJsonArray array = value.toArray();
  // Checked before a row is read, so an overlong list costs no per-row work. An empty list passes
  // and leaves `rows` empty.
  if (static_cast<std::size_t>(array.size()) > kMaxListRows)
    throw core::Refusal("rows: " + std::to_string(array.size()) + " rows, more than " +
                        std::to_string(kMaxListRows));
  for (qsizetype i = 0; i < array.size(); ++i) {
    // Counted from 0: a bad third row is reported as "rows[2]: ...".
    const std::string where = "rows[" + std::to_string(i) + "]: ";
    if (!array[i].isObject()) throw core::Refusal(where + "not an object");
    try {
      // Each row has its own Fields, so a field unknown in a row is refused with that row's
      // position.
      Fields row(array[i].toObject());
      core::ListRowOptions options;
      // Asked before the reads consume it. An empty text counts as present.
      if (!row.has("text")) throw core::Refusal("field 'text' is required");
      row.string("effect", options.effect);
      row.string("colour", options.colour);
      row.number("repeat", options.repeat);
      row.string("text", options.text);
      row.refuseTheRest({"effect", "colour", "repeat", "text"});
      rows.push_back(options);
    } catch (const core::Refusal& refusal) {
      // Thrown anew with the position in front, as in "rows[2]: field 'repeat' is not a number".
      // Rows already pushed do no harm, because readRequest() drops the whole request.
      throw core::Refusal(where + refusal.what());
    }
  }
}

// The lists serve the refusal text only; what is accepted is decided by which fields the readers
// take. A field added to a reader must be added here too, and one listed here but never taken is
// refused although the answer names it.
const std::map<std::string, std::vector<std::string>>& fieldsOf() {
  static const std::map<std::string, std::vector<std::string>> kFields = {
      {"send",
       {"id", "expires", "text", "effect", "font", "colour", "repeat", "store", "slot", "clip",
        "frame"}},
      {"preview",
       {"id", "expires", "text", "effect", "font", "colour", "repeat", "store", "slot", "clip",
        "frame"}},
      {"delete", {"id", "expires", "slot"}},
      {"clock", {"id", "expires"}},
      {"reset", {"id", "expires"}},
      {"list", {"id", "expires", "rows"}},
      {"params",
       {"id", "expires", "frame", "speed", "pause", "size", "new_address", "oe", "driver", "check",
        "partition_size", "partition_side", "scan", "rotation"}},
  };
  return kFields;
}

}  // namespace

// Must name the same commands as fieldsOf(), which decides what is known. A vector keeps this
// order, where the map's keys would come out sorted.
const std::vector<std::string>& commandNames() {
  static const std::vector<std::string> kNames = {"send",  "preview", "delete", "clock",
                                                  "reset", "list",    "params"};
  return kNames;
}

// With base "P/S/", "P/S/sign/A/text/set" splits into sign, A, text, set and becomes TextSet. A
// topic that fits no form stays Unknown, though group and name may already be filled in.
TopicRoute readTopic(const std::string& topic, const std::string& base) {
  TopicRoute route;
  // `base` needs its trailing slash: without it "/sign/A/send" would be left, whose first level is
  // empty, and the route would be Unknown.
  if (topic.compare(0, base.size(), base) != 0) return route;
  const std::vector<std::string> levels = splitLevels(topic.substr(base.size()));
  if (levels.size() < 3 || (levels[0] != "sign" && levels[0] != "group")) return route;
  route.group = levels[0] == "group";
  route.name = levels[1];
  if (levels.size() == 3) {
    route.command = levels[2];
    // Applies to signs only: "group/G/result" is routed as a command named "result", which
    // readRequest() then refuses as unknown.
    const bool own =
        !route.group && (levels[2] == "result" || levels[2] == "state" || levels[2] == "picture");
    route.kind = own ? TopicRoute::Kind::Own : TopicRoute::Kind::Command;
    return route;
  }
  if (levels.size() == 4 && !route.group && levels[2] == "text") {
    if (levels[3] == "set") route.kind = TopicRoute::Kind::TextSet;
    else if (levels[3] == "state") route.kind = TopicRoute::Kind::Own;
  }
  return route;
}

// Returns either a request or an error. Errors found before the JSON has been read leave the id
// empty.
ReadRequest readRequest(const std::string& command, const std::string& payload, bool allowParams) {
  ReadRequest read;
  const auto known = fieldsOf().find(command);
  if (known == fieldsOf().end()) {
    read.error = "unknown command '" + command + "' (" + joined(commandNames()) + ")";
    return read;
  }
  // Measured before parsing, which bounds the parser's work.
  const std::size_t limit = command == "list" ? kMaxListPayloadBytes : kMaxPayloadBytes;
  if (payload.size() > limit) {
    read.error = "payload of " + std::to_string(payload.size()) + " bytes, more than " +
                 std::to_string(limit);
    return read;
  }
  QJsonObject object;
  // Home Assistant's button sends PRESS; an empty payload is no options.
  const bool noOptions = payload.empty() || payload == "PRESS";
  // Only clock and reset can do without options. For another command PRESS gets past this test and
  // fails in the JSON parser instead.
  if (payload.empty() && command != "clock" && command != "reset") {
    read.error = "payload is empty: a JSON object is expected";
    return read;
  }
  // When skipped, `object` stays empty and the checks below run on it as on "{}".
  if (!(noOptions && (command == "clock" || command == "reset"))) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(payload.data(), static_cast<qsizetype>(payload.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
      read.error = "payload is not JSON: " + parseError.errorString().toStdString() + " at byte " +
                   std::to_string(parseError.offset);
      return read;
    }
    if (!document.isObject()) {
      read.error = "payload is not a JSON object";
      return read;
    }
    object = document.object();
  }
  try {
    Fields fields(object);
    Request request;
    request.command = command;
    // Read first, so that a refusal of a later field still carries the id. If the id itself is
    // refused, both copies stay empty.
    read.id = request.id = readId(fields);
    request.expires = readExpires(fields);
    if (command == "params" && !allowParams)
      throw core::Refusal("params is not taken over MQTT here (allow_params = true in agent.conf)");
    if (command == "send" || command == "preview") {
      if (!fields.has("text")) throw core::Refusal("field 'text' is required");
      readMessage(fields, request.message);
    } else if (command == "delete") {
      fields.numberOrWord("slot", "all", request.erase.slot);
    } else if (command == "list") {
      readRows(fields, request.rows);
    } else if (command == "params") {
      readParams(fields, request.params);
    }
    // Has to follow all the reads, since what has not been taken by now counts as unknown. For
    // clock and reset that is everything but id and expires.
    fields.refuseTheRest(known->second);
    // Set only once nothing was refused, so a half-filled request never leaves this function.
    read.request = std::move(request);
  } catch (const core::Refusal& refusal) {
    read.error = refusal.what();
  }
  return read;
}

// The payload is the text itself, not JSON, so it brings no id or expiry. An empty payload gives a
// send with an empty text.
ReadRequest readTextSet(const std::string& payload) {
  ReadRequest read;
  if (payload.size() > kMaxPayloadBytes) {
    read.error = "payload of " + std::to_string(payload.size()) + " bytes, more than " +
                 std::to_string(kMaxPayloadBytes);
    return read;
  }
  const QString text = QString::fromUtf8(payload.data(), static_cast<qsizetype>(payload.size()));
  // fromUtf8() puts a replacement character where bytes are invalid, so only valid text survives
  // the round trip: a lone FF comes back as EF BF BD.
  if (text.toUtf8() != QByteArray(payload.data(), static_cast<qsizetype>(payload.size()))) {
    read.error = "text is not UTF-8";
    return read;
  }
  Request request;
  request.command = "send";
  request.message.text = payload;
  read.request = std::move(request);
  return read;
}

// Builds for one sign: the request stays the same from sign to sign, and the address comes from
// `sign`.
core::Command buildFor(const Request& request, const core::Sign& sign,
                       const core::BuildContext& context) {
  const core::Destination to{sign.address, false};
  // A preview is built as the send it shows.
  if (request.command == "send" || request.command == "preview")
    return core::buildSend(request.message, to, context);
  // readRequest() fills the message for send and preview only, so a reset it read carries the
  // default options.
  if (request.command == "reset") return core::buildReset(request.message, to, context);
  if (request.command == "delete") return core::buildDelete(request.erase, to, context);
  if (request.command == "clock") return core::buildClock(request.clock, to, context);
  if (request.command == "params") return core::buildParams(request.params, to, context);
  if (request.command == "list") {
    // The payload supplies rows only; the options of the list as a whole are the defaults.
    return core::buildListSendRows(request.rows, core::ListSendOptions{}, to, context);
  }
  // Reached only by a Request whose command did not pass through readRequest() or readTextSet().
  throw core::Refusal("unknown command '" + request.command + "'");
}

}  // namespace signagent
