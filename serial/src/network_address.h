// A device server's address as the network backend uses it, read by the
// one port grammar (serial/port_target.h).
#pragma once

#include <string>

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

// tcp://HOST:PORT or rfc2217://HOST:PORT by parsePortTarget's rules. False,
// with parsePortTarget's reason, for anything else.
bool parseNetworkAddress(const std::string& path, NetworkAddress* address, std::string* reason);

}  // namespace serial::detail
