// The payload reader: each command's fields read into the core's options,
// and every refusal of the input with its text.
#include <gtest/gtest.h>

#include <string>

#include "payload_reader.h"

namespace sites {
namespace {

// A preview takes a send's fields: it shows what that send would.
TEST(Payloads, SendAndPreviewTakeEveryFieldOfSignctlSend) {
  // Both commands are given the same payload and must fill the same options. The trace names the
  // command in a failure, since the checks themselves do not.
  for (const char* command : {"send", "preview"}) {
    SCOPED_TRACE(command);
    // Effect, colour, repeat and frame all differ from the defaults checked in the next test, so a
    // field that is silently dropped shows up as a failure.
    const ReadRequest read = readRequest(
        command,
        R"({"id": "a-1", "text": "HELLO", "effect": "up", "font": 2, "colour": "green", "repeat": 3,)"
        R"( "store": true, "slot": 4, "clip": true, "frame": "message"})",
        false);
    // Stops the test before an empty optional is dereferenced, and prints the refusal that caused
    // it.
    ASSERT_TRUE(read.request) << read.error;
    EXPECT_EQ(read.request->command, command);
    const core::MessageOptions& m = read.request->message;
    EXPECT_EQ(read.request->id, "\"a-1\"");
    EXPECT_EQ(m.text, "HELLO");
    EXPECT_EQ(m.effect, "up");
    EXPECT_EQ(m.font, 2);
    EXPECT_EQ(m.colour, "green");
    EXPECT_EQ(m.repeat, 3);
    EXPECT_TRUE(m.store);
    EXPECT_EQ(m.slot, 4);
    EXPECT_TRUE(m.clip);
    EXPECT_EQ(m.frame, "message");
  }
  // A preview without text is refused in the same words as a send without text.
  EXPECT_EQ(readRequest("preview", R"({"effect": "up"})", false).error, "field 'text' is required");
}

// Only the text is given to the send, so every other value checked comes from the reader. A
// payload that is empty counts as no options for clock and reset, whereas a send must have its
// object.
TEST(Payloads, DefaultsAreSignctlsAndAnEmptyPayloadIsNoOptions) {
  const ReadRequest send = readRequest("send", R"({"text": "HI"})", false);
  ASSERT_TRUE(send.request);
  EXPECT_EQ(send.request->id, "");
  EXPECT_EQ(send.request->message.effect, "A");
  EXPECT_EQ(send.request->message.colour, "default");
  EXPECT_EQ(send.request->message.repeat, 1);
  EXPECT_EQ(send.request->message.frame, "rg");

  // PRESS is not JSON, yet clock and reset take it. The same word on a send is refused, as a row
  // of the refusal table shows.
  for (const char* command : {"clock", "reset"})
    for (const char* payload : {"", "PRESS", "{}"})
      EXPECT_TRUE(readRequest(command, payload, false).request)
          << command << " '" << payload << "'";

  // A delete without a slot means all of them. The slot is held as text because it is either a
  // number or the word "all", so 7 becomes "7". The numeric id 12 is kept without quotes.
  const ReadRequest all = readRequest("delete", "{}", false);
  ASSERT_TRUE(all.request);
  EXPECT_EQ(all.request->erase.slot, "all");
  const ReadRequest seven = readRequest("delete", R"({"id": 12, "slot": 7})", false);
  ASSERT_TRUE(seven.request);
  EXPECT_EQ(seven.request->erase.slot, "7");
  EXPECT_EQ(seven.request->id, "12");
}

TEST(Payloads, ListRowsAndParamsFields) {
  // The first row gives only its text and must get the default effect. The second gives its fields
  // in another order, which must make no difference.
  const ReadRequest list = readRequest(
      "list",
      R"({"rows": [{"text": "A"}, {"effect": "up", "colour": "red", "repeat": 2, "text": "B"}]})",
      false);
  ASSERT_TRUE(list.request) << list.error;
  ASSERT_EQ(list.request->rows.size(), 2u);
  EXPECT_EQ(list.request->rows[0].effect, "A");
  EXPECT_EQ(list.request->rows[1].effect, "up");
  EXPECT_EQ(list.request->rows[1].colour, "red");
  EXPECT_EQ(list.request->rows[1].repeat, 2);
  EXPECT_EQ(list.request->rows[1].text, "B");

  // The last argument is what lets params through; with false the command is refused, whatever its
  // fields.
  const ReadRequest params = readRequest(
      "params", R"({"frame": "pro", "size": 8, "new_address": 4, "oe": "auto", "driver": 5026})",
      true);
  ASSERT_TRUE(params.request) << params.error;
  const core::ParamsOptions& p = params.request->params;
  EXPECT_EQ(p.frame, "pro");
  EXPECT_EQ(p.size, 8);
  EXPECT_EQ(p.newAddress, "4");
  EXPECT_EQ(p.driver, "5026");
  EXPECT_FALSE(p.force);
  // Lists the settings the payload named, in the spelling with a hyphen (new_address becomes
  // new-address). The frame is read but not listed, and force, which was not given, is absent. The
  // order is part of the comparison.
  EXPECT_EQ(p.given, (std::vector<std::string>{"size", "new-address", "oe", "driver"}));
}

TEST(Payloads, BadInputIsRefusedWithItsReason) {
  // The payload is a std::string because some rows build theirs at run time, while the error is a
  // literal compared whole.
  struct Row {
    const char* name;
    const char* command;
    std::string payload;
    const char* error;
  };
  // Sizes are judged before the JSON is read: the list of 1048577 spaces is refused for its
  // length, not its content. The send's size is 65536 letters plus 10 characters before them and 2
  // after, 65548. 1e300 has no fraction but fits no integer, so it gets the same refusal as 1.5.
  // An expiry must have a time, an offset and a day that exists, hence the refusal of 30 February.
  const Row rows[] = {
      {"not JSON", "send", "HELLO", "payload is not JSON: illegal value at byte 1"},
      {"not an object", "send", "[1]", "payload is not a JSON object"},
      {"empty send", "send", "", "payload is empty: a JSON object is expected"},
      {"no text", "send", R"({"effect": "up"})", "field 'text' is required"},
      {"unknown field", "send", R"({"text": "x", "colour": "red", "speed": 3})",
       "unknown field 'speed' (id, expires, text, effect, font, colour, repeat, store, slot, clip, frame)"},
      {"text as a number", "send", R"({"text": 5})", "field 'text' is not a string"},
      {"repeat as text", "send", R"({"text": "x", "repeat": "3"})",
       "field 'repeat' is not a number"},
      {"repeat with a fraction", "send", R"({"text": "x", "repeat": 1.5})",
       "field 'repeat' is not a whole number"},
      {"huge slot", "send", R"({"text": "x", "slot": 1e300})",
       "field 'slot' is not a whole number"},
      {"store as a string", "send", R"({"text": "x", "store": "yes"})",
       "field 'store' is not true or false"},
      {"id as an object", "send", R"({"id": {}, "text": "x"})",
       "field 'id' is not a string or a number"},
      {"id too long", "send", "{\"id\": \"" + std::string(129, 'i') + "\", \"text\": \"x\"}",
       "field 'id' is longer than 128 characters"},
      {"slot as a word", "delete", R"({"slot": "first"})",
       "field 'slot' is not a number or \"all\""},
      {"a field on reset", "reset", R"({"text": "x"})", "unknown field 'text' (id, expires)"},
      {"PRESS on send", "send", "PRESS", "payload is not JSON: illegal value at byte 1"},
      {"rows missing", "list", "{}", "field 'rows' is required"},
      {"rows not a list", "list", R"({"rows": {}})", "field 'rows' is not a list"},
      {"row not an object", "list", R"({"rows": [{"text": "a"}, 3]})", "rows[1]: not an object"},
      {"row without text", "list", R"({"rows": [{"effect": "up"}]})",
       "rows[0]: field 'text' is required"},
      {"row's unknown field", "list", R"({"rows": [{"text": "a", "slot": 2}]})",
       "rows[0]: unknown field 'slot' (effect, colour, repeat, text)"},
      {"params not allowed", "params", R"({"speed": 1})",
       "params is not taken over MQTT here (allow_params = true in agent.conf)"},
      {"over 64 KiB", "send", "{\"text\": \"" + std::string(64 * 1024, 'a') + "\"}",
       "payload of 65548 bytes, more than 65536"},
      {"list over 1 MiB", "list", std::string(1024 * 1024 + 1, ' '),
       "payload of 1048577 bytes, more than 1048576"},
      {"unknown command", "fly", "{}",
       "unknown command 'fly' (send, preview, delete, clock, reset, list, params)"},
      {"expires not a string", "clock", R"({"expires": 1798822800})",
       "field 'expires' is not a string"},
      {"expires without its offset", "send", R"({"text": "a", "expires": "2027-01-02T19:00:00"})",
       "field 'expires' is not a date and time with its offset (2027-01-02T19:00:00+01:00)"},
      {"expires as a date only", "delete", R"({"expires": "2027-01-02Z"})",
       "field 'expires' is not a date and time with its offset (2027-01-02T19:00:00+01:00)"},
      {"expires on no day", "reset", R"({"expires": "2027-02-30T19:00:00Z"})",
       "field 'expires' is not a date and time with its offset (2027-01-02T19:00:00+01:00)"},
  };
  // The false matters to the params row, which is refused for it. Using EXPECT lets the remaining
  // rows run after one fails, and the row's name says which it was.
  for (const Row& row : rows) {
    const ReadRequest read = readRequest(row.command, row.payload, false);
    EXPECT_FALSE(read.request) << row.name;
    EXPECT_EQ(read.error, row.error) << row.name;
  }
}

TEST(Payloads, ARefusalStillNamesTheIdItCouldRead) {
  // The colour is what gets this refused. The id is then found beside the error, not in the
  // request, which is empty, so a refusal can still be matched to its command.
  const ReadRequest read = readRequest("send", R"({"id": "x-9", "text": "a", "colour": 7})", false);
  EXPECT_FALSE(read.request);
  EXPECT_EQ(read.id, "\"x-9\"");
}

// The same instant however it is written; none when not given.
TEST(Payloads, ExpiresIsAnInstantWithItsOffset) {
  // 19:00 at +01:00, 18:00 Z and 13:00 at -05:00 are all 18:00 UTC. The last form also has
  // milliseconds.
  const QDateTime instant(QDate(2027, 1, 2), QTime(18, 0, 0), Qt::UTC);
  for (const char* written :
       {"2027-01-02T19:00:00+01:00", "2027-01-02T18:00:00Z", "2027-01-02T13:00:00.000-05:00"}) {
    const ReadRequest read =
        readRequest("send", std::string(R"({"text": "a", "expires": ")") + written + "\"}", false);
    ASSERT_TRUE(read.request) << written << ": " << read.error;
    ASSERT_TRUE(read.request->expires) << written;
    // QDateTime compares instants, not the way they are written, so the offset the reader keeps
    // makes no difference here.
    EXPECT_EQ(*read.request->expires, instant) << written;
  }
  // A missing expiry is an empty optional, not some far date. A list takes the field too, next to
  // its rows, and may have no rows at all.
  EXPECT_FALSE(readRequest("send", R"({"text": "a"})", false).request->expires);
  EXPECT_TRUE(readRequest("list", R"({"rows": [], "expires": "2027-01-02T18:00:00Z"})", false)
                  .request->expires);
}

TEST(Payloads, TwoHundredRowsAreALimit) {
  std::string rows;
  // Makes 201 rows, one over the limit, with a comma before each but the first.
  for (int i = 0; i < 201; ++i) rows += std::string(i > 0 ? "," : "") + R"({"text": "r"})";
  const ReadRequest tooMany = readRequest("list", "{\"rows\": [" + rows + "]}", false);
  EXPECT_EQ(tooMany.error, "rows: 201 rows, more than 200");
  // A row's own text has no comma, so the last comma is the one before row 201. Cutting there
  // leaves exactly 200 rows, the largest list accepted.
  const std::string twoHundred = rows.substr(0, rows.rfind(','));
  EXPECT_TRUE(readRequest("list", "{\"rows\": [" + twoHundred + "]}", false).request);
}

TEST(Payloads, TheTextEntitysPlainText) {
  // The payload here is the text itself, not JSON. It becomes a send with the default effect, the
  // same as a send that gives only its text.
  const ReadRequest read = readTextSet("Open 9-5");
  ASSERT_TRUE(read.request);
  EXPECT_EQ(read.request->command, "send");
  EXPECT_EQ(read.request->message.text, "Open 9-5");
  EXPECT_EQ(read.request->message.effect, "A");
  // The bytes ff and fe occur nowhere in UTF-8, so this input can't be taken for text.
  EXPECT_EQ(readTextSet("\xff\xfe").error, "text is not UTF-8");
}

}  // namespace
}  // namespace sites
