// Ports behind serial device servers: a port map value tcp://HOST:PORT (the
// frame's bytes go as they are) or rfc2217://HOST:PORT (Telnet with the
// COM-PORT-OPTION, so configure sets the far line). POSIX sockets.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "backend.h"

namespace serial::detail {

enum class NetworkScheme { kRaw, kRfc2217 };

struct NetworkAddress {
  NetworkScheme scheme = NetworkScheme::kRaw;
  std::string host;  // a name, an IPv4 address or an IPv6 address (without its brackets)
  std::string port;  // decimal, 1 to 65535
};

// True when `path` names a device server (tcp:// or rfc2217://, any case),
// whether or not the rest is well formed.
bool isNetworkPath(const std::string& path);

// tcp://HOST:PORT or rfc2217://HOST:PORT, an IPv6 address in brackets
// ([::1]:4001). False, with the reason, for anything else.
bool parseNetworkAddress(const std::string& path, NetworkAddress* address, std::string* reason);

// The two settings of network ports, read at each open from
// SIGNLINK_CONNECT_TIMEOUT_MS / SIGNLINK_CLOSE_MARGIN_MS, else from lines
// CONNECT_TIMEOUT_MS= / CLOSE_MARGIN_MS= in ports.conf, else the defaults.
struct NetworkSettings {
  // Resolving the name and connecting, together; also the bound on every
  // answer awaited from the server afterwards.
  std::chrono::milliseconds connectTimeout{3000};
  // Added to the frame's time on the far line before the connection may
  // close; covers the server's own delay in passing the bytes on. A raw
  // server gives no sign of having done so, and ser2net opens its line only
  // once a client has connected (tens of milliseconds on a busy machine or
  // a USB adapter), then drops what it has not yet sent when the client goes.
  std::chrono::milliseconds closeMargin{50};
};
NetworkSettings networkSettings();

// How long the connection must stay up after the server has `count` bytes:
// their time on a line with `settings` (start bit, data bits, parity bit,
// stop bits per byte), rounded up, plus `margin`.
std::chrono::microseconds lineHoldTime(std::size_t count, const LineSettings& settings,
                                       std::chrono::milliseconds margin);

const Backend& networkBackend();

}  // namespace serial::detail
