/*
 * Writes and reads the JSON of a query and of a site's answer, and forms the topics they travel
 * on. The asker's reply word ties the two together: it goes out in the query and becomes the last
 * level of the topic answered on. Queries are read strictly, with a reason for each refusal, while
 * answers are read leniently and yield nothing when unusable.
 */
#include "query.h"

#include <QJsonDocument>
#include <algorithm>

namespace sites {

namespace {

constexpr std::size_t kMaxIdLength = 128;

// ASCII ranges alone, so the result doesn't hang on the locale. It keeps out '/', '+' and '#',
// MQTT's level separator and wildcards.
bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

std::string compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

std::string queryTopic(const std::string& prefix) { return prefix + "/query"; }

// Joins its parts unchecked, so `reply` should have passed isReplyWord: "a/b" would add a level.
// With prefix "p", site "north" and reply "a1" the topic is p/north/reply/a1.
std::string replyTopic(const std::string& prefix, const std::string& site,
                       const std::string& reply) {
  return prefix + "/" + site + "/reply/" + reply;
}

bool isReplyWord(const std::string& word) {
  return !word.empty() && word.size() <= kMaxReplyWordLength &&
         std::all_of(word.begin(), word.end(), isWordChar);
}

std::string queryText(const Query& query) {
  QJsonObject object;
  object.insert("id", QString::fromStdString(query.id));
  object.insert("reply", QString::fromStdString(query.reply));
  return compact(object);
}

std::optional<Query> readQuery(const std::string& payload, std::string& error) {
  if (payload.size() > kMaxQueryBytes) {
    error = "a query of more than " + std::to_string(kMaxQueryBytes) + " bytes";
    return std::nullopt;
  }
  QJsonParseError parse{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromStdString(payload), &parse);
  if (parse.error != QJsonParseError::NoError || !document.isObject()) {
    error = "a query is a JSON object";
    return std::nullopt;
  }
  const QJsonObject object = document.object();
  for (const QString& key : object.keys())
    if (key != "id" && key != "reply") {
      error = "unknown field '" + key.toStdString() + "' in a query (id, reply)";
      return std::nullopt;
    }
  Query query;
  const QJsonValue id = object.value("id");
  // The id may be left out and is then empty, but an explicit null is refused, being neither
  // undefined nor a string.
  if (!id.isUndefined() && (!id.isString() || id.toString().size() > int(kMaxIdLength))) {
    error =
        "field 'id' of a query is a text of up to " + std::to_string(kMaxIdLength) + " characters";
    return std::nullopt;
  }
  query.id = id.toString().toStdString();
  // A missing or non-string reply turns into an empty string here, which isReplyWord refuses, so
  // one message covers every case.
  query.reply = object.value("reply").toString().toStdString();
  if (!isReplyWord(query.reply)) {
    error = "field 'reply' of a query is one topic level of letters, digits, - and _ (up to " +
            std::to_string(kMaxReplyWordLength) + ")";
    return std::nullopt;
  }
  return query;
}

std::string answerText(const SiteAnswer& answer) {
  QJsonObject signs;
  for (const auto& [name, state] : answer.signs) signs.insert(QString::fromStdString(name), state);
  QJsonObject object;
  object.insert("id", QString::fromStdString(answer.id));
  object.insert("site", QString::fromStdString(answer.site));
  object.insert("status", QString::fromStdString(answer.status));
  object.insert("signs", signs);
  return compact(object);
}

std::optional<SiteAnswer> readAnswer(const std::string& payload) {
  // Text that fails to parse gives a null document, which isn't an object, so the next test
  // catches it too.
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(payload));
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  if (!object.value("site").isString() || !object.value("signs").isObject()) return std::nullopt;
  SiteAnswer answer;
  answer.id = object.value("id").toString().toStdString();
  answer.site = object.value("site").toString().toStdString();
  // A missing or non-string status reads as "online".
  answer.status = object.value("status").toString("online").toStdString();
  const QJsonObject signs = object.value("signs").toObject();
  // A sign whose state isn't an object is skipped, and the rest of the answer still counts.
  for (auto sign = signs.begin(); sign != signs.end(); ++sign)
    if (sign.value().isObject()) answer.signs[sign.key().toStdString()] = sign.value().toObject();
  return answer;
}

}  // namespace sites
