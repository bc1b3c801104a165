// Ports behind serial device servers: a port map value tcp://HOST:PORT (the
// frame's bytes go as they are) or rfc2217://HOST:PORT (Telnet with the
// COM-PORT-OPTION, so configure sets the far line). POSIX sockets.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "backend.h"
#include "network_address.h"

namespace serial::detail {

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
// their time on a line with `settings` (frameTimeOnLine) plus `margin`.
std::chrono::microseconds lineHoldTime(std::size_t count, const LineSettings& settings,
                                       std::chrono::milliseconds margin);

const Backend& networkBackend();

}  // namespace serial::detail
