// The broker set-ups of the sites guide, tested: each site's agent confined
// to its own topics by the ACL while headquarters reaches every site, and a
// broker per site bridged to the centre that carries a command sent while
// the bridge was down once it is back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

#include "sites_fixture.h"

namespace signctl_test {
namespace {

using signagent_test::freeLoopbackPort;
using signagent_test::waitUntil;

// A client logged in as a user, as an agent or headquarters would be: the
// broker's answer to each publication (MQTT 5 reason code) and every message
// of its subscriptions.
class UserClient {
 public:
  UserClient(int port, const std::string& user, const std::string& password) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(("user-" + user).c_str(), true, this);
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_username_pw_set(mosq_, user.c_str(), password.c_str());
    mosquitto_connect_v5_callback_set(
        mosq_, [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
          auto* c = static_cast<UserClient*>(self);
          std::lock_guard<std::mutex> lock(c->lock_);
          c->connected_ = rc == 0 ? 1 : 2;
          c->changed_.notify_all();
        });
    mosquitto_publish_v5_callback_set(
        mosq_, [](mosquitto*, void* self, int mid, int reason, const mosquitto_property*) {
          auto* c = static_cast<UserClient*>(self);
          std::lock_guard<std::mutex> lock(c->lock_);
          c->acks_[mid] = reason;
          c->changed_.notify_all();
        });
    mosquitto_subscribe_v5_callback_set(
        mosq_, [](mosquitto*, void* self, int, int, const int*, const mosquitto_property*) {
          auto* c = static_cast<UserClient*>(self);
          std::lock_guard<std::mutex> lock(c->lock_);
          ++c->subscribed_;
          c->changed_.notify_all();
        });
    mosquitto_message_v5_callback_set(
        mosq_, [](mosquitto*, void* self, const mosquitto_message* m, const mosquitto_property*) {
          auto* c = static_cast<UserClient*>(self);
          std::lock_guard<std::mutex> lock(c->lock_);
          c->topics_.push_back(m->topic);
          c->changed_.notify_all();
        });
    mosquitto_connect_bind_v5(mosq_, "127.0.0.1", port, 30, nullptr, nullptr);
    mosquitto_loop_start(mosq_);
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return connected_ != 0; });
  }
  ~UserClient() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  bool connected() {
    std::lock_guard<std::mutex> lock(lock_);
    return connected_ == 1;
  }
  void subscribe(const std::string& filter) {
    std::unique_lock<std::mutex> lock(lock_);
    const int before = subscribed_;
    mosquitto_subscribe_v5(mosq_, nullptr, filter.c_str(), 1, 0, nullptr);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return subscribed_ > before; });
  }
  // The broker's reason code for a QoS 1 publication; -1 when none came.
  int publish(const std::string& topic, const std::string& payload) {
    int mid = 0;
    std::unique_lock<std::mutex> lock(lock_);
    mosquitto_publish_v5(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                         payload.data(), 1, false, nullptr);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return acks_.count(mid) > 0; }))
      return -1;
    return acks_[mid];
  }
  bool waitForTopic(const std::string& topic) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(topics_.begin(), topics_.end(), topic) != topics_.end();
    });
  }
  std::vector<std::string> topics() {
    std::lock_guard<std::mutex> lock(lock_);
    return topics_;
  }

 private:
  mosquitto* mosq_ = nullptr;
  std::mutex lock_;
  std::condition_variable changed_;
  int connected_ = 0;
  int subscribed_ = 0;
  std::map<int, int> acks_;
  std::vector<std::string> topics_;
};

// --- sites kept apart ---------------------------------------------------------------

