// The [broker] keys as both tools read them: a list of URLs, the protocol,
// and a file's refusals with their line.
#include <gtest/gtest.h>

#include "broker_config.h"

namespace sites {
namespace {

// setBrokerKey answers in three ways, which these tests tell apart: an empty string when the value
// was taken, a text when it was refused, and nullopt when the key is not one it knows.
TEST(BrokerConfig, SeveralUrlsAreTheNodesTriedInTurn) {
  struct Row {
    const char* name;
    const char* url;
    std::vector<std::string> hosts;  // host:port, in order
  };
  // A URL without a port gets its scheme's own, 1883 for mqtt and 8883 for mqtts. The brackets of
  // an IPv6 address are not part of the host, so [::1]:9000 becomes ::1 and 9000.
  const Row rows[] = {
      {"one", "mqtt://a", {"a:1883"}},
      {"commas", "mqtt://a:1884,mqtt://b", {"a:1884", "b:1883"}},
      {"commas and spaces", "mqtts://a, mqtts://[::1]:9000", {"a:8883", "::1:9000"}},
      {"spaces alone", "mqtt://a  mqtt://b   mqtt://c", {"a:1883", "b:1883", "c:1883"}},
  };
  for (const Row& row : rows) {
    BrokerConfig config;
    // Fatal on a refusal, because urls.front() below needs at least one URL.
    ASSERT_EQ(setBrokerKey(config, "url", row.url), std::string()) << row.name;
    std::vector<std::string> hosts;
    for (const BrokerUrl& url : config.brokers())
      hosts.push_back(url.host + ":" + std::to_string(url.port));
    EXPECT_EQ(hosts, row.hosts) << row.name;
    // The single host is that of the first node, while url keeps the list just as it was written,
    // separators included.
    EXPECT_EQ(config.host, config.urls.front().host) << row.name;
    EXPECT_EQ(config.url, row.url) << row.name;
  }
}

TEST(BrokerConfig, ABadUrlOrProtocolIsRefusedWithItsWords) {
  struct Row {
    const char* key;
    const char* value;
    const char* error;
  };
  // A malformed entry is quoted alone, but a mix of schemes quotes the whole value, since no one
  // entry is at fault.
  const Row rows[] = {
      {"url", "mqtt://a, http://b",
       "url 'http://b' is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
      {"url", "mqtt://a, mqtts://b",
       "url 'mqtt://a, mqtts://b' mixes mqtt:// and mqtts://; the nodes of one broker take one"},
      {"url", "mqtt://a:0,mqtt://b", "url 'mqtt://a:0': port '0' is not 1 to 65535"},
      {"url", "", "url '' is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
      {"protocol", "4", "protocol '4' is not auto, 5 or 3.1.1"},
      {"protocol", "", "protocol '' is not auto, 5 or 3.1.1"},
  };
  for (const Row& row : rows) {
    BrokerConfig config;
    EXPECT_EQ(setBrokerKey(config, row.key, row.value), std::string(row.error)) << row.value;
    EXPECT_TRUE(config.urls.empty()) << row.value << ": nothing taken";
  }
  BrokerConfig config;
  EXPECT_EQ(setBrokerKey(config, "site", "north"), std::nullopt) << "the agent's key, not ours";
}

TEST(BrokerConfig, TheProtocolTakesItsThreeWords) {
  // Case does not matter, and 311 passes for 3.1.1, though a refusal names just the three main
  // spellings.
  const std::pair<const char*, Protocol> rows[] = {
      {"auto", Protocol::Auto}, {"5", Protocol::V5},     {"3.1.1", Protocol::V311},
      {"AUTO", Protocol::Auto}, {"311", Protocol::V311},
  };
  for (const auto& [word, protocol] : rows) {
    BrokerConfig config;
    ASSERT_EQ(setBrokerKey(config, "protocol", word), std::string()) << word;
    EXPECT_EQ(config.protocol, protocol) << word;
  }
  EXPECT_EQ(BrokerConfig().protocol, Protocol::Auto);
}

TEST(ConfigText, SectionsOfOthersArePassedOverOnlyWhenAsked) {
  BrokerConfig config;
  // The handler holds config by reference, so config has to outlive the sections.
  const std::vector<ConfigSection> sections = {
      {"broker", "url, protocol", [&](const std::string& key, const std::string& value) {
         return setBrokerKey(config, key, value);
       }}};
  const std::string text = "[broker]\nurl = mqtt://a\n\n[home_assistant]\nprefix = ha\n";
  EXPECT_EQ(parseConfigText(text, "a.conf", sections),
            "a.conf:4: unknown section [home_assistant] (broker)");
  EXPECT_EQ(parseConfigText(text, "a.conf", sections, true), "");
  EXPECT_EQ(config.host, "a");
  EXPECT_EQ(parseConfigText("[broker]\nuri = x\n", "a.conf", sections),
            "a.conf:2: unknown key 'uri' in [broker] (url, protocol)");
  EXPECT_EQ(parseConfigText("[broker]\nprotocol = 6\n", "a.conf", sections),
            "a.conf:2: protocol '6' is not auto, 5 or 3.1.1");
}

}  // namespace
}  // namespace sites
