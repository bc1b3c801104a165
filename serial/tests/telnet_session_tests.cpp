// The client's Telnet session with an RFC 2217 server, without a socket:
// scripts of the server's bytes in, the replies and the frames' bytes out,
// every byte written out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "telnet_session.h"

namespace {

using serial::detail::LineSettings;
using serial::detail::Parity;
using serial::detail::telnet::ClientSession;
namespace telnet = serial::detail::telnet;

// Turns a script such as "FF FD 2C" into bytes. %x skips leading blanks and %n reports how far the
// scan got without adding to sscanf's return value, so a successful pass returns 1 and text moves
// on by consumed: 2 characters for "FF", then 3 for " FD". An empty string gives an empty vector.
// Scanning stops silently at the first thing that is not hex, so a typo shortens the script
// instead of failing.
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
  // Two digits, a space and the terminating NUL fill it exactly.
  char b[4];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X ", v);
    out += b;
  }
  // Drops the trailing space so the text can be compared with a row's string. No bytes give "",
  // which is how a row says that no reply is owed.
  if (!out.empty()) out.pop_back();
  return out;
}

// A session that has said WILL COM-PORT-OPTION, its opening taken.
ClientSession started() {
  ClientSession session;
  session.start();
  // Taking the opening here keeps it out of later checks, which then see only what the server's
  // bytes provoke. It is EXPECT because ASSERT needs a function returning void.
  EXPECT_EQ(dump(session.takeReplies()), "FF FB 2C");
  return session;
}

// --------------------------------------------------------------- negotiation

struct NegotiationRow {
  const char* name;
  const char* server;   // what the server sends after our WILL COM-PORT-OPTION
  const char* replies;  // what we owe it
};

// Lets GoogleTest print a failing row by its name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const NegotiationRow& row) { return os << row.name; }

class Negotiation : public ::testing::TestWithParam<NegotiationRow> {};

// The same replies whether the script comes whole or a byte at a time.
TEST_P(Negotiation, RepliesOnlyWhenTheStateChanges) {
  const NegotiationRow& row = GetParam();
  const auto script = hex(row.server);

  ClientSession whole = started();
  std::vector<std::uint8_t> data;
  whole.feed(script.data(), script.size(), &data);
  EXPECT_EQ(dump(whole.takeReplies()), row.replies);
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(whole.hasReplies());

  // A fresh session is needed: the first has already settled its options and would stay silent on
  // the same script.
  ClientSession bytewise = started();
  std::vector<std::uint8_t> replies;
  for (std::uint8_t b : script) {
    // A command is split over several calls here, so the session has to carry a half-read one from
    // one feed to the next.
    bytewise.feed(&b, 1, &data);
    const auto owed = bytewise.takeReplies();
    replies.insert(replies.end(), owed.begin(), owed.end());
  }
  EXPECT_EQ(dump(replies), row.replies);
}