// The guide's ACL on a listener with a password file: each site's user
// confined to signs/SITE/# and its own Home Assistant objects, headquarters'
// user reaching every site. The fixture's anonymous listener stays for the
// test's own watching.
class AclTest : public TwoSitesTest {
 protected:
  std::string brokerExtra() override {
    aclPort_ = freeLoopbackPort();
    const std::string passwords = root_ + "/broker/passwd";
    std::ofstream(passwords).close();
    for (const char* user : {"north", "south", "hq", "viewer"})
      if (std::system(("mosquitto_passwd -b " + passwords + " " + user + " secret-" + user +
                       " >/dev/null 2>&1")
                          .c_str()) != 0)
        ADD_FAILURE() << "mosquitto_passwd failed";
    std::ofstream(root_ + "/broker/acl") << "pattern readwrite signs/%u/#\n"
                                            "pattern read signs/query\n"
                                            "pattern readwrite homeassistant/+/signagent_%u/#\n"
                                            "pattern read homeassistant/status\n"
                                            "user hq\n"
                                            "topic readwrite signs/#\n"
                                            "user viewer\n"
                                            "topic read signs/#\n"
                                            "topic write signs/query\n";
    for (const char* user : {"north", "south", "hq", "viewer"})
      std::ofstream(root_ + "/" + user + ".password") << "secret-" << user << "\n";
    return "listener " + std::to_string(aclPort_) +
           " 127.0.0.1\nallow_anonymous false\npassword_file " + passwords + "\nacl_file " + root_ +
           "/broker/acl\n";
  }
  std::vector<std::string> loginAs(const std::string& site) {
    return {"--username",     site,  "--password-file", root_ + "/" + site + ".password",
            "--ha-discovery", "true"};
  }
  int aclPort_ = 0;
};

