/*
 * Builds the JSON by which Home Assistant learns of the site and its signs, and delays its
 * repetition. nodeOf gives the name that ties the configs together: it is the site device's
 * identifier, each sign's via_device and the start of every unique id. discoveryConfigs only
 * returns topics and payloads, and Rediscovery only calls the function it was given, on a thread
 * of its own. That function must not call stop(), which would then wait for its own thread.
 */
#include "discovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include "signsuite/version.h"

namespace signagent {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

std::string nodeOf(const DiscoveryPlace& place) { return "signagent_" + place.topics.site(); }

QJsonObject origin() {
  QJsonObject object;
  object.insert("name", "signagent");
  object.insert("sw_version", SIGNSUITE_VERSION);
  // Only a real address: Home Assistant refuses a support_url that is none.
  if (std::string(SIGNSUITE_SUPPORT_URL).size() > 0)
    object.insert("support_url", SIGNSUITE_SUPPORT_URL);
  return object;
}

std::string json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// One component: its platform, its unique id, the entity id it had when
// each entity was discovered on its own, and its name.
QJsonObject component(const std::string& platform, const std::string& unique,
                      const std::string& name) {
  QJsonObject object;
  object.insert("platform", q(platform));
  object.insert("unique_id", q(unique));
  // For sign `door` at site `north-shop` the text entity gets the unique id
  // `signagent_north-shop_door_text` and the entity id `text.signagent_north-shop_door_text`. Home
  // Assistant knows an entity by its unique id, so a change in how it is made brings new entities.
  object.insert("default_entity_id", q(platform + "." + unique));
  object.insert("name", q(name));
  return object;
}

std::string siteConfig(const DiscoveryPlace& place) {
  const std::string node = nodeOf(place);
  QJsonObject device;
  device.insert("identifiers", QJsonArray{q(node)});
  device.insert("name", q("signagent " + place.topics.site()));
  device.insert("manufacturer", "signsuite");
  device.insert("model", "signagent");
  device.insert("sw_version", SIGNSUITE_VERSION);
  QJsonObject status = component("binary_sensor", node + "_status", "Agent");
  status.insert("device_class", "connectivity");
  status.insert("state_topic", q(place.topics.status()));
  status.insert("payload_on", "online");
  status.insert("payload_off", "offline");
  QJsonObject config;
  config.insert("device", device);
  config.insert("origin", origin());
  config.insert("components", QJsonObject{{"status", status}});
  return json(config);
}

std::string signConfig(const DiscoveryPlace& place, const core::Sign& sign) {
  const std::string node = nodeOf(place);
  const std::string unique = node + "_" + sign.name;
  const sites::SiteTopics& topics = place.topics;
  QJsonObject device;
  device.insert("identifiers", QJsonArray{q(unique)});
  device.insert("name", q(sign.name));
  device.insert("via_device", q(node));
  device.insert("manufacturer", "signsuite");
  device.insert("model", "LED message display");

  QJsonObject components;
  QJsonObject text = component("text", unique + "_text", "Text");
  text.insert("command_topic", q(topics.textSet(sign.name)));
  text.insert("state_topic", q(topics.textState(sign.name)));
  // A bound in characters cannot promise the sign's 120 bytes in the code
  // page; a text the sign cannot take is refused, the refusal shown in the
  // last result, and the text's state put back to what the sign shows.
  text.insert("max", 120);
  text.insert("mode", "text");
  components.insert("text", text);
  // The suffix serves three times: in the unique id, as the command in the button's topic and as
  // the key in `components`. Renaming one therefore also changes where the button publishes.
  for (const auto& [suffix, name] :
       {std::pair<std::string, std::string>{"clock", "Set clock"}, {"reset", "Reset"}}) {
    QJsonObject button = component("button", unique + "_" + suffix, name);
    button.insert("command_topic", q(topics.signCommand(sign.name, suffix)));
    button.insert("payload_press", "PRESS");
    components.insert(q(suffix), button);
  }
  QJsonObject picture = component("image", unique + "_picture", "Picture");
  picture.insert("image_topic", q(topics.picture(sign.name)));
  picture.insert("content_type", "image/gif");
  components.insert("picture", picture);
  QJsonObject port = component("binary_sensor", unique + "_port", "Port");
  port.insert("device_class", "connectivity");
  port.insert("state_topic", q(topics.state(sign.name)));
  port.insert("value_template", "{{ value_json.port }}");
  port.insert("payload_on", "up");
  port.insert("payload_off", "down");
  components.insert("port", port);
  // The answers of commands, not a list's progress nor a preview's picture;
  // a state is at most 255 characters.
  QJsonObject last = component("sensor", unique + "_last_result", "Last result");
  last.insert("state_topic", q(topics.result(sign.name)));
  // `{"ok":true}` shows `ok` and `{"ok":false,"error":"busy"}` shows `busy`; `this.state` keeps
  // the present value for the messages passed over. A missing `ok` has to be tested first, since
  // an undefined value counts as false and would lead to the error branch.
  last.insert("value_template",
              "{% if value_json.ok is not defined or value_json.command == 'preview' %}"
              "{{ this.state }}{% elif value_json.ok %}ok{% else %}"
              "{{ value_json.error[:255] }}{% endif %}");
  components.insert("last_result", last);

  QJsonObject config;
  config.insert("device", device);
  config.insert("origin", origin());
  // All the sign's entities hang on the agent's status: at `offline` Home Assistant shows them as
  // unavailable, the port sensor too, instead of keeping their last values.
  config.insert("availability_topic", q(place.topics.status()));
  config.insert("payload_available", "online");
  config.insert("payload_not_available", "offline");
  config.insert("components", components);
  return json(config);
}

}  // namespace

