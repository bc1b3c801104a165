// The JSON Schema made from the field table, checked by a real validator
// (python3-jsonschema): it takes what signctl writes and what the agent
// answers, and refuses what the agent refuses.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdio>

#include "field_values.h"
#include "fields.h"
#include "messages.h"
#include "payload_reader.h"
#include "schedule_reader.h"
#include "schema.h"

namespace sites {
namespace {

// One payload with the verdict expected for it. The def serves twice: agentTakes gets it as the
// command's name, and validate hands it to the check next to the schema.
struct Case {
  std::string name;
  std::string def;
  std::string payload;
  bool valid;
};

// The smallest request each command accepts: send and preview need a text, list needs at least one
// row with a text, and the rest need nothing. Tests start from it and change one field, so a
// failure points at that field.
Request base(const std::string& command) {
  Request r;
  r.command = command;
  if (command == "send" || command == "preview") r.message.text = "x";
  if (command == "list") r.rows.push_back(core::ListRowOptions{});
  if (command == "list") r.rows.back().text = "a";
  return r;
}

// Takes the request by value, so the id and expiry set here never reach the caller's copy. The id
// is held as JSON text, which is why the quotes are part of it; a number would stand without them.
std::string written(Request r) {
  // signctl gives every command an id and an expiry.
  r.id = "\"signctl-1\"";
  // The zone is given as 3600 seconds east of UTC, that is +01:00. The time has to carry an
  // offset, because an expiry without one is refused.
  r.expires = QDateTime(QDate(2027, 1, 2), QTime(19, 0), QTimeZone(3600));
  return QJsonDocument(writeFields(r)).toJson(QJsonDocument::Compact).toStdString();
}

// Whether the agent takes the payload all the way to a built command.
bool agentTakes(const std::string& command, const std::string& payload) {
  // Reading is only the first half. A payload can be read well and still be refused when the
  // command is built for a sign, so both steps must pass.
  const ReadRequest read = readRequest(command, payload, true);
  if (!read.request) return false;
  core::Sign sign;
  sign.name = "lobby";
  sign.port = "1";
  sign.address = 3;
  try {
    // The built command is dropped; all that counts is whether building it throws.
    buildFor(*read.request, sign,
             core::BuildContext{core::Settings{}, QDateTime::currentDateTime()});
    return true;
  } catch (const core::Refusal&) {
    // Only a core::Refusal counts as a no. Any other exception leaves this function and fails the
    // test, so a breakdown is not mistaken for a refusal.
    return false;
  }
}

// The validator's verdicts that differ from the expected ones, one line each.
std::string validate(const std::vector<Case>& cases) {
  QJsonArray array;
  for (const Case& c : cases) {
    // A payload that does not parse gives a null document, whose object() is empty. Without the
    // check below, a typo in a test payload would be judged as {} and could pass as a refusal for
    // the wrong reason.
    const QJsonDocument payload = QJsonDocument::fromJson(QByteArray::fromStdString(c.payload));
    EXPECT_FALSE(payload.isNull()) << c.name;
    // The payload goes in as a JSON object and not as a string, so the validator sees its real
    // types.
    array.append(QJsonObject{{"name", QString::fromStdString(c.name)},
                             {"def", QString::fromStdString(c.def)},
                             {"payload", payload.object()},
                             {"valid", c.valid}});
  }
  // The folder is deleted when this object goes out of scope, so it has to outlive the python
  // process that reads the file in it.
  QTemporaryDir folder;
  const QString path = folder.filePath("cases.json");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  // Schema and cases travel in one file, so a single python start judges them all.
  file.write(QJsonDocument(QJsonObject{{"schema", protocolSchema()}, {"cases", array}}).toJson());
  // Closing flushes the file; python must not start before that, or it could read a cut-off
  // document.
  file.close();
  // With stderr joined to stdout, a python traceback lands in the returned text. The tests compare
  // that text with an empty string, so a crash of the check fails them too.
  const std::string command =
      std::string("python3 ") + SITES_SCHEMA_CHECK + " " + path.toStdString() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "python3 could not be started";
  std::string output;
  // The buffer is not zero-terminated, so exactly the n bytes read are appended. The loop ends
  // when fread returns 0.
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // Waits for python to end. The number is the raw wait status, not the plain exit code: on Linux
  // an exit code of 1 shows up as 256.
  const int status = pclose(pipe);
  // A check that fails without a word would otherwise look like one that found nothing to report.
  if (status != 0 && output.empty())
    output = "the check ended with status " + std::to_string(status);
  return output;
}

// Looks at the schema itself, without the validator: the names under $defs, and two fields, repeat
// and partition_side, in full.
TEST(Schema, OneDocumentWithEveryCommandTheResultAndTheState) {
  const QJsonObject schema = protocolSchema();
  EXPECT_EQ(schema.value("$schema").toString(), "https://json-schema.org/draft/2020-12/schema");
  const QJsonObject defs = schema.value("$defs").toObject();
  for (const char* name :
       {"send", "preview", "delete", "clock", "reset", "list", "params", "result", "state"})
    EXPECT_TRUE(defs.contains(name)) << name;
  // What a form is made from: type, bounds, words, default and help.
  const QJsonObject repeat =
      defs.value("send").toObject().value("properties").toObject().value("repeat").toObject();
  EXPECT_EQ(repeat.value("type").toString(), "integer");
  EXPECT_EQ(repeat.value("minimum").toInt(), 0);
  EXPECT_EQ(repeat.value("maximum").toInt(), 9);
  EXPECT_EQ(repeat.value("default").toInt(), 1);
  EXPECT_FALSE(repeat.value("description").toString().isEmpty());
  const QJsonObject side = defs.value("params")
                               .toObject()
                               .value("properties")
                               .toObject()
                               .value("partition_side")
                               .toObject();
  EXPECT_EQ(side.value("enum").toArray(), (QJsonArray{"left", "right"}));
  EXPECT_EQ(side.value("default").toString(), "left");
  // Whole arrays are compared, so this also proves that no other field of send is required.
  EXPECT_EQ(defs.value("send").toObject().value("required").toArray(), QJsonArray{"text"});
  EXPECT_EQ(defs.value("list").toObject().value("required").toArray(), QJsonArray{"rows"});
}

// Builds one case for each command with its defaults, then one for each field set to another
// value. The commands are put to both the agent and the validator, the answers to the validator
// alone.
TEST(Schema, TakesWhatSignctlWritesAndTheAgentAnswers) {
  std::vector<Case> cases;
  for (const CommandFields& command : commandTable()) {
    cases.push_back(
        {command.name + " with its defaults", command.name, written(base(command.name)), true});
    for (const Field& field : command.fields) {
      // The id and the expiry are left out because written() sets both on every request and would
      // overwrite a value set here. Rows come with base("list"), and their own fields have a loop
      // further down.
      if (field.type == FieldType::Rows || field.type == FieldType::Id ||
          field.type == FieldType::Time)
        continue;
      Request r = base(command.name);
      // The widest frame carries every parameter.
      r.params.frame = "full";
      // Set after the frame, so that when the field is the frame itself, its own value wins over
      // "full".
      field.set(r, testing::otherThanDefault(field));
      cases.push_back({command.name + " " + field.name, command.name, written(r), true});
    }
  }
  for (const RowField& field : rowFields()) {
    Request r = base("list");
    // front() is there because base("list") has already put in one row.
    field.set(r.rows.front(), testing::otherThanDefault(field));
    cases.push_back({std::string("list row ") + field.name, "list", written(r), true});
  }
  // Written by hand and not by written(), to show that a command may come without id and expiry.
  cases.push_back({"clock from a script", "clock", "{}", true});
  cases.push_back({"a numeric id", "send", R"({"text": "x", "id": 42})", true});
  // Every one of these the agent takes too.
  for (const Case& c : cases)
    EXPECT_TRUE(agentTakes(c.def, c.payload)) << c.name << ": " << c.payload;

  // From here on the cases are what the agent sends. They are added after the loop above because
  // agentTakes reads commands only.
  Result result;
  result.id = "\"a\"";
  result.command = "send";
  result.ok = true;
  cases.push_back({"a result", "result", writeResult(result), true});
  // The same result is used again, now turned into a refusal with its reason.
  result.ok = false;
  result.error = "busy";
  cases.push_back({"a refusal", "result", writeResult(result), true});
  cases.push_back({"a list's progress", "result", writeProgress("7", "list", 1, 3), true});
  cases.push_back({"a preview", "result", writePreview("\"p\"", {1, 2, 3}), true});
  // First a state without a last command or a shown text, then the same state with both filled in.
  SignState state;
  state.groups = {"doors"};
  state.address = 3;
  cases.push_back({"a new sign's state", "state", writeState(state), true});
  state.last = LastCommand{"send", "", true, "2027-01-02T19:00:00+01:00"};
  state.showing = "OPEN";
  cases.push_back({"a sign's state", "state", writeState(state), true});
  cases.push_back({"a topic error", "error", writeTopicError({"t", "unknown topic"}), true});
  // An empty answer means that no verdict differed from the expected one.
  EXPECT_EQ(validate(cases), "");
}

// Each payload is put to the agent and to the validator, and both must refuse it. This keeps the
// schema from being looser than the agent.
TEST(Schema, RefusesWhatTheAgentRefuses) {
  // Each of the 201 rows is valid by itself, so only their number can be the reason for the
  // refusal.
  const std::string rows201 = [] {
    std::string rows;
    // The first row gets no comma before it; a leading comma would make the list invalid JSON.
    for (int i = 0; i < 201; ++i) rows += std::string(i == 0 ? "" : ",") + R"({"text": "a"})";
    return R"({"rows": [)" + rows + "]}";
  }();
  // Required fields are filled in unless their absence is the point. In {"text": "x", "repeat":
  // 10} the text is fine and the repeat is one above its maximum of 9, so nothing else can cause
  // the refusal.
  const std::vector<Case> cases = {
      {"send without text", "send", "{}", false},
      {"text not a string", "send", R"({"text": 1})", false},
      {"a field of another command", "send", R"({"text": "x", "speed": 1})", false},
      {"repeat beyond 9", "send", R"({"text": "x", "repeat": 10})", false},
      {"repeat not whole", "send", R"({"text": "x", "repeat": 2.5})", false},
      {"font 3", "send", R"({"text": "x", "font": 3})", false},
      {"slot 100", "send", R"({"text": "x", "slot": 100})", false},
      {"an effect that is none", "send", R"({"text": "x", "effect": "spin"})", false},
      {"a colour that is none", "send", R"({"text": "x", "colour": "blue"})", false},
      {"a frame that is none", "preview", R"({"text": "x", "frame": "big"})", false},
      {"store as a word", "send", R"({"text": "x", "store": "yes"})", false},
      {"an id too long", "send", R"({"text": "x", "id": ")" + std::string(129, 'i') + "\"}", false},
      {"an id not whole", "send", R"({"text": "x", "id": 2.5})", false},
      {"an id true", "send", R"({"text": "x", "id": true})", false},
      {"expires without its offset", "send", R"({"text": "x", "expires": "2027-01-02T19:00:00"})",
       false},
      {"expires a number", "clock", R"({"expires": 5})", false},
      {"clock with a mode", "clock", R"({"mode": "A"})", false},
      {"reset with a text", "reset", R"({"text": "x"})", false},
      {"delete slot 0", "delete", R"({"slot": 0})", false},
      {"delete slot a word", "delete", R"({"slot": "some"})", false},
      {"list without rows", "list", "{}", false},
      {"rows not a list", "list", R"({"rows": "a"})", false},
      {"201 rows", "list", rows201, false},
      {"a row without text", "list", R"({"rows": [{"effect": "up"}]})", false},
      {"a row in yellow", "list", R"({"rows": [{"text": "a", "colour": "yellow"}]})", false},
      {"a row's effect double", "list", R"({"rows": [{"text": "a", "effect": "double"}]})", false},
      {"a row's unknown field", "list", R"({"rows": [{"text": "a", "font": 2}]})", false},
      {"speed 16", "params", R"({"speed": 16})", false},
      {"oe 2", "params", R"({"frame": "pro", "oe": 2})", false},
      {"driver 596", "params", R"({"frame": "pro", "driver": 596})", false},
      {"new address 256", "params", R"({"frame": "pro", "new_address": 256})", false},
      {"partition side up", "params", R"({"frame": "pro2", "partition_side": "up"})", false},
      {"a params field of send", "params", R"({"text": "x"})", false},
  };
  for (const Case& c : cases) EXPECT_FALSE(agentTakes(c.def, c.payload)) << c.name;
  EXPECT_EQ(validate(cases), "");
}

// The schedule's part of the schema is made from the schedule reader's own
// table: what one takes, the other takes.
TEST(Schema, TakesTheSchedulesTheAgentTakesAndRefusesTheRest) {
  // The literals join into one document. The second entry leaves out days, dates and priority, so
  // the week also shows that these are optional, and that an entry may end at 24:00.
  const std::string week =
      R"({"entries": [{"id": "open", "days": ["mon", "fri"], "from": "08:00", "to": "20:00",)"
      R"( "priority": 2, "dates": {"from": "2027-01-04", "to": "2027-06-30"},)"
      R"( "send": {"text": "Open until 20:00", "effect": "up"}},)"
      R"( {"id": "night", "from": "22:00", "to": "24:00", "send": {"text": "Closed"}}],)"
      R"( "default": {"text": "Welcome", "colour": "red"}})";
  // The added fields must begin with a comma, as they are pasted right behind the send object:
  // entry(R"(, "priority": 1001)") ends in "send": {"text": "a"}, "priority": 1001}]}. Cases that
  // change id, from, to or send are written out, since adding them here would give the key twice.
  const auto entry = [](const std::string& fields) {
    return R"({"entries": [{"id": "e", "from": "08:00", "to": "09:00", "send": {"text": "a"})" +
           fields + "}]}";
  };
  const std::vector<Case> cases = {
      {"a shop's week", "schedule", week, true},
      {"no entries field", "schedule", R"({"default": {"text": "a"}})", false},
      {"an entry without its send", "schedule",
       R"({"entries": [{"id": "e", "from": "08:00", "to": "09:00"}]})", false},
      {"an entry named default", "schedule",
       R"({"entries": [{"id": "default", "from": "08:00", "to": "09:00", "send": {"text": "a"}}]})",
       false},
      {"a day that is none", "schedule", entry(R"(, "days": ["mon", "xyz"])"), false},
      {"no day at all", "schedule", entry(R"(, "days": [])"), false},
      {"a start at 24:00", "schedule",
       R"({"entries": [{"id": "e", "from": "24:00", "to": "09:00", "send": {"text": "a"}}]})",
       false},
      {"a minute of 60", "schedule",
       R"({"entries": [{"id": "e", "from": "08:60", "to": "09:00", "send": {"text": "a"}}]})",
       false},
      {"a priority beyond 1000", "schedule", entry(R"(, "priority": 1001)"), false},
      {"a date without its day", "schedule", entry(R"(, "dates": {"from": "2027-01"})"), false},
      {"an unknown field", "schedule", entry(R"(, "colour": "red")"), false},
      {"a send with an id", "schedule",
       R"({"entries": [{"id": "e", "from": "08:00", "to": "09:00", "send": {"text": "a", "id": 1}}]})",
       false},
      {"a send with an unknown field", "schedule",
       R"({"entries": [{"id": "e", "from": "08:00", "to": "09:00", "send": {"text": "a", "speed": 1}}]})",
       false},
  };
  // Schedules go through readSchedule and not agentTakes. An empty error means taken, and it is
  // compared with valid, so both wrong refusals and wrong acceptances show.
  for (const Case& c : cases)
    EXPECT_EQ(readSchedule(c.payload).error.empty(), c.valid)
        << c.name << ": " << readSchedule(c.payload).error;
  EXPECT_EQ(validate(cases), "");
}

}  // namespace
}  // namespace sites
