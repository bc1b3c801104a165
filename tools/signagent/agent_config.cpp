/*
 * Turns agent.conf and the command line's options into one AgentConfig, with every key going
 * through setAgentKey whichever way it came. parseAgentConfig fills a copy and hands it over only
 * when the whole text was taken, while setKey writes one key straight into the caller's config, so
 * options set after the file is read win over it. completeConfig has to follow both, since it
 * fills only what is still empty, and linkOptions comes last because it uses the finished site and
 * client id.
 */
#include "agent_config.h"
#include "plain_text.h"

#include <serial/port.h>

#include "signs.h"

namespace signagent {

using core::lowerCase;

namespace {

// Upper and lower case count alike, but a refusal quotes the value as typed: `Yes` gives true, `2`
// gives "allow_params '2' is not true or false" and leaves `out` as it was.
std::string parseBool(const std::string& value, bool& out, const std::string& key) {
  const std::string v = lowerCase(value);
  if (v == "true" || v == "yes" || v == "on" || v == "1") {
    out = true;
    return {};
  }
  if (v == "false" || v == "no" || v == "off" || v == "0") {
    out = false;
    return {};
  }
  return key + " '" + value + "' is not true or false";
}

const char* const kBrokerKeyList =
    "url, site, username, password_file, ca_file, cert_file, key_file, keepalive, client_id, "
    "topic_prefix, protocol, allow_params, schedule_file";
const char* const kHomeAssistantKeyList = "discovery, prefix";

// The key in [broker] or [home_assistant]: the reason it is refused, empty
// when taken, nullopt when there is no such key.
std::optional<std::string> setAgentKey(AgentConfig& config, const std::string& section,
                                       const std::string& key, const std::string& value) {
  // This branch returns in every case, so a [home_assistant] key cannot fall through to the
  // broker's keys below. Any other section is handled as the broker's, which is why setKey checks
  // the section first.
  if (section == "home_assistant") {
    if (key == "discovery") return parseBool(value, config.discovery, key);
    if (key == "prefix") {
      // + and # are MQTT wildcards, not allowed in a topic one publishes to, and a slash at either
      // end would add an empty level: `homeassistant/` is refused, `ha/shop` is taken.
      if (value.empty() || value.find_first_of("+#") != std::string::npos || value.front() == '/' ||
          value.back() == '/')
        return "prefix '" + value + "' is not a topic prefix";
      config.haPrefix = value;
      // Spelled std::string() because {} would make an empty optional here, and setKey would then
      // report the key as unknown.
      return std::string();
    }
    return std::nullopt;
  }
  if (key == "site") {
    if (!core::isSignName(value)) return "site '" + value + "' is not letters, digits, - and _";
    config.site = value;
    return std::string();
  }
  if (key == "allow_params") return parseBool(value, config.allowParams, key);
  if (key == "schedule_file") {
    if (value.empty()) return std::string("schedule_file is empty");
    config.scheduleFile = value;
    return std::string();
  }
  return sites::setBrokerKey(config, key, value);
}

}  // namespace

const std::vector<KeyOption>& keyOptions() {
  static const std::vector<KeyOption> kOptions = {
      {"broker", "url", "broker",
       "The broker: mqtt://HOST[:1883] or mqtts://HOST[:8883]; several (a cluster's nodes), "
       "separated by commas, are tried in turn"},
      {"broker", "site", "site", "This site's name in the topics (default: the host name)"},
      {"broker", "username", "username", "User name on the broker"},
      {"broker", "password_file", "password-file", "File holding the broker password (first line)"},
      {"broker", "ca_file", "ca-file",
       "CA certificates that the broker's certificate must chain to"},
      {"broker", "cert_file", "cert-file", "Client certificate (PEM)"},
      {"broker", "key_file", "key-file", "Client certificate's private key (PEM)"},
      {"broker", "keepalive", "keepalive", "Seconds between keepalive pings, 5-3600 (default 30)"},
      {"broker", "client_id", "client-id", "MQTT client id (default: signagent-SITE)"},
      {"broker", "topic_prefix", "topic-prefix", "First topic level (default: signs)"},
      {"broker", "protocol", "protocol",
       "MQTT version: auto (5, else 3.1.1), 5 or 3.1.1 (default auto)"},
      {"broker", "allow_params", "allow-params",
       "Take params commands: true or false (default false)"},
      {"broker", "schedule_file", "schedule-file",
       "The site's own schedule, followed with or without a broker (signagent-schedule(5))"},
      {"home_assistant", "discovery", "ha-discovery",
       "Home Assistant discovery: true or false (default true)"},
      {"home_assistant", "prefix", "ha-prefix",
       "Home Assistant's discovery prefix (default: homeassistant)"},
  };
  return kOptions;
}

std::string setKey(AgentConfig& config, const std::string& section, const std::string& key,
                   const std::string& value) {
  if (section != "broker" && section != "home_assistant")
    return "unknown section [" + section + "] (broker, home_assistant)";
  const std::optional<std::string> why = setAgentKey(config, section, key, value);
  // Tests whether there is an answer at all, not whether it has text: an empty string means the
  // key was taken and is returned as success.
  if (why) return *why;
  return "unknown key '" + key + "' in [" + section + "] (" +
         (section == "broker" ? kBrokerKeyList : kHomeAssistantKeyList) + ")";
}

std::string parseAgentConfig(const std::string& text, const std::string& fileName,
                             AgentConfig& config) {
  AgentConfig read = config;
  // Binds a section to a handler for its keys. The handlers hold `read` by reference, so they must
  // not be kept beyond this call.
  const auto in = [&read](const char* section) {
    return [&read, section](const std::string& key, const std::string& value) {
      return setAgentKey(read, section, key, value);
    };
  };
  const std::string why =
      sites::parseConfigText(text, fileName,
                             {{"broker", kBrokerKeyList, in("broker")},
                              {"home_assistant", kHomeAssistantKeyList, in("home_assistant")}});
  if (!why.empty()) return why;
  config = read;
  return {};
}

std::string readAgentConfig(const std::string& path, AgentConfig& config) {
  std::string text;
  if (const std::string why = sites::readConfigFile(path, text); !why.empty()) return why;
  return parseAgentConfig(text, path, config);
}

std::string completeConfig(AgentConfig& config, const std::string& hostName) {
  // `north-shop.example.org` gives `north-shop`; without a dot find() returns npos and substr()
  // keeps the whole name. The site is settled before the client id, which is built from it.
  if (config.site.empty()) {
    // The first label of the host name, which is often all there is.
    const std::string name = hostName.substr(0, hostName.find('.'));
    if (!core::isSignName(name))
      return "the host name '" + hostName +
             "' is not a site name (letters, digits, - and _); give site";
    config.site = name;
  }
  if (config.clientId.empty()) config.clientId = "signagent-" + config.site;
  return sites::completeBrokerConfig(config, {});
}

// Needs a config that completeConfig has finished: with the site still empty the status topic
// would hold an empty level, as in `signs//status`. The broker keeps a session under its client
// id, so a changed client_id starts a new one without the commands queued for the old.
sites::ClientOptions linkOptions(const AgentConfig& config) {
  sites::ClientOptions options;
  options.clientId = config.clientId;
  options.persistent = true;
  // Long enough for a weekend's outage; a site gone for good does not keep
  // its queue on the broker for ever.
  options.sessionExpirySeconds = 7 * 24 * 3600;
  options.statusTopic = config.topicPrefix + "/" + config.site + "/status";
  // Our own publications (results, states) are not delivered back.
  options.noLocal = true;
  return options;
}

std::string defaultAgentConfigPath() { return serial::configFilePath("agent.conf"); }

}  // namespace signagent
