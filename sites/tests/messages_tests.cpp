// The agent's answers and state as written, byte for byte, and read back
// by the same code signctl reads them with.
#include <gtest/gtest.h>

#include "messages.h"

namespace sites {
namespace {

// An id is held as JSON text, so a string id carries its own quotes ("\"a-1\"") and a number has
// none. That lets an answer give the id back in the type it came in. The expected texts have no
// spaces and their keys in alphabetical order, and a change to either fails here.
TEST(Messages, AResultAndAProgressAndAPreview) {
  Result refused;
  refused.id = "\"a-1\"";
  refused.command = "send";
  refused.error = "busy";
  const std::string written = writeResult(refused);
  EXPECT_EQ(written, R"({"command":"send","error":"busy","id":"a-1","ok":false})");
  const std::optional<Result> read = readResult(written);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, "\"a-1\"");
  EXPECT_EQ(read->command, "send");
  EXPECT_FALSE(read->ok);
  EXPECT_EQ(read->error, "busy");
  EXPECT_FALSE(read->progress);

  // With no id set, the answer says null, and null reads back as an empty id, so the round trip
  // loses nothing.
  Result done;
  done.command = "clock";
  done.ok = true;
  EXPECT_EQ(writeResult(done), R"({"command":"clock","error":"","id":null,"ok":true})");
  ASSERT_TRUE(readResult(writeResult(done)));
  EXPECT_EQ(readResult(writeResult(done))->id, "");

  // A progress carries row and count in place of ok and error, and the reader sets its progress
  // flag for such a text. The id 42 goes out bare, as a number.
  const std::string progress = writeProgress("42", "list", 2, 5);
  EXPECT_EQ(progress, R"({"command":"list","count":5,"id":42,"row":2})");
  const std::optional<Result> going = readResult(progress);
  ASSERT_TRUE(going);
  EXPECT_TRUE(going->progress);
  EXPECT_EQ(going->id, "42");
  EXPECT_EQ(going->row, 2);
  EXPECT_EQ(going->count, 5);

  // The picture travels as base64: three bytes are 24 bits, so 47 49 46 become exactly the four
  // characters R0lG, with no padding.
  const std::string preview = writePreview("\"p\"", {0x47, 0x49, 0x46});
  EXPECT_EQ(preview,
            R"({"command":"preview","content_type":"image/gif","error":"","id":"p","ok":true,)"
            R"("picture":"R0lG"})");
  const std::optional<Result> picture = readResult(preview);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->ok);
  EXPECT_EQ(picture->picture, (std::vector<std::uint8_t>{0x47, 0x49, 0x46}));
  EXPECT_EQ(picture->contentType, "image/gif");
}

TEST(Messages, ASignsStateWithAndWithoutALastCommand) {
  SignState fresh;
  fresh.groups = {"doors", "hall"};
  fresh.address = 3;
  const std::string first = writeState(fresh);
  EXPECT_EQ(first,
            R"({"address":3,"groups":["doors","hall"],"last":null,"port":"up","showing":null})");
  const std::optional<SignState> read = readState(first);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->groups, fresh.groups);
  EXPECT_EQ(read->address, 3);
  EXPECT_TRUE(read->portUp);
  EXPECT_FALSE(read->last);
  EXPECT_FALSE(read->showing);

  // Starting from a copy keeps address 3. The cleared groups must still be written, as an empty
  // list.
  SignState used = fresh;
  used.groups.clear();
  used.portUp = false;
  // The members are filled by position: command, id as JSON text, ok, and the time with its
  // offset.
  used.last = LastCommand{"send", "\"x\"", false, "2027-01-02T19:00:00+01:00"};
  used.showing = "OPEN";
  const std::string second = writeState(used);
  EXPECT_EQ(second,
            R"({"address":3,"groups":[],"last":{"at":"2027-01-02T19:00:00+01:00","command":"send",)"
            R"("id":"x","ok":false},"port":"down","showing":"OPEN"})");
  const std::optional<SignState> back = readState(second);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->portUp);
  ASSERT_TRUE(back->last);
  EXPECT_EQ(back->last->command, "send");
  EXPECT_EQ(back->last->id, "\"x\"");
  EXPECT_FALSE(back->last->ok);
  EXPECT_EQ(back->last->at, "2027-01-02T19:00:00+01:00");
  EXPECT_EQ(back->showing, "OPEN");
}

TEST(Messages, ATopicErrorAndWhatIsNoMessage) {
  const std::string written = writeTopicError({"signs/north/sign/x/send", "no sign named 'x'"});
  EXPECT_EQ(written, R"({"error":"no sign named 'x'","topic":"signs/north/sign/x/send"})");
  const std::optional<TopicError> read = readTopicError(written);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->topic, "signs/north/sign/x/send");
  EXPECT_EQ(read->error, "no sign named 'x'");
  // Nothing at all, text that is not JSON, and JSON that is a list or a bare number: each reader
  // must give an empty optional for all four.
  for (const char* payload : {"", "HELLO", "[1]", "42"}) {
    EXPECT_FALSE(readResult(payload)) << payload;
    EXPECT_FALSE(readState(payload)) << payload;
    EXPECT_FALSE(readTopicError(payload)) << payload;
  }
  // A result names its command.
  EXPECT_FALSE(readResult(R"({"ok": true})"));
}

}  // namespace
}  // namespace sites
