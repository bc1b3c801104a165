/*
 * Turns the text a user gives for a port into a ParsedPort, which holds either a target (a port
 * number, a device path or a network host with its TCP port) or a refusal that says what to write
 * instead. parsePortTarget picks the form by its prefix and hands numbers to portNumber and the
 * two URL schemes to networkAddress. Nothing is opened or resolved here, so an accepted target may
 * still fail later. The detail functions at the end reuse the same parser for network paths, so
 * both routes accept the same addresses.
 */
#include "serial/port_target.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "network_address.h"
#include "text_util.h"

namespace serial {

namespace {

using detail::allDigits;
using detail::startsWithNoCase;

const char kEveryForm[] =
    "write a port number (1 or COM1), a device path (/dev/ttyUSB0), tcp://HOST:PORT or rfc2217://HOST:PORT";

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Fills in only the refusal; the target keeps its initial values, so callers check ok() before
// they read it.
ParsedPort refused(std::string why) {
  ParsedPort parsed;
  parsed.refusal = std::move(why);
  return parsed;
}

// Digits of a port number, 1 to kMaxPortNumber; `written` is how the
// refusal names it.
ParsedPort portNumber(const std::string& digits, const std::string& written) {
  // Nine digits fit even a 32-bit long, so atol cannot overflow. Longer text becomes 0, which the
  // range check below refuses.
  const long value = digits.size() <= 9 ? std::atol(digits.c_str()) : 0;
  if (value < 1 || value > kMaxPortNumber) {
    return refused(written + " is outside 1 to " + std::to_string(kMaxPortNumber));
  }
  ParsedPort parsed;
  parsed.target.kind = PortKind::kNumber;
  parsed.target.number = static_cast<int>(value);
  return parsed;
}

// The cast matters: isalnum is undefined for a negative char, which a byte above 0x7F can be.
bool isNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// What goes between the brackets: hexadecimal groups and colons (an IPv4
// tail included), then a zone after '%'. The resolver has the last word.
bool looksLikeIpv6(const std::string& host) {
  // "fe80::1%eth0" splits into the address "fe80::1" and the zone "eth0". Without a '%', find
  // gives npos and substr takes the whole text.
  const auto percent = host.find('%');
  const std::string address = host.substr(0, percent);
  if (address.find(':') == std::string::npos) return false;
  for (char c : address) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  }
  if (percent == std::string::npos) return true;
  const std::string zone = host.substr(percent + 1);
  return !zone.empty() && std::all_of(zone.begin(), zone.end(), isNameCharacter);
}

// `rest` is what follows "SCHEME://", without a trailing '/'. An address
// without brackets and with a colon before its last one is taken as an IPv6
// address and shown as it must be written.
std::string bracketedForm(const std::string& scheme, const std::string& rest) {
  // The caller has already found two colons, so rfind succeeds. "::1:4001" gives host "::1" and
  // port "4001", shown as "[::1]:4001".
  const auto colon = rest.rfind(':');
  const std::string host = rest.substr(0, colon);
  const std::string port = rest.substr(colon + 1);
  // A host ending in a single colon means the split fell inside a "::". "fe80::1" leaves "fe80:",
  // so the 1 belongs to the address and the whole text goes in brackets with PORT left to fill in.
  const bool hostEndsWell = host.size() < 2 || host.back() != ':' || host[host.size() - 2] == ':';
  if (allDigits(port) && port.size() <= 5 && hostEndsWell && !host.empty()) {
    return scheme + "[" + host + "]:" + port;
  }
  return scheme + "[" + rest + "]:PORT";
}

ParsedPort networkAddress(const std::string& text, const std::string& scheme, PortKind kind) {
  const std::string usage =
      "write " + scheme + "HOST:PORT, an IPv6 address in brackets (" + scheme + "[::1]:4001)";
  std::string rest = text.substr(scheme.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();

  if (rest.empty()) return refused(quoted(text) + " has no host: " + usage);
  std::string host;
  std::string port;
  if (rest[0] == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) {
      return refused(quoted(text) + " lacks the ] after its IPv6 address: " + usage);
    }
    host = rest.substr(1, close - 1);
    // Also guards the index in the next test, which would otherwise run past the last character.
    if (close + 1 >= rest.size()) return refused(quoted(text) + " has no port: " + usage);
    if (rest[close + 1] != ':') {
      return refused(quoted(text) + " has something other than :PORT after its ]: " + usage);
    }
    port = rest.substr(close + 2);
    if (!looksLikeIpv6(host)) {
      return refused(quoted(host) + " in " + quoted(text) +
                     " is not an IPv6 address; only an IPv6 address goes in brackets");
    }
  } else {
    // First and last colon differ only when there are at least two, which no HOST:PORT has.
    const auto colon = rest.rfind(':');
    if (colon != std::string::npos && rest.find(':') != colon) {
      return refused("an IPv6 address goes in brackets: write " + quoted(text) + " as " +
                     bracketedForm(scheme, rest));
    }
    if (colon == std::string::npos) return refused(quoted(text) + " has no port: " + usage);
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.empty()) return refused(quoted(text) + " has no host: " + usage);
    if (!std::all_of(host.begin(), host.end(), isNameCharacter)) {
      return refused(quoted(host) + " in " + quoted(text) +
                     " is not a host name or an address: " + usage);
    }
  }
  if (port.empty()) return refused(quoted(text) + " has no port: " + usage);
  if (port.find('/') != std::string::npos) {
    return refused(quoted(text) + " goes on after its port; a device server's address ends there");
  }
  // Text that is not all digits, or has over five, becomes 0 and is refused with the out-of-range
  // numbers, such as 70000.
  const long number = allDigits(port) && port.size() <= 5 ? std::atol(port.c_str()) : 0;
  if (number < 1 || number > 65535) {
    return refused("the port in " + quoted(text) + " is not a number from 1 to 65535");
  }
  ParsedPort parsed;
  parsed.target.kind = kind;
  parsed.target.host = host;
  parsed.target.tcpPort = static_cast<int>(number);
  return parsed;
}

}  // namespace

