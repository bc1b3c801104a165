// Named signs: every sending command with --sign and --group over a signs
// file whose ports are real pseudo-terminals, one per line. What each line
// receives, the result line per sign, the refusals, lines in parallel and
// signs of one line in turn, send-list's progress and its stop.
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <map>

#include "signctl_fixture.h"

namespace signctl_test {
namespace {

// HELLO as a message frame: address 87 (all), 3 and 5; the check byte is
// the XOR of every byte before it.
const char* const kHelloAll = "53 61 31 25 30 30 30 37 57 41 31 48 45 4C 4C 4F 44";
// Only the address and the check byte differ from kHelloAll: 44 XOR 57 XOR 03 gives 10.
const char* const kHello3 = "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10";
// Likewise 44 XOR 57 XOR 05 gives 16.
const char* const kHello5 = "53 61 31 25 30 30 30 37 05 41 31 48 45 4C 4C 4F 16";
// A one-row list sent to address 87: the delete of every slot, the row.
const char* const kDeleteAll = "53 61 31 25 30 30 30 32 57 58 31";
// The three 41 bytes before the end are the row's text AAA, and B8 is the XOR of all bytes before
// it. The delete frame above has no such check byte.
const char* const kRow1 = "53 61 31 25 4D 30 30 35 57 41 B1 41 41 41 B8";

// The tool's waits from many threads at once.
class LockedSleeper : public core::Sleeper {
 public:
  // The count is taken under the lock, so each wait gets a number of its own even when several
  // threads arrive together. The hook is copied there but runs after the lock is released, so a
  // slow hook does not hold up the other lines' waits.
  void sleep(int milliseconds) override {
    std::function<void(int)> hook;
    int n = 0;
    {
      std::lock_guard<std::mutex> lock(lock_);
      waits.push_back(milliseconds);
      n = static_cast<int>(waits.size());
      hook = onSleep;
    }
    if (hook) hook(n);
  }
  std::vector<int> waits;
  std::function<void(int)> onSleep;

 private:
  std::mutex lock_;
};

// Built on SignctlBase and not on SignctlTest: the ports come from the signs file, so no line on a
// fixed number is needed, and the tool may wait from several threads, which calls for
// LockedSleeper. The three pseudo-terminals have no port number; a signs file reaches them by
// device path.
class Signs : public SignctlBase {
 protected:
  void SetUp() override {
    SignctlBase::SetUp();
    // The folder exists but holds no signs.conf until a test writes one, which is what the case
    // without a signs file relies on.
    ASSERT_TRUE(QDir(config_.path()).mkpath("signlink"));
  }

  // {A}, {B}, {C}: the device paths of the three lines.
  void writeSigns(std::string text) {
    const std::map<std::string, const PseudoTerminal*> lines = {
        {"{A}", &a_}, {"{B}", &b_}, {"{C}", &c_}};
    // Each search starts again from the front of the text, so every occurrence of a mark is
    // replaced; {A} stands twice in kShop. The loop ends because a device path does not contain
    // the mark.
    for (const auto& [mark, pty] : lines)
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), pty->slaveName());
    // The stream is a temporary, flushed and closed at the end of this statement, so the file is
    // complete before the tool reads it.
    std::ofstream(signsPath()) << text;
  }
  std::string signsPath() const { return config_.path().toStdString() + "/signlink/signs.conf"; }

  Outcome run(std::vector<std::string> args, bool terminal = false) {
    return runSignctl(std::move(args), sleeper, clock, terminal, nullptr);
  }

  // Writes a list with a heading row and one data row, in GBK, with a tab after each cell, the
  // last one included, and CRLF after each row. The data row, with the text AAA, is what kRow1
  // holds as a frame. The file is closed when the function returns, before the path is used.
  std::string writeList() {
    QStringEncoder gbk("GBK");
    QByteArray bytes;
    for (const QStringList& cells :
         {QStringList{"编号", "效果", "颜色", "重复", "显示内容", "备注", "修改", "删除"},
          QStringList{"1", "右往左移动", "绿", "1", "AAA", "", "修改", "删除"}}) {
      for (const QString& cell : cells) bytes += QByteArray(gbk(cell)) + '\t';
      bytes += "\r\n";
    }
    const QString path = config_.filePath("list.sml");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path.toStdString();
  }