std::string signConfigTopic(const DiscoveryPlace& place, const std::string& sign) {
  return place.homeAssistant.deviceConfig(nodeOf(place) + "_" + sign);
}

std::vector<std::pair<std::string, std::string>> discoveryConfigs(
    const DiscoveryPlace& place, const std::vector<core::Sign>& signs) {
  std::vector<std::pair<std::string, std::string>> configs;
  configs.emplace_back(place.homeAssistant.deviceConfig(nodeOf(place)), siteConfig(place));
  for (const core::Sign& sign : signs)
    configs.emplace_back(signConfigTopic(place, sign.name), signConfig(place, sign));
  return configs;
}

std::vector<std::string> entityConfigTopics(const DiscoveryPlace& place, const std::string& sign) {
  const std::string node = nodeOf(place);
  const sites::HomeAssistantTopics& ha = place.homeAssistant;
  return {ha.entityConfig("text", node, sign), ha.entityConfig("button", node, sign + "_clock"),
          ha.entityConfig("button", node, sign + "_reset")};
}

Rediscovery::Rediscovery(std::function<void()> publish) : publish_(std::move(publish)) {}

Rediscovery::~Rediscovery() { stop(); }

void Rediscovery::schedule() {
  // Sets only a flag, so calls made during the delay join the round already waiting. The first
  // call starts the thread; after stop() none is started, as nothing would be left to join it.
  std::lock_guard<std::mutex> lock(lock_);
  if (stopping_) return;
  due_ = true;
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  wake_.notify_all();
}

void Rediscovery::stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined with the lock released, because run() needs it to see `stopping_`. A publish in
  // progress is waited for, and a repeated call, as from the destructor, finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

void Rediscovery::run() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || due_; });
    if (stopping_) return;
    // bounded() leaves out its upper end, so 3001 gives 500 to 3000 ms.
    const auto delay = std::chrono::milliseconds(QRandomGenerator::global()->bounded(500, 3001));
    // Waits for `stopping_` alone: another schedule() does not cut the delay short, while stop()
    // ends it without publishing.
    if (wake_.wait_for(lock, delay, [&] { return stopping_; })) return;
    // Cleared before publishing, so a schedule() that comes during publish_() gets a round of its
    // own. The lock is let go meanwhile, so that call does not block.
    due_ = false;
    lock.unlock();
    publish_();
    lock.lock();
  }
}

}  // namespace signagent
