// signctl through a real Mosquitto on loopback to site agents, each the
// installed program in its own process with its signs on pseudo-terminals.
// signctl itself runs in-process; its settings and agent.conf come from the
// test's own folder.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "mqtt_fixture.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "frame_bytes.h"
#include "signctl_fixture.h"

namespace signctl_test {

using signagent_test::Broker;
using signagent_test::Client;
using signagent_test::Process;

// signctl's fresh id, which differs on every run, as ID: in a payload, a
// --json object and a retry line.
inline std::string withoutIds(const std::string& text) {
  return QString::fromStdString(text)
      .replace(QRegularExpression("(\"id\": ?\"|--id )signctl-[0-9a-f-]{36}"), "\\1ID")
      .toStdString();
}

class SitesBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    root_ = folder_.path().toStdString();
    QDir().mkpath(QString::fromStdString(root_ + "/hq/signlink"));
    QDir().mkpath(QString::fromStdString(root_ + "/broker"));
    configHome_.emplace("XDG_CONFIG_HOME", root_ + "/hq");
    broker_ = std::make_unique<Broker>(root_ + "/broker", brokerExtra());
    broker_->start();
    // The agents read "expires" with their own clock.
    clock_.time = QDateTime::currentDateTime();
  }
  void TearDown() override {
    if (::testing::Test::HasFailure()) {
      for (auto& [site, agent] : agents_)
        std::fprintf(stderr, "--- agent %s ---\n%s", site.c_str(), agent->log().c_str());
      std::fprintf(stderr, "--- broker ---\n%s", broker_->log().c_str());
    }
    agents_.clear();
  }

  virtual std::string brokerExtra() { return ""; }

  // The site's agent on the broker at `brokerPort` (the test's by default),
  // started, and its status and every sign's state retained (as an anonymous
  // client on `watchPort` sees them) before it returns.
  void startAgent(const std::string& site, const std::string& signsText,
                  const std::vector<std::string>& signs, std::vector<std::string> extra = {},
                  int brokerPort = 0, int watchPort = 0) {
    const std::string folder = root_ + "/" + site;
    QDir().mkpath(QString::fromStdString(folder + "/signlink"));
    std::ofstream(folder + "/signlink/signs.conf") << signsText;
    std::vector<std::string> argv = {
        SIGNAGENT_PROGRAM, "--signs", folder + "/signlink/signs.conf", "--site", site,
        "--keepalive",     "5"};
    if (std::find(extra.begin(), extra.end(), "--ha-discovery") == extra.end())
      argv.insert(argv.end(), {"--ha-discovery", "false"});
    if (std::find(extra.begin(), extra.end(), "--broker") == extra.end()) {
      argv.push_back("--broker");
      argv.push_back("mqtt://127.0.0.1:" +
                     std::to_string(brokerPort != 0 ? brokerPort : broker_->port()));
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    Client watch(watchPort != 0    ? watchPort
                 : brokerPort != 0 ? brokerPort
                                   : broker_->port(),
                 "watch-" + site);
    watch.subscribe("signs/" + site + "/#");
    auto& agent = agents_[site];
    agent = std::make_unique<Process>();
    agent->start(
        argv, folder + "/agent.log",
        {"XDG_CONFIG_HOME=" + folder, "XDG_STATE_HOME=" + folder + "/state", "HOME=" + folder});
    ASSERT_TRUE(watch.waitForPayload("signs/" + site + "/status", "online")) << agent->log();
    for (const std::string& sign : signs)
      ASSERT_FALSE(watch.waitFor("signs/" + site + "/sign/" + sign + "/state").empty())
          << agent->log();
  }

  Outcome run(std::vector<std::string> args) {
    return runSignctl(std::move(args), sleeper_, clock_, false, nullptr);
  }
  // `signctl --broker URL args...`
  Outcome runRemote(std::vector<std::string> args) {
    args.insert(args.begin(), {"--broker", broker_->url()});
    return run(std::move(args));
  }

  QTemporaryDir folder_;
  std::string root_;
  std::optional<serial_testing::ScopedEnv> configHome_;
  std::unique_ptr<Broker> broker_;
  std::map<std::string, std::unique_ptr<Process>> agents_;
  RecordingSleeper sleeper_;
  FixedClock clock_;
};

// Two sites: north with lobby (address 3, doors) and door (5, doors and
// front) on two lines, south with gate (7, doors) on a third.
class TwoSitesTest : public SitesBase {
 protected:
  void startBoth() {
    startAgent("north",
               "[lobby]\nport = " + lobby_.slaveName() +
                   "\naddress = 3\ngroups = doors\n\n[door]\nport = " + door_.slaveName() +
                   "\naddress = 5\ngroups = doors, front\n",
               {"lobby", "door"});
    startAgent("south", "[gate]\nport = " + gate_.slaveName() + "\naddress = 7\ngroups = doors\n",
               {"gate"});
  }

  PseudoTerminal lobby_, door_, gate_;
};

}  // namespace signctl_test
