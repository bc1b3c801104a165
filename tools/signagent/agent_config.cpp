#include "agent_config.h"
#include "plain_text.h"

#include <serial/port.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "signs.h"

namespace signagent {

using core::isShortNumber;
using core::lowerCase;
using core::trimmed;

namespace {

// A topic level of our own: no wildcard, no separator, nothing a broker
// would read as more than one level.
bool isTopicWord(const std::string& text) {
  return !text.empty() && text.find_first_of("/+#") == std::string::npos &&
         std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string parseUrl(AgentConfig& config, const std::string& value) {
  const std::string lower = lowerCase(value);
  std::string rest;
  bool tls = false;
  if (lower.rfind("mqtt://", 0) == 0) {
    rest = value.substr(7);
  } else if (lower.rfind("mqtts://", 0) == 0) {
    rest = value.substr(8);
    tls = true;
  } else {
    return "url '" + value + "' is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string host;
  std::string port;
  bool portGiven = false;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) return "url '" + value + "': the IPv6 address lacks its ]";
    host = rest.substr(1, close - 1);
    const std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return "url '" + value + "': only :PORT may follow the address";
      port = after.substr(1);
      portGiven = true;
    }
  } else {
    const auto colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      port = rest.substr(colon + 1);
      portGiven = true;
      if (port.find(':') != std::string::npos)
        return "url '" + value + "': an IPv6 address goes in brackets, mqtt://[::1]:1883";
    }
  }
  if (host.empty() || host.find_first_of("/?#@ ") != std::string::npos)
    return "url '" + value + "' names no host";
  int number = tls ? 8883 : 1883;
  if (portGiven) {
    if (!isShortNumber(port) || std::stoi(port) < 1 || std::stoi(port) > 65535)
      return "url '" + value + "': port '" + port + "' is not 1 to 65535";
    number = std::stoi(port);
  }
  config.url = value;
  config.host = host;
  config.port = number;
  config.tls = tls;
  return {};
}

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

}  // namespace

const std::vector<KeyOption>& keyOptions() {
  static const std::vector<KeyOption> kOptions = {
      {"broker", "url", "broker", "The broker: mqtt://HOST[:1883] or mqtts://HOST[:8883]"},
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
  if (section == "home_assistant") {
    if (key == "discovery") return parseBool(value, config.discovery, key);
    if (key == "prefix") {
      if (value.empty() || value.find_first_of("+#") != std::string::npos || value.front() == '/' ||
          value.back() == '/')
        return "prefix '" + value + "' is not a topic prefix";
      config.haPrefix = value;
      return {};
    }
    return "unknown key '" + key + "' in [home_assistant] (discovery, prefix)";
  }
  if (section != "broker") return "unknown section [" + section + "] (broker, home_assistant)";
  if (key == "url") return parseUrl(config, value);
  if (key == "site") {
    if (!core::isSignName(value)) return "site '" + value + "' is not letters, digits, - and _";
    config.site = value;
    return {};
  }
  if (key == "username") {
    config.username = value;
    return {};
  }
  if (key == "password_file") {
    if (value.empty()) return "password_file is empty";
    config.passwordFile = value;
    return {};
  }
  if (key == "ca_file" || key == "cert_file" || key == "key_file") {
    if (value.empty()) return key + " is empty";
    (key == "ca_file"     ? config.caFile
     : key == "cert_file" ? config.certFile
                          : config.keyFile) = value;
    return {};
  }
  if (key == "keepalive") {
    if (!isShortNumber(value) || std::stoi(value) < 5 || std::stoi(value) > 3600)
      return "keepalive '" + value + "' is not 5 to 3600 seconds";
    config.keepalive = std::stoi(value);
    return {};
  }
  if (key == "client_id") {
    if (value.empty() || value.size() > 65535) return "client_id is empty";
    config.clientId = value;
    return {};
  }
  if (key == "topic_prefix") {
    if (!isTopicWord(value))
      return "topic_prefix '" + value + "' is not one topic level (no /, + or #)";
    config.topicPrefix = value;
    return {};
  }
  if (key == "allow_params") return parseBool(value, config.allowParams, key);
  if (key == "schedule_file") {
    if (value.empty()) return "schedule_file is empty";
    config.scheduleFile = value;
    return {};
  }
  return "unknown key '" + key +
         "' in [broker] (url, site, username, password_file, ca_file, cert_file, key_file, keepalive, "
         "client_id, topic_prefix, allow_params, schedule_file)";
}

std::string parseAgentConfig(const std::string& text, const std::string& fileName,
                             AgentConfig& config) {
  AgentConfig read = config;
  std::istringstream in(text);
  std::string raw;
  int lineNumber = 0;
  std::string section;
  std::vector<std::string> given;
  std::vector<std::string> sections;
  const auto fail = [&](const std::string& why) {
    return fileName + ":" + std::to_string(lineNumber) + ": " + why;
  };

  while (std::getline(in, raw)) {
    ++lineNumber;
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.back() != ']') return fail("'" + line + "' lacks its closing ]");
      section = lowerCase(trimmed(line.substr(1, line.size() - 2)));
      if (section != "broker" && section != "home_assistant")
        return fail("unknown section [" + section + "] (broker, home_assistant)");
      if (std::find(sections.begin(), sections.end(), section) != sections.end())
        return fail("[" + section + "] is given twice");
      sections.push_back(section);
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos)
      return fail("'" + line + "' is neither a [section] nor a key = value");
    const std::string key = lowerCase(trimmed(line.substr(0, equals)));
    const std::string value = trimmed(line.substr(equals + 1));
    if (section.empty()) return fail("'" + key + "' comes before [broker]");
    if (std::find(given.begin(), given.end(), section + "." + key) != given.end())
      return fail(key + " is given twice in [" + section + "]");
    given.push_back(section + "." + key);
    const std::string why = setKey(read, section, key, value);
    if (!why.empty()) return fail(why);
  }
  config = read;
  return {};
}

std::string readAgentConfig(const std::string& path, AgentConfig& config) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": no such file";
  std::ostringstream text;
  text << in.rdbuf();
  return parseAgentConfig(text.str(), path, config);
}

std::string completeConfig(AgentConfig& config, const std::string& hostName) {
  if (config.site.empty()) {
    // The first label of the host name, which is often all there is.
    const std::string name = hostName.substr(0, hostName.find('.'));
    if (!core::isSignName(name))
      return "the host name '" + hostName +
             "' is not a site name (letters, digits, - and _); give site";
    config.site = name;
  }
  if (config.clientId.empty()) config.clientId = "signagent-" + config.site;
  if (config.keyFile.empty() != config.certFile.empty())
    return "cert_file and key_file go together: a client certificate and its key";
  if (!config.tls && (!config.caFile.empty() || !config.certFile.empty()))
    return "ca_file, cert_file and key_file need an mqtts:// url";
  if (!config.passwordFile.empty()) {
    std::ifstream in(config.passwordFile, std::ios::binary);
    if (!in) return config.passwordFile + ": the password file cannot be read";
    std::getline(in, config.password);
    if (!config.password.empty() && config.password.back() == '\r') config.password.pop_back();
    if (config.username.empty()) return "password_file without username";
  }
  return {};
}

std::string defaultAgentConfigPath() { return serial::configFilePath("agent.conf"); }

}  // namespace signagent
