// Ports behind a serial device server: the address syntax, the Telnet
// bytes of RFC 2217, and the port layer against a real ser2net on loopback.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "network_backend.h"
#include "ser2net_server.h"
#include "serial/port.h"
#include "telnet.h"

namespace {

using serial::detail::LineSettings;
using serial::detail::NetworkAddress;
using serial::detail::NetworkScheme;
using serial::detail::Parity;
namespace telnet = serial::detail::telnet;

std::vector<std::uint8_t> hex(const char* text) {
  std::vector<std::uint8_t> out;
  unsigned value = 0;
  int consumed = 0;
  while (std::sscanf(text, "%x%n", &value, &consumed) == 1) {
    out.push_back(static_cast<std::uint8_t>(value));
    text += consumed;
  }
  return out;
}

std::string dump(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char b[4];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X ", v);
    out += b;
  }
  return out;
}

// ----------------------------------------------------------- address syntax

struct AddressCase {
  const char* name;
  const char* path;
  bool valid;
  NetworkScheme scheme;
  const char* host;
  const char* port;
};

std::ostream& operator<<(std::ostream& os, const AddressCase& c) { return os << c.name; }

class NetworkAddressSyntax : public ::testing::TestWithParam<AddressCase> {};

TEST_P(NetworkAddressSyntax, ParsesOrRefusesWithAReason) {
  const AddressCase& c = GetParam();
  NetworkAddress address;
  std::string reason;
  ASSERT_EQ(serial::detail::parseNetworkAddress(c.path, &address, &reason), c.valid) << reason;
  EXPECT_TRUE(serial::detail::isNetworkPath(c.path));
  if (c.valid) {
    EXPECT_EQ(address.scheme, c.scheme);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
  } else {
    EXPECT_NE(reason.find(c.path), std::string::npos) << reason;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NetworkAddressSyntax,
    ::testing::Values(
        AddressCase{"RawIpv4", "tcp://192.168.1.20:4001", true, NetworkScheme::kRaw, "192.168.1.20", "4001"},
        AddressCase{"Rfc2217HostName", "rfc2217://shop-sign.local:2001", true, NetworkScheme::kRfc2217,
                    "shop-sign.local", "2001"},
        AddressCase{"Ipv6WithZone", "rfc2217://[fe80::1%eth0]:7000", true, NetworkScheme::kRfc2217,
                    "fe80::1%eth0", "7000"},
        AddressCase{"Ipv6Loopback", "tcp://[::1]:4001", true, NetworkScheme::kRaw, "::1", "4001"},
        AddressCase{"SchemeInAnyCase", "TCP://host:1", true, NetworkScheme::kRaw, "host", "1"},
        AddressCase{"TrailingSlash", "tcp://host:65535/", true, NetworkScheme::kRaw, "host", "65535"},
        AddressCase{"NoPort", "tcp://host", false, NetworkScheme::kRaw, "", ""},
        AddressCase{"EmptyPort", "tcp://host:", false, NetworkScheme::kRaw, "", ""},
        AddressCase{"PortZero", "tcp://host:0", false, NetworkScheme::kRaw, "", ""},
        AddressCase{"PortTooLarge", "tcp://host:65536", false, NetworkScheme::kRaw, "", ""},
        AddressCase{"NoHost", "tcp://:4001", false, NetworkScheme::kRaw, "", ""},
        AddressCase{"Ipv6WithoutBrackets", "tcp://::1:4001", false, NetworkScheme::kRaw, "", ""},
        AddressCase{"UnclosedBracket", "tcp://[::1:4001", false, NetworkScheme::kRaw, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkAddressSyntax, DevicePathsAreNotNetworkAddresses) {
  EXPECT_FALSE(serial::detail::isNetworkPath("/dev/ttyUSB0"));
  EXPECT_FALSE(serial::detail::isNetworkPath("/dev/serial/by-id/tcp://x"));
  EXPECT_FALSE(serial::detail::isNetworkPath("telnet://host:23"));
}

// ------------------------------------------------------------- Telnet bytes

TEST(TelnetBytes, DataBytesFFAreDoubledAndCrStuffedOutsideBinary) {
  const std::vector<std::uint8_t> frame = hex("53 FF 0D 0A 0D FF");
  EXPECT_EQ(dump(telnet::escapeData(frame.data(), frame.size(), true)), dump(hex("53 FF FF 0D 0A 0D FF FF")));
  EXPECT_EQ(dump(telnet::escapeData(frame.data(), frame.size(), false)),
            dump(hex("53 FF FF 0D 00 0A 0D 00 FF FF")));
}

TEST(TelnetBytes, ComPortCommandsCarryTheirValueEscaped) {
  EXPECT_EQ(dump(telnet::comPortCommand(telnet::kSetBaudRate, hex("00 00 25 80"))),
            dump(hex("FF FA 2C 01 00 00 25 80 FF F0")));
  EXPECT_EQ(dump(telnet::comPortCommand(telnet::kSetDataSize, hex("08"))), dump(hex("FF FA 2C 02 08 FF F0")));
  // 16777215 baud would put 0xFF into the value: doubled like data.
  EXPECT_EQ(dump(telnet::comPortCommand(telnet::kSetBaudRate, hex("00 FF FF FF"))),
            dump(hex("FF FA 2C 01 00 FF FF FF FF FF FF FF F0")));
}

TEST(TelnetBytes, DecoderSplitsDataFromCommandsAcrossReads) {
  telnet::Decoder decoder;
  std::vector<std::uint8_t> data;
  std::vector<telnet::Event> events;
  // Data with an escaped FF, DO COM-PORT, and an answer to SET-BAUDRATE
  // (9600) cut in the middle of its value by the network.
  const auto first = hex("41 FF FF 42 FF FD 2C FF FA 2C 65 00 00");
  const auto second = hex("25 80 FF F0 0D 00 43");
  decoder.feed(first.data(), first.size(), &data, &events);
  decoder.feed(second.data(), second.size(), &data, &events);
  EXPECT_EQ(dump(data), dump(hex("41 FF 42 0D 43")));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, telnet::Event::Kind::kNegotiation);
  EXPECT_EQ(events[0].verb, telnet::kDo);
  EXPECT_EQ(events[0].option, telnet::kOptionComPort);
  EXPECT_EQ(events[1].kind, telnet::Event::Kind::kSubnegotiation);
  EXPECT_EQ(events[1].option, telnet::kOptionComPort);
  EXPECT_EQ(dump(events[1].payload), dump(hex("65 00 00 25 80")));
}

TEST(TelnetBytes, InBinaryCrNulIsTwoDataBytes) {
  telnet::Decoder decoder;
  decoder.setBinary(true);
  std::vector<std::uint8_t> data;
  std::vector<telnet::Event> events;
  const auto bytes = hex("0D 00 FF FF");
  decoder.feed(bytes.data(), bytes.size(), &data, &events);
  EXPECT_EQ(dump(data), dump(hex("0D 00 FF")));
}

// --------------------------------------------------------- holding the line

TEST(LineHoldTime, FrameTimeAtTheLineSpeedPlusMargin) {
  LineSettings display;  // 9600 8N1: 10 bits a byte
  EXPECT_EQ(serial::detail::lineHoldTime(12, display, std::chrono::milliseconds(50)).count(), 12500 + 50000);
  LineSettings slow{1200, 7, 2, Parity::kEven};  // 11 bits a byte
  EXPECT_EQ(serial::detail::lineHoldTime(3, slow, std::chrono::milliseconds(0)).count(), 27500);
  LineSettings fast{115200, 8, 1, Parity::kNone};  // 86.8 us, rounded up
  EXPECT_EQ(serial::detail::lineHoldTime(1, fast, std::chrono::milliseconds(0)).count(), 87);
}

// ------------------------------------------------------- against ser2net

constexpr int kPort = 21;

// Maps kPort to a device server for the test's life. A raw server says
// nothing once it has passed the bytes on, so only the close margin keeps
// the connection up while ser2net opens its line; on a test machine loaded
// by parallel builds that can take far longer than on a device server.
class MappedPort {
 public:
  explicit MappedPort(const std::string& url) {
    setenv("SIGNLINK_COM21", url.c_str(), 1);
    setenv("SIGNLINK_CLOSE_MARGIN_MS", "400", 1);
  }
  ~MappedPort() {
    unsetenv("SIGNLINK_COM21");
    unsetenv("SIGNLINK_CLOSE_MARGIN_MS");
  }
};

std::string schemeName(const ::testing::TestParamInfo<Ser2netServer::Scheme>& info) {
  return info.param == Ser2netServer::Scheme::kRaw ? "Raw" : "Rfc2217";
}

class DeviceServer : public ::testing::TestWithParam<Ser2netServer::Scheme> {
 protected:
  Ser2netServer server{GetParam()};
  MappedPort mapped{server.url()};
};

TEST_P(DeviceServer, EveryByteReachesTheFarLineUnchanged) {
  // FF is Telnet's escape, CR and NUL its line-end pair: all arrive as sent.
  const auto frame = hex("53 61 31 25 4D 30 30 37 57 41 FF 0D 00 0D 0A FF FF 42");
  ASSERT_EQ(serial::open(kPort), serial::kOk) << serial::lastError(kPort);
  ASSERT_EQ(serial::configure(kPort, 12, 3), serial::kOk) << serial::lastError(kPort);
  ASSERT_EQ(serial::write(kPort, frame.data(), frame.size()), static_cast<int>(frame.size()))
      << serial::lastError(kPort);
  EXPECT_EQ(serial::close(kPort), serial::kOk);
  EXPECT_EQ(dump(server.readAll()), dump(frame));
}

TEST_P(DeviceServer, HeldPortTakesSeveralFrames) {
  ASSERT_EQ(serial::open(kPort), serial::kOk) << serial::lastError(kPort);
  ASSERT_EQ(serial::configure(kPort, 12, 3), serial::kOk) << serial::lastError(kPort);
  const auto one = hex("53 61 31 FF");
  const auto two = hex("53 61 32 0D");
  EXPECT_EQ(serial::write(kPort, one.data(), one.size()), 4) << serial::lastError(kPort);
  EXPECT_EQ(serial::write(kPort, two.data(), two.size()), 4) << serial::lastError(kPort);
  EXPECT_EQ(serial::close(kPort), serial::kOk);
  EXPECT_EQ(dump(server.readAll()), dump(hex("53 61 31 FF 53 61 32 0D")));
}

std::atomic<int> g_callbacks{0};
void countCall(int) { ++g_callbacks; }

TEST_P(DeviceServer, ReceiveCallbackSeesWhatTheFarLineSends) {
  g_callbacks = 0;
  ASSERT_EQ(serial::installReceiveCallback(kPort, &countCall, 1), serial::kOk);
  ASSERT_EQ(serial::open(kPort), serial::kOk) << serial::lastError(kPort);
  ASSERT_EQ(serial::configure(kPort, 12, 3), serial::kOk) << serial::lastError(kPort);
  // The server opens its line while the client connects; a byte written
  // before that would be lost by the pseudo-terminal, not by the layer.
  const auto probe = hex("01");
  ASSERT_EQ(serial::write(kPort, probe.data(), probe.size()), 1) << serial::lastError(kPort);
  ASSERT_EQ(dump(server.readAll()), dump(probe));
  server.writeToLine(hex("4F 4B FF 0D 0A"));
  std::vector<std::uint8_t> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < 5 && std::chrono::steady_clock::now() < deadline) {
    std::uint8_t buffer[20];
    const int n = serial::read(kPort, buffer, sizeof buffer);
    ASSERT_GE(n, 0) << serial::lastError(kPort);
    got.insert(got.end(), buffer, buffer + n);
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(dump(got), dump(hex("4F 4B FF 0D 0A")));
  EXPECT_GE(g_callbacks.load(), 1);
  EXPECT_EQ(serial::close(kPort), serial::kOk);
  EXPECT_EQ(serial::installReceiveCallback(kPort, nullptr, 1), serial::kOk);
}

TEST_P(DeviceServer, BusyServerFailsTheOpenAsBusy) {
  // Another client holds the server's one place: ser2net accepts, says
  // "Port already in use" and hangs up.
  ASSERT_EQ(serial::open(kPort), serial::kOk) << serial::lastError(kPort);
  ASSERT_EQ(serial::configure(kPort, 12, 3), serial::kOk) << serial::lastError(kPort);
  // A byte through to the far line shows the server has given its place
  // to this client.
  const auto probe = hex("01");
  ASSERT_EQ(serial::write(kPort, probe.data(), probe.size()), 1) << serial::lastError(kPort);
  ASSERT_EQ(dump(server.readAll()), dump(probe));
  const int other = 22;
  setenv("SIGNLINK_COM22", server.url().c_str(), 1);
  unsetenv("SIGNLINK_CLOSE_MARGIN_MS");  // the default margin, as callers have it
  const auto started = std::chrono::steady_clock::now();
  int status = serial::open(other);
  std::string text = serial::lastError(other);
  if (status == serial::kOk) {
    // Heard too late for the open (a loaded machine): then the configure or
    // write of this open fails instead, before anything reached the line.
    status = serial::configure(other, 12, 3);
    if (status == serial::kOk) {
      const auto frame = hex("53 61 31");
      status = serial::write(other, frame.data(), frame.size());
    }
    text = serial::lastError(other);
    serial::close(other);
  }
  const auto took = std::chrono::steady_clock::now() - started;
  unsetenv("SIGNLINK_COM22");
  EXPECT_EQ(status, serial::kErrBusy);
  EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
  EXPECT_NE(text.find("Port already in use"), std::string::npos) << text;
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  setenv("SIGNLINK_CLOSE_MARGIN_MS", "400", 1);
  EXPECT_EQ(serial::close(kPort), serial::kOk);
  EXPECT_TRUE(server.readAll(100).empty());
}

INSTANTIATE_TEST_SUITE_P(Schemes, DeviceServer,
                         ::testing::Values(Ser2netServer::Scheme::kRaw, Ser2netServer::Scheme::kRfc2217),
                         schemeName);

struct LineCase {
  const char* name;
  int baudCode;
  int modeCode;
  speed_t speed;
  bool twoStopBits;
  int oddParity;  // PARODD expected set (1) or clear (0); -1 without parity, where it means nothing
};

std::ostream& operator<<(std::ostream& os, const LineCase& c) { return os << c.name; }

class Rfc2217Line : public ::testing::TestWithParam<LineCase> {};

TEST_P(Rfc2217Line, ConfigureSetsTheFarLine) {
  const LineCase& c = GetParam();
  // The server starts its line at 1200 7O2, so the display's settings must
  // change speed and stop bits. A Linux pseudo-terminal keeps 8 data bits
  // and no parity enable whatever it is told; the server's confirmation of
  // those, which configure checks, is what shows them.
  Ser2netServer server(Ser2netServer::Scheme::kRfc2217, "1200o72");
  MappedPort mapped(server.url());
  ASSERT_EQ(serial::open(kPort), serial::kOk) << serial::lastError(kPort);
  ASSERT_EQ(serial::configure(kPort, c.baudCode, c.modeCode), serial::kOk) << serial::lastError(kPort);
  const termios tio = server.lineSettings();
  EXPECT_EQ(serial::close(kPort), serial::kOk);
  EXPECT_EQ(cfgetospeed(&tio), c.speed);
  EXPECT_EQ(cfgetispeed(&tio), c.speed);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
  if (c.oddParity >= 0) {
    EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.oddParity == 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Rfc2217Line,
    ::testing::Values(LineCase{"Display9600_8N1", 12, 3, B9600, false, -1},
                      LineCase{"Fast115200_8O2", 16, 0x0F, B115200, true, 1},
                      LineCase{"Slow2400_7E1", 9, 0x1A, B2400, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rfc2217Refused, ServerWithoutComPortOptionFailsConfigure) {
  Ser2netServer server(Ser2netServer::Scheme::kTelnetOnly);
  // The server speaks Telnet, so the open works; setting the line does not.
  MappedPort mapped("rfc2217://127.0.0.1:" + std::to_string(server.tcpPort()));
  ASSERT_EQ(serial::open(kPort), serial::kOk) << serial::lastError(kPort);
  EXPECT_EQ(serial::configure(kPort, 12, 3), serial::kErrConfigure);
  EXPECT_NE(serial::lastError(kPort).find("does not offer RFC 2217"), std::string::npos)
      << serial::lastError(kPort);
  EXPECT_EQ(serial::close(kPort), serial::kOk);
}

TEST(DeviceServerNames, HostNameAndIpv6LiteralReachTheServer) {
  const auto frame = hex("53 61 31 FF");
  {
    Ser2netServer server(Ser2netServer::Scheme::kRaw);
    MappedPort mapped("tcp://localhost:" + std::to_string(server.tcpPort()));
    ASSERT_EQ(serial::open(kPort), serial::kOk) << serial::lastError(kPort);
    ASSERT_EQ(serial::write(kPort, frame.data(), frame.size()), 4) << serial::lastError(kPort);
    serial::close(kPort);
    EXPECT_EQ(dump(server.readAll()), dump(frame));
  }
  {
    Ser2netServer server(Ser2netServer::Scheme::kRfc2217, "9600n81", "::1");
    MappedPort mapped(server.url());
    ASSERT_EQ(server.url().substr(0, 16), "rfc2217://[::1]:");
    ASSERT_EQ(serial::open(kPort), serial::kOk) << serial::lastError(kPort);
    ASSERT_EQ(serial::configure(kPort, 12, 3), serial::kOk) << serial::lastError(kPort);
    ASSERT_EQ(serial::write(kPort, frame.data(), frame.size()), 4) << serial::lastError(kPort);
    serial::close(kPort);
    EXPECT_EQ(dump(server.readAll()), dump(frame));
  }
}

// --------------------------------------------------------------- failures

// A TCP port on loopback with nothing listening: bound, never listened on,
// so no other test can be given it while this one runs.
class UnusedPort {
 public:
  UnusedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), length);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~UnusedPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct FailureCase {
  const char* name;
  std::string (*url)(int unusedPort);
  std::vector<const char*> textHolds;
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

class NetworkOpenFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(NetworkOpenFailure, FailsPromptlyNamingHostAndReason) {
  const FailureCase& c = GetParam();
  UnusedPort unused;
  setenv("SIGNLINK_CONNECT_TIMEOUT_MS", "4000", 1);
  MappedPort mapped(c.url(unused.port()));
  const auto started = std::chrono::steady_clock::now();
  const int status = serial::open(kPort);
  const auto took = std::chrono::steady_clock::now() - started;
  unsetenv("SIGNLINK_CONNECT_TIMEOUT_MS");
  EXPECT_LT(status, 0);
  EXPECT_NE(status, serial::kErrBusy);
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  const std::string text = serial::lastError(kPort);
  EXPECT_EQ(text.rfind("COM21: ", 0), 0u) << text;
  for (const char* part : c.textHolds) EXPECT_NE(text.find(part), std::string::npos) << text;
  EXPECT_EQ(serial::close(kPort), serial::kErrNotOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NetworkOpenFailure,
    ::testing::Values(
        FailureCase{"NothingListens",
                    [](int port) { return "tcp://127.0.0.1:" + std::to_string(port); },
                    {"connection refused by 127.0.0.1 port"}},
        FailureCase{"NothingListensRfc2217",
                    [](int port) { return "rfc2217://127.0.0.1:" + std::to_string(port); },
                    {"connection refused by 127.0.0.1 port"}},
        FailureCase{"NameDoesNotResolve", [](int) { return std::string("tcp://no-such-sign.invalid:4001"); },
                    {"host name \"no-such-sign.invalid\" not resolved"}},
        FailureCase{"MalformedAddress", [](int) { return std::string("tcp://192.168.1.20"); },
                    {"tcp://192.168.1.20", "has no port"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkOpenFailure, ServerThatNeverAnswersTimesOutAtTheBound) {
  // A listener with a full backlog: the kernel drops further connection
  // requests, so a connect would wait for as long as TCP retries.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), length), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)::connect(s, reinterpret_cast<sockaddr*>(&a), length);
    fillers.push_back(s);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  setenv("SIGNLINK_CONNECT_TIMEOUT_MS", "300", 1);
  MappedPort mapped("tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  const auto started = std::chrono::steady_clock::now();
  const int status = serial::open(kPort);
  const auto took = std::chrono::steady_clock::now() - started;
  unsetenv("SIGNLINK_CONNECT_TIMEOUT_MS");
  for (int s : fillers) ::close(s);
  ::close(listener);
  EXPECT_EQ(status, serial::kErrSystem);
  EXPECT_NE(serial::lastError(kPort).find("within 300 ms (timed out)"), std::string::npos)
      << serial::lastError(kPort);
  EXPECT_LT(took, std::chrono::milliseconds(2000));
}

TEST(NetworkSettings, EnvironmentThenPortMapFileThenDefaults) {
  char folder[] = "/tmp/signlink-settings-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const std::string dir = folder;
  ::mkdir((dir + "/signlink").c_str(), 0755);
  {
    std::ofstream file(dir + "/signlink/ports.conf");
    file << "# device servers\nCOM1=tcp://10.0.0.5:4001\nconnect_timeout_ms = 1500\n";
  }
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  setenv("SIGNLINK_CLOSE_MARGIN_MS", "75", 1);
  auto settings = serial::detail::networkSettings();
  EXPECT_EQ(settings.connectTimeout.count(), 1500);
  EXPECT_EQ(settings.closeMargin.count(), 75);
  setenv("SIGNLINK_CONNECT_TIMEOUT_MS", "250", 1);
  setenv("SIGNLINK_CLOSE_MARGIN_MS", "soon", 1);  // not a number: the default stays
  settings = serial::detail::networkSettings();
  EXPECT_EQ(settings.connectTimeout.count(), 250);
  EXPECT_EQ(settings.closeMargin.count(), 50);
  unsetenv("SIGNLINK_CONNECT_TIMEOUT_MS");
  unsetenv("SIGNLINK_CLOSE_MARGIN_MS");
  EXPECT_EQ(serial::devicePathFor(1), "tcp://10.0.0.5:4001");
  if (oldXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
  std::remove((dir + "/signlink/ports.conf").c_str());
  ::rmdir((dir + "/signlink").c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
