// agent.conf: what each key sets, the defaults that follow from others, and
// every refusal with its line.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "agent_config.h"

namespace signagent {
namespace {

// Feeds configuration text and single keys through three calls and compares the string each
// returns: empty means accepted, anything else is the refusal, matched word for word.
// parseAgentConfig takes a whole file and puts the file name and line before its refusals; setKey
// takes one section, key and value and has no line to give. completeConfig comes last, with the
// host name: it fills in what was left out, reads the password file and refuses keys that do not
// fit together. Rewording a message, or changing the order of the keys it lists, fails these
// tests.
TEST(AgentConfig, AFullFileSetsEveryKey) {
  AgentConfig config;
  const std::string error = parseAgentConfig(
      "# a site\n"
      "[broker]\n"
      "url = mqtts://broker.example.org\n"
      "site = north-shop\n"
      "username = north\n"
      "ca_file = /etc/ca.pem\n"
      "cert_file = /etc/c.pem\n"
      "key_file = /etc/k.pem\n"
      "keepalive = 45\n"
      "client_id = agent-7\n"
      "topic_prefix = shops\n"
      "allow_params = true\n"
      "\n"
      "[home_assistant]\n"
      "discovery = false\n"
      "prefix = ha\n",
      "agent.conf", config);
  // Stops the test here on a refusal, since the values below would then say nothing about the
  // keys.
  ASSERT_EQ(error, "");
  EXPECT_EQ(config.host, "broker.example.org");
  // The url names no port, so 8883 follows from the mqtts scheme.
  EXPECT_EQ(config.port, 8883);
  EXPECT_TRUE(config.tls);
  EXPECT_EQ(config.site, "north-shop");
  EXPECT_EQ(config.username, "north");
  EXPECT_EQ(config.caFile, "/etc/ca.pem");
  EXPECT_EQ(config.certFile, "/etc/c.pem");
  EXPECT_EQ(config.keyFile, "/etc/k.pem");
  EXPECT_EQ(config.keepalive, 45);
  EXPECT_EQ(config.clientId, "agent-7");
  EXPECT_EQ(config.topicPrefix, "shops");
  EXPECT_TRUE(config.allowParams);
  EXPECT_FALSE(config.discovery);
  EXPECT_EQ(config.haPrefix, "ha");
}

TEST(AgentConfig, UrlsGiveHostPortAndTls) {
  struct Row {
    const char* url;
    const char* host;
    int port;
    bool tls;
  };
  // The rows cover a port left out (mqtt gives 1883), a trailing slash that is dropped, a scheme
  // in capitals, and an IPv6 address whose brackets separate it from the port but are not kept in
  // host.
  for (const Row& row : {Row{"mqtt://localhost", "localhost", 1883, false},
                         Row{"mqtt://10.0.0.2:1884/", "10.0.0.2", 1884, false},
                         Row{"MQTTS://b.example:9000", "b.example", 9000, true},
                         Row{"mqtt://[::1]:1883", "::1", 1883, false}}) {
    AgentConfig config;
    EXPECT_EQ(setKey(config, "broker", "url", row.url), "") << row.url;
    EXPECT_EQ(config.host, row.host) << row.url;
    EXPECT_EQ(config.port, row.port) << row.url;
    EXPECT_EQ(config.tls, row.tls) << row.url;
  }
}

TEST(AgentConfig, AFaultyFileIsRefusedWholeWithItsLine) {
  struct Row {
    const char* name;
    const char* text;
    const char* error;
  };
  // Lines count from 1 and blank ones count too: 'uri' after an empty line is reported at 3. A
  // repeated key or section is reported where it comes the second time, not the first.
  const Row rows[] = {
      {"key before a section", "url = mqtt://h\n", "a.conf:1: 'url' comes before [broker]"},
      {"unknown section", "[brokers]\n",
       "a.conf:1: unknown section [brokers] (broker, home_assistant)"},
      {"unknown key", "[broker]\n\nuri = x\n",
       "a.conf:3: unknown key 'uri' in [broker] (url, site, username, password_file, ca_file, cert_file, key_file, "
       "keepalive, client_id, topic_prefix, protocol, allow_params, schedule_file)"},
      {"bad scheme", "[broker]\nurl = http://h\n",
       "a.conf:2: url 'http://h' is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
      {"bad port", "[broker]\nurl = mqtt://h:0\n",
       "a.conf:2: url 'mqtt://h:0': port '0' is not 1 to 65535"},
      {"empty port", "[broker]\nurl = mqtt://h:\n",
       "a.conf:2: url 'mqtt://h:': port '' is not 1 to 65535"},
      {"bare IPv6", "[broker]\nurl = mqtt://::1:1883\n",
       "a.conf:2: url 'mqtt://::1:1883': an IPv6 address goes in brackets, mqtt://[::1]:1883"},
      {"site with a slash", "[broker]\nsite = a/b\n",
       "a.conf:2: site 'a/b' is not letters, digits, - and _"},
      {"keepalive too short", "[broker]\nkeepalive = 2\n",
       "a.conf:2: keepalive '2' is not 5 to 3600 seconds"},
      {"prefix with a wildcard", "[broker]\ntopic_prefix = s/#\n",
       "a.conf:2: topic_prefix 's/#' is not one topic level (no /, + or #)"},
      {"not a boolean", "[home_assistant]\ndiscovery = maybe\n",
       "a.conf:2: discovery 'maybe' is not true or false"},
      {"a key twice", "[broker]\nsite = a\nsite = b\n",
       "a.conf:3: site is given twice in [broker]"},
      {"a section twice", "[broker]\n[broker]\n", "a.conf:2: [broker] is given twice"},
      {"no equals sign", "[broker]\nsite\n",
       "a.conf:2: 'site' is neither a [section] nor a key = value"},
      {"a password in the file", "[broker]\npassword = x\n",
       "a.conf:2: unknown key 'password' in [broker] (url, site, username, password_file, ca_file, cert_file, "
       "key_file, keepalive, client_id, topic_prefix, protocol, allow_params, schedule_file)"},
  };
  for (const Row& row : rows) {
    AgentConfig config;
    config.site = "before";
    EXPECT_EQ(parseAgentConfig(row.text, "a.conf", config), row.error) << row.name;
    EXPECT_EQ(config.site, "before") << row.name << ": a refused file changes nothing";
  }
}

TEST(AgentConfig, CompletingFillsSiteAndClientIdAndChecksAcrossKeys) {
  AgentConfig config;
  ASSERT_EQ(setKey(config, "broker", "url", "mqtt://h"), "");
  // The host name is cut at its first dot, so till-3.example.org gives the site till-3, and the
  // client id is that with signagent- in front.
  ASSERT_EQ(completeConfig(config, "till-3.example.org"), "");
  EXPECT_EQ(config.site, "till-3");
  EXPECT_EQ(config.clientId, "signagent-till-3");

  // No broker: the agent runs alone on its schedule file.
  AgentConfig none;
  // With no url set, completion still succeeds and still takes the site from the host name.
  ASSERT_EQ(setKey(none, "broker", "schedule_file", "/etc/signagent/schedule.json"), "");
  EXPECT_EQ(completeConfig(none, "h"), "");
  EXPECT_EQ(none.site, "h");
  EXPECT_EQ(none.scheduleFile, "/etc/signagent/schedule.json");
  EXPECT_EQ(setKey(none, "broker", "schedule_file", ""), "schedule_file is empty");

  // Each key here is fine by itself. The clash between a CA file and a plain mqtt url shows only
  // once all keys are known, whatever their order, so completeConfig reports it.
  AgentConfig plainWithCa;
  setKey(plainWithCa, "broker", "url", "mqtt://h");
  setKey(plainWithCa, "broker", "ca_file", "/ca.pem");
  EXPECT_EQ(completeConfig(plainWithCa, "h"),
            "ca_file, cert_file and key_file need an mqtts:// url");

  // The url is mqtts, so the rule about TLS files is met and the missing cert_file is the only
  // thing left to refuse.
  AgentConfig keyAlone;
  setKey(keyAlone, "broker", "url", "mqtts://h");
  setKey(keyAlone, "broker", "key_file", "/k.pem");
  EXPECT_EQ(completeConfig(keyAlone, "h"),
            "cert_file and key_file go together: a client certificate and its key");
}

TEST(AgentConfig, ThePasswordComesFromItsFileOnly) {
  QTemporaryDir folder;
  const std::string path = folder.filePath("password").toStdString();
  // The unnamed stream closes at the end of this statement, so the text is in the file before
  // completeConfig reads it.
  std::ofstream(path) << "s3cret\n";
  AgentConfig config;
  setKey(config, "broker", "url", "mqtt://h");
  setKey(config, "broker", "username", "north");
  setKey(config, "broker", "password_file", path);
  ASSERT_EQ(completeConfig(config, "h"), "");
  // The line end after the password in the file is not part of the password.
  EXPECT_EQ(config.password, "s3cret");

  AgentConfig missing;
  setKey(missing, "broker", "url", "mqtt://h");
  setKey(missing, "broker", "username", "north");
  // Nothing creates this name in the test's own folder, so the read must fail. The refusal comes
  // from completeConfig and starts with the path.
  setKey(missing, "broker", "password_file", path + ".gone");
  EXPECT_EQ(completeConfig(missing, "h"), path + ".gone: the password file cannot be read");
}

}  // namespace
}  // namespace signagent
