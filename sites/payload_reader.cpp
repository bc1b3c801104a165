/*
 * Turns a payload from the broker into a typed request, and a request into the core's command for
 * one sign. readRequest finds the command's field table, bounds and parses the payload, then has
 * readFields take each field out of the JSON object, pass it through checked and store it with the
 * field's own set(). Helpers report a bad field by throwing core::Refusal, which readRequest
 * catches and returns as the error text. buildFor runs later, once a sign is known, and lets its
 * refusals reach the caller.
 */
#include "payload_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>

namespace sites {

namespace {

std::string joined(const std::vector<std::string>& names, const char* between = ", ") {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : between) + name;
  return text;
}

template <class Options>
std::vector<std::string> namesOf(const std::vector<FieldOf<Options>>& fields) {
  std::vector<std::string> names;
  for (const FieldOf<Options>& field : fields) names.push_back(field.name);
  return names;
}

// Takes 3 and 3.0 alike as 3, and refuses 2.5, the string "3" and 2000000000. The bound has to be
// tested before the cast, since converting a double that doesn't fit an int is undefined.
int wholeNumber(const std::string& name, const QJsonValue& value) {
  if (!value.isDouble()) throw core::Refusal("field '" + name + "' is not a number");
  const double number = value.toDouble();
  // Well beyond every range a field has, and within an int.
  if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 1e9)
    throw core::Refusal("field '" + name + "' is not a whole number");
  return static_cast<int>(number);
}

// The value checked for the field's type, as set() takes it.
template <class Options>
QJsonValue checked(const FieldOf<Options>& field, const QJsonValue& value) {
  const std::string name = field.name;
  switch (field.type) {
    case FieldType::Text:
    case FieldType::Word:
      if (!value.isString()) throw core::Refusal("field '" + name + "' is not a string");
      return value;
    case FieldType::Boolean:
      if (!value.isBool()) throw core::Refusal("field '" + name + "' is not true or false");
      return value;
    case FieldType::Integer: return wholeNumber(name, value);
    case FieldType::IntegerOrWord: {
      // A field of this type must have at least one word in its table: front() on an empty list is
      // undefined.
      const std::string& word = field.words.front();
      if (value.isString() && value.toString().toStdString() == word) return value;
      if (!value.isDouble())
        throw core::Refusal("field '" + name + "' is not a number or \"" + word + "\"");
      return wholeNumber(name, value);
    }
    // A string passes whatever it says, and the table's words serve just the message here. A
    // number must still be whole.
    case FieldType::IntegerChoice:
      if (value.isString()) return value;
      if (!value.isDouble())
        throw core::Refusal("field '" + name + "' is not " + joined(field.words, " or "));
      return wholeNumber(name, value);
    case FieldType::Id:
      // A null id is accepted and handed on as null, so set() has to cope with null, a string and
      // a number.
      if (value.isNull()) return value;
      if (value.isString()) {
        // size() counts UTF-16 units, so a character outside the basic plane, such as an emoji,
        // uses two of the allowed length.
        if (value.toString().size() > kMaxIdLength)
          throw core::Refusal("field '" + name + "' is longer than " +
                              std::to_string(kMaxIdLength) + " characters");
        return value;
      }
      if (value.isDouble()) return wholeNumber(name, value);
      throw core::Refusal("field '" + name + "' is not a string or a number");
    case FieldType::Time: {
      // The publisher's clock and ours may be in different zones, so a
      // time without its offset is refused rather than guessed.
      if (!value.isString()) throw core::Refusal("field '" + name + "' is not a string");
      static const QRegularExpression kForm(QString::fromLatin1(kExpiresPattern));
      const QString text = value.toString();
      QDateTime time;
      // The form is matched before parsing because Qt's ISO parser also takes a time without an
      // offset, as local time. A text that fails the form leaves `time` invalid, so both failures
      // end in the refusal below.
      if (kForm.match(text).hasMatch()) time = QDateTime::fromString(text, Qt::ISODateWithMs);
      if (!time.isValid())
        throw core::Refusal("field '" + name +
                            "' is not a date and time with its offset (2027-01-02T19:00:00+01:00)");
      // The text goes on as it came; the parsed time was needed just for the check.
      return value;
    }
    case FieldType::Rows: break;
  }
  return value;
}

// One object's fields read by the table: each field once by its type, the
// required ones first; what is left over is refused by name.
template <class Options>
void readFields(QJsonObject object, const std::vector<FieldOf<Options>>& fields, Options& into,
                const std::function<void(const FieldOf<Options>&, const QJsonValue&)>& special) {
  // `object` is a copy, so the removals below leave the caller's object whole. A missing required
  // field is reported ahead of a wrong type or an unknown name; rows are left to the next loop.
  for (const FieldOf<Options>& field : fields)
    if (field.required && field.type != FieldType::Rows && !object.contains(field.name))
      throw core::Refusal("field '" + std::string(field.name) + "' is required");
  for (const FieldOf<Options>& field : fields) {
    const QLatin1String key(field.name);
    if (!object.contains(key)) {
      // Absent rows still reach the handler, as Undefined, so that readRows can tell a missing
      // list from one of the wrong type.
      if (field.type == FieldType::Rows) special(field, QJsonValue(QJsonValue::Undefined));
      continue;
    }
    const QJsonValue value = object.value(key);
    // Taking each known field out is what makes the final test work: whatever remains has no entry
    // in the table.
    object.remove(key);
    if (field.type == FieldType::Rows) special(field, value);
    else field.set(into, checked(field, value));
  }
  if (!object.isEmpty())
    throw core::Refusal("unknown field '" + object.keys().front().toStdString() + "' (" +
                        joined(namesOf(fields)) + ")");
}

