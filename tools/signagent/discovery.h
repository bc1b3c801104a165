// Home Assistant's MQTT device discovery for a site: one retained config
// for the site (the agent's connectivity, on P/S/status) and one per sign
// naming the site as its via_device, each with its device, its origin and
// its components: the text entity, the clock and reset buttons, the
// picture, the port's connectivity and the last result. Built here as
// JSON, published by the agent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "signs.h"
#include "topics.h"

namespace signagent {

struct DiscoveryPlace {
  sites::SiteTopics topics;
  sites::HomeAssistantTopics homeAssistant;
};

// The site's config, then each sign's, as (topic, payload).
std::vector<std::pair<std::string, std::string>> discoveryConfigs(
    const DiscoveryPlace& place, const std::vector<core::Sign>& signs);

// Where a sign's device config goes.
std::string signConfigTopic(const DiscoveryPlace& place, const std::string& sign);

// The one config per entity that agents before device discovery published
// for a sign: an upgrade clears them, so no entity is left twice.
std::vector<std::string> entityConfigTopics(const DiscoveryPlace& place, const std::string& sign);

// Home Assistant asks that a device wait a moment after its `online`
// before it publishes its configs again, so that not every device answers
// in the same instant: a random delay of 0.5 to 3 s. A later `online`
// within the delay is answered by the one already waiting.
class Rediscovery {
 public:
  explicit Rediscovery(std::function<void()> publish);
  ~Rediscovery();
  Rediscovery(const Rediscovery&) = delete;
  Rediscovery& operator=(const Rediscovery&) = delete;

  void schedule();
  void stop();

 private:
  void run();

  std::function<void()> publish_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool due_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace signagent
