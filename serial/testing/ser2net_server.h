// A real serial device server for tests: Debian's ser2net, started on
// 127.0.0.1 (or ::1) with a configuration written for the test, its serial
// side a pseudo-terminal whose other end the test reads. The server is
// killed when the object goes, and also if the test process dies first.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "loopback.h"
#include "pty_pair.h"

class Ser2netServer {
 public:
  // kTelnetOnly: Telnet without the COM-PORT-OPTION, a server that refuses
  // to set its line.
  enum class Scheme { kRaw, kRfc2217, kTelnetOnly };

  // `lineOptions` is ser2net's setting of the far line at each connect
  // ("9600n81"; another value shows that RFC 2217 changed it).
  explicit Ser2netServer(Scheme scheme, const std::string& lineOptions = "9600n81",
                         const std::string& listenHost = "127.0.0.1")
      : scheme_(scheme), host_(listenHost) {
    char folder[] = "/tmp/signlink-ser2net-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp");
    folder_ = folder;
    // A port found free may be taken by another test before ser2net binds
    // it; then ser2net gives up and another port is tried.
    for (int attempt = 0; attempt < 8 && pid_ <= 0; ++attempt) start(lineOptions);
    if (pid_ <= 0)
      throw std::runtime_error("ser2net did not start; see " + folder_ + "/ser2net.log");
  }

  ~Ser2netServer() {
    stop();
    std::remove((folder_ + "/ser2net.yaml").c_str());
    std::remove((folder_ + "/ser2net.log").c_str());
    std::remove((folder_ + "/ser2net.pid").c_str());
    ::rmdir(folder_.c_str());
  }
  Ser2netServer(const Ser2netServer&) = delete;
  Ser2netServer& operator=(const Ser2netServer&) = delete;

  int tcpPort() const { return port_; }
  // The port map value that reaches this server.
  std::string url() const {
    const std::string host = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    return std::string(scheme_ == Scheme::kRaw ? "tcp://" : "rfc2217://") + host + ":" +
           std::to_string(port_);
  }
  // The far line as the server left it.
  termios lineSettings() const {
    termios tio{};
    tcgetattr(pty_.slaveFd(), &tio);
    return tio;
  }

  // Everything that has arrived on the far line, waiting up to `timeoutMs`
  // for the first byte and briefly for more.
  std::vector<std::uint8_t> readAll(int timeoutMs = 2000) { return pty_.readAll(timeoutMs, 50); }

  void writeToLine(const std::vector<std::uint8_t>& bytes) { pty_.writeToLine(bytes); }

 private:
  static int freePort(const std::string& host) {
    const bool v6 = host.find(':') != std::string::npos;
    const int s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage storage{};
    socklen_t length;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      inet_pton(AF_INET, host.c_str(), &a->sin_addr);
      length = sizeof *a;
    }
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
      port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    ::close(s);
    return port;
  }

  // Whether the kernel lists a socket listening on the port (read from
  // /proc, so no probe connection occupies the server's one client place).
  bool listening() const {
    return serial_testing::kernelListsTcpSocket(port_, serial_testing::TcpEnd::kLocal,
                                                serial_testing::kTcpListen);
  }

  void start(const std::string& lineOptions) {
    port_ = freePort(host_);
    if (port_ <= 0) return;
    const std::string accepter = std::string(scheme_ == Scheme::kRaw       ? "tcp,"
                                             : scheme_ == Scheme::kRfc2217 ? "telnet(rfc2217),tcp,"
                                                                           : "telnet,tcp,") +
                                 host_ + "," + std::to_string(port_);
    {
      std::ofstream yaml(folder_ + "/ser2net.yaml");
      yaml << "connection: &line\n"
           << "  accepter: " << accepter << "\n"
           << "  connector: serialdev," << pty_.slaveName() << "," << lineOptions << ",local\n"
           << "  options:\n"
           << "    max-connections: 1\n"
           << "    kickolduser: false\n";
    }
    const std::string config = folder_ + "/ser2net.yaml";
    const std::string pidFile = folder_ + "/ser2net.pid";
    const std::string log = folder_ + "/ser2net.log";
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
      serial_testing::dieWithParent(parent);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      ::execlp("ser2net", "ser2net", "-n", "-u", "-c", config.c_str(), "-P", pidFile.c_str(),
               static_cast<char*>(nullptr));
      ::execl("/usr/sbin/ser2net", "ser2net", "-n", "-u", "-c", config.c_str(), "-P",
              pidFile.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (listening()) return;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) break;  // it gave up
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop();
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_ || done < 0) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  Scheme scheme_;
  std::string host_;
  PseudoTerminal pty_;
  std::string folder_;
  int port_ = 0;
  pid_t pid_ = -1;
};
