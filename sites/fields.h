// Every command's fields, once: the JSON name, its type, range or words,
// the core option it sets (a getter and setter on the request, so the
// default is the core's own), and its help. signctl's writer, the agent's
// reader (payload_reader.h), the refusals' wording and the JSON Schema
// (schema.h) all work from this table.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "message_list.h"

namespace sites {

constexpr std::size_t kMaxPayloadBytes = 64 * 1024;
constexpr std::size_t kMaxListPayloadBytes = 1024 * 1024;
constexpr std::size_t kMaxListRows = core::kMaxRecords;
// A caller's id is echoed in every answer and kept on disk: short.
constexpr int kMaxIdLength = 128;
// expires: an ISO 8601 date and time with its offset from UTC.
extern const char* const kExpiresPattern;

// A command as the agent carries it out: the core's typed options.
struct Request {
  std::string command;  // send, preview, delete, clock, reset, list, params
  // The caller's id as JSON ("\"abc\"", "42"); empty when none was given.
  std::string id;
  // After this (and a grace for clocks a little off) the command is not
  // carried out; none: it never expires.
  std::optional<QDateTime> expires;
  core::MessageOptions message;            // send, preview, reset
  core::DeleteOptions erase;               // delete
  core::ClockOptions clock;                // clock
  core::ParamsOptions params;              // params (never forced over MQTT)
  std::vector<core::ListRowOptions> rows;  // list
};

enum class FieldType {
  Text,           // any string
  Word,           // a string, one of `words`
  Integer,        // a whole number in [minimum, maximum]
  Boolean,        // true or false
  IntegerOrWord,  // a whole number in [minimum, maximum], or the string words[0]
  IntegerChoice,  // one of the numbers in `words` (their digits as a string are taken too)
  Id,             // a string of at most kMaxIdLength characters, a whole number, or null
  Time,           // kExpiresPattern
  Rows,           // a list of objects of rowFields(), at most kMaxListRows
};

template <class Options>
struct FieldOf {
  const char* name;  // in the payload
  FieldType type;
  // What the core calls it in a refusal: signctl's option ("--repeat"), or
  // "TEXT" for the text; empty for what has no option.
  const char* option;
  std::string help;
  int minimum = 0;
  int maximum = 0;
  std::vector<std::string> words;
  bool required = false;
  // The option as the field's value, and back; set() takes a value whose
  // type was checked (a number already whole, a word as given).
  std::function<QJsonValue(const Options&)> get;
  std::function<void(Options&, const QJsonValue&)> set;
  // Whether the writer writes it: the caller gave it (params), else when
  // it is required or differs from the default.
  std::function<bool(const Options&)> given;

  // The core's default, as the field's value (undefined: none, as for text).
  QJsonValue defaultValue() const;
};

using Field = FieldOf<Request>;
using RowField = FieldOf<core::ListRowOptions>;

struct CommandFields {
  std::string name;  // the topic's last level
  std::string help;
  std::vector<Field> fields;  // id and expires first, in the order a refusal lists them
  std::size_t maxPayloadBytes = kMaxPayloadBytes;
  // clock and reset: an empty payload or Home Assistant's button's PRESS is
  // no options.
  bool takesNoPayload = false;
};

// send, preview, delete, clock, reset, list, params.
const std::vector<CommandFields>& commandTable();
const CommandFields* findCommand(const std::string& name);
// A list's rows' fields.
const std::vector<RowField>& rowFields();
// The commands' names, in the table's order.
const std::vector<std::string>& commandNames();

// The payload's fields for `request.command` (which must be in the table),
// each written where given, required or not the default; id and expires
// where the request has them.
QJsonObject writeFields(const Request& request);

// A core refusal of a command built from a payload, in the payload's own
// words: "--repeat: ..." is "field 'repeat': ...", "add --clip" is
// "add \"clip\": true".
std::string inPayloadWords(const std::string& reason, const CommandFields& command);

// An id kept as its JSON text, as a value and back.
QJsonValue idValue(const std::string& idJson);
std::string idJson(const QJsonValue& id);

}  // namespace sites
