// A fleet of sites on one machine: one Mosquitto on loopback, 100 agents,
// each its own process and its own site with two signs on pseudo-terminals,
// and signctl as headquarters runs it:
//   - one `signctl --broker ... send --site all --group all` to the 200 signs
//     against the same to one site's one sign: the program's whole run, to the
//     last sign's answer (median of runs; goal: at most 2 times);
//   - the broker's and the agents' processor time for the fleet send, and
//     their resident memory;
//   - the reconnect storm: the broker stopped and started again, the time
//     from its start until every agent is connected and online (goal: under
//     10 s).
// Every figure is one machine's: the broker, 100 agents, signctl and the
// ptys share its cores.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mqtt_fixture.h"
#include "process_figures.h"

namespace {

using bench::processorTicks;
using bench::residentKib;

using Clock = std::chrono::steady_clock;
using signagent_test::Client;
using signagent_test::Process;
using signagent_test::freeLoopbackPort;
using signagent_test::waitUntil;

constexpr int kSites = 100;
constexpr int kSignsPerSite = 2;
constexpr int kRuns = 5;
int restarts = 0;  // broker restarts so far

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Line {
  int master = -1;
  int slave = -1;
  std::string name;
  Line() {
    char path[256] = {};
    if (::openpty(&master, &slave, path, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // The agents started later must not hold the bench's ends.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    name = path;
  }
  ~Line() {
    ::close(master);
    ::close(slave);
  }
  void drain() const {
    char buffer[4096];
    while (::read(master, buffer, sizeof buffer) > 0) {
    }
  }
};

// The process's share of the pages it shares with others (Qt, the C++
// library): the memory that 100 agents take together is the sum of these.
long proportionalKib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  return -1;
}

double seconds(long ticks) {
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Fleet {
 public:
  Fleet() : port_(freeLoopbackPort()), lines_(kSites * kSignsPerSite) {
    root_ = folder_.path().toStdString();
    QDir().mkpath(QString::fromStdString(root_ + "/broker"));
    QDir().mkpath(QString::fromStdString(root_ + "/hq/signlink"));
    std::ofstream config(root_ + "/broker/mosquitto.conf");
    if (::geteuid() == 0) config << "user root\n";
    config << "set_tcp_nodelay true\npersistence true\npersistence_location " << root_
           << "/broker/\nlistener " << port_ << " 127.0.0.1\nallow_anonymous true\n";
    config.close();
    startBroker();
    agents_.resize(kSites);
    for (int s = 0; s < kSites; ++s) {
      const std::string site = siteName(s);
      const std::string folder = root_ + "/" + site;
      QDir().mkpath(QString::fromStdString(folder));
      std::ofstream signs(folder + "/signs.conf");
      for (int k = 0; k < kSignsPerSite; ++k)
        signs << "[sign-" << k + 1 << "]\nport = " << line(s, k).name << "\naddress = 3\n";
      signs.close();
      agents_[s] = std::make_unique<Process>();
      agents_[s]->start({SIGNAGENT_PROGRAM, "--signs", folder + "/signs.conf", "--site", site,
                         "--broker", url(), "--ha-discovery", "false"},
                        folder + "/agent.log",
                        {"XDG_CONFIG_HOME=" + folder, "XDG_STATE_HOME=" + folder + "/state"});
    }
    if (!waitUntil([&] { return online() == kSites; }, 120000))
      throw std::runtime_error("not every agent came online: " + std::to_string(online()));
  }
  ~Fleet() {
    for (auto& agent : agents_) agent->kill(SIGTERM);
    for (auto& agent : agents_) agent->wait();
    broker_.kill(SIGTERM);
    broker_.wait();
  }

  static std::string siteName(int s) {
    char name[16];
    std::snprintf(name, sizeof name, "site-%03d", s + 1);
    return name;
  }
  std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
  const Line& line(int site, int sign) const {
    return lines_[static_cast<std::size_t>(site * kSignsPerSite + sign)];
  }
  pid_t brokerPid() const { return broker_.pid(); }
  std::vector<pid_t> agentPids() const {
    std::vector<pid_t> pids;
    for (const auto& agent : agents_) pids.push_back(agent->pid());
    return pids;
  }

  void startBroker() {
    broker_.start({"mosquitto", "-c", root_ + "/broker/mosquitto.conf"},
                  root_ + "/broker/mosquitto.log");
    if (!waitUntil([&] { return signagent_test::acceptsConnections(port_); }))
      throw std::runtime_error("mosquitto did not start");
  }
  void stopBroker() {
    broker_.kill(SIGTERM);
    broker_.wait();
  }

  // Sites whose retained status is online now.
  int online() {
    Client watch(port_, "fleet-watch");
    watch.subscribe("signs/+/status");
    // Back after every retained status, in the same queue.
    watch.subscribe("fleet/sync");
    watch.publish("fleet/sync", "2");
    watch.waitForPayload("fleet/sync", "2");
    int n = 0;
    for (int s = 0; s < kSites; ++s) {
      const std::vector<signagent_test::Message> status =
          watch.on("signs/" + siteName(s) + "/status");
      n += !status.empty() && status.back().payload == "online";
    }
    return n;
  }
  // Agents that logged a connection at least `times` times.
  int connected(int times) const {
    int n = 0;
    for (const auto& agent : agents_)
      n += countOf(agent->log(), "signagent: connected to") >= times;
    return n;
  }

  // signctl's whole run, in ms; its output is checked.
  double signctl(const std::vector<std::string>& args, int expectedOk) {
    std::vector<std::string> argv = {SIGNCTL_PROGRAM, "--broker", url()};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string log = root_ + "/signctl.out";
    std::remove(log.c_str());
    Process run;
    const Clock::time_point start = Clock::now();
    run.start(argv, log, {"XDG_CONFIG_HOME=" + root_ + "/hq"});
    const int code = run.wait(120000);
    const double elapsed = milliseconds(Clock::now() - start);
    const std::string out = run.log();
    if (code != 0 || countOf(out, ": ok\n") != expectedOk)
      throw std::runtime_error("signctl exit " + std::to_string(code) + ": " + out.substr(0, 2000));
    for (const Line& l : lines_) l.drain();
    return elapsed;
  }

 private:
  QTemporaryDir folder_;
  std::string root_;
  int port_;
  std::vector<Line> lines_;
  Process broker_;
  std::vector<std::unique_ptr<Process>> agents_;
};

}  // namespace

int main() {
  try {
    Fleet fleet;
    std::printf("fleet: %d agents, %d signs each, on one Mosquitto; %ld cores\n", kSites,
                kSignsPerSite, ::sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<double> one;
    for (int run = 0; run < kRuns; ++run)
      one.push_back(fleet.signctl({"send", "--site", "site-001", "--sign", "sign-1", "HELLO"}, 1));

    const pid_t broker = fleet.brokerPid();
    const std::vector<pid_t> agents = fleet.agentPids();
    const auto agentTicks = [&] {
      long sum = 0;
      for (const pid_t pid : agents) sum += processorTicks(pid);
      return sum;
    };
    const long brokerBefore = processorTicks(broker);
    const long agentsBefore = agentTicks();
    std::vector<double> all;
    for (int run = 0; run < kRuns; ++run)
      all.push_back(fleet.signctl({"send", "--site", "all", "--group", "all", "HELLO"},
                                  kSites * kSignsPerSite));
    const double brokerCpu = seconds(processorTicks(broker) - brokerBefore) / kRuns;
    const double agentsCpu = seconds(agentTicks() - agentsBefore) / kRuns;

    std::printf("signctl send to one site's one sign: median %.0f ms (%d runs)\n", median(one),
                kRuns);
    std::printf("signctl send --site all --group all, %d signs: median %.0f ms (%.2fx one sign)\n",
                kSites * kSignsPerSite, median(all), median(all) / median(one));
    std::printf("processor time per fleet send: broker %.0f ms, %d agents %.0f ms in all\n",
                brokerCpu * 1000, kSites, agentsCpu * 1000);
    std::vector<double> rss;
    double shared = 0;
    for (const pid_t pid : agents) {
      rss.push_back(static_cast<double>(residentKib(pid)));
      shared += static_cast<double>(proportionalKib(pid));
    }
    std::printf(
        "memory: broker %ld KiB resident; an agent %.0f KiB resident (median), all %d agents %.0f MiB "
        "(proportional set, shared pages counted once)\n",
        residentKib(broker), median(rss), kSites, shared / 1024);

    const long idleBefore = agentTicks();
    const long brokerIdleBefore = processorTicks(broker);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::printf("idle, 10 s: %d agents %.2f %% of one core in all, broker %.2f %%\n", kSites,
                100.0 * seconds(agentTicks() - idleBefore) / 10.0,
                100.0 * seconds(processorTicks(broker) - brokerIdleBefore) / 10.0);

    // The reconnect storm, after a restart at once and after an outage.
    for (const int outageSeconds : {0, 5, 20}) {
      const int before = restarts++;
      fleet.stopBroker();
      if (!waitUntil([&] { return fleet.connected(before + 1) == kSites; }))
        throw std::runtime_error("agents' logs");
      std::this_thread::sleep_for(std::chrono::seconds(outageSeconds));
      const Clock::time_point start = Clock::now();
      fleet.startBroker();
      if (!waitUntil([&] { return fleet.connected(before + 2) == kSites; }, 180000))
        throw std::runtime_error("only " + std::to_string(fleet.connected(before + 2)) +
                                 " agents reconnected");
      const double reconnected = milliseconds(Clock::now() - start);
      if (!waitUntil([&] { return fleet.online() == kSites; }, 60000))
        throw std::runtime_error("not all online");
      const double online = milliseconds(Clock::now() - start);
      std::printf(
          "broker away %d s: all %d agents connected %.1f s, all online (retained status read) %.1f s "
          "after its start\n",
          outageSeconds, kSites, reconnected / 1000, online / 1000);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_fleet: %s\n", e.what());
    return 1;
  }
  return 0;
}