  LockedSleeper sleeper;
  FixedClock clock;
  PseudoTerminal a_;
  PseudoTerminal b_;
  PseudoTerminal c_;
};

// front and back share line A, so their order on it can be checked. Group shop is front, back and
// window; doors is back alone; till is in no group and is reached by --group all.
const char kShop[] =
    "[front]\nport = {A}\naddress = 3\ngroups = shop\n"
    "[back]\nport = {A}\naddress = 5\ngroups = shop, doors\n"
    "[till]\nport = {B}\naddress = all\n"
    "[window]\nport = {C}\naddress = 3\ngroups = shop\n";

// --- refusals: exit 2, a one-line reason, nothing on any line ----------------------

struct UsageRow {
  const char* name;
  const char* signs;  // nullptr: no signs file
  std::vector<std::string> args;
  const char* error;  // found in stderr
};
void PrintTo(const UsageRow& row, std::ostream* os) { *os << row.name; }

// Must stay above kUsageRows: objects of one source file are initialized in order, and the table
// copies this string.
const std::string kLongText(300, 'x');

// Each row holds one reason for refusal. "-p 1" is refused although it repeats the default, so
// what counts is that the option was given, not its value. "Front" beside a sign called front
// shows that names are case-sensitive, and that one unknown name stops the whole command although
// the other is known.
const UsageRow kUsageRows[] = {
    {"port_beside_sign",
     kShop,
     {"send", "--sign", "front", "--port", "2", "HELLO"},
     "signctl: send: --port: not with --sign or --group; the signs file gives each sign's port\n"},
    {"address_beside_group",
     kShop,
     {"delete", "--group", "shop", "--address", "3"},
     "signctl: delete: --address: not with --sign or --group; the signs file gives each sign's address\n"},
    {"port_given_as_its_default_still_refused",
     kShop,
     {"clock", "--group", "all", "-p", "1"},
     "signctl: clock: --port: not with"},
    {"unknown_sign_named",
     kShop,
     {"send", "--sign", "front", "--sign", "Front", "HELLO"},
     "signctl: send: no sign named 'Front' in "},
    {"unknown_group_named",
     kShop,
     {"params", "--group", "upstairs"},
     "signctl: params: no group named 'upstairs' in "},
    {"json_without_signs",
     kShop,
     {"send", "--json", "HELLO"},
     "signctl: send: --json: only with --sign or --group\n"},
    {"bad_signs_file_names_its_line",
     "[a]\nport = 1\nspeed = 3\n",
     {"send", "--group", "all", "HELLO"},
     "/signlink/signs.conf:3: unknown key 'speed' (port, address, groups, width, note)\n"},
    {"sign_without_port",
     "[a]\naddress = 3\n",
     {"sms-clock", "--sign", "a"},
     "/signlink/signs.conf:1: sign 'a' has no port\n"},
    {"no_signs_file",
     nullptr,
     {"send", "--group", "all", "HELLO"},
     "/signlink/signs.conf: no signs file"},
    {"empty_signs_file",
     "# nothing yet\n",
     {"send", "--group", "all", "HELLO"},
     "/signlink/signs.conf: holds no signs\n"},
    {"input_no_sign_can_take",
     kShop,
     {"send", "--group", "all", kLongText},
     "add --clip to cut it\n"},
    {"list_file_missing",
     kShop,
     {"send-list", "--group", "all", "/nonexistent/list.sml"},
     "signctl: send-list: /nonexistent/list.sml: no such list file\n"},
    {"decode_sends_nothing", kShop, {"decode", "--sign", "front"}, "--sign"},
    // front and back would take it; till, at address all, would not.
    {"refused_for_one_sign_of_many",
     kShop,
     {"params", "--frame", "pro", "--size", "8", "--group", "all"},
     "signctl: params: till: --address all: the pro frame would set every display on the line to 8 characters "
     "wide; name one display with --address, or add --force\n"},
};

