// The agent's settings: agent.conf beside the signs file, and the same keys
// as long options over it.
//
//   [broker]
//   url = mqtts://broker.example.org
//   site = north-shop
//   username = north-shop
//   password_file = /etc/signagent/password
//   ca_file = /etc/signagent/ca.pem
//   keepalive = 30
//   schedule_file = /etc/signagent/schedule.json
//
//   [home_assistant]
//   discovery = true
//   prefix = homeassistant
//
// With no url the agent runs alone, without a broker, on its schedule file.
//
// A file with any fault is refused whole, "PATH:LINE: reason", as the signs
// file is. Every key `a_b` is also `--a-b` (url is --broker; the
// [home_assistant] keys are --ha-discovery and --ha-prefix); an option wins
// over the file.
#pragma once

#include <string>
#include <vector>

namespace signagent {

struct AgentConfig {
  // [broker]
  std::string url;   // as written
  std::string host;  // from url
  int port = 1883;   // from url: 1883 for mqtt://, 8883 for mqtts://
  bool tls = false;  // mqtts://
  std::string site;  // default: the host name
  std::string username;
  std::string passwordFile;
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  int keepalive = 30;    // seconds
  std::string clientId;  // default: signagent-<site>
  std::string topicPrefix = "signs";
  bool allowParams = false;
  // The schedule this site follows without a broker (schedule_runner.h).
  std::string scheduleFile;
  // [home_assistant]
  bool discovery = true;
  std::string haPrefix = "homeassistant";

  std::string password;  // read from passwordFile; never written anywhere
};

// One key's value into `config`; the reason it is refused, empty when taken.
// `section` is "broker" or "home_assistant".
std::string setKey(AgentConfig& config, const std::string& section, const std::string& key,
                   const std::string& value);

// agent.conf over `config`; "PATH:LINE: reason" on a fault, and then
// `config` is left as it was.
std::string parseAgentConfig(const std::string& text, const std::string& fileName,
                             AgentConfig& config);
std::string readAgentConfig(const std::string& path, AgentConfig& config);

// The defaults that depend on other keys and the checks across keys (a url
// given, a key file with its certificate, the password file read); the
// reason when something is missing.
std::string completeConfig(AgentConfig& config, const std::string& hostName);

// $XDG_CONFIG_HOME/signlink/agent.conf, beside signs.conf.
std::string defaultAgentConfigPath();

// The long option of each key, for the command line and the manual.
struct KeyOption {
  const char* section;
  const char* key;
  const char* option;  // without the leading --
  const char* help;
};
const std::vector<KeyOption>& keyOptions();

}  // namespace signagent
