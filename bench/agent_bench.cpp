// signagent as a site runs it, against a real Mosquitto on loopback with its
// signs on pseudo-terminals:
//   - publish to first byte: 200 sends to one sign, one after another, the
//     time from the publish to the first byte on the line (median, p99);
//   - one group command to 200 signs on 200 lines against the same command
//     to one sign: publish to the last line's whole frame (median of runs;
//     goal: at most 1.5 times one sign's);
//   - the agent's resident memory with 200 signs, and its processor time
//     while idle.
#include <poll.h>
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
#include "pty_pair.h"

namespace {

using bench::processorTicks;
using bench::residentKib;

using Clock = std::chrono::steady_clock;
using signagent_test::Broker;
using signagent_test::Client;
using signagent_test::Process;

constexpr int kCommands = 200;
constexpr int kSigns = 200;
constexpr int kGroupRuns = 7;
// HELLO to address 3: the frame's length on the line.
constexpr std::size_t kFrameBytes = 17;

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t at =
      std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
  return values[at];
}

// Reads the master until `bytes` have come (10 s guard); the time the first came.
bool readFrame(int fd, std::size_t bytes, Clock::time_point* first = nullptr) {
  std::size_t got = 0;
  while (got < bytes) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    if (got == 0 && first != nullptr) *first = Clock::now();
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A pty whose master the bench reads directly.
struct Line {
  int master = -1;
  int slave = -1;
  std::string name;
  Line() {
    char path[256] = {};
    if (::openpty(&master, &slave, path, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
    name = path;
  }
  ~Line() {
    ::close(master);
    ::close(slave);
  }
};

class Site {
 public:
  explicit Site(int signs) : lines_(static_cast<std::size_t>(signs)) {
    root_ = folder_.path().toStdString();
    QDir().mkpath(QString::fromStdString(root_ + "/broker"));
    broker_ = std::make_unique<Broker>(root_ + "/broker");
    broker_->start();
    client_ = std::make_unique<Client>(broker_->port(), "bench");
    client_->subscribe("signs/bench/#");
    std::ofstream file(root_ + "/signs.conf");
    for (std::size_t i = 0; i < lines_.size(); ++i)
      file << "[sign-" << i + 1 << "]\nport = " << lines_[i].name << "\naddress = 3\n";
    file.close();
    agent_.start({SIGNAGENT_PROGRAM, "--signs", root_ + "/signs.conf", "--site", "bench",
                  "--broker", broker_->url(), "--ha-discovery", "false"},
                 root_ + "/agent.log",
                 {"XDG_CONFIG_HOME=" + root_, "XDG_STATE_HOME=" + root_ + "/state"});
    if (!client_->waitForPayload("signs/bench/status", "online", 30000))
      throw std::runtime_error(agent_.log());
  }
  ~Site() {
    agent_.kill(SIGTERM);
    agent_.wait();
  }
  Client& client() { return *client_; }
  std::vector<Line>& lines() { return lines_; }
  pid_t pid() const { return agent_.pid(); }
  std::string log() const { return agent_.log(); }

 private:
  QTemporaryDir folder_;
  std::string root_;
  std::vector<Line> lines_;
  std::unique_ptr<Broker> broker_;
  std::unique_ptr<Client> client_;
  Process agent_;
};

// Publish of one group command to the last line's whole frame. The
// answers are awaited after the clock stops, so that the next run finds
// every line free.
double groupTime(Site& site, std::size_t& answered) {
  const Clock::time_point start = Clock::now();
  site.client().publish("signs/bench/group/all/send", R"({"text": "HELLO"})");
  for (std::size_t i = 0; i < site.lines().size(); ++i)
    if (!readFrame(site.lines()[i].master, kFrameBytes))
      throw std::runtime_error("sign-" + std::to_string(i + 1) + " got no frame: " + site.log());
  const double elapsed = milliseconds(Clock::now() - start);
  ++answered;
  for (std::size_t i = 0; i < site.lines().size(); ++i)
    if (site.client()
            .waitFor("signs/bench/sign/sign-" + std::to_string(i + 1) + "/result", answered)
            .size() < answered)
      throw std::runtime_error("no answer");
  return elapsed;
}

}  // namespace

int main() {
  try {
    {
      Site site(1);
      std::vector<double> firstByte;
      const int fd = site.lines()[0].master;
      for (int i = 0; i < kCommands; ++i) {
        const Clock::time_point start = Clock::now();
        site.client().publish("signs/bench/sign/sign-1/send", R"({"text": "HELLO"})");
        Clock::time_point first;
        if (!readFrame(fd, kFrameBytes, &first)) throw std::runtime_error("no frame");
        firstByte.push_back(milliseconds(first - start));
        // The answer, so that the next command finds the line free.
        if (site.client()
                .waitFor("signs/bench/sign/sign-1/result", static_cast<std::size_t>(i + 1))
                .size() < static_cast<std::size_t>(i + 1))
          throw std::runtime_error("no answer");
      }
      std::printf("publish to first byte, %d sends to one sign: median %.2f ms, p99 %.2f ms\n",
                  kCommands, percentile(firstByte, 0.5), percentile(firstByte, 0.99));
      std::vector<double> one;
      std::size_t answered = static_cast<std::size_t>(kCommands);
      for (int run = 0; run < kGroupRuns; ++run) one.push_back(groupTime(site, answered));
      std::printf("group send to 1 sign: median %.2f ms\n", percentile(one, 0.5));

      Site many(kSigns);
      std::vector<double> all;
      std::size_t manyAnswered = 0;
      for (int run = 0; run < kGroupRuns; ++run) all.push_back(groupTime(many, manyAnswered));
      std::printf("group send to %d signs on %d lines: median %.2f ms (%.2fx one sign)\n", kSigns,
                  kSigns, percentile(all, 0.5), percentile(all, 0.5) / percentile(one, 0.5));
      std::printf("agent resident memory with %d signs: %ld KiB\n", kSigns,
                  residentKib(many.pid()));
      // The last sends' pictures are drawn after their answers: idle starts
      // once they are done.
      std::this_thread::sleep_for(std::chrono::seconds(5));
      const long before = processorTicks(many.pid());
      std::this_thread::sleep_for(std::chrono::seconds(10));
      const long ticks = processorTicks(many.pid()) - before;
      std::printf(
          "agent processor time while idle with %d signs: %.2f %% of one core (10 s)\n", kSigns,
          100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / 10.0);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_agent: %s\n", e.what());
    return 1;
  }
  return 0;
}
