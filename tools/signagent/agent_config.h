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
//   protocol = auto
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

#include "broker_config.h"
#include "mqtt_client.h"

namespace signagent {

// The broker's keys are the sites library's; the rest are the agent's own.
struct AgentConfig : sites::BrokerConfig {
  std::string site;  // default: the host name
  bool allowParams = false;
  // The schedule this site follows without a broker (schedule_runner.h).
  std::string scheduleFile;
  // [home_assistant]
  bool discovery = true;
  std::string haPrefix = "homeassistant";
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

// The defaults that depend on other keys (site, client_id) and the
// broker's checks across keys; the reason when something is missing.
std::string completeConfig(AgentConfig& config, const std::string& hostName);

// The agent's session on the broker: its client id, a persistent session
// that outlives a week away (so that commands published while the agent
// was away are delivered when it returns), P/S/status as its will.
sites::ClientOptions linkOptions(const AgentConfig& config);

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
