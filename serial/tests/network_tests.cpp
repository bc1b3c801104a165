// Ports behind a serial device server: the address syntax, the Telnet
// bytes of RFC 2217, and the port layer against a real ser2net on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "network_backend.h"
#include "serial_seams.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "eventually.h"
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
        AddressCase{"RawIpv4", "tcp://192.168.1.20:4001", true, NetworkScheme::kRaw, "192.168.1.20",
                    "4001"},
        AddressCase{"Rfc2217HostName", "rfc2217://shop-sign.local:2001", true,
                    NetworkScheme::kRfc2217, "shop-sign.local", "2001"},
        AddressCase{"Ipv6WithZone", "rfc2217://[fe80::1%eth0]:7000", true, NetworkScheme::kRfc2217,
                    "fe80::1%eth0", "7000"},
        AddressCase{"Ipv6Loopback", "tcp://[::1]:4001", true, NetworkScheme::kRaw, "::1", "4001"},
        AddressCase{"SchemeInAnyCase", "TCP://host:1", true, NetworkScheme::kRaw, "host", "1"},
        AddressCase{"TrailingSlash", "tcp://host:65535/", true, NetworkScheme::kRaw, "host",
                    "65535"},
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
  EXPECT_EQ(dump(telnet::escapeData(frame.data(), frame.size(), true)),
            dump(hex("53 FF FF 0D 0A 0D FF FF")));
  EXPECT_EQ(dump(telnet::escapeData(frame.data(), frame.size(), false)),
            dump(hex("53 FF FF 0D 00 0A 0D 00 FF FF")));
}

TEST(TelnetBytes, ComPortCommandsCarryTheirValueEscaped) {
  EXPECT_EQ(dump(telnet::comPortCommand(telnet::kSetBaudRate, hex("00 00 25 80"))),
            dump(hex("FF FA 2C 01 00 00 25 80 FF F0")));
  EXPECT_EQ(dump(telnet::comPortCommand(telnet::kSetDataSize, hex("08"))),
            dump(hex("FF FA 2C 02 08 FF F0")));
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
  EXPECT_EQ(serial::detail::lineHoldTime(12, display, std::chrono::milliseconds(50)).count(),
            12500 + 50000);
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
  explicit MappedPort(const std::string& url) : port_("SIGNLINK_COM21", url) {}

 private:
  serial_testing::ScopedEnv port_;
  serial_testing::ScopedEnv margin_{"SIGNLINK_CLOSE_MARGIN_MS", "400"};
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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
  int status = serial::kOk;
  std::string text;
  std::chrono::steady_clock::duration took{};
  {
    serial_testing::ScopedEnv otherPort("SIGNLINK_COM22", server.url());
    serial_testing::ScopedEnv defaultMargin("SIGNLINK_CLOSE_MARGIN_MS",
                                            std::nullopt);  // as callers have it
    const auto started = std::chrono::steady_clock::now();
    status = serial::open(other);
    text = serial::lastError(other);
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
    took = std::chrono::steady_clock::now() - started;
  }
  EXPECT_EQ(status, serial::kErrBusy);
  EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
  EXPECT_NE(text.find("Port already in use"), std::string::npos) << text;
  // A guard against hanging only: the busy notice comes at once.
  EXPECT_LT(took, std::chrono::seconds(15));
  EXPECT_EQ(serial::close(kPort), serial::kOk);
  EXPECT_TRUE(server.readAll(100).empty());
}

