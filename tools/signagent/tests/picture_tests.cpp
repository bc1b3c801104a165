// The signs' pictures and Home Assistant's device discovery, as a user
// runs the agent: the program against a real Mosquitto on loopback, its
// signs on real pseudo-terminals. A picture is read back with Qt's GIF
// reader and compared, image by image, with what the display's renderer
// draws for the bytes the line got.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "frame_bytes.h"
#include "mqtt_fixture.h"
#include "pty_pair.h"
#include "sign_animation.h"
#include "sign_picture.h"

namespace signagent_test {
namespace {

const char* const kSite = "signs/north/";

std::string topic(const std::string& leaf) { return kSite + leaf; }

QJsonObject json(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

struct Image {
  QImage image;
  int delayMs = 0;
};

std::vector<Image> readGif(const std::string& file) {
  QByteArray data = QByteArray::fromStdString(file);
  QBuffer buffer(&data);
  QImageReader reader(&buffer, "gif");
  std::vector<Image> images;
  QImage image;
  while (reader.read(&image)) images.push_back({image, reader.nextImageDelay()});
  return images;
}

// How many images of a GIF differ from what the renderer draws for the
// sign, each at the moment it starts; "" when none.
std::string compareWithRenderer(const std::vector<Image>& images,
                                const display::DisplayModel& model) {
  const display::Renderer renderer(display::defaultFont());
  const auto& palette = display::animationPalette();
  const int pitch = display::kPicturePitch;
  display::Millis at = 0;
  std::string wrong;
  for (std::size_t n = 0; n < images.size(); ++n) {
    const display::Bitmap bitmap = renderer.render(model, at);
    const std::vector<std::uint8_t> pixels = display::signPixels(bitmap, pitch);
    const QImage& image = images[n].image;
    if (image.width() != bitmap.width * pitch || image.height() != 16 * pitch)
      return "image " + std::to_string(n) + " is of the wrong size";
    int off = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const auto& c = palette[pixels[static_cast<std::size_t>(y * image.width() + x)]];
        off += image.pixelColor(x, y) != QColor(c[0], c[1], c[2]);
      }
    if (off > 0) wrong += "image " + std::to_string(n) + ": " + std::to_string(off) + " pixels; ";
    at += images[n].delayMs;
  }
  return wrong;
}

bool allDotsOff(const QImage& image) {
  const auto& off = display::animationPalette()[display::kLedOff];
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c != QColor(off[0], off[1], off[2]) && c != QColor(12, 12, 12)) return false;
    }
  return true;
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    root_ = folder_.path().toStdString();
    QDir().mkpath(QString::fromStdString(root_ + "/config/signlink"));
    QDir().mkpath(QString::fromStdString(root_ + "/broker"));
    broker_ = std::make_unique<Broker>(root_ + "/broker");
    broker_->start();
    client_ = std::make_unique<Client>(broker_->port());
    client_->subscribe("signs/#");
    client_->subscribe("homeassistant/#");
  }
  void TearDown() override {
    if (::testing::Test::HasFailure())
      std::fprintf(stderr, "--- agent log ---\n%s", agent_.log().c_str());
    agent_.kill(SIGKILL);
  }

  // lobby 8 half characters wide at address 3, hall 16 wide at 5.
  std::string signsText() const {
    std::string text = "[lobby]\nport = " + a_.slaveName() + "\naddress = 3\nwidth = 8\n";
    if (withHall_) text += "\n[hall]\nport = " + b_.slaveName() + "\naddress = 5\nwidth = 16\n";
    return text;
  }

  void startAgent() {
    const std::string signs = root_ + "/config/signlink/signs.conf";
    std::ofstream(signs) << signsText();
    agent_.start({SIGNAGENT_PROGRAM, "--signs", signs, "--site", "north", "--broker",
                  broker_->url(), "--keepalive", "5"},
                 root_ + "/agent.log",
                 {"XDG_CONFIG_HOME=" + root_ + "/config", "XDG_STATE_HOME=" + root_ + "/state",
                  "HOME=" + root_});
    ASSERT_TRUE(client_->waitForPayload(topic("status"), "online")) << agent_.log();
  }
  void stopAgent() {
    agent_.kill(SIGTERM);
    ASSERT_EQ(agent_.wait(), 0);
  }

  // The n-th message on a topic ("" when it did not come).
  std::string nth(const std::string& where, std::size_t n) {
    const std::vector<Message> found = client_->waitFor(where, n);
    return found.size() >= n ? found[n - 1].payload : std::string();
  }

  QTemporaryDir folder_;
  std::string root_;
  PseudoTerminal a_, b_;
  bool withHall_ = true;
  std::unique_ptr<Broker> broker_;
  std::unique_ptr<Client> client_;
  Process agent_;
};