std::vector<core::ListRowOptions> readRows(const QJsonValue& value) {
  if (value.isUndefined()) throw core::Refusal("field 'rows' is required");
  if (!value.isArray()) throw core::Refusal("field 'rows' is not a list");
  const QJsonArray array = value.toArray();
  // Counted before any row is read, so an oversized list costs no work per row. An empty list
  // passes and gives no rows.
  if (static_cast<std::size_t>(array.size()) > kMaxListRows)
    throw core::Refusal("rows: " + std::to_string(array.size()) + " rows, more than " +
                        std::to_string(kMaxListRows));
  std::vector<core::ListRowOptions> rows;
  for (qsizetype i = 0; i < array.size(); ++i) {
    const std::string where = "rows[" + std::to_string(i) + "]: ";
    if (!array[i].isObject()) throw core::Refusal(where + "not an object");
    try {
      core::ListRowOptions row;
      // No handler is given for nested rows, so rowFields() must not hold a field of type Rows:
      // calling the empty function would throw std::bad_function_call, which isn't a Refusal and
      // would escape readRequest.
      readFields<core::ListRowOptions>(array[i].toObject(), rowFields(), row, nullptr);
      rows.push_back(row);
    } catch (const core::Refusal& refusal) {
      // Puts the row's index, counted from 0, before the reason: a bad third row reads "rows[2]:
      // field '...' is not a number". One bad row refuses the whole list.
      throw core::Refusal(where + refusal.what());
    }
  }
  return rows;
}

}  // namespace

ReadRequest readRequest(const std::string& command, const std::string& payload, bool allowParams) {
  ReadRequest read;
  const CommandFields* table = findCommand(command);
  if (table == nullptr) {
    read.error = "unknown command '" + command + "' (" + joined(commandNames()) + ")";
    return read;
  }
  // Checked before parsing, so the JSON parser never sees more than the command's own limit.
  if (payload.size() > table->maxPayloadBytes) {
    read.error = "payload of " + std::to_string(payload.size()) + " bytes, more than " +
                 std::to_string(table->maxPayloadBytes);
    return read;
  }
  QJsonObject object;
  // Home Assistant's button sends PRESS; an empty payload is no options.
  const bool noOptions = payload.empty() || payload == "PRESS";
  if (payload.empty() && !table->takesNoPayload) {
    read.error = "payload is empty: a JSON object is expected";
    return read;
  }
  // PRESS counts as no options just for a command that takes no payload; for another it goes to
  // the parser and is refused as not JSON. When parsing is skipped, `object` stays empty and still
  // passes through readFields.
  if (!(noOptions && table->takesNoPayload)) {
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
    // Filled locally and moved into `read` as the last step, so a refusal halfway leaves no
    // partial request beside the error.
    Request request;
    request.command = command;
    // The id first, so that every later refusal names it; then whether the
    // command is taken here at all.
    for (const Field& field : table->fields) {
      if (field.type != FieldType::Id || !object.contains(field.name)) continue;
      field.set(request, checked(field, object.value(field.name)));
      // Kept in `read`, outside the request, so it survives a later throw. An id that is itself
      // refused leaves this empty.
      read.id = request.id;
    }
    // Just the throw matters here, as the result is dropped. A malformed time is thereby refused
    // ahead of the params check and of missing fields; readFields checks it again when storing it.
    for (const Field& field : table->fields)
      if (field.type == FieldType::Time && object.contains(field.name))
        checked(field, object.value(field.name));
    if (command == "params" && !allowParams)
      throw core::Refusal("params is not taken over MQTT here (allow_params = true in agent.conf)");
    readFields<Request>(object, table->fields, request, [&](const Field&, const QJsonValue& value) {
      request.rows = readRows(value);
    });
    // Never forced over MQTT: a sign's own address is the signs file's.
    request.params.force = false;
    read.request = std::move(request);
  } catch (const core::Refusal& refusal) {
    read.error = refusal.what();
  }
  return read;
}

ReadRequest readTextSet(const std::string& payload) {
  ReadRequest read;
  if (payload.size() > kMaxPayloadBytes) {
    read.error = "payload of " + std::to_string(payload.size()) + " bytes, more than " +
                 std::to_string(kMaxPayloadBytes);
    return read;
  }
  const QString text = QString::fromUtf8(payload.data(), static_cast<qsizetype>(payload.size()));
  // Decoding replaces invalid bytes with U+FFFD, so encoding again gives different bytes: a lone
  // 0xFF comes back as EF BF BD. An empty payload passes as an empty text.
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

core::Command buildFor(const Request& request, const core::Sign& sign,
                       const core::BuildContext& context) {
  const core::Destination to{sign.address, false};
  const CommandFields* table = findCommand(request.command);
  if (table == nullptr) throw core::Refusal("unknown command '" + request.command + "'");
  try {
    // A preview is built as the send it shows.
    if (request.command == "send" || request.command == "preview")
      return core::buildSend(request.message, to, context);
    if (request.command == "reset") return core::buildReset(request.message, to, context);
    if (request.command == "delete") return core::buildDelete(request.erase, to, context);
    if (request.command == "clock") return core::buildClock(request.clock, to, context);
    if (request.command == "params") return core::buildParams(request.params, to, context);
    // The fall-through: a command in the table without a branch above is built from its rows, so a
    // new command needs its own branch before this line.
    return core::buildListSendRows(request.rows, core::ListSendOptions{}, to, context);
  } catch (const core::Refusal& refusal) {
    // The refusal is reworded with the command's table, which is why the table is looked up even
    // though the branches go by name.
    throw core::Refusal(inPayloadWords(refusal.what(), *table));
  }
}

}  // namespace sites
