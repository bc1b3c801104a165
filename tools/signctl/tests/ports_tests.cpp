// signctl ports over a device folder of the test's own: an adapter's by-id
// link and a ttyUSB name that lead to pseudo-terminals, a ttyS node that is
// no terminal, and a port map from ports.conf and the environment.
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "signctl_fixture.h"

namespace signctl_test {
namespace {

class Ports : public SignctlTest {
 protected:
  void SetUp() override {
    // The base goes first: it points XDG_CONFIG_HOME at config_, the folder writePortsConf later
    // fills.
    SignctlTest::SetUp();
    ASSERT_TRUE(devices_.isValid());
    ASSERT_TRUE(QDir(devices_.path()).mkpath(QStringLiteral("serial/by-id")));
    ASSERT_EQ(symlink(adapter_.slaveName().c_str(),
                      path("serial/by-id/usb-FTDI_FT232R_A1-if00-port0").c_str()),
              0);
    ASSERT_EQ(symlink(adapter_.slaveName().c_str(), path("ttyUSB0").c_str()), 0);
    // An ordinary empty file under a serial port's name: it exists but is no terminal, and the
    // listing below has no row for it.
    QFile noUart(QString::fromStdString(path("ttyS0")));
    ASSERT_TRUE(noUart.open(QIODevice::WriteOnly));
  }

  std::string path(const std::string& name) const {
    return devices_.path().toStdString() + "/" + name;
  }

  void writePortsConf(const std::string& text) {
    ASSERT_TRUE(QDir(config_.path()).mkpath(QStringLiteral("signlink")));
    QFile file(config_.filePath(QStringLiteral("signlink/ports.conf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.c_str());
  }

  QTemporaryDir devices_;
  PseudoTerminal adapter_;
  // Reached through a COM12 line in ports.conf, not through a name in the device folder.
  PseudoTerminal mapped_;
};

TEST_F(Ports, ListsAdaptersAccessAndThePortMap) {
  // COM13 lacks the brackets of an IPv6 address. The run still exits 0 with nothing on stderr, and
  // the refusal stands in that entry's own row.
  writePortsConf("# the shop's sign\nCOM12 = " + mapped_.slaveName() +
                 "\nCOM13 = tcp://::1:4001\n");
  const Outcome o = run({"ports", "--devices", devices_.path().toStdString()});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string conf = config_.filePath(QStringLiteral("signlink/ports.conf")).toStdString();
  // The whole output is compared, so an extra row fails too. The by-id link is shown with its
  // target, the ttyUSB0 link without. COM9 comes from the environment, set up by the fixture's
  // line on kPort, and the map runs in number order: 9, 12, 13.
  EXPECT_EQ(
      linesOf(o.out),
      (std::vector<std::string>{
          "Serial adapters:",
          "  " + path("serial/by-id/usb-FTDI_FT232R_A1-if00-port0") + " -> " +
              adapter_.slaveName() + ": you may open it",
          "  " + path("ttyUSB0") + ": you may open it",
          "Port map (SIGNLINK_COM<n>, then COM<n>= lines in " + conf + ", else /dev/ttyS<n-1>):",
          "  COM9 = " + line.slaveName() + " (SIGNLINK_COM9): you may open it",
          "  COM12 = " + mapped_.slaveName() + " (ports.conf): you may open it",
          "  COM13 = tcp://::1:4001 (ports.conf): COM13= in " + conf +
              ": an IPv6 address goes in brackets: write 'tcp://::1:4001' as tcp://[::1]:4001",
      }));
  EXPECT_EQ(o.err, "");
}

TEST_F(Ports, NoAdapterSaysSo) {
  // SetUp has already put links in the folder, so it is emptied by removing it and making it again
  // under the same path.
  QDir(devices_.path()).removeRecursively();
  QDir().mkpath(devices_.path());
  const Outcome o = run({"ports", "--devices", devices_.path().toStdString()});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::vector<std::string> lines = linesOf(o.out);
  // Stops the test before lines[1] is read from a shorter output.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "  none found (plug the adapter in, then look again)");
}

}  // namespace
}  // namespace signctl_test