// --- the picture ------------------------------------------------------------------

// Each send's retained picture is the renderer's, image by image, for the
// bytes the line got, on a sign as wide as the signs file says.
TEST_F(PictureTest, EachSendsPictureIsWhatTheRendererDrawsForTheLinesBytes) {
  startAgent();
  struct Row {
    const char* name;
    const char* sign;
    const char* payload;
    std::size_t images;  // 1: nothing moves
  };
  const Row rows[] = {
      {"a red scroll", "lobby", R"({"text": "FULL", "effect": "left", "colour": "red"})", 95},
      {"green Chinese standing, second font", "hall",
       R"({"text": "欢迎光临", "effect": "still", "colour": "green", "font": 2})", 1},
      {"yellow flashing", "lobby", R"({"text": "OPEN", "effect": "flash", "colour": "yellow"})", 6},
      {"up from below, default colour", "hall", R"({"text": "中文 up", "effect": "up"})", 17},
  };
  std::map<std::string, std::size_t> pictures;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PseudoTerminal& line = std::string(row.sign) == "lobby" ? a_ : b_;
    client_->publish(topic(std::string("sign/") + row.sign + "/send"), row.payload);
    const std::vector<std::uint8_t> bytes = line.readAll(10000, 100);
    ASSERT_FALSE(bytes.empty());
    const std::string where = topic(std::string("sign/") + row.sign + "/picture");
    const std::vector<Message> found = client_->waitFor(where, ++pictures[row.sign]);
    ASSERT_EQ(found.size(), pictures[row.sign]);
    EXPECT_TRUE(found.back().retained);
    const std::vector<Image> images = readGif(found.back().payload);
    EXPECT_EQ(images.size(), row.images);
    // The same bytes on a fresh sign of the same size and address.
    display::DisplayModel model = display::blankSign(std::string(row.sign) == "lobby" ? 3 : 5,
                                                     std::string(row.sign) == "lobby" ? 8 : 16);
    ASSERT_EQ(display::writeToSign(model, bytes, 0), 1);
    EXPECT_EQ(compareWithRenderer(images, model), "");
  }
}

// The red scroll as a person looked at it (docs/picture-red-scroll.gif,
// written by `make screenshots` from the same frame): the agent's bytes are
// that file's.
TEST_F(PictureTest, TheRedScrollIsThePictureCheckedIn) {
  startAgent();
  client_->publish(topic("sign/lobby/send"),
                   R"({"text": "FULL", "effect": "left", "colour": "red"})");
  EXPECT_EQ(dump(a_.readAll(10000, 100)), "53 61 31 25 30 30 30 36 03 41 71 46 55 4C 4C 00");
  const std::string picture = nth(topic("sign/lobby/picture"), 1);
  EXPECT_TRUE(picture == readFile(SIGNSUITE_DOCS "/picture-red-scroll.gif"))
      << "the agent's picture differs from docs/picture-red-scroll.gif";
}

TEST_F(PictureTest, DeletingEverythingLeavesABlankSignAndAStoredMessageStaysInThePicture) {
  startAgent();
  client_->publish(topic("sign/lobby/send"), R"({"text": "A", "effect": "still", "store": true})");
  client_->publish(topic("sign/lobby/send"), R"({"text": "B", "effect": "still", "store": true})");
  const std::vector<Image> two = readGif(nth(topic("sign/lobby/picture"), 2));
  // Both stored messages in turn, one still picture each.
  EXPECT_EQ(two.size(), 2u);
  client_->publish(topic("sign/lobby/delete"), "{}");
  const std::vector<Image> blank = readGif(nth(topic("sign/lobby/picture"), 3));
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(blank[0].image.size(), QSize(64 * display::kPicturePitch, 16 * display::kPicturePitch));
  EXPECT_TRUE(allDotsOff(blank[0].image));
}

