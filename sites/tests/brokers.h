// The brokers of the brokers' table, each started by the test on loopback
// with folders and ports of its own, each process dying with the test:
// Mosquitto (mqtt_fixture.h), aedes (a few lines of JavaScript beside this
// file, installed by scripts/install-deps with npm ci) and RabbitMQ
// (Debian's rabbitmq-server with its MQTT plugin, a node per test, with its
// own Erlang port mapper).
#pragma once

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mqtt_fixture.h"

namespace sites_test {

using signagent_test::acceptsConnections;
using signagent_test::freeLoopbackPort;
using signagent_test::Process;
using signagent_test::readFile;
using signagent_test::waitUntil;

// Any broker of the table: started, its URL, stopped.
class TestBroker {
 public:
  virtual ~TestBroker() = default;
  virtual void start() = 0;
  virtual int port() const = 0;
  virtual std::string log() const = 0;
  // The MQTT version its clients speak (MQTT_PROTOCOL_V5 or _V311).
  virtual int protocol() const = 0;
  // Whether a wildcard subscription gets the retained messages it matches.
  virtual bool retainedOnWildcards() const { return true; }
  std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port()); }
};

class MosquittoBroker : public TestBroker {
 public:
  explicit MosquittoBroker(const std::string& folder) : broker_(folder) {}
  void start() override { broker_.start(); }
  int port() const override { return broker_.port(); }
  std::string log() const override { return broker_.log(); }
  int protocol() const override { return MQTT_PROTOCOL_V5; }

 private:
  signagent_test::Broker broker_;
};

// aedes in memory: it refuses a version-5 CONNECT ("Unsupported Protocol
// Version").
class AedesBroker : public TestBroker {
 public:
  explicit AedesBroker(const std::string& folder) : folder_(folder), port_(freeLoopbackPort()) {}
  void start() override {
    process_.start({"node", SITES_AEDES_DIR "/broker.mjs", std::to_string(port_)},
                   folder_ + "/aedes.log");
    if (!waitUntil([&] { return acceptsConnections(port_); }, 30000))
      throw std::runtime_error("aedes did not start: " + log());
  }
  int port() const override { return port_; }
  std::string log() const override { return readFile(folder_ + "/aedes.log"); }
  int protocol() const override { return MQTT_PROTOCOL_V311; }

 private:
  std::string folder_;
  int port_;
  Process process_;
};

// One RabbitMQ node: MQTT on a loopback port, no AMQP listener, anonymous
// clients as the guest user. Its Erlang VM is the child itself (the start
// script execs it when told it runs under a service manager), so it dies
// with the test; `cluster` names the port mapper its cluster shares.
class RabbitNode : public TestBroker {
 public:
  RabbitNode(const std::string& folder, const std::string& name, int epmdPort)
      : folder_(folder),
        name_(name + "@localhost"),
        epmdPort_(epmdPort),
        port_(freeLoopbackPort()),
        distPort_(freeLoopbackPort()) {}

  void launch() {
    // The cookie is written before any node starts: two nodes making it at
    // once would race.
    const std::string home = folder_ + "/../rabbitmq-home";
    QDir().mkpath(QString::fromStdString(home));
    if (!QFile::exists(QString::fromStdString(home + "/.erlang.cookie"))) {
      std::ofstream(home + "/.erlang.cookie") << "SIGNSUITETESTCOOKIE";
      ::chmod((home + "/.erlang.cookie").c_str(), 0400);
    }
    std::ofstream(folder_ + "/rabbitmq.conf")
        << "listeners.tcp = none\n"
        << "mqtt.listeners.tcp.default = 127.0.0.1:" << port_ << "\n"
        << "mqtt.allow_anonymous = true\n"
        << "loopback_users = none\n";
    std::ofstream(folder_ + "/enabled_plugins") << "[rabbitmq_mqtt].\n";
    process_.start({"/usr/lib/rabbitmq/bin/rabbitmq-server"}, folder_ + "/rabbitmq.log",
                   environment());
  }
  void start() override {
    launch();
    ready();
  }
  // Started by launch(), and its MQTT listener open (a node takes seconds).
  void ready() {
    if (!waitUntil([&] { return acceptsConnections(port_); }, 90000))
      throw std::runtime_error("rabbitmq did not start: " + log());
  }
  // rabbitmqctl ARGS... for this node; its exit status.
  int ctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/lib/rabbitmq/bin/rabbitmqctl", "-n", name_};
    argv.insert(argv.end(), args.begin(), args.end());
    Process ctl;
    ctl.start(argv, folder_ + "/rabbitmqctl.log", environment());
    return ctl.wait(60000);
  }
  void stop() {
    ctl({"stop"});
    process_.wait(30000);
  }
  int port() const override { return port_; }
  const std::string& name() const { return name_; }
  std::string log() const override {
    return readFile(folder_ + "/rabbitmq.log") + readFile(folder_ + "/rabbitmqctl.log");
  }
  int protocol() const override { return MQTT_PROTOCOL_V311; }
  // Its retained store is node-local and answers exact topics only.
  bool retainedOnWildcards() const override { return false; }

 private:
  std::vector<std::string> environment() const {
    // The cookie lives in HOME; a cluster's nodes share one.
    return {"HOME=" + folder_ + "/../rabbitmq-home",
            "RABBITMQ_NODENAME=" + name_,
            "RABBITMQ_MNESIA_BASE=" + folder_ + "/mnesia",
            "RABBITMQ_LOG_BASE=" + folder_ + "/log",
            "RABBITMQ_CONFIG_FILE=" + folder_ + "/rabbitmq.conf",
            "RABBITMQ_ENABLED_PLUGINS_FILE=" + folder_ + "/enabled_plugins",
            "RABBITMQ_PID_FILE=" + folder_ + "/pid",
            "RABBITMQ_DIST_PORT=" + std::to_string(distPort_),
            "ERL_EPMD_PORT=" + std::to_string(epmdPort_),
            "RUNNING_UNDER_SYSTEMD=true"};
  }

  std::string folder_;
  std::string name_;
  int epmdPort_;
  int port_;
  int distPort_;
  Process process_;
};

// The Erlang port mapper of a test's RabbitMQ nodes, on a port of its own.
class PortMapper {
 public:
  explicit PortMapper(const std::string& folder) : port_(freeLoopbackPort()) {
    process_.start({"epmd", "-port", std::to_string(port_)}, folder + "/epmd.log");
    if (!waitUntil([&] { return acceptsConnections(port_); }))
      throw std::runtime_error("epmd did not start");
  }
  int port() const { return port_; }

 private:
  int port_;
  Process process_;
};

}  // namespace sites_test