// In these scripts FB is WILL, FC WONT, FD DO and FE DONT. A DO or DONT from the server is
// answered with WILL or WONT, and its WILL or WONT with DO or DONT. So in the second row FF FD 01
// sent twice earns one FF FC 01, and FF FB 01 sent twice earns one FF FE 01.
INSTANTIATE_TEST_SUITE_P(
    Scripts, Negotiation,
    ::testing::Values(
        // ser2net's opening: COM-PORT agreed (already offered: no reply), BINARY
        // and SUPPRESS-GO-AHEAD both ways.
        NegotiationRow{"Ser2netOpening", "FF FD 2C FF FB 00 FF FD 00 FF FB 03 FF FD 03",
                       "FF FD 00 FF FB 00 FF FD 03 FF FB 03"},
        NegotiationRow{"UnwantedOptionRefusedOnceEachWay",
                       "FF FD 01 FF FD 01 FF FB 01 FF FB 01 FF FB 18",
                       "FF FC 01 FF FE 01 FF FE 18"},
        NegotiationRow{"RequestForAnOptionInForceIsNotAnswered",
                       "FF FB 00 FF FB 00 FF FD 03 FF FD 03", "FF FD 00 FF FB 03"},
        NegotiationRow{"OptionWithdrawnIsAcknowledgedOnce", "FF FB 03 FF FC 03 FF FC 03",
                       "FF FD 03 FF FE 03"},
        NegotiationRow{"ComPortRefused", "FF FE 2C FF FE 2C", "FF FC 2C"},
        NegotiationRow{"WithdrawalOfWhatWasNeverInForceIsNotAnswered", "FF FC 00 FF FE 00", ""},
        NegotiationRow{"OtherCommandsAndNoticesNeedNoReply",
                       "FF F1 FF F9 FF FA 2C 6A 03 FF F0 FF FA 2C 07 FF F0", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetSession, ComPortAgreementAndRefusalAreKept) {
  ClientSession agreed = started();
  const auto yes = hex("FF FD 2C");
  std::vector<std::uint8_t> data;
  agreed.feed(yes.data(), yes.size(), &data);
  EXPECT_TRUE(agreed.comPortAgreed());
  EXPECT_FALSE(agreed.comPortRefused());

  ClientSession refused = started();
  const auto no = hex("FF FE 2C");
  refused.feed(no.data(), no.size(), &data);
  EXPECT_FALSE(refused.comPortAgreed());
  EXPECT_TRUE(refused.comPortRefused());
  // The refusal also takes back the offer made in the opening, so the option no longer counts as
  // ours.
  EXPECT_FALSE(refused.weWill(telnet::kOptionComPort));
}

TEST(TelnetSession, DataComesOutBetweenCommands) {
  ClientSession session = started();
  // Piece by piece: 41 is data, FF FF is one data byte FF, FF FB 00 is WILL BINARY and earns the
  // DO, 42 0D 0A is data, the block from FF FA to FF F0 counts as one answer, and 43 is data
  // again.
  const auto script = hex("41 FF FF FF FB 00 42 0D 0A FF FA 2C 65 00 00 25 80 FF F0 43");
  std::vector<std::uint8_t> data;
  session.feed(script.data(), script.size(), &data);
  EXPECT_EQ(dump(data), "41 FF 42 0D 0A 43");
  EXPECT_EQ(dump(session.takeReplies()), "FF FD 00");
  EXPECT_EQ(session.answers(), 1u);
}

// A server that keeps asking while nobody takes the replies: they stop at
// the bound and the session says so.
TEST(TelnetSession, RepliesNotTakenStopAtTheBound) {
  ClientSession session = started();
  const auto toggle = hex("FF FB 00 FF FC 00");  // WILL BINARY, WONT BINARY: DO, DONT each time
  std::vector<std::uint8_t> data;
  // The loop leaves early if the session gives up, which the check after it then reports.
  for (int i = 0; i < 700 && !session.overwhelmed(); ++i) {
    session.feed(toggle.data(), toggle.size(), &data);
    EXPECT_LE(session.takeReplies().size(), telnet::kMaxQueuedReplies);
  }
  EXPECT_FALSE(session.overwhelmed()) << "replies taken as they come never pile up";

  // The same session goes on, with BINARY out of force after the last WONT. Each round owes 6
  // bytes, so 700 rounds would queue 4200; the test relies on kMaxQueuedReplies being smaller than
  // that.
  for (int i = 0; i < 700; ++i) session.feed(toggle.data(), toggle.size(), &data);
  EXPECT_TRUE(session.overwhelmed());
  const auto owed = session.takeReplies();
  EXPECT_LE(owed.size(), telnet::kMaxQueuedReplies);
  // The oldest replies survive: the queue still starts with the first round's DO and DONT.
  EXPECT_EQ(dump(std::vector<std::uint8_t>(owed.begin(), owed.begin() + 6)), "FF FD 00 FF FE 00");
}

// ------------------------------------------------------------ line settings

struct LineRow {
  const char* name;
  LineSettings line;
  const char* request;
  const char* answers;         // the server's, all four
  // Compared by content with what lineSettingRefused() returns, so the wording must match exactly.
  const char* refusedSetting;  // nullptr: all put in place
};

std::ostream& operator<<(std::ostream& os, const LineRow& row) { return os << row.name; }

class LineRequest : public ::testing::TestWithParam<LineRow> {};

TEST_P(LineRequest, AsksForEachSettingAndChecksEachAnswer) {
  const LineRow& row = GetParam();
  ClientSession session = started();
  // The request is returned directly and does not go through takeReplies().
  EXPECT_EQ(dump(session.requestLine(row.line)), row.request);
  EXPECT_FALSE(session.lineAnswered());

  const auto answers = hex(row.answers);
  std::vector<std::uint8_t> data;
  // All but the last byte: the last answer is not complete yet.
  session.feed(answers.data(), answers.size() - 1, &data);
  // Only the closing F0 is missing, so an answer must not count before its block is closed.
  EXPECT_FALSE(session.lineAnswered());
  session.feed(answers.data() + answers.size() - 1, 1, &data);
  EXPECT_TRUE(session.lineAnswered());
  EXPECT_EQ(session.answers(), 4u);
  EXPECT_TRUE(data.empty());
  const char* refused = session.lineSettingRefused();
  if (row.refusedSetting) {
    ASSERT_NE(refused, nullptr);
    EXPECT_STREQ(refused, row.refusedSetting);
  } else {
    // The message is streamed only on failure, when refused is not null.
    EXPECT_EQ(refused, nullptr) << refused;
  }
}

// LineSettings lists speed, data bits, stop bits, parity, but the request sends parity (03) before
// stop bits (04). The speed takes four bytes, high byte first: 115200 is 00 01 C2 00. An answer's
// code is the request's plus 0x64, so 01 comes back as 65. In the third row 67 03 answers a
// request for 03 01, hence "parity".
INSTANTIATE_TEST_SUITE_P(
    Scripts, LineRequest,
    ::testing::Values(
        LineRow{
            "Display9600EightNoneOne",
            {9600, 8, 1, Parity::kNone},
            "FF FA 2C 01 00 00 25 80 FF F0 FF FA 2C 02 08 FF F0 FF FA 2C 03 01 FF F0 FF FA 2C 04 01 FF F0",
            "FF FA 2C 65 00 00 25 80 FF F0 FF FA 2C 66 08 FF F0 FF FA 2C 67 01 FF F0 FF FA 2C 68 01 FF F0",
            nullptr},
        LineRow{
            "SevenEvenTwoAt1200",
            {1200, 7, 2, Parity::kEven},
            "FF FA 2C 01 00 00 04 B0 FF F0 FF FA 2C 02 07 FF F0 FF FA 2C 03 03 FF F0 FF FA 2C 04 02 FF F0",
            "FF FA 2C 65 00 00 04 B0 FF F0 FF FA 2C 66 07 FF F0 FF FA 2C 67 03 FF F0 FF FA 2C 68 02 FF F0",
            nullptr},
        LineRow{
            "ServerKeepsItsParity",
            {9600, 8, 1, Parity::kNone},
            "FF FA 2C 01 00 00 25 80 FF F0 FF FA 2C 02 08 FF F0 FF FA 2C 03 01 FF F0 FF FA 2C 04 01 FF F0",
            "FF FA 2C 65 00 00 25 80 FF F0 FF FA 2C 66 08 FF F0 FF FA 2C 67 03 FF F0 FF FA 2C 68 01 FF F0",
            "parity"},
        LineRow{
            "ServerAnswersAnotherSpeed",
            {115200, 8, 1, Parity::kNone},
            "FF FA 2C 01 00 01 C2 00 FF F0 FF FA 2C 02 08 FF F0 FF FA 2C 03 01 FF F0 FF FA 2C 04 01 FF F0",
            "FF FA 2C 65 00 00 25 80 FF F0 FF FA 2C 66 08 FF F0 FF FA 2C 67 01 FF F0 FF FA 2C 68 01 FF F0",
            "baud rate"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetSession, NewRequestForgetsEarlierAnswers) {
  ClientSession session = started();
  (void)session.requestLine({9600, 8, 1, Parity::kNone});
  const auto answers = hex(
      "FF FA 2C 65 00 00 25 80 FF F0 FF FA 2C 66 08 FF F0 FF FA 2C 67 01 FF F0 FF FA 2C 68 01 FF F0");
  std::vector<std::uint8_t> data;
  session.feed(answers.data(), answers.size(), &data);
  // Without this the last check could pass merely because the answers never registered.
  ASSERT_TRUE(session.lineAnswered());
  (void)session.requestLine({9600, 8, 1, Parity::kNone});
  // The settings are the same as before, so leftover answers would match them and pass for new
  // ones.
  EXPECT_FALSE(session.lineAnswered());
}

// ----------------------------------------------------------------- frames

// Until the server agrees to BINARY from us, a CR goes as CR NUL; 0xFF is
// doubled either way; the baud-rate question follows the data.
TEST(TelnetSession, FrameIsEscapedAsBinaryStandsAndEndsWithTheQuestion) {
  // The frame holds both special bytes: 0D becomes 0D 00 and FF becomes FF FF. The closing block
  // is the speed request with a value of zero, which asks for the speed instead of setting it.
  ClientSession session = started();
  const auto frame = hex("53 0D FF 44");
  EXPECT_EQ(dump(session.frame(frame.data(), frame.size())),
            "53 0D 00 FF FF 44 FF FA 2C 01 00 00 00 00 FF F0");

  const auto doBinary = hex("FF FD 00");
  std::vector<std::uint8_t> data;
  session.feed(doBinary.data(), doBinary.size(), &data);
  // Only the WILL is queued; the bytes of the earlier frame went to the caller alone.
  EXPECT_EQ(dump(session.takeReplies()), "FF FB 00");
  // With BINARY agreed in our direction the same CR goes out bare, while FF is still doubled.
  EXPECT_EQ(dump(session.frame(frame.data(), frame.size())),
            "53 0D FF FF 44 FF FA 2C 01 00 00 00 00 FF F0");
}

}  // namespace
