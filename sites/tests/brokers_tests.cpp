// The brokers' table: the same site through Mosquitto (MQTT 5), aedes and
// RabbitMQ (both 3.1.1 only, the agent and signctl falling back to it):
// the agent online, a send through signctl carried out and answered, the
// sign's state, a command queued by signctl while the agent was away
// (pending, exit 4) carried out once, `signctl sites`, and the last will. Then a two-node RabbitMQ
// cluster: the agent's node stopped, the agent moves to the other node of
// its URL list, and a command published there is carried out.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>

#include "brokers.h"
#include "frame_bytes.h"
#include "pty_pair.h"

namespace sites_test {
namespace {

using signagent_test::Client;

// signctl send --dry-run --address 3 HELLO / OK / reset --address 3
const char* const kHello = "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10";
const char* const kOk = "53 61 31 25 30 30 30 34 03 41 31 4F 4B 55";
const char* const kReset = "53 61 31 25 30 30 30 32 03 52 31 44";

class SiteOnBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    root_ = folder_.path().toStdString();
    for (const char* sub : {"/hq", "/north/signlink", "/broker"})
      QDir().mkpath(QString::fromStdString(root_ + sub));
    std::ofstream(root_ + "/north/signlink/signs.conf")
        << "[lobby]\nport = " << lobby_.slaveName() << "\naddress = 3\n";
  }
  void TearDown() override {
    if (::testing::Test::HasFailure()) {
      std::fprintf(stderr, "--- agent ---\n%s", agent_.log().c_str());
      for (TestBroker* broker : brokers_)
        std::fprintf(stderr, "--- broker ---\n%s", broker->log().c_str());
    }
  }

  void startAgent(const std::string& urls) {
    agent_.start({SIGNAGENT_PROGRAM, "--signs", root_ + "/north/signlink/signs.conf", "--site",
                  "north", "--keepalive", "5", "--ha-discovery", "false", "--broker", urls},
                 root_ + "/north/agent.log",
                 {"XDG_CONFIG_HOME=" + root_ + "/north", "XDG_STATE_HOME=" + root_ + "/north/state",
                  "HOME=" + root_ + "/north"});
  }
  // signctl ARGS... as headquarters runs it: its exit status and output.
  std::pair<int, std::string> signctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {SIGNCTL_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = root_ + "/hq/signctl-" + std::to_string(++runs_) + ".out";
    Process run;
    run.start(argv, out, {"XDG_CONFIG_HOME=" + root_ + "/hq", "HOME=" + root_ + "/hq"});
    const int code = run.wait(60000);
    return {code, readFile(out)};
  }

  QTemporaryDir folder_;
  std::string root_;
  PseudoTerminal lobby_;
  Process agent_;
  std::vector<TestBroker*> brokers_;  // for the log of a failure
  int runs_ = 0;
};

enum class Kind { Mosquitto, Aedes, RabbitMQ };

class EveryBroker : public SiteOnBroker, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    SiteOnBroker::SetUp();
    switch (GetParam()) {
      case Kind::Mosquitto: broker_ = std::make_unique<MosquittoBroker>(root_ + "/broker"); break;
      case Kind::Aedes: broker_ = std::make_unique<AedesBroker>(root_ + "/broker"); break;
      case Kind::RabbitMQ:
        mapper_ = std::make_unique<PortMapper>(root_);
        broker_ =
            std::make_unique<RabbitNode>(root_ + "/broker", "signsuite-single", mapper_->port());
        break;
    }
    brokers_.push_back(broker_.get());
    broker_->start();
  }

  std::unique_ptr<PortMapper> mapper_;
  std::unique_ptr<TestBroker> broker_;
};

