#include "schema.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "fields.h"
#include "messages.h"

namespace sites {

namespace {

QJsonArray wordsOf(const std::vector<std::string>& words) {
  QJsonArray array;
  for (const std::string& word : words) array.append(QString::fromStdString(word));
  return array;
}

template <class Options>
QJsonObject objectSchema(const std::vector<FieldOf<Options>>& fields);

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
    case FieldType::IntegerOrWord:
      schema.insert("type", QJsonArray{"integer", "string"});
      schema.insert(
          "anyOf", QJsonArray{QJsonObject{{"type", "integer"},
                                          {"minimum", field.minimum},
                                          {"maximum", field.maximum}},
                              QJsonObject{{"const", QString::fromStdString(field.words.front())}}});
      break;
    case FieldType::IntegerChoice: {
      QJsonArray numbers;
      for (const std::string& word : field.words) numbers.append(std::stoi(word));
      schema.insert("type", "integer");
      schema.insert("enum", numbers);
      break;
    }
    case FieldType::Id:
      schema.insert("type", QJsonArray{"string", "integer", "null"});
      schema.insert("maxLength", kMaxIdLength);
      break;
    case FieldType::Time:
      schema.insert("type", "string");
      schema.insert("format", "date-time");
      schema.insert("pattern", QString::fromLatin1(kExpiresPattern));
      break;
    case FieldType::Rows: {
      QJsonObject row = objectSchema(rowFields());
      row.insert("title", "row");
      schema.insert("type", "array");
      schema.insert("items", row);
      schema.insert("maxItems", static_cast<int>(kMaxListRows));
      break;
    }
  }
  schema.insert("description", QString::fromStdString(field.help));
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

}  // namespace

QJsonObject protocolSchema() {
  QJsonObject defs;
  for (const CommandFields& command : commandTable()) {
    QJsonObject schema = objectSchema(command.fields);
    schema.insert("title", QString::fromStdString(command.name));
    std::string description = command.help + "; published on P/S/sign/N/" + command.name +
                              " or P/S/group/G/" + command.name;
    if (command.takesNoPayload) description += "; an empty payload or PRESS is the same as {}";
    schema.insert("description", QString::fromStdString(description));
    defs.insert(QString::fromStdString(command.name), schema);
  }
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
  return QJsonDocument(protocolSchema()).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace sites