// A refused command and a failed line write nothing the picture shows.
TEST_F(PictureTest, ARefusalLeavesThePictureAlone) {
  startAgent();
  client_->publish(topic("sign/lobby/send"), R"({"text": "OK", "effect": "still"})");
  ASSERT_FALSE(nth(topic("sign/lobby/picture"), 1).empty());
  client_->publish(topic("sign/lobby/send"), R"({"text": "X", "effect": "sideways"})");
  ASSERT_FALSE(nth(topic("sign/lobby/result"), 2).empty());
  client_->publish(topic("sign/lobby/clock"), "");
  ASSERT_FALSE(nth(topic("sign/lobby/result"), 3).empty());
  // The clock changes no dot of a still text: its picture is the same.
  EXPECT_EQ(nth(topic("sign/lobby/picture"), 2), nth(topic("sign/lobby/picture"), 1));
  EXPECT_EQ(client_->on(topic("sign/lobby/picture")).size(), 2u);
}

// --- the preview ------------------------------------------------------------------

TEST_F(PictureTest, APreviewAnswersWithThePictureTheSendWouldLeaveAndWritesNothing) {
  startAgent();
  const std::string payload =
      R"({"id": "p1", "text": "中文 FULL", "effect": "left", "colour": "green"})";
  client_->publish(topic("sign/hall/preview"), payload, false, "replies/me", "c-1");
  client_->subscribe("replies/#");
  const std::vector<Message> replies = client_->waitFor("replies/me");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].correlationData, "c-1");
  const QJsonObject answer = json(replies[0].payload);
  EXPECT_EQ(answer.value("id").toString(), "p1");
  EXPECT_EQ(answer.value("command").toString(), "preview");
  EXPECT_TRUE(answer.value("ok").toBool());
  EXPECT_EQ(answer.value("content_type").toString(), "image/gif");
  const std::string preview =
      QByteArray::fromBase64(answer.value("picture").toString().toLatin1()).toStdString();
  EXPECT_EQ(json(nth(topic("sign/hall/result"), 1)).value("command").toString(), "preview");
  EXPECT_TRUE(b_.readAll(500, 100).empty()) << "a preview wrote to the line";
  EXPECT_TRUE(client_->on(topic("sign/hall/picture")).empty());
  EXPECT_TRUE(client_->on(topic("sign/hall/state")).size() == 1u) << "only the state at start";

  // The send itself leaves the very picture the preview showed.
  client_->publish(topic("sign/hall/send"), payload);
  ASSERT_FALSE(b_.readAll(10000, 100).empty());
  EXPECT_TRUE(nth(topic("sign/hall/picture"), 1) == preview);

  // A preview refused is answered as a send is, and goes nowhere either.
  client_->publish(topic("sign/hall/preview"), R"({"id": "p2", "text": "X", "colour": "blue"})");
  const QJsonObject refused = json(nth(topic("sign/hall/result"), 3));
  EXPECT_EQ(refused.value("id").toString(), "p2");
  EXPECT_FALSE(refused.value("ok").toBool());
  EXPECT_FALSE(refused.value("error").toString().isEmpty());
  EXPECT_TRUE(b_.readAll(300, 100).empty());
}

// --- Home Assistant ---------------------------------------------------------------

// Every key a component may carry, as Home Assistant's MQTT documentation
// lists them for each platform (those these configs use), and the keys it
// requires. A key Home Assistant does not know it drops without a word, so
// an unknown one here is a fault.
struct PlatformKeys {
  std::set<std::string> required;
  std::set<std::string> known;
};
const std::map<std::string, PlatformKeys>& platformKeys() {
  static const std::set<std::string> common = {
      "platform",           "unique_id",         "default_entity_id",     "name",
      "availability_topic", "payload_available", "payload_not_available", "value_template"};
  static const auto with = [](std::set<std::string> extra) {
    extra.insert(common.begin(), common.end());
    return extra;
  };
  static const std::map<std::string, PlatformKeys> keys = {
      {"text", {{"command_topic"}, with({"command_topic", "state_topic", "max", "min", "mode"})}},
      {"button", {{"command_topic"}, with({"command_topic", "payload_press"})}},
      {"image", {{"image_topic", "content_type"}, with({"image_topic", "content_type"})}},
      {"binary_sensor",
       {{"state_topic"}, with({"state_topic", "device_class", "payload_on", "payload_off"})}},
      {"sensor", {{"state_topic"}, with({"state_topic"})}},
  };
  return keys;
}

bool holdsKey(const QJsonValue& value, const QString& key) {
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    if (object.contains(key)) return true;
    for (const QJsonValue& inner : object)
      if (holdsKey(inner, key)) return true;
  }
  if (value.isArray())
    for (const QJsonValue& inner : value.toArray())
      if (holdsKey(inner, key)) return true;
  return false;
}

