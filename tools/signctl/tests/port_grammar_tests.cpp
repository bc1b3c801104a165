// One grammar for a port as written, read by all its readers: the grammar
// itself, --port, a sign's port in signs.conf, a value of the port map in
// ports.conf and the port layer's open. Each form is accepted by all of them
// or refused by all of them, with the same reason, when they read it.
#include <QDir>
#include <QFile>
#include <serial/port.h>
#include <serial/port_target.h>

#include "signctl_fixture.h"
#include "signs.h"

namespace signctl_test {
namespace {

struct PortForm {
  const char* name;
  const char* text;
  const char* refusal;  // nullptr: accepted
};

std::ostream& operator<<(std::ostream& os, const PortForm& c) { return os << c.name; }

const PortForm kPortForms[] = {
    {"Number", "3", nullptr},
    {"ComName", "COM3", nullptr},
    {"ComNameInLowerCase", "com3", nullptr},
    {"DevicePath", "/dev/ttyUSB0", nullptr},
    {"RawServer", "tcp://signbox.example:4001", nullptr},
    {"RawServerWithTrailingSlash", "tcp://signbox.example:4001/", nullptr},
    {"Rfc2217SchemeInAnyCase", "RFC2217://10.0.7.21:2001", nullptr},
    {"BracketedIpv6", "tcp://[::1]:4001", nullptr},
    {"BracketedIpv6WithZoneAndSlash", "rfc2217://[fe80::1%eth0]:7000/", nullptr},
    {"NumberZero", "0", "0 is outside 1 to 9999"},
    {"NumberTooLarge", "10000", "10000 is outside 1 to 9999"},
    {"ComZero", "COM0", "COM0 is outside 1 to 9999"},
    {"RelativePath", "ttyUSB0",
     "'ttyUSB0' is not a port: write a port number (1 or COM1), a device path (/dev/ttyUSB0), "
     "tcp://HOST:PORT or rfc2217://HOST:PORT"},
    {"OtherScheme", "http://gw:80",
     "'http://gw:80' is not a device server's address: write tcp://HOST:PORT or rfc2217://HOST:PORT"},
    {"UnbracketedIpv6", "tcp://::1:4001",
     "an IPv6 address goes in brackets: write 'tcp://::1:4001' as tcp://[::1]:4001"},
    {"UnbracketedIpv6WithoutPort", "rfc2217://fe80::1",
     "an IPv6 address goes in brackets: write 'rfc2217://fe80::1' as rfc2217://[fe80::1]:PORT"},
    {"NoPort", "tcp://signbox",
     "'tcp://signbox' has no port: write tcp://HOST:PORT, an IPv6 address in brackets (tcp://[::1]:4001)"},
    {"NoHost", "tcp://:4001",
     "'tcp://:4001' has no host: write tcp://HOST:PORT, an IPv6 address in brackets (tcp://[::1]:4001)"},
    {"PortTooLarge", "tcp://gw:65536",
     "the port in 'tcp://gw:65536' is not a number from 1 to 65535"},
    {"PathAfterPort", "tcp://gw:4001/x",
     "'tcp://gw:4001/x' goes on after its port; a device server's address ends there"},
    {"NameInBrackets", "tcp://[gw]:4001",
     "'gw' in 'tcp://[gw]:4001' is not an IPv6 address; only an IPv6 address goes in brackets"},
    {"UnclosedBracket", "rfc2217://[::1:4001",
     "'rfc2217://[::1:4001' lacks the ] after its IPv6 address: write rfc2217://HOST:PORT, an IPv6 address in "
     "brackets (rfc2217://[::1]:4001)"},
};

class PortForms : public SignctlTest, public ::testing::WithParamInterface<PortForm> {
 protected:
  static constexpr int kMappedPort = 7;

  // COM7=<text> in ports.conf; returns how the texts name that line.
  std::string mapInPortsConf(const std::string& text) {
    EXPECT_TRUE(QDir(config_.path()).mkpath(QStringLiteral("signlink")));
    const QString path = config_.filePath(QStringLiteral("signlink/ports.conf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("COM" + std::to_string(kMappedPort) + "=" + text + "\n").c_str());
    return "COM" + std::to_string(kMappedPort) + "= in " + path.toStdString();
  }
};

TEST_P(PortForms, EveryReaderAcceptsOrRefusesAlike) {
  const PortForm& form = GetParam();
  const bool accepted = form.refusal == nullptr;

  const serial::ParsedPort parsed = serial::parsePortTarget(form.text);
  ASSERT_EQ(parsed.ok(), accepted) << parsed.refusal;
  if (!accepted) {
    EXPECT_EQ(parsed.refusal, form.refusal);
  }

  // --port: a refusal is a usage error, before any port is opened.
  const Outcome sent = run({"send", "--dry-run", "--port", form.text, "HI"});
  if (accepted) {
    EXPECT_EQ(sent.code, 0) << sent.err;
  } else {
    EXPECT_EQ(sent.code, 2);
    EXPECT_EQ(sent.err, std::string("signctl: send: --port: ") + form.refusal + "\n");
    EXPECT_EQ(sent.out, "");
  }

  const core::SignsFile signs =
      core::parseSigns(std::string("[door]\nport = ") + form.text + "\n", "s.conf");
  if (accepted) {
    ASSERT_TRUE(signs.ok()) << signs.error;
    EXPECT_EQ(signs.signs.at(0).port, form.text);
  } else {
    EXPECT_EQ(signs.error, std::string("s.conf:2: port: ") + form.refusal);
  }

  const std::string where = mapInPortsConf(form.text);
  if (accepted) {
    EXPECT_EQ(serial::portMapRefusal(kMappedPort), "");
  } else {
    EXPECT_EQ(serial::portMapRefusal(kMappedPort), where + ": " + form.refusal);
    EXPECT_EQ(serial::open(kMappedPort), serial::kErrInvalidPort);
    EXPECT_EQ(serial::lastError(kMappedPort), "COM7: " + where + ": " + form.refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, PortForms, ::testing::ValuesIn(kPortForms),
                         [](const auto& info) { return std::string(info.param.name); });

// A malformed server address given to --port is refused as it is read: the
// same usage error with or without --dry-run, and no port opens.
TEST_F(SignctlTest, MalformedServerAddressIsAUsageErrorNotAFailedOpen) {
  const Outcome o = run({"send", "--port", "tcp://signbox", "HI"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(
      o.err,
      "signctl: send: --port: 'tcp://signbox' has no port: write tcp://HOST:PORT, an IPv6 address in brackets "
      "(tcp://[::1]:4001)\n");
  EXPECT_EQ(std::getenv("SIGNLINK_COM100"), nullptr) << "no number was lent to it";
  EXPECT_TRUE(line.readAll(50).empty());
}

}  // namespace
}  // namespace signctl_test