ParsedPort parsePortTarget(const std::string& text) {
  if (text.empty()) return refused(std::string("no port given: ") + kEveryForm);
  if (allDigits(text)) return portNumber(text, text);
  // "COM3" is how a Windows user names port 3, and it means that here too.
  if (startsWithNoCase(text, "com") && allDigits(text.substr(3)))
    return portNumber(text.substr(3), text);
  if (startsWithNoCase(text, "tcp://")) return networkAddress(text, "tcp://", PortKind::kTcp);
  if (startsWithNoCase(text, "rfc2217://"))
    return networkAddress(text, "rfc2217://", PortKind::kRfc2217);
  if (text.find("://") != std::string::npos) {
    return refused(
        quoted(text) +
        " is not a device server's address: write tcp://HOST:PORT or rfc2217://HOST:PORT");
  }
  if (text[0] != '/') return refused(quoted(text) + " is not a port: " + kEveryForm);
  ParsedPort parsed;
  parsed.target.kind = PortKind::kDevice;
  parsed.target.path = text;
  return parsed;
}

namespace detail {

bool isNetworkPath(const std::string& path) {
  return startsWithNoCase(path, "tcp://") || startsWithNoCase(path, "rfc2217://");
}

// Writes *address only on success and *reason only on failure. Text that parses as a port number
// or device path fails too.
bool parseNetworkAddress(const std::string& path, NetworkAddress* address, std::string* reason) {
  const ParsedPort parsed = parsePortTarget(path);
  if (!parsed.ok() || !parsed.target.isNetwork()) {
    *reason = parsed.ok()
                  ? "'" + path + "' is not a device server's address: write tcp://HOST:PORT or " +
                        "rfc2217://HOST:PORT"
                  : parsed.refusal;
    return false;
  }
  address->scheme =
      parsed.target.kind == PortKind::kRfc2217 ? NetworkScheme::kRfc2217 : NetworkScheme::kRaw;
  address->host = parsed.target.host;
  // Made from the parsed number, so leading zeros are gone: "04001" becomes "4001".
  address->port = std::to_string(parsed.target.tcpPort);
  return true;
}

}  // namespace detail

}  // namespace serial
