// A real Mosquitto broker on a free loopback port, started by the test with
// a configuration the test writes (as Mosquitto's own test/mosq_test.py
// does), a libmosquitto client that publishes and watches, and the agent as
// its user runs it: the installed program in a process of its own.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

extern char** environ;

namespace signagent_test {

// A port nobody listens on now, drawn at random below the kernel's
// ephemeral range (32768 up): a port the kernel hands out for bind(0) or an
// outgoing connection goes back to its pool at once and is handed out again
// to the next test running beside this one, so two brokers of parallel
// tests would meet on it. The broker binds it a moment later; a clash that
// is still possible is caught by Broker::start.
inline int freeLoopbackPort() {
  static std::mt19937 draw(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  static std::mutex drawing;
  for (;;) {
    int port = 0;
    {
      std::lock_guard<std::mutex> lock(drawing);
      port = 20000 + static_cast<int>(draw() % 12000);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (free) return port;
  }
}

inline bool acceptsConnections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Polls `done` every 10 ms up to `timeoutMs`: a guard against hanging.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A child process with its standard error in a file. It dies with the
// test process (a crashed test leaves no broker or agent behind), and
// Process's own end kills it.
class Process {
 public:
  Process() = default;
  ~Process() { kill(SIGKILL); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void start(const std::vector<std::string>& argv, const std::string& logPath,
             const std::vector<std::string>& environment = {}) {
    logPath_ = logPath;
    // Everything built before fork(): the child of a process with threads
    // may only make async-signal-safe calls, and malloc is not one.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** v = environ; *v; ++v) {
      const std::string prefix(*v, std::strcspn(*v, "=") + 1);
      bool replaced = false;
      for (const std::string& e : environment) replaced |= e.compare(0, prefix.size(), prefix) == 0;
      if (!replaced) env.push_back(*v);
    }
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      serial_testing::dieWithParent(parent);
      const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(log, STDOUT_FILENO);
      ::dup2(log, STDERR_FILENO);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, STDIN_FILENO);
      ::execvpe(args[0], args.data(), env.data());
      ::_exit(127);
    }
  }
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    if (signal == SIGKILL) wait();
  }
  // The exit status (-1 when killed by a signal or not ended within the guard).
  int wait(int timeoutMs = 10000) {
    if (pid_ <= 0) return status_;
    int status = 0;
    const bool ended =
        waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs);
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    status_ = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  std::string log() const { return readFile(logPath_); }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string logPath_;
};

// Mosquitto with an anonymous listener on 127.0.0.1 for the test's own
// client, persistent (so a restart keeps the agent's session), and the
// listeners a test adds (TLS, a password file) after it.
class Broker {
 public:
  explicit Broker(const std::string& folder, std::string extra = "")
      : folder_(folder), port_(freeLoopbackPort()), extra_(std::move(extra)) {}

  int port() const { return port_; }
  std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

  void start(int attempt = 0) {
    const std::string config = folder_ + "/mosquitto.conf";
    std::ofstream out(config);
    // Started as root, Mosquitto would become the user mosquitto, who may
    // not read the test's private folder (certificates, passwords, its
    // saved sessions).
    if (::geteuid() == 0) out << "user root\n";
    // Small packets go at once, as a command's answer should.
    out << "set_tcp_nodelay true\n";
    // Mosquitto's own default set, written out: a test's extra log_type
    // would otherwise replace it, and start() reads the notice that the
    // broker is running.
    out << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
    out << "per_listener_settings true\npersistence true\npersistence_location " << folder_
        << "/\nlistener " << port_ << " 127.0.0.1\nallow_anonymous true\n"
        << extra_;
    out.close();
    const std::string log = folder_ + "/mosquitto.log";
    const std::size_t from = readFile(log).size();  // a restart's log follows the last run's
    process_.start({"mosquitto", "-c", config}, log);
    // Ours is up once it says so: another test's broker may have taken the
    // port meanwhile, and would answer connections in its place.
    const auto said = [&](const char* text) {
      return readFile(log).find(text, from) != std::string::npos;
    };
    const auto up = [&] { return said(" running"); };
    const auto refused = [&] { return said("Error: "); };
    if (!waitUntil([&] { return up() || refused(); }) || !up() || !acceptsConnections(port_)) {
      process_.kill(SIGKILL);
      // The first start may move to another port; a restart keeps its own,
      // which the agent's configuration names.
      if (!started_ && attempt < 5) {
        port_ = freeLoopbackPort();
        return start(attempt + 1);
      }
      throw std::runtime_error("mosquitto did not start: " + readFile(log));
    }
    started_ = true;
  }
  void stop() {
    process_.kill(SIGTERM);
    process_.wait();
  }
  // Gone at once, as at a power cut: nothing saved on the way out.
  void killHard() { process_.kill(SIGKILL); }
  pid_t pid() const { return process_.pid(); }
  std::string log() const { return readFile(folder_ + "/mosquitto.log"); }