TEST_F(PictureTest, EachSignIsADeviceThatHomeAssistantsDeviceDiscoveryTakes) {
  startAgent();
  const QJsonObject site = json(nth("homeassistant/device/signagent_north/config", 1));
  ASSERT_FALSE(site.isEmpty());
  std::set<QString> described;
  for (const std::string name : {"lobby", "hall"}) {
    SCOPED_TRACE(name);
    const std::vector<Message> found =
        client_->waitFor("homeassistant/device/signagent_north_" + name + "/config");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].retained);
    const QJsonObject config = json(found[0].payload);
    EXPECT_FALSE(holdsKey(config, "object_id"));
    EXPECT_EQ(config.value("availability_topic").toString(), "signs/north/status");
    const QJsonObject device = config.value("device").toObject();
    EXPECT_EQ(device.value("identifiers").toArray(),
              QJsonArray{QString::fromStdString("signagent_north_" + name)});
    EXPECT_EQ(device.value("name").toString().toStdString(), name);
    EXPECT_EQ(device.value("via_device").toString(), "signagent_north");
    const QJsonObject origin = config.value("origin").toObject();
    EXPECT_EQ(origin.value("name").toString(), "signagent");
    EXPECT_FALSE(origin.value("sw_version").toString().isEmpty());

    const QJsonObject components = config.value("components").toObject();
    std::map<std::string, int> platforms;
    for (auto it = components.begin(); it != components.end(); ++it) {
      const QJsonObject c = it.value().toObject();
      const std::string platform = c.value("platform").toString().toStdString();
      SCOPED_TRACE(it.key().toStdString());
      ASSERT_EQ(platformKeys().count(platform), 1u) << platform;
      ++platforms[platform];
      EXPECT_FALSE(c.value("unique_id").toString().isEmpty());
      EXPECT_TRUE(described.insert(c.value("unique_id").toString()).second) << "unique_id twice";
      for (const std::string& key : platformKeys().at(platform).required)
        EXPECT_TRUE(c.contains(QString::fromStdString(key))) << "missing " << key;
      for (const QString& key : c.keys())
        EXPECT_EQ(platformKeys().at(platform).known.count(key.toStdString()), 1u)
            << platform << " has no key " << key.toStdString();
    }
    EXPECT_EQ(platforms,
              (std::map<std::string, int>{
                  {"binary_sensor", 1}, {"button", 2}, {"image", 1}, {"sensor", 1}, {"text", 1}}));
    const std::string sign = "signs/north/sign/" + name + "/";
    EXPECT_EQ(components["text"].toObject().value("command_topic").toString().toStdString(),
              sign + "text/set");
    EXPECT_EQ(components["text"].toObject().value("state_topic").toString().toStdString(),
              sign + "text/state");
    EXPECT_EQ(components["picture"].toObject().value("image_topic").toString().toStdString(),
              sign + "picture");
    EXPECT_EQ(components["picture"].toObject().value("content_type").toString(), "image/gif");
    const QJsonObject port = components["port"].toObject();
    EXPECT_EQ(port.value("device_class").toString(), "connectivity");
    EXPECT_EQ(port.value("state_topic").toString().toStdString(), sign + "state");
    EXPECT_EQ(port.value("payload_on").toString(), "up");
    EXPECT_EQ(port.value("payload_off").toString(), "down");
    EXPECT_EQ(components["last_result"].toObject().value("state_topic").toString().toStdString(),
              sign + "result");
    for (const char* button : {"clock", "reset"})
      EXPECT_EQ(components[button].toObject().value("command_topic").toString().toStdString(),
                sign + button);
  }

  // The site: the device every sign's via_device names, with the agent's
  // connectivity.
  EXPECT_FALSE(holdsKey(site, "object_id"));
  EXPECT_EQ(site.value("device").toObject().value("identifiers").toArray(),
            QJsonArray{"signagent_north"});
  EXPECT_EQ(site.value("origin").toObject().value("name").toString(), "signagent");
  const QJsonObject status = site.value("components").toObject().value("status").toObject();
  EXPECT_EQ(status.value("platform").toString(), "binary_sensor");
  EXPECT_EQ(status.value("device_class").toString(), "connectivity");
  EXPECT_EQ(status.value("state_topic").toString(), "signs/north/status");
  EXPECT_EQ(status.value("payload_on").toString(), "online");
  EXPECT_EQ(status.value("payload_off").toString(), "offline");

  // Home Assistant came back: every config again, after a moment.
  client_->publish("homeassistant/status", "online");
  EXPECT_EQ(client_->waitFor("homeassistant/device/signagent_north/config", 2).size(), 2u);
  EXPECT_EQ(client_->waitFor("homeassistant/device/signagent_north_hall/config", 2).size(), 2u);
}

