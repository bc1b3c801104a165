// The [broker] keys both tools read from agent.conf: where the broker is
// (one URL or several, tried in turn), how to prove who we are, and which
// MQTT version to speak. The agent's own keys (site, allow_params,
// [home_assistant]) are the agent's; this reader hands them to the caller.
//
//   [broker]
//   url = mqtts://node-1.example.org, mqtts://node-2.example.org
//   username = north-shop
//   password_file = /etc/signagent/password
//   ca_file = /etc/signagent/ca.pem
//   keepalive = 30
//   protocol = auto
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sites {

// The MQTT version spoken. Auto: 5, and 3.1.1 with a broker that refuses a
// version-5 connect or closes it unanswered.
enum class Protocol { Auto, V5, V311 };

struct BrokerUrl {
  std::string text;  // as written
  std::string host;
  int port = 1883;   // 1883 for mqtt://, 8883 for mqtts://
  bool tls = false;  // mqtts://
};

struct BrokerConfig {
  std::string url;  // as written: one URL, or several separated by spaces or commas
  std::vector<BrokerUrl> urls;
  // The first URL's; a caller that sets these alone (and no urls) gets one broker.
  std::string host;
  int port = 1883;
  bool tls = false;
  std::string username;
  std::string passwordFile;
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  int keepalive = 30;    // seconds
  std::string clientId;  // empty: the tool's own
  std::string topicPrefix = "signs";
  Protocol protocol = Protocol::Auto;

  std::string password;  // read from passwordFile; never written anywhere

  // The URLs to try, in order: urls, or host and port when none was parsed.
  std::vector<BrokerUrl> brokers() const;
};

// The broker keys in the order a refusal lists them.
const std::vector<std::string>& brokerKeys();

// One broker key into `config`: the reason it is refused, empty when taken,
// nullopt when `key` is no broker key.
std::optional<std::string> setBrokerKey(BrokerConfig& config, const std::string& key,
                                        const std::string& value);

// `protocol`'s words: auto, 5, 3.1.1.
std::string protocolName(Protocol protocol);

// The checks across keys (a url given, a key file with its certificate, TLS
// files with mqtts://) and the password file read; the reason when
// something is missing. `noUrl` is the refusal when no url was given.
std::string completeBrokerConfig(BrokerConfig& config, const std::string& noUrl);

// An INI file of [sections] and key = value lines, refused whole with
// "FILE:LINE: reason" at its first fault. Each section names its keys (for
// the refusal of an unknown one) and takes each value: the reason it is
// refused, empty when taken, nullopt when the key is unknown.
struct ConfigSection {
  std::string name;
  std::string keyList;  // "url, site, ...", as an unknown key's refusal lists them
  std::function<std::optional<std::string>(const std::string& key, const std::string& value)> set;
};
// `otherSections`: false refuses a section not listed, true passes over it.
std::string parseConfigText(const std::string& text, const std::string& fileName,
                            const std::vector<ConfigSection>& sections, bool otherSections = false);
// The file at `path` read whole; "PATH: no such file" when it cannot be.
std::string readConfigFile(const std::string& path, std::string& text);

}  // namespace sites
