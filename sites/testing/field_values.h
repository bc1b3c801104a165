// For the tests: a value of each field other than its default, as signctl
// would give it, so that a table walk covers every field of every command.
#pragma once

#include <QJsonArray>
#include <QJsonValue>

#include "fields.h"

namespace sites::testing {

template <class Options>
QJsonValue otherThanDefault(const FieldOf<Options>& field) {
  const QJsonValue byDefault = field.defaultValue();
  switch (field.type) {
    case FieldType::Text: return QStringLiteral("Open 9-5");
    case FieldType::Word:
      for (const std::string& word : field.words)
        if (QJsonValue(QString::fromStdString(word)) != byDefault)
          return QString::fromStdString(word);
      break;
    case FieldType::Integer:
      return byDefault.toInt() == field.maximum ? field.minimum : field.maximum;
    case FieldType::Boolean: return !byDefault.toBool();
    case FieldType::IntegerOrWord:
      return byDefault.isString() ? QJsonValue(field.maximum)
                                  : QJsonValue(QString::fromStdString(field.words.front()));
    case FieldType::IntegerChoice:
      for (const std::string& word : field.words)
        if (QJsonValue(std::stoi(word)) != byDefault) return std::stoi(word);
      break;
    case FieldType::Id: return QStringLiteral("id-1");
    case FieldType::Time: return QStringLiteral("2027-01-02T19:00:00+01:00");
    case FieldType::Rows: break;
  }
  return {};
}

}  // namespace sites::testing
