/*
 * Turns INI-style configuration text into broker settings and checks them in two stages. A caller
 * loads the text with readConfigFile and passes it to parseConfigText, which hands each key and
 * value to the set callback of the section it stands in; setBrokerKey has the result form such a
 * callback needs. Checks that span several keys wait for completeBrokerConfig, which must run
 * after the last key is set. Errors travel as returned text, where an empty string means success.
 */
#include "broker_config.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "plain_text.h"

namespace sites {

using core::isShortNumber;
using core::lowerCase;
using core::trimmed;

namespace {

// A topic level of our own: no wildcard, no separator, nothing a broker
// would read as more than one level.
bool isTopicWord(const std::string& text) {
  // The cast to unsigned matters: where char is signed, UTF-8 bytes from 0x80 up would be
  // negative, count as below 0x20 and be refused.
  return !text.empty() && text.find_first_of("/+#") == std::string::npos &&
         std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Returns an empty string on success, otherwise the reason. The url argument is written only after
// every check has passed.
std::string parseOneUrl(const std::string& value, BrokerUrl& url) {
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
  // Drops a single trailing slash; a second one, or a path, stays in the text and fails the host
  // check below.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string host;
  std::string port;
  bool portGiven = false;
  if (!rest.empty() && rest.front() == '[') {
    // For [::1]:1884 the bracket closes at index 4, so the host is ::1, the remainder is :1884 and
    // the port text is 1884.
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
      // Kept apart from the port text so that a colon with nothing after it still goes to the port
      // check instead of quietly taking the default.
      portGiven = true;
      if (port.find(':') != std::string::npos)
        return "url '" + value + "': an IPv6 address goes in brackets, mqtt://[::1]:1883";
    }
  }
  if (host.empty() || host.find_first_of("/?#@ ") != std::string::npos)
    return "url '" + value + "' names no host";
  int number = tls ? 8883 : 1883;
  if (portGiven) {
    // isShortNumber has to come first: stoi throws on text that is not a number or does not fit an
    // int.
    if (!isShortNumber(port) || std::stoi(port) < 1 || std::stoi(port) > 65535)
      return "url '" + value + "': port '" + port + "' is not 1 to 65535";
    number = std::stoi(port);
  }
  url = BrokerUrl{value, host, number, tls};
  return {};
}

// Several URLs, separated by spaces or commas: the nodes of one broker,
// tried in turn. One TLS setting serves them all.
std::string parseUrls(BrokerConfig& config, const std::string& value) {
  std::vector<std::string> words;
  std::string word;
  // The added space ends the last word. Empty words are skipped, so a comma followed by a space
  // separates only once.
  for (const char c : value + " ") {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // A value with nothing but separators is parsed as it stands, which yields an error message and
  // guarantees that urls.front() exists below.
  if (words.empty()) words.push_back(value);
  std::vector<BrokerUrl> urls;
  for (const std::string& text : words) {
    BrokerUrl url;
    if (const std::string why = parseOneUrl(text, url); !why.empty()) return why;
    if (!urls.empty() && url.tls != urls.front().tls)
      return "url '" + value + "' mixes mqtt:// and mqtts://; the nodes of one broker take one";
    urls.push_back(url);
  }
  // Reached only when every URL parsed, so a refused value leaves config unchanged. The single
  // host, port and tls fields mirror the first node.
  config.url = value;
  config.urls = urls;
  config.host = urls.front().host;
  config.port = urls.front().port;
  config.tls = urls.front().tls;
  return {};
}

}  // namespace

// Falls back to one entry built from the single fields, for a config whose host was filled in
// without parseUrls.
std::vector<BrokerUrl> BrokerConfig::brokers() const {
  if (!urls.empty()) return urls;
  return {BrokerUrl{url, host, port, tls}};
}

// Must be kept in step with the branches of setBrokerKey, which does not consult this list.
const std::vector<std::string>& brokerKeys() {
  static const std::vector<std::string> kKeys = {
      "url",      "username",  "password_file", "ca_file",      "cert_file",
      "key_file", "keepalive", "client_id",     "topic_prefix", "protocol"};
  return kKeys;
}

// Each name returned here is also accepted by setBrokerKey as a protocol value.
std::string protocolName(Protocol protocol) {
  switch (protocol) {
    case Protocol::V5: return "5";
    case Protocol::V311: return "3.1.1";
    default: return "auto";
  }
}

// The result has three states: nullopt for an unknown key, an empty string for a stored value, and
// other text for the reason a value was refused.
std::optional<std::string> setBrokerKey(BrokerConfig& config, const std::string& key,
                                        const std::string& value) {
  if (key == "url") return parseUrls(config, value);
  if (key == "username") {
    config.username = value;
    return std::string();
  }
  if (key == "password_file") {
    if (value.empty()) return std::string("password_file is empty");
    config.passwordFile = value;
    return std::string();
  }
  if (key == "ca_file" || key == "cert_file" || key == "key_file") {
    if (value.empty()) return key + " is empty";
    (key == "ca_file"     ? config.caFile
     : key == "cert_file" ? config.certFile
                          : config.keyFile) = value;
    return std::string();
  }
  if (key == "keepalive") {
    if (!isShortNumber(value) || std::stoi(value) < 5 || std::stoi(value) > 3600)
      return "keepalive '" + value + "' is not 5 to 3600 seconds";
    config.keepalive = std::stoi(value);
    return std::string();
  }
  if (key == "client_id") {
    if (value.empty() || value.size() > 65535) return std::string("client_id is empty");
    config.clientId = value;
    return std::string();
  }
  if (key == "topic_prefix") {
    if (!isTopicWord(value))
      return "topic_prefix '" + value + "' is not one topic level (no /, + or #)";
    config.topicPrefix = value;
    return std::string();
  }
  if (key == "protocol") {
    const std::string v = lowerCase(value);
    if (v == "auto") config.protocol = Protocol::Auto;
    else if (v == "5" || v == "5.0") config.protocol = Protocol::V5;
    else if (v == "3.1.1" || v == "311") config.protocol = Protocol::V311;
    else return "protocol '" + value + "' is not auto, 5 or 3.1.1";
    return std::string();
  }
  return std::nullopt;
}

std::string completeBrokerConfig(BrokerConfig& config, const std::string& noUrl) {
  if (config.url.empty() && config.host.empty()) return noUrl;
  if (config.keyFile.empty() != config.certFile.empty())
    return "cert_file and key_file go together: a client certificate and its key";
  // Testing certFile is enough to cover keyFile, since the check above lets neither through alone.
  if (!config.tls && (!config.caFile.empty() || !config.certFile.empty()))
    return "ca_file, cert_file and key_file need an mqtts:// url";
  if (!config.passwordFile.empty()) {
    std::ifstream in(config.passwordFile, std::ios::binary);
    if (!in) return config.passwordFile + ": the password file cannot be read";
    // Only the first line is the password, with its spaces kept. The file is opened in binary, so
    // a Windows line ending leaves a carriage return to strip.
    std::getline(in, config.password);
    if (!config.password.empty() && config.password.back() == '\r') config.password.pop_back();
    if (config.username.empty()) return "password_file without username";
  }
  return {};
}

// Stops at the first error, but keys from earlier lines have already been applied through set.
// Section names in sections must be lower case to match, and the list must not be empty because a
// message uses its front.
std::string parseConfigText(const std::string& text, const std::string& fileName,
                            const std::vector<ConfigSection>& sections, bool otherSections) {
  std::istringstream in(text);
  std::string raw;
  int lineNumber = 0;
  const ConfigSection* section = nullptr;
  bool passingOver = false;  // in a section of nobody's here
  std::vector<std::string> given;
  std::vector<std::string> seen;
  // Captures lineNumber by reference, so each message carries the line being read at that moment.
  const auto fail = [&](const std::string& why) {
    return fileName + ":" + std::to_string(lineNumber) + ": " + why;
  };
  std::string names;
  for (const ConfigSection& s : sections) names += (names.empty() ? "" : ", ") + s.name;

  while (std::getline(in, raw)) {
    ++lineNumber;
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.back() != ']') return fail("'" + line + "' lacks its closing ]");
      // A lone [ has already failed the closing check, so the length minus 2 cannot wrap around. [
      // Broker ] becomes broker.
      const std::string name = lowerCase(trimmed(line.substr(1, line.size() - 2)));
      const auto found = std::find_if(sections.begin(), sections.end(),
                                      [&](const ConfigSection& s) { return s.name == name; });
      if (found == sections.end() && !otherSections)
        return fail("unknown section [" + name + "] (" + names + ")");
      if (std::find(seen.begin(), seen.end(), name) != seen.end())
        return fail("[" + name + "] is given twice");
      seen.push_back(name);
      // Points into the caller's vector, which stays unchanged during the loop.
      section = found == sections.end() ? nullptr : &*found;
      passingOver = section == nullptr;
      continue;
    }
    // Splits at the first equals sign, so a value may contain more of them.
    const auto equals = line.find('=');
    if (equals == std::string::npos)
      return fail("'" + line + "' is neither a [section] nor a key = value");
    const std::string key = lowerCase(trimmed(line.substr(0, equals)));
    const std::string value = trimmed(line.substr(equals + 1));
    // section is null both before the first header and inside a passed-over section; this flag
    // tells them apart. Lines passed over must still contain an equals sign.
    if (passingOver) continue;
    if (section == nullptr)
      return fail("'" + key + "' comes before [" + sections.front().name + "]");
    // The section name is part of the entry, so the same key may appear once in each section.
    if (std::find(given.begin(), given.end(), section->name + "." + key) != given.end())
      return fail(key + " is given twice in [" + section->name + "]");
    given.push_back(section->name + "." + key);
    const std::optional<std::string> why = section->set(key, value);
    if (!why)
      return fail("unknown key '" + key + "' in [" + section->name + "] (" + section->keyList +
                  ")");
    if (!why->empty()) return fail(*why);
  }
  return {};
}

// Replaces text only if the file opens; an empty file gives empty text and no error.
std::string readConfigFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": no such file";
  std::ostringstream read;
  read << in.rdbuf();
  text = read.str();
  return {};
}

}  // namespace sites