// What an agent before device discovery left retained: one config per
// entity. After an upgrade none is left, and a sign removed from the file
// takes its device config and picture with it.
TEST_F(PictureTest, AnUpgradeLeavesNoOldConfigAndARemovedSignNothingRetained) {
  const std::vector<std::string> old = {"homeassistant/text/signagent_north/lobby/config",
                                        "homeassistant/button/signagent_north/lobby_clock/config",
                                        "homeassistant/button/signagent_north/lobby_reset/config",
                                        "homeassistant/text/signagent_north/hall/config",
                                        "homeassistant/button/signagent_north/hall_clock/config",
                                        "homeassistant/button/signagent_north/hall_reset/config"};
  for (const std::string& config : old)
    client_->publish(config, R"({"name": "Text", "object_id": "x", "command_topic": "t"})", true);
  for (const std::string& config : old) ASSERT_FALSE(client_->waitFor(config).empty());
  startAgent();
  client_->publish(topic("sign/hall/send"), R"({"text": "HI"})");
  ASSERT_FALSE(nth(topic("sign/hall/picture"), 1).empty());
  for (const std::string& config : old) EXPECT_TRUE(client_->waitForPayload(config, "")) << config;

  stopAgent();
  withHall_ = false;
  client_->forget();
  startAgent();
  EXPECT_TRUE(client_->waitForPayload(topic("sign/hall/picture"), ""));
  EXPECT_TRUE(client_->waitForPayload("homeassistant/device/signagent_north_hall/config", ""));

  // What a new subscriber is given: the site's and lobby's configs only.
  Client late(broker_->port(), "late");
  late.subscribe("homeassistant/#");
  late.subscribe(topic("sign/hall/#"));
  ASSERT_FALSE(late.waitFor("homeassistant/device/signagent_north_lobby/config").empty());
  late.waitFor("never", 1, 300);  // the rest of the retained messages
  std::set<std::string> retained;
  for (const char* filter : {"homeassistant/device/signagent_north/config",
                             "homeassistant/device/signagent_north_lobby/config",
                             "homeassistant/device/signagent_north_hall/config"})
    if (!late.on(filter).empty()) retained.insert(filter);
  EXPECT_EQ(retained, (std::set<std::string>{"homeassistant/device/signagent_north/config",
                                             "homeassistant/device/signagent_north_lobby/config"}));
  for (const std::string& config : old) EXPECT_TRUE(late.on(config).empty()) << config;
  EXPECT_TRUE(late.on(topic("sign/hall/picture")).empty());
}

// The text entity: a text the sign cannot take is refused where Home
// Assistant reads it (the last result) and its state put back to what the
// sign shows; nothing ever empties the retained text.
TEST_F(PictureTest, ARefusedTextIsPutBackAndTheRetainedTextIsNeverEmptied) {
  startAgent();
  client_->publish(topic("sign/lobby/text/set"), "HELLO");
  ASSERT_EQ(nth(topic("sign/lobby/text/state"), 1), "HELLO");
  // 61 Chinese characters: 122 bytes in GBK, over the frame's 120.
  std::string long_;
  for (int i = 0; i < 61; ++i) long_ += "中";
  client_->publish(topic("sign/lobby/text/set"), long_);
  const QJsonObject refused = json(nth(topic("sign/lobby/result"), 2));
  EXPECT_FALSE(refused.value("ok").toBool());
  EXPECT_FALSE(refused.value("error").toString().isEmpty());
  EXPECT_EQ(nth(topic("sign/lobby/text/state"), 2), "HELLO");

  client_->publish(topic("sign/lobby/clock"), "PRESS");
  client_->publish(topic("sign/lobby/reset"), "PRESS");
  ASSERT_FALSE(nth(topic("sign/lobby/result"), 4).empty());
  stopAgent();
  startAgent();
  ASSERT_FALSE(client_->waitFor(topic("sign/lobby/state"), 6).empty());
  for (const Message& m : client_->on(topic("sign/lobby/text/state")))
    EXPECT_FALSE(m.payload.empty()) << "an empty retained text";
  Client late(broker_->port(), "late");
  late.subscribe(topic("sign/lobby/text/state"));
  EXPECT_EQ(late.waitFor(topic("sign/lobby/text/state")).at(0).payload, "HELLO");
}

}  // namespace
}  // namespace signagent_test