class SignsUsage : public Signs, public ::testing::WithParamInterface<UsageRow> {};

TEST_P(SignsUsage, IsRefusedBeforeAnyLineIsTouched) {
  const UsageRow& row = GetParam();
  if (row.signs != nullptr) writeSigns(row.signs);
  const Outcome o = run(row.args);
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find(row.error), std::string::npos) << o.err;
  // One line end in the whole of stderr: the reason takes a single line, with no usage text after
  // it.
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  // All three lines are read, because a refusal meant for one sign must also keep the frames of
  // the others back.
  EXPECT_TRUE(a_.readAll(50, 10).empty());
  EXPECT_TRUE(b_.readAll(0, 10).empty());
  EXPECT_TRUE(c_.readAll(0, 10).empty());
}
INSTANTIATE_TEST_SUITE_P(Rows, SignsUsage, ::testing::ValuesIn(kUsageRows),
                         [](const auto& info) { return std::string(info.param.name); });

// --- sending ----------------------------------------------------------------------

TEST_F(Signs, EverySignGetsItsFrameOnItsLineAndOneResultLineInFileOrder) {
  // A port number and the device it maps to are one line: their signs go in
  // turn (an exclusive open would refuse the second otherwise).
  PtyPair numbered(21);
  // kiosk names the line by number and kiosk-2 by device path. Both must be recognised as the same
  // line for their frames to arrive in file order.
  writeSigns(std::string(kShop) + "[kiosk]\nport = 21\naddress = 5\n[kiosk-2]\nport = " +
             numbered.slaveName() + "\naddress = all\n");
  const Outcome o = run({"send", "--group", "all", "HELLO"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(linesOf(o.out), (std::vector<std::string>{"front: ok", "back: ok", "till: ok",
                                                      "window: ok", "kiosk: ok", "kiosk-2: ok"}));
  EXPECT_EQ(a_.readAll(1000, 20), joined({kHello3, kHello5})) << "front before back, never mixed";
  EXPECT_EQ(b_.readAll(1000, 20), hexBytes(kHelloAll));
  EXPECT_EQ(c_.readAll(1000, 20), hexBytes(kHello3));
  EXPECT_EQ(numbered.readAll(), joined({kHello5, kHelloAll}));
  // Six signs, one frame each, and one library wait of 100 ms after each frame.
  EXPECT_EQ(librarySleeps(), (std::vector<std::uint32_t>(6, 100)));
}

TEST_F(Signs, SignsAndGroupsAreOneUnionEachSignOnce) {
  writeSigns(kShop);
  // doors already holds back, so the second naming of back must not send again. The results follow
  // the signs file, back before window, although window is named first here.
  const Outcome o = run({"delete", "3", "--group", "doors", "--sign", "window", "--sign", "back"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(linesOf(o.out), (std::vector<std::string>{"back: ok", "window: ok"}));
  EXPECT_EQ(a_.readAll(1000, 20).size(), 11u) << "one delete frame for back, none for front";
  EXPECT_TRUE(b_.readAll(50, 10).empty());
  EXPECT_EQ(c_.readAll(1000, 20).size(), 11u);
}

// The library's wait after each frame meets the other lines' waits: three
// lines are in it together, and no line ever has two signs in it at once.
std::mutex g_meetingLock;
std::condition_variable g_meetingChanged;
int g_inWait = 0;
int g_mostInWait = 0;

// Stands in for the library's wait and holds each sender until three have been inside at once.
// g_mostInWait is the highest count so far, and the mutex guards both counters.
void meetingSleep(std::uint32_t) {
  std::unique_lock<std::mutex> lock(g_meetingLock);
  ++g_inWait;
  g_mostInWait = std::max(g_mostInWait, g_inWait);
  g_meetingChanged.notify_all();
  // A guard, not a measure: a send that took the lines one by one would
  // wait here for company that never comes.
  g_meetingChanged.wait_for(lock, std::chrono::seconds(5), [] { return g_mostInWait >= 3; });
  --g_inWait;
}

TEST_F(Signs, LinesGoAtTheSameTimeAndSignsOfOneLineInTurn) {
  writeSigns(
      "[a1]\nport = {A}\naddress = 1\n[b1]\nport = {B}\naddress = 1\n[c1]\nport = {C}\naddress = 1\n"
      "[a2]\nport = {A}\naddress = 2\n[b2]\nport = {B}\naddress = 2\n[c2]\nport = {C}\naddress = 2\n");
  g_inWait = g_mostInWait = 0;
  // Replaces the recorder installed by SetUp, so librarySleeps() stays empty in this test.
  // TearDown puts the earlier function back.
  signlink::setSleepFunction(&meetingSleep);
  const Outcome o = run({"send", "--group", "all", "HELLO"});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  // Six signs on three lines: fewer than 3 means the lines did not overlap, more than 3 means one
  // line had two signs in the wait together.
  EXPECT_EQ(g_mostInWait, 3);
  EXPECT_EQ(linesOf(o.out),
            (std::vector<std::string>{"a1: ok", "b1: ok", "c1: ok", "a2: ok", "b2: ok", "c2: ok"}));
  for (PseudoTerminal* pty : {&a_, &b_, &c_}) {
    const std::vector<std::uint8_t> bytes = pty->readAll(1000, 20);
    // Two HELLO frames of 17 bytes. The address is byte 8 of a frame, so the second frame's is at
    // 17 + 8.
    ASSERT_EQ(bytes.size(), 34u);
    EXPECT_EQ(bytes[8], 1) << "address 1 first, in the file's order";
    EXPECT_EQ(bytes[17 + 8], 2);
  }
}

// Two names of one device (a link such as /dev/serial/by-id/... and the node
// it points to) are one line: their signs go in turn, never side by side.
int g_linkInWait = 0;
int g_linkMostInWait = 0;

// Like meetingSleep, but here the passing case is that nobody comes. Each of the two signs waits
// the full 500 ms, about a second in all, while two signs sent together would meet and leave at
// once.
void companySeekingSleep(std::uint32_t) {
  std::unique_lock<std::mutex> lock(g_meetingLock);
  g_linkMostInWait = std::max(g_linkMostInWait, ++g_linkInWait);
  g_meetingChanged.notify_all();
  // Signs taken side by side would meet here; in turn, each waits alone.
  g_meetingChanged.wait_for(lock, std::chrono::milliseconds(500),
                            [] { return g_linkMostInWait >= 2; });
  --g_linkInWait;
}

TEST_F(Signs, ALinkAndTheDeviceItNamesAreOneLine) {
  QTemporaryDir links;
  const std::string link = links.path().toStdString() + "/usb-sign-if00";
  // The link lies in a folder of its own and has a different name from the device, so comparing
  // the two port texts would not show that they are one line.
  ASSERT_TRUE(QFile::link(QString::fromStdString(a_.slaveName()), QString::fromStdString(link)));
  writeSigns("[by-path]\nport = {A}\naddress = 3\n[by-link]\nport = " + link + "\naddress = 5\n");
  g_linkInWait = g_linkMostInWait = 0;
  signlink::setSleepFunction(&companySeekingSleep);
  const Outcome o = run({"send", "--group", "all", "HELLO"});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_EQ(g_linkMostInWait, 1) << "the two signs of one device were sent side by side";
  EXPECT_EQ(a_.readAll(1000, 20), joined({kHello3, kHello5}));
}

TEST_F(Signs, AFailedSignIsReportedAndTheOthersStillGetTheirs) {
  writeSigns(std::string(kShop) + "[gone]\nport = /nonexistent/ttySIGN\ngroups = shop\n");
  const Outcome o = run({"send", "--group", "shop", "HELLO"});
  EXPECT_EQ(o.code, 1);
  // The failed sign still gets its row, in file order. till is not in group shop and has no row,
  // which leaves four.
  const std::vector<std::string> lines = linesOf(o.out);
  ASSERT_EQ(lines.size(), 4u) << o.out;
  EXPECT_EQ(lines[0], "front: ok");
  EXPECT_EQ(lines[1], "back: ok");
  EXPECT_EQ(lines[2], "window: ok");
  EXPECT_EQ(lines[3].rfind("gone: failed: ", 0), 0u) << lines[3];
  EXPECT_NE(lines[3].find("/nonexistent/ttySIGN"), std::string::npos) << lines[3];
  EXPECT_EQ(a_.readAll(1000, 20), joined({kHello3, kHello5}));
  EXPECT_EQ(c_.readAll(1000, 20), hexBytes(kHello3));
}

// A path in the signs file reaches the library under a number of its own;
// the user wrote the path and is told about the path.
TEST_F(Signs, AFailedSignsReasonNamesItsPortAsWritten) {
  writeSigns("[front]\nport = {A}\n[gone]\nport = /nonexistent/ttySIGN\n");
  const Outcome o = run({"send", "--group", "all", "HELLO"});
  EXPECT_EQ(o.code, 1);
  const std::vector<std::string> lines = linesOf(o.out);
  ASSERT_EQ(lines.size(), 2u) << o.out;
  EXPECT_EQ(lines[1].rfind("gone: failed: ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("/nonexistent/ttySIGN"), std::string::npos) << lines[1];
  // The number lent to the path must not leak into the message, or the user would read of a COM
  // port that the signs file does not mention.
  EXPECT_EQ(lines[1].find("COM"), std::string::npos) << lines[1];
  // front has no address in this file, and its frame goes to 87, so all displays are the default.
  EXPECT_EQ(a_.readAll(1000, 20), hexBytes(kHelloAll));
}

TEST_F(Signs, JsonGivesOneObjectPerSign) {
  writeSigns("[front]\nport = {A}\n[gone]\nport = /nonexistent/ttySIGN\n");
  const Outcome o = run({"clock", "--group", "all", "--json"});
  EXPECT_EQ(o.code, 1);
  const std::vector<std::string> lines = linesOf(o.out);
  ASSERT_EQ(lines.size(), 2u) << o.out;
  // A sign that succeeded has an empty error, not a missing one, so both objects carry the same
  // three keys.
  EXPECT_EQ(lines[0], "{\"sign\": \"front\", \"ok\": true, \"error\": \"\"}");
  EXPECT_EQ(lines[1].rfind("{\"sign\": \"gone\", \"ok\": false, \"error\": \"", 0), 0u) << lines[1];
  EXPECT_EQ(lines[1].substr(lines[1].size() - 2), "\"}");
  EXPECT_EQ(a_.readAll(1000, 20).size(), 23u) << "one clock frame";
}

TEST_F(Signs, DryRunPrintsEachSignsFrameAndOpensNothing) {
  writeSigns(kShop);
  const Outcome o = run({"send", "--group", "shop", "-n", "HELLO"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(linesOf(o.out), (std::vector<std::string>{std::string("front: ") + kHello3,
                                                      std::string("back: ") + kHello5,
                                                      std::string("window: ") + kHello3}));
  EXPECT_TRUE(a_.readAll(50, 10).empty());
  EXPECT_TRUE(c_.readAll(0, 10).empty());
  // No library wait was recorded, a second sign besides the silent lines that no frame went
  // through the library.
  EXPECT_TRUE(librarySleeps().empty());
}

// --- send-list --------------------------------------------------------------------

TEST_F(Signs, SendListGoesToEachSignWithProgressLinesNamingIt) {
  writeSigns("[front]\nport = {A}\n[till]\nport = {B}\n");
  const Outcome o = run({"send-list", "--group", "all", "--delay", "0", writeList()});
  EXPECT_EQ(o.code, 0) << o.err;
  // Results go to stdout and progress to stderr, so the two are checked apart.
  EXPECT_EQ(linesOf(o.out), (std::vector<std::string>{"front: ok", "till: ok"}));
  EXPECT_EQ(a_.readAll(1000, 20), joined({kDeleteAll, kRow1}));
  EXPECT_EQ(b_.readAll(1000, 20), joined({kDeleteAll, kRow1}));
  const std::vector<std::string> err = linesOf(o.err);
  // The two lines run in parallel and their progress may interleave either way, so each line is
  // looked for by itself and no order is required.
  for (const char* expected : {"front: send-list: row 1 of 1", "till: send-list: row 1 of 1",
                               "front: send-list: 1 row sent"})
    EXPECT_NE(std::find(err.begin(), err.end(), expected), err.end()) << expected << " in\n"
                                                                      << o.err;
}

TEST_F(Signs, SendListOnATerminalRedrawsOneLinePerSign) {
  writeSigns("[front]\nport = {A}\n[till]\nport = {B}\n");
  const Outcome o = run({"send-list", "--group", "all", "--delay", "0", writeList()}, true);
  EXPECT_EQ(o.code, 0) << o.err;
  // Names are padded to the longest plus two spaces: front takes two, till three.
  EXPECT_NE(o.err.find("\r\x1b[Kfront  row 1 of 1\n"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("\r\x1b[Ktill   row 1 of 1\n"), std::string::npos) << o.err;
  // The block ends showing every sign's result.
  const std::string end = "\x1b[2A\r\x1b[Kfront  ok\n\r\x1b[Ktill   ok\n";
  ASSERT_GE(o.err.size(), end.size());
  EXPECT_EQ(o.err.substr(o.err.size() - end.size()), end);
}

TEST_F(Signs, StopSignalEndsEveryLineAndLeavesTheRestUnsent) {
  writeSigns("[front]\nport = {A}\n[till]\nport = {B}\n[back]\nport = {A}\n");
  // The first of the tool's waits: the delete has gone on one line at most.
  sleeper.onSleep = [](int n) {
    // raise returns after the handler has run, so the stop is already noted when this first wait
    // ends. Later waits raise nothing; a second SIGINT could meet the default action and end the
    // test process.
    if (n == 1) std::raise(SIGINT);
  };
  const Outcome o = run({"send-list", "--group", "all", writeList()});
  EXPECT_EQ(o.code, 3) << o.out << o.err;
  const std::vector<std::string> lines = linesOf(o.out);
  ASSERT_EQ(lines.size(), 3u) << o.out;
  EXPECT_EQ(lines[0].rfind("front: failed: stopped by signal 2", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("till: failed: stopped by signal 2", 0), 0u) << lines[1];
  // back shares line A with front and comes after it, so it had not begun. Its reason is compared
  // in full, while those of front and till are checked by their beginning.
  EXPECT_EQ(lines[2], "back: failed: stopped by signal 2 before it was sent");
  const std::vector<std::uint8_t> a = a_.readAll(200, 20);
  // Which line reaches the first wait is not fixed: A may have had its delete frame or nothing at
  // all. A row frame would mean that the stop came too late.
  EXPECT_TRUE(a.empty() || a == hexBytes(kDeleteAll)) << "no row, nothing for back";
  struct sigaction now {};
  // With a null new action this only reads the current one. The run must leave SIGINT at its
  // default, or a later Ctrl+C would still reach the tool's handler.
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// --- signctl signs ----------------------------------------------------------------

TEST_F(Signs, SignsListsNamePortAddressAndGroups) {
  // Written directly, without writeSigns, because no device marks are needed: the command lists
  // the signs and sends nothing.
  std::ofstream(signsPath()) << "[lobby]\nport = 1\naddress = 3\ngroups = ground-floor, doors\n\n"
                                "[car-park-east]\nport = rfc2217://carpark-gw:4001\naddress = all\n"
                                "groups = car-park\nwidth = 16\nnote = above the barrier\n";
  const Outcome o = run({"signs"});
  EXPECT_EQ(o.code, 0) << o.err;
  // Columns are as wide as their longest entry plus two spaces: car-park-east has 13 characters,
  // so PORT starts after 15. The address "all" is shown as 87, groups are joined by a comma
  // without a space, and width and note are not listed.
  EXPECT_EQ(o.out,
            "NAME           PORT                       ADDRESS  GROUPS\n"
            "lobby          1                          3        ground-floor,doors\n"
            "car-park-east  rfc2217://carpark-gw:4001  87       car-park\n");
}

}  // namespace
}  // namespace signctl_test
