// The live query that every agent answers, so that headquarters learns the
// sites, their signs and groups from the agents themselves and not only
// from retained messages (which some brokers never send to a wildcard
// subscription: RabbitMQ's retained store is node-local and answers exact
// topics only).
//
//   PREFIX/query              {"id": "signctl-...", "reply": "signctl-1f0c..."}
//   PREFIX/SITE/reply/REPLY   {"id": ..., "site": "north", "status": "online",
//                              "signs": {"lobby": STATE, ...}}
//
// STATE is each sign's object as its retained state topic holds it. The
// answer goes to the site's own topics, so a site's ACL (its own tree, and
// read on PREFIX/query) needs nothing more; the reply level is one word, so
// no broker rewrites it (RabbitMQ turns '.' into a level of its own).
#pragma once

#include <QJsonObject>
#include <map>
#include <optional>
#include <string>

namespace sites {

constexpr std::size_t kMaxQueryBytes = 1024;
constexpr std::size_t kMaxReplyWordLength = 64;

std::string queryTopic(const std::string& prefix);
std::string replyTopic(const std::string& prefix, const std::string& site,
                       const std::string& reply);
// One topic level of letters, digits, - and _, up to kMaxReplyWordLength.
bool isReplyWord(const std::string& word);

struct Query {
  std::string id;
  std::string reply;  // the last level of the answer's topic
};
std::string queryText(const Query& query);
// The query in `payload`, or the reason it is refused.
std::optional<Query> readQuery(const std::string& payload, std::string& error);

struct SiteAnswer {
  std::string id;  // the query's
  std::string site;
  std::string status = "online";
  std::map<std::string, QJsonObject> signs;  // name -> its state object
};
std::string answerText(const SiteAnswer& answer);
// Nothing when `payload` is no site's answer.
std::optional<SiteAnswer> readAnswer(const std::string& payload);

}  // namespace sites
