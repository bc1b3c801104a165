// The field table against the code that works from it: every field of
// every command written as signctl writes it and read back as the agent
// reads it; every range and word list the core's own; the core's refusals
// in the payload's words.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTimeZone>

#include "field_values.h"
#include "fields.h"
#include "payload_reader.h"

namespace sites {
namespace {

// The time is fixed, so two builds of equal requests cannot differ because the clock moved on
// between them.
const core::BuildContext& context() {
  static const core::BuildContext kContext{core::Settings{},
                                           QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
  return kContext;
}

core::Sign sign() {
  core::Sign s;
  s.name = "lobby";
  s.port = "1";
  s.address = 3;
  return s;
}

// The least each command needs: a text, a row.
Request base(const std::string& command) {
  Request r;
  r.command = command;
  if (command == "send" || command == "preview") r.message.text = "x";
  if (command == "list") r.rows.push_back(core::ListRowOptions{"A", "default", 1, "a"});
  return r;
}

// QJsonObject keeps its keys sorted, so compact text can be compared byte for byte whatever order
// the fields were set in.
std::string text(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The frames a request builds, or its refusal.
std::string built(const Request& r) {
  // Only a core::Refusal becomes text; another exception gets out and fails the test. The
  // "refused: " prefix is what callers look for to tell a refusal from hex lines.
  try {
    std::string hex;
    for (const core::Frame& frame : buildFor(r, sign(), context()).frames)
      hex += core::hexLine(frame) + "\n";
    return hex;
  } catch (const core::Refusal& refusal) {
    return std::string("refused: ") + refusal.what();
  }
}

// Each field is set alone on a minimal request, written to JSON, read back, and compared both as a
// field value and as built frames.
TEST(FieldTable, EveryFieldGoesThroughTheWriterAndTheReaderUnchanged) {
  for (const CommandFields& command : commandTable()) {
    for (const Field& field : command.fields) {
      // The rows field has no single value to try; its parts are walked one by one through
      // rowFields() below.
      if (field.type == FieldType::Rows) continue;
      SCOPED_TRACE(command.name + " " + field.name);
      Request written = base(command.name);
      // The value must differ from the default because the writer leaves defaults out, and the
      // field would then be missing from the object. An integer takes its maximum, or its minimum
      // where the maximum is the default.
      const QJsonValue value = testing::otherThanDefault(field);
      ASSERT_FALSE(value.isUndefined());
      field.set(written, value);
      const QJsonObject object = writeFields(written);
      EXPECT_EQ(object.value(field.name), value) << text(object);
      const ReadRequest read = readRequest(command.name, text(object), true);
      ASSERT_TRUE(read.request) << read.error;
      EXPECT_EQ(field.get(*read.request), field.get(written));
      // Where the core refuses the combination, both sides must be refused in the same words, so a
      // refusal counts as equal here.
      EXPECT_EQ(built(*read.request), built(written));
    }
  }
  for (const RowField& field : rowFields()) {
    SCOPED_TRACE(std::string("list row ") + field.name);
    Request written = base("list");
    field.set(written.rows.front(), testing::otherThanDefault(field));
    const ReadRequest read = readRequest("list", text(writeFields(written)), false);
    ASSERT_TRUE(read.request) << read.error;
    // Fatal, since front() on an empty list of rows is undefined.
    ASSERT_EQ(read.request->rows.size(), 1u);
    EXPECT_EQ(field.get(read.request->rows.front()), field.get(written.rows.front()));
    EXPECT_EQ(built(*read.request), built(written));
  }
}

// What signctl writes, byte for byte: only what differs from the core's
// defaults, a params field only where it was given, every field of a row.
TEST(FieldTable, TheWriterWritesWhatDiffersFromTheDefaults) {
  // The id is held as JSON text, so its quotes belong to it and a-1 comes out as a plain string.
  // UP is written as up and 0x80 as green; repeat 1 is the default and is dropped.
  Request send = base("send");
  send.id = "\"a-1\"";
  send.message.effect = "UP";
  send.message.colour = "0x80";
  send.message.repeat = 1;
  EXPECT_EQ(text(writeFields(send)), R"({"colour":"green","effect":"up","id":"a-1","text":"x"})");

  // frame is written without being listed in given, whereas size needs its entry there.
  Request params = base("params");
  params.params.frame = "pro";
  params.params.size = 4;
  params.params.given = {"size"};
  params.params.speed = 7;  // not given: not written
  EXPECT_EQ(text(writeFields(params)), R"({"frame":"pro","size":4})");

  // The slot is text in the options but a number in the payload, and the zone's 3600 seconds
  // become +01:00.
  Request erase = base("delete");
  erase.erase.slot = "7";
  erase.expires = QDateTime(QDate(2027, 1, 2), QTime(19, 0), QTimeZone(3600));
  EXPECT_EQ(text(writeFields(erase)), R"({"expires":"2027-01-02T19:00:00+01:00","slot":7})");

  EXPECT_EQ(text(writeFields(base("list"))),
            R"({"rows":[{"colour":"default","effect":"A","repeat":1,"text":"a"}]})");
  EXPECT_EQ(text(writeFields(base("clock"))), "{}");
}

// The schema promises these ranges and words: the core must take each
// bound and word and refuse what lies beyond, in the field's name.
TEST(FieldTable, RangesAndWordsAreTheCoresOwn) {
  // The field is set on options but the frames are built from r, so options must be r itself or a
  // part of it, such as its first row. where is the text that comes before the field's name in a
  // refusal.
  const auto check = [](const std::string& command, Request& r, const auto& field, auto& options,
                        const std::string& where) {
    const auto build = [&](const QJsonValue& value) {
      field.set(options, value);
      return built(r);
    };
    // Only the start of the refusal is compared, so the core is free in how it words the rest.
    const std::string refusedAs = "refused: " + where + "field '" + field.name + "'";
    switch (field.type) {
      case FieldType::Integer:
      case FieldType::IntegerOrWord:
        // rfind with position 0 matches at the start only: npos means the value was accepted, 0
        // means the text begins with the refusal.
        for (const int inside : {field.minimum, field.maximum})
          EXPECT_EQ(build(inside).rfind("refused", 0), std::string::npos)
              << command << " " << field.name << " " << inside << ": " << build(inside);
        // One step past each end: for a range of 0 to 9 these are -1 and 10.
        for (const int outside : {field.minimum - 1, field.maximum + 1})
          EXPECT_EQ(build(outside).rfind(refusedAs, 0), 0u)
              << command << " " << field.name << " " << outside << ": " << build(outside);
        if (field.type == FieldType::IntegerOrWord)
          EXPECT_EQ(build(QString::fromStdString(field.words.front())).rfind("refused", 0),
                    std::string::npos);
        break;
      case FieldType::Word:
      case FieldType::IntegerChoice:
        for (const std::string& word : field.words) {
          // The table holds the words of an integer choice as text, but the payload carries a
          // number, hence stoi.
          const QJsonValue value = field.type == FieldType::Word
                                       ? QJsonValue(QString::fromStdString(word))
                                       : QJsonValue(std::stoi(word));
          EXPECT_EQ(build(value).rfind("refused", 0), std::string::npos)
              << command << " " << field.name << " " << word << ": " << build(value);
        }
        // This relies on "nonsense" and 596 being in no field's word list; a table that gains
        // either needs another value here.
        EXPECT_EQ(build(field.type == FieldType::Word ? QJsonValue("nonsense") : QJsonValue(596))
                      .rfind(refusedAs, 0),
                  0u)
            << command << " " << field.name;
        break;
      default: break;
    }
  };
  for (const CommandFields& command : commandTable()) {
    for (const Field& field : command.fields) {
      // A new request for each field, so that the last value tried on one field cannot cause a
      // refusal of the next.
      Request r = base(command.name);
      // The widest frame carries every parameter.
      const bool parameter = field.type != FieldType::Id && field.type != FieldType::Time &&
                             std::string(field.name) != "frame";
      // The frame field is left out because its own words are what the check varies. For the
      // others, given takes the option's name without its first two characters, the form the
      // writer test uses for size.
      if (command.name == "params" && parameter) {
        r.params.frame = "full";
        r.params.given = {std::string(field.option).substr(2)};
      }
      check(command.name, r, field, r, "");
    }
  }
  // The row passed as options lives inside r, so setting it changes what is built, and refusals
  // carry the row's index first.
  for (const RowField& field : rowFields()) {
    Request r = base("list");
    check("list", r, field, r.rows.front(), "rows[0]: ");
  }
}

TEST(FieldTable, TheCoresRefusalsAreNamedInThePayloadsWords) {
  struct Row {
    const char* command;
    const char* payload;
    const char* refusal;
  };
  for (const Row& row : {
           Row{"send", R"({"text": "x", "frame": "message", "colour": "red"})",
               "field 'colour': the message frame has no colour; use \"frame\": \"rg\""},
           Row{"send", R"({"text": "x", "frame": "str", "slot": 3})",
               "field 'slot': the str frame names no slot; use \"frame\": \"rg\" or message"},
           Row{"send", R"({"text": "x", "repeat": 10})", "field 'repeat': 10 is outside 0 to 9"},
           Row{"params", R"({"size": 8})",
               "field 'size': the short frame does not carry it; choose a wider field 'frame' "
               "(pro, pro2, full)"},
           Row{"params", R"({"frame": "pro", "new_address": 300})",
               "field 'new_address': 300 is outside 0 to 255"},
           Row{"list", R"({"rows": [{"text": "a", "effect": "double"}]})",
               "rows[0]: field 'effect': 'double' is not an effect of a list row: left, up, "
               "flash, still, cover"},
           Row{"delete", R"({"slot": 0})", "field 'slot': 0 is outside 1 to 99"},
       }) {
    // The reader accepts these payloads; the refusal comes only when the frames are built, which
    // is why the request is asserted before built() is called.
    const ReadRequest read = readRequest(row.command, row.payload, true);
    ASSERT_TRUE(read.request) << read.error;
    EXPECT_EQ(built(*read.request), std::string("refused: ") + row.refusal) << row.payload;
  }
  // A row has no clip: the way out is a shorter text.
  const ReadRequest longRow =
      readRequest("list", R"({"rows": [{"text": ")" + std::string(121, 'x') + R"("}]})", false);
  ASSERT_TRUE(longRow.request) << longRow.error;
  // Each x is one byte in GBK, so 121 of them are just one over the limit.
  EXPECT_EQ(built(*longRow.request),
            "refused: rows[0]: field 'text' is 121 bytes in GBK, more than 120; shorten it");
}

TEST(FieldTable, DefaultsAreTheCoresOptions) {
  const CommandFields& send = *findCommand("send");
  // Returns a reference into the command's own fields, so the command must outlive it. A name not
  // in the table throws, which fails the test with that name.
  const auto field = [](const CommandFields& command, const char* name) -> const Field& {
    for (const Field& f : command.fields)
      if (std::string(f.name) == name) return f;
    throw std::logic_error(name);
  };
  // Compared with the core's own struct, not a literal, so the test follows if the core's default
  // changes.
  EXPECT_EQ(field(send, "repeat").defaultValue(), QJsonValue(core::MessageOptions{}.repeat));
  EXPECT_EQ(field(send, "effect").defaultValue(), QJsonValue("A"));
  // Undefined stands for no default at all, which is not the same as an empty text.
  EXPECT_TRUE(field(send, "text").defaultValue().isUndefined());
  EXPECT_EQ(field(*findCommand("delete"), "slot").defaultValue(), QJsonValue("all"));
  EXPECT_EQ(field(*findCommand("params"), "driver").defaultValue(), QJsonValue(595));
  EXPECT_EQ(field(*findCommand("params"), "new_address").defaultValue(), QJsonValue("keep"));
  // The order of the names is compared as well as the names.
  EXPECT_EQ(commandNames(), (std::vector<std::string>{"send", "preview", "delete", "clock", "reset",
                                                      "list", "params"}));
}

}  // namespace
}  // namespace sites