TEST_P(EveryBroker, TheSiteWorksThroughIt) {
  Client watch(broker_->port(), "watch", broker_->protocol());
  for (const char* topic :
       {"signs/north/status", "signs/north/sign/lobby/state", "signs/north/sign/lobby/result"})
    watch.subscribe(topic);
  startAgent(broker_->url());
  ASSERT_TRUE(watch.waitForPayload("signs/north/status", "online", 30000));
  ASSERT_FALSE(watch.waitFor("signs/north/sign/lobby/state").empty());

  // The sites as the agents answer the query, whatever the broker keeps.
  const auto [sitesCode, sites] = signctl({"--broker", broker_->url(), "sites"});
  EXPECT_EQ(sitesCode, 0) << sites;
  EXPECT_EQ(sites,
            "SITE   STATUS  SIGN   PORT  SCHEDULE  LAST\n"
            "north  online  lobby  up    -         -\n");

  const auto [sendCode, sent] =
      signctl({"--broker", broker_->url(), "send", "--site", "north", "--sign", "lobby", "HELLO"});
  EXPECT_EQ(sendCode, 0) << sent;
  EXPECT_EQ(sent, "north/lobby: ok\n");
  EXPECT_EQ(dump(lobby_.readAll(10000, 100)), kHello);
  // The sign's state says what it was last told.
  EXPECT_TRUE(waitUntil([&] {
    for (const signagent_test::Message& m : watch.on("signs/north/sign/lobby/state"))
      if (m.payload.find(R"("command":"send")") != std::string::npos) return true;
    return false;
  }));

  // Away: a command published meanwhile waits in the agent's session.
  watch.forget();
  agent_.kill(SIGTERM);
  EXPECT_EQ(agent_.wait(), 0);
  ASSERT_TRUE(watch.waitForPayload("signs/north/status", "offline"));
  if (broker_->retainedOnWildcards()) {
    const auto [offlineCode, offline] =
        signctl({"--broker", broker_->url(), "send", "--site", "north", "--sign", "lobby", "OK"});
    EXPECT_EQ(offlineCode, 1) << offline;
    EXPECT_EQ(offline, "north/lobby: failed: site offline\n");
    const auto [queuedCode, queued] =
        signctl({"--broker", broker_->url(), "send", "--site", "north", "--sign", "lobby",
                 "--queue", "--timeout", "1", "--json", "--id", "while-away", "OK"});
    EXPECT_EQ(queuedCode, 4) << queued;
    EXPECT_EQ(queued, R"({"site": "north", "sign": "lobby", "ok": false, "error": "site offline", )"
                      R"("outcome": "pending", "id": "while-away"})"
                      "\n");
  } else {
    // Nothing tells signctl an away site's signs: no retained state reaches
    // its wildcard subscription, and nobody answers the query for the site.
    const auto [queuedCode, queued] =
        signctl({"--broker", broker_->url(), "send", "--site", "north", "--sign", "lobby",
                 "--queue", "--id", "while-away", "OK"});
    EXPECT_EQ(queuedCode, 2) << queued;
    EXPECT_EQ(queued, "signctl: send: --sign: no sign named 'lobby' at site north\n");
    watch.publish("signs/north/sign/lobby/send", R"({"id": "while-away", "text": "OK"})");
  }
  startAgent(broker_->url());
  ASSERT_TRUE(watch.waitForPayload("signs/north/status", "online", 30000));
  EXPECT_EQ(dump(lobby_.readAll(15000, 100)), kOk);
  ASSERT_TRUE(waitUntil([&] {
    for (const signagent_test::Message& m : watch.on("signs/north/sign/lobby/result"))
      if (m.payload.find("while-away") != std::string::npos) return true;
    return false;
  }));
  // Once: the next bytes on the line are the next command's.
  watch.publish("signs/north/sign/lobby/reset", "");
  EXPECT_EQ(dump(lobby_.readAll(10000, 100)), kReset);

  // Gone without a word: the broker publishes the will.
  watch.forget();
  agent_.kill(SIGKILL);
  EXPECT_TRUE(watch.waitForPayload("signs/north/status", "offline", 30000));
}

INSTANTIATE_TEST_SUITE_P(Brokers, EveryBroker,
                         ::testing::Values(Kind::Mosquitto, Kind::Aedes, Kind::RabbitMQ),
                         [](const auto& info) {
                           switch (info.param) {
                             case Kind::Mosquitto: return std::string("Mosquitto");
                             case Kind::Aedes: return std::string("Aedes");
                             default: return std::string("RabbitMQ");
                           }
                         });

// Two RabbitMQ nodes in one cluster, with the policy that mirrors the MQTT
// plugin's session queues to every node (RabbitMQ 3.10 loses an unmirrored
// queue with its node).
TEST_F(SiteOnBroker, ARabbitMqClustersAgentMovesToTheOtherNodeWhenItsNodeStops) {
  PortMapper mapper(root_);
  QDir().mkpath(QString::fromStdString(root_ + "/node-a"));
  QDir().mkpath(QString::fromStdString(root_ + "/node-b"));
  RabbitNode a(root_ + "/node-a", "signsuite-a", mapper.port());
  RabbitNode b(root_ + "/node-b", "signsuite-b", mapper.port());
  brokers_ = {&a, &b};
  a.launch();
  b.launch();
  a.ready();
  b.ready();
  ASSERT_EQ(b.ctl({"stop_app"}), 0);
  ASSERT_EQ(b.ctl({"join_cluster", a.name()}), 0);
  ASSERT_EQ(b.ctl({"start_app"}), 0);
  ASSERT_TRUE(waitUntil([&] { return acceptsConnections(b.port()); }, 60000));
  ASSERT_EQ(a.ctl({"set_policy", "--apply-to", "queues", "mqtt-sessions", "^mqtt-subscription-",
                   R"({"ha-mode": "all", "ha-sync-mode": "automatic"})"}),
            0);

  Client watchB(b.port(), "watch-b", MQTT_PROTOCOL_V311);
  watchB.subscribe("signs/north/status");
  startAgent(a.url() + ", " + b.url());
  ASSERT_TRUE(watchB.waitForPayload("signs/north/status", "online", 30000));
  ASSERT_TRUE(waitUntil([&] {
    return agent_.log().find("connected to 127.0.0.1:" + std::to_string(a.port())) !=
           std::string::npos;
  }));

  watchB.forget();
  a.stop();
  ASSERT_TRUE(waitUntil(
      [&] {
        return agent_.log().find("connected to 127.0.0.1:" + std::to_string(b.port())) !=
               std::string::npos;
      },
      30000));
  ASSERT_TRUE(watchB.waitForPayload("signs/north/status", "online", 30000));
  watchB.publish("signs/north/sign/lobby/send", R"({"id": "on-b", "text": "OK"})");
  EXPECT_EQ(dump(lobby_.readAll(15000, 100)), kOk);
}

}  // namespace
}  // namespace sites_test
