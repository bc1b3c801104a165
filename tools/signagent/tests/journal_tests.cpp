// The journal file alone: what a take and each mark write, what a reopened
// journal holds open (the replay's input, in the order taken), a torn last
// line, and the rewrite that keeps the file bounded.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "journal.h"

namespace signagent {
namespace {

// Drives a Journal on a real file, then checks the raw lines or opens a second Journal on the same
// path to see what it recovers. take gives each entry a sequence number, and the marks going,
// written and done refer to the entry by that number. An entry stays open until its done mark, and
// openAtStart returns the open ones found when the file was opened. Inner blocks end one Journal
// before the file is damaged by hand or opened again.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Leaves the number, reply topic and correlation data at their defaults; tests that need the last
// two set them afterwards, and take fills in the number.
JournalEntry entry(const std::string& command, const std::string& payload,
                   const std::string& sign) {
  JournalEntry e;
  e.command = command;
  e.payload = payload;
  e.sign = sign;
  return e;
}

class JournalFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
  // The fixture makes only the outer folder. signagent-north does not exist yet, so the journal
  // has to create it before its first line can be written.
  std::string path() const { return folder_.path().toStdString() + "/signagent-north/journal"; }

  QTemporaryDir folder_;
};

TEST_F(JournalFile, EachTakeAndMarkIsALineOnDiskAsItHappens) {
  Journal journal(path());
  std::vector<JournalEntry> taken = {entry("send", R"({"id":"a","text":"HI"})", "lobby")};
  taken[0].replyTopic = "hq/replies";
  // The length is given because the data holds a zero byte, which would otherwise end the string.
  // In the file the bytes 01 00 FF stand as base64, AQD/.
  taken[0].correlationData = std::string("\x01\x00\xff", 3);
  ASSERT_TRUE(journal.take(taken));
  // take writes the number back into the caller's vector, which is how a caller learns what to
  // pass to the marks.
  EXPECT_EQ(taken[0].seq, 1u);
  ASSERT_TRUE(journal.going(1));
  ASSERT_TRUE(journal.written(1));
  ASSERT_TRUE(journal.done(1, false, "expired"));
  // The journal is still open while the file is read, so each call must have handed its line over
  // by the time it returned, not when the journal closes.
  EXPECT_EQ(
      readAll(path()),
      "{\"correlation\":\"AQD/\",\"payload\":\"{\\\"id\\\":\\\"a\\\",\\\"text\\\":\\\"HI\\\"}\","
      "\"reply\":\"hq/replies\",\"seq\":1,\"sign\":\"lobby\",\"take\":\"send\"}\n"
      "{\"seq\":1,\"mark\":\"going\"}\n"
      "{\"seq\":1,\"mark\":\"written\"}\n"
      "{\"seq\":1,\"mark\":\"done\",\"error\":\"expired\",\"ok\":false}\n");
  // A done mark closes the entry even when it reports a failure, here "expired".
  EXPECT_EQ(journal.openCount(), 0u);
}

TEST_F(JournalFile, AReopenedJournalHoldsWhatWasNotDoneInTheOrderTaken) {
  {
    Journal journal(path());
    // Entries taken together still get a number each: the group is 1 and 2, the list 3, the raw
    // one 4 and the delete 5. The marks below rely on this.
    std::vector<JournalEntry> group = {entry("send", R"({"text":"A"})", "lobby"),
                                       entry("send", R"({"text":"A"})", "door")};
    std::vector<JournalEntry> list = {entry("list", R"({"rows":[]})", "lobby")};
    // Bytes that are not UTF-8 (a text/set a publisher got wrong) come back as they were.
    std::vector<JournalEntry> raw = {entry("text/set",
                                           std::string("\xff\xfe"
                                                       "A",
                                                       3),
                                           "yard")};
    std::vector<JournalEntry> last = {entry("delete", "{}", "door")};
    raw[0].replyTopic = "r";
    raw[0].correlationData = std::string("\0x", 2);
    ASSERT_TRUE(journal.take(group));
    ASSERT_TRUE(journal.take(list));
    ASSERT_TRUE(journal.take(raw));
    ASSERT_TRUE(journal.take(last));
    journal.going(1);
    journal.written(1);         // lobby's send: its frame left
    journal.done(2, true, "");  // door's send: answered
    journal.going(3);           // the list: cut during its write
  }
  Journal reopened(path());
  const std::vector<JournalEntry>& open = reopened.openAtStart();
  // Five were taken and only 2 is done. Number 1 stays open although its frame was written,
  // because written is not done.
  ASSERT_EQ(open.size(), 4u);
  struct Expected {
    std::uint64_t seq;
    const char* sign;
    bool going;
    bool written;
  };
  const Expected expected[] = {{1, "lobby", true, true},
                               {3, "lobby", true, false},
                               {4, "yard", false, false},
                               {5, "door", false, false}};
  for (std::size_t i = 0; i < open.size(); ++i) {
    EXPECT_EQ(open[i].seq, expected[i].seq);
    EXPECT_EQ(open[i].sign, expected[i].sign) << i;
    EXPECT_EQ(open[i].going, expected[i].going) << i;
    EXPECT_EQ(open[i].written, expected[i].written) << i;
  }
  EXPECT_EQ(open[1].command, "list");
  EXPECT_EQ(open[1].payload, R"({"rows":[]})");
  // The literal is split before the A because a hex escape takes in every hex digit that follows,
  // and A is one.
  EXPECT_EQ(open[2].payload, std::string("\xff\xfe"
                                         "A",
                                         3));
  EXPECT_EQ(open[2].replyTopic, "r");
  EXPECT_EQ(open[2].correlationData, std::string("\0x", 2));
  EXPECT_EQ(open[3].replyTopic, "");

  // Numbers go on after the highest ever given.
  std::vector<JournalEntry> next = {entry("reset", "", "lobby")};
  ASSERT_TRUE(reopened.take(next));
  // Five entries were numbered, so the next is 6. A number used again would be tied to marks
  // already in the file for the older entry.
  EXPECT_EQ(next[0].seq, 6u);
}

TEST_F(JournalFile, ATornLastLineIsSkippedAndDoesNotSpoilTheNextAppend) {
  {
    Journal journal(path());
    std::vector<JournalEntry> two = {entry("send", R"({"text":"A"})", "lobby"),
                                     entry("send", R"({"text":"B"})", "door")};
    ASSERT_TRUE(journal.take(two));
  }
  // A power cut in the middle of the done mark of 1.
  {
    std::ofstream out(path(), std::ios::binary | std::ios::app);
    // There is no line end here, so a plain append would join the next entry to this fragment and
    // both would be unreadable.
    out << "{\"seq\":1,\"ma";
  }
  {
    Journal journal(path());
    ASSERT_EQ(journal.openAtStart().size(), 2u) << "the torn mark is no mark";
    std::vector<JournalEntry> more = {entry("clock", "", "yard")};
    ASSERT_TRUE(journal.take(more));
    // Entries 1 and 2 were open and clock became 3; closing 2 leaves 1 and 3 for the next opening.
    journal.done(2, true, "");
  }
  Journal reopened(path());
  ASSERT_EQ(reopened.openAtStart().size(), 2u);
  EXPECT_EQ(reopened.openAtStart()[0].seq, 1u);
  EXPECT_EQ(reopened.openAtStart()[1].sign, "yard");

  // Any damaged line, not only the last: skipped.
  {
    std::ofstream out(path(), std::ios::binary | std::ios::app);
    // Three kinds of damage: text that is not JSON, a number given as a string, and a take with no
    // number. The count below stays at 2, so none of them becomes an entry or hides the good lines
    // before it.
    out << "not json\n{\"seq\":\"x\",\"take\":\"send\"}\n{\"take\":\"send\",\"sign\":\"a\"}\n";
  }
  EXPECT_EQ(Journal(path()).openAtStart().size(), 2u);
}

TEST_F(JournalFile, ItIsRewrittenWithTheOpenEntriesOnceItHasGrown) {
  constexpr std::size_t kBound = 20;
  Journal journal(path(), kBound);
  // This entry is never done, so every rewrite has to carry it over together with its going mark.
  std::vector<JournalEntry> kept = {entry("send", R"({"text":"KEPT"})", "lobby")};
  ASSERT_TRUE(journal.take(kept));
  journal.going(kept[0].seq);
  std::size_t most = 0;
  // Each round adds four lines, so 60 rounds and the two lines above would make 242 without a
  // rewrite, far over the bound of 20.
  for (int i = 0; i < 60; ++i) {
    std::vector<JournalEntry> one = {entry("send", R"({"text":"x"})", "door")};
    ASSERT_TRUE(journal.take(one));
    journal.going(one[0].seq);
    journal.written(one[0].seq);
    journal.done(one[0].seq, true, "");
    // Sampled once a round, after the done mark, so a peak between two marks of a round is not
    // seen.
    most = std::max(most, journal.linesInFile());
  }
  EXPECT_LE(most, kBound);
  EXPECT_EQ(journal.openCount(), 1u);
  Journal reopened(path(), kBound);
  ASSERT_EQ(reopened.openAtStart().size(), 1u);
  EXPECT_EQ(reopened.openAtStart()[0].payload, R"({"text":"KEPT"})");
  EXPECT_TRUE(reopened.openAtStart()[0].going);
  EXPECT_FALSE(reopened.openAtStart()[0].written);
  // Opening rewrote it with the open entry alone: its take and its mark.
  EXPECT_EQ(reopened.linesInFile(), 2u);
}

TEST_F(JournalFile, AFolderThatCannotBeWrittenIsSaidNotHidden) {
  const std::string blocked = folder_.path().toStdString() + "/file";
  std::ofstream(blocked) << "x";
  // The parent of this path is a regular file, so no folder can be made there whatever rights the
  // test runs with.
  Journal journal(blocked + "/journal");
  EXPECT_FALSE(journal.error().empty());
  std::vector<JournalEntry> one = {entry("send", R"({"text":"x"})", "door")};
  // The constructor only records the error; take must also return false, so that a caller does not
  // count on an entry that never reached the disk.
  EXPECT_FALSE(journal.take(one));
  EXPECT_NE(journal.error().find(blocked), std::string::npos) << journal.error();
}

}  // namespace
}  // namespace signagent
