// Reaching a device server: resolving its name within a bound and
// connecting to the first of its addresses that answers. POSIX sockets.
#pragma once

#include <chrono>
#include <string>

#include "network_address.h"

namespace serial::detail {

// A connected, non-blocking TCP socket to `address` with TCP_NODELAY, made
// by `deadline`; or -1 with the reason, naming the server as `where`
// ("HOST port PORT") and the time allowed as `bound`.
int connectToServer(const NetworkAddress& address, const std::string& where,
                    std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds bound,
                    std::string* reason);

std::string millisecondsText(std::chrono::milliseconds value);

}  // namespace serial::detail