 private:
  std::string folder_;
  int port_;
  std::string extra_;
  Process process_;
  bool started_ = false;
};

struct Message {
  std::string topic;
  std::string payload;
  bool retained = false;
  std::string correlationData;
};

// A test's own client: publishes, and keeps every message of its
// subscriptions for the test to wait on. MQTT 5 unless `protocol` says
// MQTT_PROTOCOL_V311 (for the brokers that speak nothing newer).
class Client {
 public:
  explicit Client(int port, const std::string& id = "test-client", int protocol = MQTT_PROTOCOL_V5)
      : version5_(protocol == MQTT_PROTOCOL_V5) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(id.c_str(), true, this);
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, protocol);
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_message_v5_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m,
                                                const mosquitto_property* props) {
      auto* client = static_cast<Client*>(self);
      Message message;
      message.topic = m->topic;
      if (m->payloadlen > 0)
        message.payload.assign(static_cast<const char*>(m->payload), m->payloadlen);
      message.retained = m->retain;
      void* data = nullptr;
      std::uint16_t length = 0;
      if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &data, &length,
                                         false) &&
          data) {
        message.correlationData.assign(static_cast<const char*>(data), length);
        free(data);
      }
      std::lock_guard<std::mutex> lock(client->lock_);
      client->messages_.push_back(message);
      client->arrived_.notify_all();
    });
    mosquitto_connect_v5_callback_set(
        mosq_, [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
          auto* client = static_cast<Client*>(self);
          std::lock_guard<std::mutex> lock(client->lock_);
          client->connected_ = rc == 0;
          client->arrived_.notify_all();
        });
    mosquitto_subscribe_v5_callback_set(
        mosq_, [](mosquitto*, void* self, int, int, const int*, const mosquitto_property*) {
          auto* client = static_cast<Client*>(self);
          std::lock_guard<std::mutex> lock(client->lock_);
          ++client->subscribed_;
          client->arrived_.notify_all();
        });
    if (mosquitto_connect_bind_v5(mosq_, "127.0.0.1", port, 30, nullptr, nullptr) !=
        MOSQ_ERR_SUCCESS)
      throw std::runtime_error("the test client could not connect");
    mosquitto_loop_start(mosq_);
    std::unique_lock<std::mutex> lock(lock_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return connected_; }))
      throw std::runtime_error("the test client was not let in");
  }
  ~Client() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Returns once the broker has granted it (retained messages may follow).
  void subscribe(const std::string& filter) {
    std::unique_lock<std::mutex> lock(lock_);
    const int before = subscribed_;
    mosquitto_subscribe_v5(mosq_, nullptr, filter.c_str(), 1,
                           version5_ ? MQTT_SUB_OPT_RETAIN_AS_PUBLISHED : 0, nullptr);
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return subscribed_ > before; });
  }
  void publish(const std::string& topic, const std::string& payload, bool retain = false,
               const std::string& responseTopic = "", const std::string& correlation = "") {
    mosquitto_property* props = nullptr;
    if (!responseTopic.empty() && version5_)
      mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, responseTopic.c_str());
    if (!correlation.empty() && version5_)
      mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                    static_cast<std::uint16_t>(correlation.size()));
    mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                         payload.data(), 1, retain, props);
    mosquitto_property_free_all(&props);
  }

  // The messages on `topic` so far.
  std::vector<Message> on(const std::string& topic) {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<Message> found;
    for (const Message& m : messages_)
      if (m.topic == topic) found.push_back(m);
    return found;
  }
  // Waits for the `count`th message on `topic` (10 s guard); empty when none came.
  std::vector<Message> waitFor(const std::string& topic, std::size_t count = 1,
                               int timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(lock_);
    const auto have = [&] {
      std::size_t n = 0;
      for (const Message& m : messages_) n += m.topic == topic;
      return n >= count;
    };
    arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), have);
    std::vector<Message> found;
    for (const Message& m : messages_)
      if (m.topic == topic) found.push_back(m);
    return found;
  }
  // Waits for a message on `topic` whose payload is `payload`.
  bool waitForPayload(const std::string& topic, const std::string& payload, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(lock_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const Message& m : messages_)
        if (m.topic == topic && m.payload == payload) return true;
      return false;
    });
  }
  void forget() {
    std::lock_guard<std::mutex> lock(lock_);
    messages_.clear();
  }

 private:
  bool version5_ = true;
  mosquitto* mosq_ = nullptr;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Message> messages_;
  bool connected_ = false;
  int subscribed_ = 0;
};

}  // namespace signagent_test
