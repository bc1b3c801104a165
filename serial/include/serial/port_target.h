// A port as a person writes it: in signctl's --port, in a sign's `port` in
// signs.conf, as a value of the port map (SIGNLINK_COM<n>, COM<n>= in
// ports.conf), and as the port layer reads it at open. One grammar for all,
// so that each accepts what the others accept and refuses, with the same
// reason, what they refuse:
//
//   3, COM3, com3             a port number through the port map, 1 to 9999
//   /dev/ttyUSB0              a device, by its absolute path as written
//   tcp://HOST:PORT           a serial device server, raw bytes
//   rfc2217://HOST:PORT       a serial device server, Telnet with COM-PORT-OPTION
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets
// (tcp://[::1]:4001, a zone inside them: [fe80::1%eth0]); PORT is 1 to
// 65535; a trailing '/' after it does not count; the scheme is read in any
// case. Whether a device exists or a host answers is the open's question.
#pragma once

#include <string>

#include "serial/export.h"

namespace serial {

constexpr int kMaxPortNumber = 9999;

enum class PortKind {
  kNumber,   // through the port map
  kDevice,   // a device path
  kTcp,      // tcp://: the frame's bytes go as they are
  kRfc2217,  // rfc2217://: the far line is set through COM-PORT-OPTION
};

struct PortTarget {
  PortKind kind = PortKind::kNumber;
  int number = 0;    // kNumber: 1 to kMaxPortNumber
  std::string path;  // kDevice: as written
  std::string host;  // kTcp, kRfc2217: a name, an IPv4 address, or an IPv6 address without brackets
  int tcpPort = 0;   // kTcp, kRfc2217: 1 to 65535

  bool isNetwork() const { return kind == PortKind::kTcp || kind == PortKind::kRfc2217; }
};

struct ParsedPort {
  bool ok() const { return refusal.empty(); }
  PortTarget target;    // when ok()
  std::string refusal;  // otherwise: why, in words for an operator, naming the text as written
};

// The one reader of a port as written. Blanks are not trimmed: a file's
// reader trims its values by its own rules first.
SIGNSERIAL_API ParsedPort parsePortTarget(const std::string& text);

}  // namespace serial