TEST_F(AclTest, ASiteReachesOnlyItsOwnTopicsAndHeadquartersReachesBoth) {
  startAgent("north",
             "[lobby]\nport = " + lobby_.slaveName() +
                 "\naddress = 3\ngroups = doors\n\n[door]\nport = " + door_.slaveName() +
                 "\naddress = 5\ngroups = doors, front\n",
             {"lobby", "door"}, loginAs("north"), aclPort_, broker_->port());
  startAgent("south", "[gate]\nport = " + gate_.slaveName() + "\naddress = 7\ngroups = doors\n",
             {"gate"}, loginAs("south"), aclPort_, broker_->port());

  // Headquarters: agent.conf beside its signs file names the broker and its user.
  std::ofstream(root_ + "/hq/signlink/agent.conf")
      << "[broker]\nurl = mqtt://127.0.0.1:" << aclPort_
      << "\nusername = hq\npassword_file = " << root_ << "/hq.password\n";
  const Outcome both =
      run({"send", "--site", "north", "--site", "south", "--group", "doors", "HELLO"});
  EXPECT_EQ(both.code, 0) << both.err;
  EXPECT_EQ(both.out, "north/door: ok\nnorth/lobby: ok\nsouth/gate: ok\n");
  EXPECT_EQ(dump(gate_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 07 41 31 48 45 4C 4C 4F 14");

  // North's user, as north's agent logs in.
  UserClient north(aclPort_, "north", "secret-north");
  ASSERT_TRUE(north.connected());
  constexpr int kNotAuthorized = 0x87;
  struct Row {
    const char* topic;
    bool allowed;
  };
  const Row rows[] = {
      {"signs/south/sign/gate/send", false},
      {"signs/south/status", false},
      {"homeassistant/text/signagent_south/gate/config", false},
      {"signs/north/errors", true},
      {"homeassistant/button/signagent_north/lobby_reset/config", true},
  };
  for (const Row& row : rows) {
    const int reason = north.publish(row.topic, "{}");
    if (row.allowed) EXPECT_LT(reason, 0x80) << row.topic;
    else EXPECT_EQ(reason, kNotAuthorized) << row.topic;
  }
  // Nothing of south's is delivered to north, retained or new: a publication
  // of headquarters to south, then one to north, come in that order if at all.
  north.subscribe("signs/#");
  UserClient hq(aclPort_, "hq", "secret-hq");
  ASSERT_TRUE(hq.connected());
  EXPECT_LT(hq.publish("signs/south/probe", "1"), 0x80);
  EXPECT_LT(hq.publish("signs/north/probe", "2"), 0x80);
  ASSERT_TRUE(north.waitForTopic("signs/north/probe"));
  EXPECT_TRUE(north.waitForTopic("signs/north/status")) << "its own retained status";
  for (const std::string& topic : north.topics())
    EXPECT_EQ(topic.rfind("signs/north/", 0), 0u) << topic;

  // South's gate took only headquarters' command: the next bytes on its
  // line are the next command's.
  const Outcome next = run({"delete", "--site", "south", "--sign", "gate"});
  EXPECT_EQ(next.code, 0) << next.err;
  EXPECT_EQ(dump(gate_.readAll(10000, 100)), "53 61 31 25 30 30 30 32 07 58 31");

  // A user who may read the sites but not command them: each sign says the
  // broker refused it, without waiting out the timeout.
  std::ofstream(root_ + "/hq/signlink/agent.conf")
      << "[broker]\nurl = mqtt://127.0.0.1:" << aclPort_
      << "\nusername = viewer\npassword_file = " << root_ << "/viewer.password\n";
  const Outcome refused = run({"reset", "--site", "all", "--group", "all"});
  EXPECT_EQ(refused.code, 1) << refused.err;
  EXPECT_EQ(refused.out,
            "north/door: failed: the broker refused it: Not authorized\n"
            "north/lobby: failed: the broker refused it: Not authorized\n"
            "south/gate: failed: the broker refused it: Not authorized\n");
}

// --- a broker per site, bridged -------------------------------------------------------

// A TCP relay on loopback between the site's bridge and the centre, cut and
// restored by the test: the network between the two brokers.
class Relay {
 public:
  explicit Relay(int target) : target_(target), port_(freeLoopbackPort()) { up(); }
  ~Relay() { down(); }
  int port() const { return port_; }

  void up() {
    // Close-on-exec, all of them: a broker or agent the test starts later
    // must not hold the relay's ends open.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = loopback(port_);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0)
      throw std::runtime_error(std::string("the relay could not listen: ") + std::strerror(errno));
    running_ = true;
    thread_ = std::thread([this] { serve(); });
  }
  // Every connection closed and no new one taken.
  void down() {
    if (!running_) return;
    running_ = false;
    thread_.join();
    ::close(listener_);
  }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }

  // Reset rather than closed: a connection left half-closed would keep the
  // port from being listened on again.
  static void cut(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
  }

  void serve() {
    std::vector<std::pair<int, int>> pairs;
    while (running_) {
      std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
      for (const auto& [a, b] : pairs) {
        fds.push_back({a, POLLIN, 0});
        fds.push_back({b, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      // Only the pairs this poll watched have entries in fds; one accepted
      // below waits for the next pass.
      const std::size_t polled = pairs.size();
      if (fds[0].revents & POLLIN) {
        const int in = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (in >= 0) {
          const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_in address = loopback(target_);
          if (::connect(out, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            pairs.emplace_back(in, out);
          } else {
            ::close(in);
            ::close(out);
          }
        }
      }
      for (std::size_t i = 0; i < polled;) {
        bool closed = false;
        for (int side = 0; side < 2 && !closed; ++side) {
          const pollfd& fd = fds[1 + 2 * i + side];
          if (fd.revents == 0) continue;
          char buffer[4096];
          const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
          const int to = side == 0 ? pairs[i].second : pairs[i].first;
          closed = n <= 0 || ::write(to, buffer, static_cast<std::size_t>(n)) != n;
        }
        if (closed) {
          cut(pairs[i].first);
          cut(pairs[i].second);
          pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
          // The poll entries no longer line up: start over.
          break;
        }
        ++i;
      }
    }
    for (const auto& [a, b] : pairs) {
      cut(a);
      cut(b);
    }
  }

  int target_;
  int port_;
  int listener_ = -1;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// The test's broker is the centre; north has a broker of its own bridged to
// it through the relay, and its agent on that one.
class BridgeTest : public TwoSitesTest {
 protected:
  void startSite() {
    relay_ = std::make_unique<Relay>(broker_->port());
    QDir().mkpath(QString::fromStdString(root_ + "/site-broker"));
    site_ = std::make_unique<Broker>(root_ + "/site-broker",
                                     "connection central\n"
                                     "address 127.0.0.1:" +
                                         std::to_string(relay_->port()) +
                                         "\n"
                                         "cleansession false\n"
                                         "clientid bridge-north\n"
                                         "notification_topic bridges/north/state\n"
                                         "restart_timeout 1\n"
                                         "topic signs/north/# both 1\n");
    site_->start();
    startAgent("north", "[lobby]\nport = " + lobby_.slaveName() + "\naddress = 3\ngroups = doors\n",
               {"lobby"}, {}, site_->port(), site_->port());
  }
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<Broker> site_;
};

TEST_F(BridgeTest, ACommandSentWhileTheBridgeIsDownIsCarriedOutOnceItReturns) {
  startSite();
  Client centre(broker_->port(), "centre");
  centre.subscribe("signs/#");
  // Headquarters reaches the site through the bridge.
  ASSERT_TRUE(waitUntil([&] { return !centre.on("signs/north/sign/lobby/state").empty(); }));
  const Outcome through = runRemote({"send", "--site", "north", "--sign", "lobby", "HELLO"});
  EXPECT_EQ(through.code, 0) << through.err << site_->log();
  EXPECT_EQ(through.out, "north/lobby: ok\n");
  EXPECT_EQ(dump(lobby_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10");

  centre.subscribe("bridges/#");
  relay_->down();
  // The bridge's will at the centre: it is gone.
  ASSERT_TRUE(centre.waitForPayload("bridges/north/state", "0"));
  // Published at the centre while the site is cut off: the centre keeps it
  // for the bridge's session.
  centre.publish("signs/north/sign/lobby/send", R"({"id": "from-centre", "text": "OK"})");
  // The site keeps working on its own broker meanwhile.
  Client local(site_->port(), "local");
  local.publish("signs/north/sign/lobby/delete", R"({"id": "at-site"})");
  // signctl delete --dry-run --address 3
  EXPECT_EQ(dump(lobby_.readAll(10000, 100)), "53 61 31 25 30 30 30 32 03 58 31");

  relay_->up();
  // signctl send --dry-run --address 3 OK
  EXPECT_EQ(dump(lobby_.readAll(15000, 100)), "53 61 31 25 30 30 30 34 03 41 31 4F 4B 55");
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const signagent_test::Message& m : centre.on("signs/north/sign/lobby/result"))
          if (m.payload.find("from-centre") != std::string::npos) return true;
        return false;
      },
      15000));
  // Once: the next bytes on the line are the next command's.
  local.publish("signs/north/sign/lobby/reset", "");
  EXPECT_EQ(dump(lobby_.readAll(10000, 100)), "53 61 31 25 30 30 30 32 03 52 31 44");
}

// --- waiting as mosquitto_rr does -------------------------------------------------------

// The broker logs every subscription: signctl's own are read back from it.
class SubscriptionsTest : public TwoSitesTest, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string brokerExtra() override { return "log_type subscribe\nlog_type notice\n"; }
  // The filters signctl's connection subscribed to, its client id as CLIENT.
  std::set<std::string> signctlFilters() {
    std::set<std::string> filters;
    std::istringstream log(broker_->log());
    const QRegularExpression line("^\\d+: (signctl-[0-9a-f]{16}) \\d (\\S+)$");
    for (std::string text; std::getline(log, text);) {
      const QRegularExpressionMatch match = line.match(QString::fromStdString(text));
      if (match.hasMatch())
        filters.insert(match.captured(2).replace(match.captured(1), "CLIENT").toStdString());
    }
    return filters;
  }
};

TEST_P(SubscriptionsTest, SignctlListensToTheSignsItAddressedAndToNoOtherSite) {
  startBoth();
  const Outcome o =
      runRemote({"--protocol", GetParam(), "send", "--site", "north", "--sign", "lobby", "HELLO"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "north/lobby: ok\n");
  // signctl send --dry-run --address 3 HELLO
  EXPECT_EQ(dump(lobby_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10");
  EXPECT_EQ(signctlFilters(), (std::set<std::string>{
                                  "signs/north/reply/CLIENT",
                                  "signs/north/status",
                                  "signs/north/sign/+/state",
                                  "signs/north/errors",
                                  "signs/north/sign/lobby/result",
                              }));
  // In the version asked for (Mosquitto logs 3.1.1 as p2).
  const std::string version = std::string(GetParam()) == "5" ? "p5" : "p2";
  EXPECT_TRUE(QRegularExpression("as signctl-[0-9a-f]{16} \\(" + QString::fromStdString(version))
                  .match(QString::fromStdString(broker_->log()))
                  .hasMatch());
}

// The nodes of --broker are tried in turn: one that is down is passed over,
// and when all are, the last one's reason is the answer.
TEST_F(TwoSitesTest, SignctlTriesEachUrlOfTheListInTurn) {
  startBoth();
  const std::string down = "mqtt://127.0.0.1:" + std::to_string(freeLoopbackPort());
  const Outcome listed = run({"--broker", down + "," + broker_->url(), "sites"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "SITE   STATUS  SIGN   PORT  SCHEDULE  LAST\n"
            "north  online  door   up    -         -\n"
            "north  online  lobby  up    -         -\n"
            "south  online  gate   up    -         -\n");
  const Outcome none = run({"--broker", down + " " + down, "sites"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "signctl: sites: the broker at " + down.substr(7) + ": Connection refused\n");
}

INSTANTIATE_TEST_SUITE_P(Versions, SubscriptionsTest, ::testing::Values("5", "3.1.1"),
                         [](const auto& info) {
                           return std::string(info.param) == "5" ? "Mqtt5" : "Mqtt311";
                         });

}  // namespace
}  // namespace signctl_test
