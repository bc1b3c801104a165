// The live query and its answer: what an agent takes, what it refuses, and
// the answer read back as written.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "query.h"

namespace sites {
namespace {

// The query goes to one topic shared by all sites, and each site answers below its own name, on a
// level the asker chose. The reply name in the query is therefore the last level of the reply
// topic, and the text must survive writing and reading unchanged.
TEST(Query, TheAgentTakesWhatSignctlWrites) {
  EXPECT_EQ(queryTopic("signs"), "signs/query");
  EXPECT_EQ(replyTopic("signs", "north", "signctl-1f0c"), "signs/north/reply/signctl-1f0c");
  const std::string text = queryText(Query{"signctl-7", "signctl-1f0c"});
  EXPECT_EQ(text, R"({"id":"signctl-7","reply":"signctl-1f0c"})");
  std::string error;
  const std::optional<Query> query = readQuery(text, error);
  ASSERT_TRUE(query) << error;
  EXPECT_EQ(query->id, "signctl-7");
  EXPECT_EQ(query->reply, "signctl-1f0c");
}

TEST(Query, OutsideInputIsRefusedWithItsReason) {
  struct Row {
    const char* name;
    std::string payload;
    const char* error;
  };
  // The rows keep a pointer into this string, so it has to outlive the loop below.
  const std::string replyRule =
      "field 'reply' of a query is one topic level of letters, digits, - and _ (up to 64)";
  // The reply becomes part of a topic, so a slash would add a level and # is a wildcard. 65
  // letters is one over the limit. The 1025 spaces are refused for size, before anyone asks
  // whether they are JSON.
  const Row rows[] = {
      {"not JSON", "query", "a query is a JSON object"},
      {"an array", "[]", "a query is a JSON object"},
      {"no reply", R"({"id": "a"})", replyRule.c_str()},
      {"a reply of two levels", R"({"reply": "a/b"})", replyRule.c_str()},
      {"a wildcard", R"({"reply": "#"})", replyRule.c_str()},
      {"a dot RabbitMQ rewrites", R"({"reply": "a.b"})", replyRule.c_str()},
      {"a reply too long", R"({"reply": ")" + std::string(65, 'a') + "\"}", replyRule.c_str()},
      {"an id not text", R"({"id": 7, "reply": "a"})",
       "field 'id' of a query is a text of up to 128 characters"},
      {"an unknown field", R"({"reply": "a", "all": true})",
       "unknown field 'all' in a query (id, reply)"},
      {"too large", std::string(1025, ' '), "a query of more than 1024 bytes"},
  };
  for (const Row& row : rows) {
    std::string error;
    EXPECT_FALSE(readQuery(row.payload, error)) << row.name;
    EXPECT_EQ(error, row.error) << row.name;
  }
}

TEST(Query, AnAnswerIsReadBackAsWritten) {
  // The status is never set here, yet the text says online: that is its default.
  SiteAnswer answer;
  answer.id = "q-1";
  answer.site = "north";
  // The sign's state is kept as a JSON object, so it can be compared whole after reading.
  QJsonObject lobby;
  lobby.insert("address", 3);
  lobby.insert("groups", QJsonArray{"doors"});
  answer.signs["lobby"] = lobby;
  const std::string text = answerText(answer);
  EXPECT_EQ(
      text,
      R"({"id":"q-1","signs":{"lobby":{"address":3,"groups":["doors"]}},"site":"north","status":"online"})");
  const std::optional<SiteAnswer> read = readAnswer(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, "q-1");
  EXPECT_EQ(read->site, "north");
  EXPECT_EQ(read->status, "online");
  ASSERT_EQ(read->signs.count("lobby"), 1u);
  EXPECT_EQ(read->signs.at("lobby"), lobby);
  // A sign's result on the same topic is no answer.
  EXPECT_FALSE(readAnswer(R"({"id": "q-1", "command": "send", "ok": true})"));
}

}  // namespace
}  // namespace sites
