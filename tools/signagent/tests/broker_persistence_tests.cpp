// What a broker killed hard keeps, pinned both ways: with the settings of
// the sites guide (read from docs/sites.md itself, so the two cannot part)
// a command queued for an away site survives the broker's SIGKILL and is
// carried out once; with Mosquitto's own defaults it is gone.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "frame_bytes.h"
#include "mqtt_fixture.h"
#include "pty_pair.h"

namespace signagent_test {
namespace {

// The guide's block under "In `/etc/mosquitto/conf.d/persistence.conf`:",
// as Mosquitto reads it.
std::string documentedSettings() {
  std::istringstream guide(readFile(SIGNSUITE_SITES_GUIDE));
  std::string line;
  while (std::getline(guide, line) && line.find("conf.d/persistence.conf`:") == std::string::npos) {
  }
  std::string block;
  while (std::getline(guide, line)) {
    if (line.empty() && block.empty()) continue;
    if (line.rfind("    ", 0) != 0) break;
    block += line.substr(4) + "\n";
  }
  return block;
}

// signctl send --dry-run --address 3 HELLO
const char* const kHello = "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10";
// signctl delete --dry-run --address 3
const char* const kDelete = "53 61 31 25 30 30 30 32 03 58 31";

struct Row {
  const char* name;
  std::function<std::string()> settings;
  bool kept;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class BrokerPersistence : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    root_ = folder_.path().toStdString();
    QDir().mkpath(QString::fromStdString(root_ + "/broker"));
    std::ofstream(root_ + "/signs.conf")
        << "[lobby]\nport = " << lobby_.slaveName() << "\naddress = 3\n";
    broker_ = std::make_unique<Broker>(root_ + "/broker", GetParam().settings());
    broker_->start();
  }
  void TearDown() override {
    if (::testing::Test::HasFailure())
      std::fprintf(stderr, "--- agent log ---\n%s--- broker log ---\n%s", agent_.log().c_str(),
                   broker_->log().c_str());
    agent_.kill(SIGKILL);
  }

  void startAgent(Client& watch) {
    watch.forget();
    agent_.start({SIGNAGENT_PROGRAM, "--signs", root_ + "/signs.conf", "--site", "north",
                  "--keepalive", "5", "--broker", broker_->url()},
                 root_ + "/agent.log",
                 {"XDG_CONFIG_HOME=" + root_ + "/config", "XDG_STATE_HOME=" + root_ + "/state",
                  "HOME=" + root_});
    ASSERT_TRUE(watch.waitForPayload("signs/north/status", "online")) << agent_.log();
  }
  void stopAgent(Client& watch) {
    agent_.kill(SIGTERM);
    ASSERT_EQ(agent_.wait(), 0) << agent_.log();
    ASSERT_TRUE(watch.waitForPayload("signs/north/status", "offline"));
  }

  QTemporaryDir folder_;
  std::string root_;
  PseudoTerminal lobby_;
  std::unique_ptr<Broker> broker_;
  Process agent_;
};

TEST_P(BrokerPersistence, ACommandQueuedForAnAwaySiteAfterTheBrokersSigkill) {
  const std::string command = R"({"id": "while-away", "text": "HELLO"})";
  {
    Client watch(broker_->port(), "watch");
    watch.subscribe("signs/#");
    // The agent's session and subscriptions, then the agent away.
    startAgent(watch);
    stopAgent(watch);
    watch.publish("signs/north/sign/lobby/send", command);
    ASSERT_TRUE(watch.waitForPayload("signs/north/sign/lobby/send", command));
  }
  if (GetParam().kept) {
    // The settings promise a save soon after the command was queued.
    EXPECT_TRUE(waitUntil([&] {
      return readFile(root_ + "/broker/mosquitto.db").find("while-away") != std::string::npos;
    })) << "the queued command was never saved";
  }
  broker_->killHard();
  broker_->start();

  Client watch(broker_->port(), "watch-after");
  watch.subscribe("signs/#");
  startAgent(watch);
  // A command published now comes after any the broker kept for the agent.
  watch.publish("signs/north/sign/lobby/delete", R"({"id": "after"})");
  const std::string expected = GetParam().kept ? std::string(kHello) + " " + kDelete : kDelete;
  std::vector<std::uint8_t> line;
  waitUntil([&] {
    const std::vector<std::uint8_t> more = lobby_.readAll(100, 100);
    line.insert(line.end(), more.begin(), more.end());
    return dump(line).size() >= expected.size();
  });
  EXPECT_EQ(dump(line), expected);
  EXPECT_EQ(dump(lobby_.readAll(300, 100)), "") << "carried out more than once";
}

const Row kRows[] = {
    {"documented_settings_keep_it", documentedSettings, true},
    {"mosquittos_defaults_lose_it", [] { return std::string(); }, false},
    {"autosave_off_loses_it", [] { return std::string("autosave_interval 0\n"); }, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, BrokerPersistence, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// The block the documented row uses is the one the guide shows.
TEST(BrokerPersistenceGuide, NamesEverySettingItsTextExplains) {
  const std::string settings = documentedSettings();
  for (const char* line :
       {"persistence true\n", "autosave_on_changes true\n", "autosave_interval 1\n",
        "max_queued_messages 5000\n", "persistent_client_expiration 1w\n"})
    EXPECT_NE(settings.find(line), std::string::npos) << line << "in:\n" << settings;
}

}  // namespace
}  // namespace signagent_test
