// `signctl send --group all` to many signs, each on a line of its own: the
// wall time of the whole program (started, sent, exited) for 1, 8 and 32
// signs on pseudo-terminals and for 8 signs behind a ser2net each on
// loopback, against one sign's. The signs of one run go at once, so the
// goal is 32 signs within 1.5 times one sign's time. The median of a few
// runs; every sign must answer ok, or the figure is not printed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pty_pair.h"
#include "ser2net_server.h"

namespace {

constexpr int kRuns = 7;

std::string g_configFolder;

// The run's exit code and standard output.
int runSignctl(std::string& out) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    setenv("XDG_CONFIG_HOME", g_configFolder.c_str(), 1);
    execl(SIGNCTL_PROGRAM, SIGNCTL_PROGRAM, "send", "--group", "all",
          "Welcome - opening hours 9:00 to 18:00", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  out.clear();
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeSigns(const std::vector<std::string>& ports) {
  std::ofstream file(g_configFolder + "/signlink/signs.conf");
  for (std::size_t i = 0; i < ports.size(); ++i)
    file << "[sign-" << i + 1 << "]\nport = " << ports[i] << "\naddress = " << i + 1 << "\n";
}

// Median wall time in milliseconds; `drain` empties the far ends between runs.
template <typename Drain>
double timeSend(const std::vector<std::string>& ports, Drain drain) {
  writeSigns(ports);
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    const int code = runSignctl(out);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    drain();
    const auto oks = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    if (code != 0 || oks != ports.size() || out.find("failed") != std::string::npos) {
      std::fprintf(stderr, "signctl exited %d:\n%s", code, out.c_str());
      return -1;
    }
    times.push_back(took.count());
    // ser2net closes its line a moment after the client goes.
    usleep(150000);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double onPtys(int count) {
  std::vector<std::unique_ptr<PseudoTerminal>> lines;
  std::vector<std::string> ports;
  for (int i = 0; i < count; ++i) {
    lines.push_back(std::make_unique<PseudoTerminal>());
    ports.push_back(lines.back()->slaveName());
  }
  return timeSend(ports, [&] {
    for (auto& line : lines) line->readAll(0, 0);
  });
}

// The same signs at addresses 1..count on one line: sent in turn.
double oneLine(int count) {
  PseudoTerminal line;
  return timeSend(std::vector<std::string>(static_cast<std::size_t>(count), line.slaveName()),
                  [&] { line.readAll(0, 0); });
}

double behindSer2net(int count) {
  std::vector<std::unique_ptr<Ser2netServer>> servers;
  std::vector<std::string> ports;
  for (int i = 0; i < count; ++i) {
    servers.push_back(std::make_unique<Ser2netServer>(Ser2netServer::Scheme::kRaw));
    ports.push_back(servers.back()->url());
  }
  return timeSend(ports, [&] {
    for (auto& server : servers) server->readAll(300);
  });
}

void report(const char* what, double ms, double oneSign) {
  if (ms < 0) {
    std::printf("%-34s failed\n", what);
    return;
  }
  std::printf("%-34s %8.1f ms  %5.2fx one sign\n", what, ms, ms / oneSign);
}

}  // namespace

int main() {
  char folder[] = "/tmp/signctl-signs-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  g_configFolder = folder;
  if (std::system(("mkdir -p " + g_configFolder + "/signlink").c_str()) != 0) return 1;

  std::printf(
      "signctl send --group all, median of %d runs (one 49-byte frame and 100 ms wait per sign)\n",
      kRuns);
  const double one = onPtys(1);
  report("1 sign on a pty", one, one);
  report("8 signs, each on its own pty", onPtys(8), one);
  const double thirtyTwo = onPtys(32);
  report("32 signs, each on its own pty", thirtyTwo, one);
  report("8 signs on one pty (in turn)", oneLine(8), one);
  const double oneServer = behindSer2net(1);
  report("1 sign behind ser2net (tcp)", oneServer, oneServer);
  report("8 signs, each behind its ser2net", behindSer2net(8), oneServer);
  if (one > 0 && thirtyTwo > 0)
    std::printf("goal, 32 signs within 1.5x one sign: %s\n",
                thirtyTwo <= 1.5 * one ? "met" : "NOT met");

  std::remove((g_configFolder + "/signlink/signs.conf").c_str());
  rmdir((g_configFolder + "/signlink").c_str());
  rmdir(g_configFolder.c_str());
  return 0;
}
