// The backend port.cpp works through: each open goes to the network backend
// when the port map names a device server, else to the platform's own. The
// device and waker it hands out remember which backend made them.

#include "backend.h"

#ifndef _WIN32
#include "network_backend.h"
#endif

namespace serial::detail {

#ifdef _WIN32

// The Windows build has no port map (a port number is always \\.\COM<n>),
// so there is nothing to route.
const Backend& portBackend() { return platformBackend(); }

#else

namespace {

struct RoutedDevice {
  const Backend* backend;
  Device* device;
};

// A receive watcher's waker is made before it is known which kind of device
// it will wait on, so it holds one of each kind.
struct RoutedWaker {
  Waker* platform;
  Waker* network;
};

RoutedDevice* routed(Device* device) { return reinterpret_cast<RoutedDevice*>(device); }
RoutedWaker* routed(Waker* waker) { return reinterpret_cast<RoutedWaker*>(waker); }

Waker* wakerFor(const RoutedDevice& device, Waker* waker) {
  return device.backend == &networkBackend() ? routed(waker)->network : routed(waker)->platform;
}

Status openDevice(const std::string& path, Device** device, std::string* reason) {
  const Backend& backend = isNetworkPath(path) ? networkBackend() : platformBackend();
  Device* opened = nullptr;
  const Status status = backend.openDevice(path, &opened, reason);
  if (status == kOk) *device = reinterpret_cast<Device*>(new RoutedDevice{&backend, opened});
  return status;
}

Status configure(Device* device, const LineSettings& settings, std::string* reason) {
  return routed(device)->backend->configure(routed(device)->device, settings, reason);
}

Status writeAll(Device* device, const std::uint8_t* data, std::size_t count, std::string* reason) {
  return routed(device)->backend->writeAll(routed(device)->device, data, count, reason);
}

int readAvailable(Device* device, std::uint8_t* buffer, std::size_t maxCount, std::string* reason) {
  return routed(device)->backend->readAvailable(routed(device)->device, buffer, maxCount, reason);
}

void closeDevice(Device* device) {
  if (!device) return;
  routed(device)->backend->closeDevice(routed(device)->device);
  delete routed(device);
}

Waker* createWaker(std::string* reason) {
  Waker* platform = platformBackend().createWaker(reason);
  if (!platform) return nullptr;
  Waker* network = networkBackend().createWaker(reason);
  if (!network) {
    platformBackend().destroyWaker(platform);
    return nullptr;
  }
  return reinterpret_cast<Waker*>(new RoutedWaker{platform, network});
}

void signalWaker(Waker* waker) {
  platformBackend().signalWaker(routed(waker)->platform);
  networkBackend().signalWaker(routed(waker)->network);
}

WaitResult waitReadable(Device* device, Waker* waker, std::string* reason) {
  RoutedDevice& d = *routed(device);
  return d.backend->waitReadable(d.device, wakerFor(d, waker), reason);
}

void destroyWaker(Waker* waker) {
  if (!waker) return;
  platformBackend().destroyWaker(routed(waker)->platform);
  networkBackend().destroyWaker(routed(waker)->network);
  delete routed(waker);
}

const Backend kRoutingBackend = {
    openDevice,  configure,   writeAll,     readAvailable, closeDevice,
    createWaker, signalWaker, waitReadable, destroyWaker,
};

}  // namespace

const Backend& portBackend() { return kRoutingBackend; }

#endif

}  // namespace serial::detail