INSTANTIATE_TEST_SUITE_P(Schemes, DeviceServer,
                         ::testing::Values(Ser2netServer::Scheme::kRaw,
                                           Ser2netServer::Scheme::kRfc2217),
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
  ASSERT_EQ(serial::configure(kPort, c.baudCode, c.modeCode), serial::kOk)
      << serial::lastError(kPort);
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

INSTANTIATE_TEST_SUITE_P(Rows, Rfc2217Line,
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
  // A refusal comes at once; a name server that is slow to say "no such
  // name" meets the bound, and the text says the same either way.
  serial_testing::ScopedEnv bound("SIGNLINK_CONNECT_TIMEOUT_MS", "5000");
  MappedPort mapped(c.url(unused.port()));
  const auto started = std::chrono::steady_clock::now();
  const int status = serial::open(kPort);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(status, 0);
  EXPECT_NE(status, serial::kErrBusy);
  EXPECT_LT(took, std::chrono::seconds(30));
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
        FailureCase{"NameDoesNotResolve",
                    [](int) { return std::string("tcp://no-such-sign.invalid:4001"); },
                    {"host name \"no-such-sign.invalid\" not resolved"}},
        FailureCase{"MalformedAddress",
                    [](int) { return std::string("tcp://192.168.1.20"); },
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
  // Full once the kernel drops a filler's connection request.
  ASSERT_TRUE(serial_testing::eventually([&] {
    return serial_testing::kernelListsTcpSocket(ntohs(a.sin_port), serial_testing::TcpEnd::kRemote,
                                                serial_testing::kTcpSynSent);
  }));
  serial_testing::ScopedEnv bound("SIGNLINK_CONNECT_TIMEOUT_MS", "300");
  MappedPort mapped("tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  const auto started = std::chrono::steady_clock::now();
  const int status = serial::open(kPort);
  const auto took = std::chrono::steady_clock::now() - started;
  for (int s : fillers) ::close(s);
  ::close(listener);
  EXPECT_EQ(status, serial::kErrSystem);
  EXPECT_NE(serial::lastError(kPort).find("within 300 ms (timed out)"), std::string::npos)
      << serial::lastError(kPort);
  EXPECT_LT(took, std::chrono::seconds(15));
}

// A write that fails is final: the connection is reset, so the part of the
// frame still queued never reaches the server, and the held port takes no
// further frame on that connection (whose stream may end inside a frame).
TEST(FailedWrite, ResetsTheConnectionAndIsNeverReused) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), length);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  ::listen(listener, 1);
  serial_testing::ScopedEnv bound("SIGNLINK_CONNECT_TIMEOUT_MS", "300");
  MappedPort mapped("tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));

  // A server that takes the connection and reads nothing: far more bytes
  // than the socket buffers on both sides hold cannot go within the bound.
  const std::vector<std::uint8_t> frame(64 * 1024 * 1024, 0x41);
  const int opened = serial::open(kPort);
  const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  const int written =
      opened == serial::kOk ? serial::write(kPort, frame.data(), frame.size()) : opened;
  const std::string why = serial::lastError(kPort);
  const auto small = hex("53 61 31");
  const int again = serial::write(kPort, small.data(), small.size());
  const std::string whyAgain = serial::lastError(kPort);

  // The server now reads: what had reached it before the reset, then the reset.
  std::size_t received = 0;
  int end = 0;
  std::vector<std::uint8_t> chunk(1 << 16);
  for (;;) {
    const ssize_t n = ::recv(server, chunk.data(), chunk.size(), 0);
    if (n > 0) {
      received += static_cast<std::size_t>(n);
      continue;
    }
    end = n == 0 ? 0 : errno;
    break;
  }
  serial::close(kPort);
  ::close(server);
  ::close(listener);

  EXPECT_EQ(opened, serial::kOk);
  EXPECT_EQ(written, serial::kErrWrite) << why;
  EXPECT_EQ(again, serial::kErrWrite);
  EXPECT_NE(whyAgain.find("reset after a failed send"), std::string::npos) << whyAgain;
  EXPECT_LT(received, frame.size());
  EXPECT_EQ(end, ECONNRESET) << "the connection ended in order, as if the frame were complete";
}

// ------------------------------------------------------------ ports.conf

// A ports.conf of the test's own, found through XDG_CONFIG_HOME.
class PortsConf {
 public:
  explicit PortsConf(const std::string& content) {
    char folder[] = "/tmp/signlink-conf-XXXXXX";
    if (mkdtemp(folder)) dir_ = folder;
    ::mkdir((dir_ + "/signlink").c_str(), 0755);
    std::ofstream(dir_ + "/signlink/ports.conf") << content;
    xdg_.emplace("XDG_CONFIG_HOME", dir_);
  }
  ~PortsConf() {
    xdg_.reset();
    std::remove((dir_ + "/signlink/ports.conf").c_str());
    ::rmdir((dir_ + "/signlink").c_str());
    ::rmdir(dir_.c_str());
  }

 private:
  std::string dir_;
  std::optional<serial_testing::ScopedEnv> xdg_;
};

struct ConfCase {
  const char* name;
  const char* content;
  const char* com1;       // devicePathFor(1)
  long connectTimeoutMs;  // networkSettings()
};

std::ostream& operator<<(std::ostream& os, const ConfCase& c) { return os << c.name; }

class PortsConfRules : public ::testing::TestWithParam<ConfCase> {};

// The port map and the network settings read the file by the same rules.
TEST_P(PortsConfRules, PortMapAndNetworkSettingsReadAlike) {
  const ConfCase& c = GetParam();
  serial_testing::ScopedEnv noPort("SIGNLINK_COM1", std::nullopt);
  serial_testing::ScopedEnv noTimeout("SIGNLINK_CONNECT_TIMEOUT_MS", std::nullopt);
  PortsConf conf(c.content);
  EXPECT_EQ(serial::devicePathFor(1), c.com1);
  EXPECT_EQ(serial::detail::networkSettings().connectTimeout.count(), c.connectTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PortsConfRules,
    ::testing::Values(ConfCase{"KeysInAnyCaseBlanksAround",
                               " com1 = tcp://10.0.0.5:4001 \n\tconnect_timeout_ms\t=1500\r\n",
                               "tcp://10.0.0.5:4001", 1500},
                      ConfCase{"CommentLinesDoNotCount",
                               "# COM1=/dev/ttyUSB9\n  #CONNECT_TIMEOUT_MS=10\nCOM1=/dev/ttyUSB1\n",
                               "/dev/ttyUSB1", 3000},
                      ConfCase{"EmptyValueGivesWayToALaterLine",
                               "COM1=\nCONNECT_TIMEOUT_MS= \nCOM1=/dev/ttyUSB2\n"
                               "CONNECT_TIMEOUT_MS=700\n",
                               "/dev/ttyUSB2", 700},
                      ConfCase{"FirstLineWins",
                               "COM1=/dev/ttyUSB3\nCOM1=/dev/ttyUSB4\nCONNECT_TIMEOUT_MS=800\n"
                               "CONNECT_TIMEOUT_MS=900\n",
                               "/dev/ttyUSB3", 800},
                      ConfCase{"HashAfterTheEqualsSignIsPartOfTheValue",
                               "COM1=/dev/serial/by-id/usb#1\n", "/dev/serial/by-id/usb#1", 3000},
                      ConfCase{"LinesWithoutEqualsSignAreSkipped",
                               "COM1 /dev/ttyUSB5\nCONNECT_TIMEOUT_MS\n", "/dev/ttyS0", 3000},
                      ConfCase{"ASettingThatIsNotANumberKeepsTheDefault",
                               "CONNECT_TIMEOUT_MS=soon\n", "/dev/ttyS0", 3000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkSettings, EnvironmentBeforePortMapFileBeforeDefaults) {
  PortsConf conf("CONNECT_TIMEOUT_MS=1500\nCLOSE_MARGIN_MS=20\n");
  {
    serial_testing::ScopedEnv margin("SIGNLINK_CLOSE_MARGIN_MS", "75");
    serial_testing::ScopedEnv timeout("SIGNLINK_CONNECT_TIMEOUT_MS", std::nullopt);
    const auto settings = serial::detail::networkSettings();
    EXPECT_EQ(settings.connectTimeout.count(), 1500);
    EXPECT_EQ(settings.closeMargin.count(), 75);
  }
  {
    serial_testing::ScopedEnv timeout("SIGNLINK_CONNECT_TIMEOUT_MS", "250");
    serial_testing::ScopedEnv margin("SIGNLINK_CLOSE_MARGIN_MS",
                                     "soon");  // not a number: the file's value
    const auto settings = serial::detail::networkSettings();
    EXPECT_EQ(settings.connectTimeout.count(), 250);
    EXPECT_EQ(settings.closeMargin.count(), 20);
  }
}

// ------------------------------------------------ misbehaving servers

// A scripted device server on loopback that misbehaves in one way, for as
// long as it lives. It takes one client.
class ScriptedServer {
 public:
  enum class Script {
    kFloodRaw,               // sends data without pause, reads what comes
    kFloodRfc2217,           // the same with Telnet, answering COM-PORT commands
    kEndlessSubnegotiation,  // agrees to COM-PORT, then IAC SB 44 and never IAC SE
    kAskWithoutReading,      // agrees to COM-PORT, then IAC WILL 1 over and over, reads nothing
  };

  explicit ScriptedServer(Script script) : script_(script) {
    listener_ = serial_testing::listenOnLoopback(1, port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string url() const {
    return std::string(script_ == Script::kFloodRaw ? "tcp" : "rfc2217") +
           "://127.0.0.1:" + std::to_string(port_);
  }

 private:
  bool waitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 10) > 0;
  }

  // Sends what it can without waiting; false once the client is gone.
  bool offer(int fd, const std::vector<std::uint8_t>& bytes) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK;
  }

  // Reads what the client sent and answers each COM-PORT command with the
  // server's code (command + 100) and the value asked for.
  bool answer(int fd) {
    std::uint8_t chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (script_ != Script::kFloodRfc2217) return true;
    pending_.insert(pending_.end(), chunk, chunk + n);
    for (;;) {
      const std::vector<std::uint8_t> start = {0xFF, 0xFA, 0x2C};
      const auto from = std::search(pending_.begin(), pending_.end(), start.begin(), start.end());
      const std::vector<std::uint8_t> end = {0xFF, 0xF0};
      const auto to = std::search(from, pending_.end(), end.begin(), end.end());
      if (from == pending_.end() || to == pending_.end() || to - from < 4) break;
      std::vector<std::uint8_t> reply = {0xFF, 0xFA, 0x2C,
                                         static_cast<std::uint8_t>(from[3] + 100)};
      reply.insert(reply.end(), from + 4, to);
      reply.insert(reply.end(), {0xFF, 0xF0});
      (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      pending_.erase(pending_.begin(), to + 2);
    }
    return true;
  }

  void serve() {
    int fd = -1;
    while (!stop_ && fd < 0) {
      if (waitFor(listener_, POLLIN)) fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (fd < 0) return;
    const std::vector<std::uint8_t> data(4096, 0x41);
    std::vector<std::uint8_t> openSub = {0xFF, 0xFA, 0x2C, 0x0A};
    std::vector<std::uint8_t> asks;
    for (int i = 0; i < 1000; ++i) asks.insert(asks.end(), {0xFF, 0xFB, 0x01});
    if (script_ != Script::kFloodRaw) (void)offer(fd, {0xFF, 0xFD, 0x2C});  // DO COM-PORT-OPTION
    if (script_ == Script::kEndlessSubnegotiation) (void)offer(fd, openSub);
    bool up = true;
    while (!stop_ && up) {
      switch (script_) {
        case Script::kFloodRaw:
        case Script::kFloodRfc2217:
        case Script::kEndlessSubnegotiation: up = answer(fd) && offer(fd, data); break;
        case Script::kAskWithoutReading: up = offer(fd, asks); break;
      }
      (void)waitFor(fd, POLLOUT);
    }
    ::close(fd);
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::vector<std::uint8_t> pending_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A listener whose backlog is full: a connect to it never completes.
class FullListener {
 public:
  FullListener() {
    listener_ = serial_testing::listenOnLoopback(0, port_);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    const socklen_t length = sizeof a;
    for (int i = 0; i < 4; ++i) {
      const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      (void)::connect(s, reinterpret_cast<sockaddr*>(&a), length);
      fillers_.push_back(s);
    }
    // Full once every filler is either queued or kept waiting, its
    // connection request dropped; those waiting are not the code's own.
    full_ = serial_testing::eventually([&] {
      fillersWaiting_ = waitingConnects();
      const int queued = serial_testing::kernelCountsTcpSockets(
          port_, serial_testing::TcpEnd::kRemote, serial_testing::kTcpEstablished);
      return fillersWaiting_ > 0 && fillersWaiting_ + queued == static_cast<int>(fillers_.size());
    });
  }
  ~FullListener() {
    for (int s : fillers_) ::close(s);
    ::close(listener_);
  }
  std::string url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  bool full() const { return full_; }

  // Whether a connect to this listener other than the fillers' is under
  // way (the kernel lists one more socket in SYN-SENT towards it), read
  // from /proc.
  bool connectPending() const { return waitingConnects() > fillersWaiting_; }

 private:
  int waitingConnects() const {
    return serial_testing::kernelCountsTcpSockets(port_, serial_testing::TcpEnd::kRemote,
                                                  serial_testing::kTcpSynSent);
  }

  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
  int fillersWaiting_ = 0;
  bool full_ = false;
};

// One frame through a port the way every export sends it. The first step
// that fails gives the result.
int sendOnce(int port, const std::vector<std::uint8_t>& frame) {
  int status = serial::open(port);
  if (status != serial::kOk) return status;
  status = serial::configure(port, 12, 3);
  if (status == serial::kOk) status = serial::write(port, frame.data(), frame.size());
  serial::close(port);
  return status;
}

enum class Peer { kScripted, kNeverConnects };

struct MisbehaviourCase {
  const char* name;
  Peer peer;
  ScriptedServer::Script script;
  const char* connectTimeoutMs;
  int expected;                  // sendOnce's result
  bool boundedReceiveBuffer;     // the received bytes reached their cap
  bool otherPortSendsMeanwhile;  // a local port sends from another thread during the call
};

std::ostream& operator<<(std::ostream& os, const MisbehaviourCase& c) { return os << c.name; }

class MisbehavingServer : public ::testing::TestWithParam<MisbehaviourCase> {};

// Each call ends with its result within a guard far beyond its own bounds
// (it never hangs), memory stays bounded, and other ports go on meanwhile.
TEST_P(MisbehavingServer, CallEndsInTimeWithBoundedMemory) {
  const MisbehaviourCase& c = GetParam();
  const auto frame = hex("53 61 31 25 4D 30 30 37 57 41 FF 0D 00 0D 0A FF FF 42");
  std::optional<ScriptedServer> scripted;
  std::optional<FullListener> silent;
  std::string url;
  if (c.peer == Peer::kScripted) {
    url = scripted.emplace(c.script).url();
  } else {
    url = silent.emplace().url();
    ASSERT_TRUE(silent->full()) << "the listener's backlog never filled";
  }
  MappedPort mapped(url);
  serial_testing::ScopedEnv bound("SIGNLINK_CONNECT_TIMEOUT_MS", c.connectTimeoutMs);
  PtyPair local(23);
  (void)serial::detail::takeNetworkReceivedPeak();

  std::atomic<bool> callDone{false};
  std::atomic<bool> otherDoneFirst{false};
  int otherResult = serial::kOk;
  int sameNumberMeanwhile = serial::kErrBusy;
  std::thread other;
  const auto started = std::chrono::steady_clock::now();
  if (c.otherPortSendsMeanwhile) {
    other = std::thread([&] {
      // Once the network open is inside its connect, so that it would be
      // holding up this call if anything were held across it.
      while (!callDone && !silent->connectPending())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sameNumberMeanwhile = serial::open(kPort);
      otherResult = sendOnce(local.port(), frame);
      otherDoneFirst = !callDone;
    });
  }
  const int result = sendOnce(kPort, frame);
  callDone = true;
  const auto took = std::chrono::steady_clock::now() - started;
  if (other.joinable()) other.join();

  EXPECT_EQ(result, c.expected) << serial::lastError(kPort);
  EXPECT_LT(took, std::chrono::seconds(30));
  if (c.boundedReceiveBuffer) {
    const std::size_t peak = serial::detail::takeNetworkReceivedPeak();
    EXPECT_GT(peak, 0u);
    EXPECT_LE(peak, 64u * 1024u);
  }
  if (c.otherPortSendsMeanwhile) {
    EXPECT_EQ(otherResult, static_cast<int>(frame.size())) << serial::lastError(local.port());
    EXPECT_TRUE(otherDoneFirst) << "the local port waited for the network open";
    EXPECT_EQ(sameNumberMeanwhile, serial::kErrBusy) << "a second open of the number under way";
    EXPECT_EQ(dump(local.readAll()), dump(frame));
  }
}

constexpr int kSent = 18;  // the frame's length: written whole

INSTANTIATE_TEST_SUITE_P(
    Rows, MisbehavingServer,
    ::testing::Values(MisbehaviourCase{"FloodRaw", Peer::kScripted,
                                       ScriptedServer::Script::kFloodRaw, "10000", kSent, true,
                                       false},
                      MisbehaviourCase{"FloodRfc2217", Peer::kScripted,
                                       ScriptedServer::Script::kFloodRfc2217, "10000", kSent, true,
                                       false},
                      MisbehaviourCase{"SubnegotiationNeverEnds", Peer::kScripted,
                                       ScriptedServer::Script::kEndlessSubnegotiation, "500",
                                       serial::kErrConfigure, false, false},
                      MisbehaviourCase{"AsksForRepliesWithoutReading", Peer::kScripted,
                                       ScriptedServer::Script::kAskWithoutReading, "500",
                                       serial::kErrConfigure, false, false},
                      // The bound is long so that the local port, free to go, is done
                      // long before it, however loaded the machine.
                      MisbehaviourCase{"ConnectNeverCompletesWhileALocalPortSends",
                                       Peer::kNeverConnects, ScriptedServer::Script::kFloodRaw,
                                       "8000", serial::kErrSystem, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
