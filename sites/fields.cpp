/*
 * Builds the tables that tie a payload's JSON fields to the core's typed options, and uses them to
 * write a request and to reword a refusal. Small factories turn a reference to an option into a
 * field with a getter and setter; per-command functions string these fields together, and
 * function-local statics keep the finished tables for the life of the program. writeFields() walks
 * a command's fields and compares each getter's value with that of a default Request, so defaults
 * come from the core's own structs. inPayloadWords() looks up the same fields by their option to
 * turn command-line wording into JSON wording. Ids travel as JSON text, converted by idValue() and
 * idJson().
 */
#include "fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cctype>

#include "command_arguments.h"
#include <signlink/frames.h>

namespace sites {

// The offset is mandatory and the fraction is one to three digits: 2027-01-02T19:00:00+01:00
// matches, the same text without +01:00 or with +0100 does not. It tests the shape alone, so a
// month 13 matches as well.
const char* const kExpiresPattern =
    R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,3})?(Z|[+-]\d\d:\d\d)$)";

namespace {

// Reads the bytes as UTF-8, which is what toStdString() gives back in the setters.
QString q(const std::string& text) { return QString::fromStdString(text); }

// Folds byte by byte. The cast to unsigned char is needed because std::tolower is undefined for a
// negative char, which a UTF-8 byte can be.
std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Fields over one options struct, each through a reference to the core's
// option: the getter and setter are made from it.
template <class Options>
struct Make {
  using F = FieldOf<Options>;
  // A plain function pointer from the options to one member. A lambda without captures converts to
  // it, and the getter and setter can copy it freely.
  template <class T>
  using At = T& (*)(Options&);

  // Lets a getter use the same accessor as the setter, which needs a non-const reference. Getters
  // must do no more than read through it: writeFields() passes an object that is itself const, and
  // writing to that would be undefined behaviour.
  static Options& mutableOf(const Options& o) { return const_cast<Options&>(o); }

  // The base of the string fields. `name` and `option` are kept as bare pointers, so they must be
  // string literals or live as long as the table.
  static F text(const char* name, const char* option, std::string help, At<std::string> at) {
    F f{name, FieldType::Text, option, help};
    f.get = [at](const Options& o) { return QJsonValue(q(at(mutableOf(o)))); };
    f.set = [at](Options& o, const QJsonValue& v) { at(o) = v.toString().toStdString(); };
    return f;
  }
  // `canonical`: the word the writer writes for what the caller gave (an
  // effect's name in lower case, a colour byte as its name), so that what
  // is written is one of the words.
  static F word(const char* name, const char* option, std::string help,
                std::vector<std::string> words, At<std::string> at,
                std::string (*canonical)(const std::string&) = nullptr) {
    // The setter stays the one text() made, so the option holds the word just as the caller gave
    // it; the canonical form appears on reading alone. Since writeFields() compares two getter
    // results, a default spelled another way still counts as the default.
    F f = text(name, option, std::move(help), at);
    f.type = FieldType::Word;
    f.words = std::move(words);
    if (canonical != nullptr)
      f.get = [at, canonical](const Options& o) {
        return QJsonValue(q(canonical(at(mutableOf(o)))));
      };
    return f;
  }
  // The range is recorded for whoever checks and describes the field; the setter does not apply
  // it. The value must have been checked first, because QJsonValue::toInt() turns anything that is
  // not a whole number into 0.
  static F integer(const char* name, const char* option, std::string help, int minimum, int maximum,
                   At<int> at) {
    F f{name, FieldType::Integer, option, help, minimum, maximum};
    f.get = [at](const Options& o) { return QJsonValue(at(mutableOf(o))); };
    f.set = [at](Options& o, const QJsonValue& v) { at(o) = v.toInt(); };
    return f;
  }
  static F boolean(const char* name, const char* option, std::string help, At<bool> at) {
    F f{name, FieldType::Boolean, option, help};
    f.get = [at](const Options& o) { return QJsonValue(at(mutableOf(o))); };
    f.set = [at](Options& o, const QJsonValue& v) { at(o) = v.toBool(); };
    return f;
  }
  // The core keeps these as signctl's option text: "7", "keep".
  static F integerOrWord(const char* name, const char* option, std::string help, int minimum,
                         int maximum, const char* word, At<std::string> at) {
    // The word becomes words[0], where FieldType::IntegerOrWord expects it. `word` is captured as
    // a pointer too, so it has to be a literal.
    F f{name, FieldType::IntegerOrWord, option, help, minimum, maximum, {word}};
    f.get = [at, word](const Options& o) {
      // The option must hold the word or text that starts with digits, as std::stoi throws on
      // anything else. With the word "keep", "7" is read as the number 7 and "keep" as the string
      // "keep".
      const std::string& value = at(mutableOf(o));
      if (value == word) return QJsonValue(q(value));
      return QJsonValue(std::stoi(value));
    };
    f.set = [at](Options& o, const QJsonValue& v) {
      // Both spellings end as the same option text: the number 7 is stored as "7", and a string
      // goes in unchanged.
      at(o) = v.isString() ? v.toString().toStdString() : std::to_string(v.toInt());
    };
    return f;
  }
  // The choices are digits kept as strings, but the getter yields a number: 5026 and "5026" are
  // both stored as "5026" and both written as 5026.
  static F integerChoice(const char* name, const char* option, std::string help,
                         std::vector<std::string> choices, At<std::string> at) {
    F f{name, FieldType::IntegerChoice, option, help};
    f.words = std::move(choices);
    f.get = [at](const Options& o) { return QJsonValue(std::stoi(at(mutableOf(o)))); };
    f.set = [at](Options& o, const QJsonValue& v) {
      at(o) = v.isString() ? v.toString().toStdString() : std::to_string(v.toInt());
    };
    return f;
  }
};

using R = Make<Request>;
using Row = Make<core::ListRowOptions>;

// A params field is written when the caller gave its option, and reading
// it marks it given: an option the chosen frame does not carry is refused.
Field givenParam(Field f) {
  // Drops the leading "--", so "--new-address" is recorded as "new-address". The list holds option
  // names with a dash, not the payload's new_address. An option shorter than two characters would
  // make substr throw.
  const std::string option = std::string(f.option).substr(2);
  // With this set, writeFields() no longer compares with the default: a speed that was given is
  // written even when it equals the default speed.
  f.given = [option](const Request& r) {
    const auto& given = r.params.given;
    return std::find(given.begin(), given.end(), option) != given.end();
  };
  // The original setter is copied before f.set is replaced, so that the new one can call it and
  // then mark the option. Setting a field twice lists its option twice, which the search above
  // does not mind.
  auto set = f.set;
  f.set = [set, option](Request& r, const QJsonValue& v) {
    set(r, v);
    r.params.given.push_back(option);
  };
  return f;
}

// A single letter keeps its case because the case carries meaning: "A" is the first font and "a"
// the second. Longer words are folded, so "Flash" becomes "flash".
std::string effectWord(const std::string& effect) {
  const std::string lower = lowerCase(effect);
  return effect.size() == 1 ? effect : lower;
}

// Compares colours by the bits the core parses, not by spelling, and takes the first name with
// equal bits. Anything that parses to the same bits as "red" is therefore written as "red".
std::string colourWord(const std::string& colour) {
  try {
    const int bits = core::parseColour(colour);
    for (const char* name : {"default", "red", "green", "yellow"})
      if (core::parseColour(name) == bits) return name;
  } catch (const core::Refusal&) {
  }
  // Reached for bits that have no name and for text the core refuses. The caller's text is passed
  // on unchanged, so that a getter does not throw the refusal.
  return colour;
}

// Filled during static initialisation and copied by messageFields(), so commandTable() must first
// be called after that, from main() onwards.
const std::vector<std::string> kEffects = {
    "left", "up", "still", "flash", "cover", "double", "partition", "A", "B", "C", "D",
    "E",    "F",  "P",     "a",     "b",     "c",      "d",         "e", "f", "p"};

// The two fields that open the list of each command. Both have their own `given`, so an absent id
// or expiry is left out of the payload instead of being written as null.
std::vector<Field> common() {
  Field id{"id", FieldType::Id, "",
           "The caller's own id, echoed in every answer; a command whose id the agent has "
           "answered is answered again, not carried out twice"};
  id.get = [](const Request& r) { return idValue(r.id); };
  id.set = [](Request& r, const QJsonValue& v) { r.id = idJson(v); };
  id.given = [](const Request& r) { return !r.id.empty(); };
  Field expires{"expires", FieldType::Time, "--expire",
                "When the command is no longer carried out (ISO 8601 with the offset from UTC, "
                "2027-01-02T19:00:00+01:00); none: never"};
  expires.get = [](const Request& r) {
    if (!r.expires) return QJsonValue(QJsonValue::Undefined);
    const QDateTime& at = *r.expires;
    // Fixes the time to its own offset, so that the text carries one. Qt writes a local time in
    // ISO form without an offset, and kExpiresPattern would not match that. Milliseconds are added
    // just when they are not zero.
    const QDateTime shown = at.toOffsetFromUtc(at.offsetFromUtc());
    return QJsonValue(shown.toString(at.time().msec() == 0 ? Qt::ISODate : Qt::ISODateWithMs));
  };
  expires.set = [](Request& r, const QJsonValue& v) {
    // Expects text already matched against kExpiresPattern; the optional is filled whatever the
    // parse gives. This format also reads times without a fraction.
    r.expires = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
  };
  expires.given = [](const Request& r) { return r.expires.has_value(); };
  return {id, expires};
}

std::vector<Field> messageFields() {
  std::vector<Field> f = common();
  Field text = R::text("text", "TEXT",
                       "The text (UTF-8), at most " + std::to_string(signlink::kMaxMessageText) +
                           " bytes in the code page",
                       [](Request& r) -> std::string& { return r.message.text; });
  // Required means that writeFields() writes it even when empty and that defaultValue() reports
  // none.
  text.required = true;
  f.push_back(text);
  f.push_back(R::word(
      "effect", "--effect",
      "left, up, still, flash, cover, double, partition, or the letter A-F, P (lower case: "
      "second font)",
      kEffects, [](Request& r) -> std::string& { return r.message.effect; }, &effectWord));
  f.push_back(R::integer("font", "--font", "1 first font, 2 second font", 1, 2,
                         [](Request& r) -> int& { return r.message.font; }));
  f.push_back(R::word(
      "colour", "--colour",
      "red, green, yellow or default (the virtual display's reading of the colour bits 0x40, "
      "0x80, 0xC0, 0; signs differ)",
      {"default", "red", "green", "yellow"},
      [](Request& r) -> std::string& { return r.message.colour; }, &colourWord));
  f.push_back(R::integer("repeat", "--repeat", "Times the display shows it, 0-9", 0, 9,
                         [](Request& r) -> int& { return r.message.repeat; }));
  f.push_back(R::boolean("store", "--store", "Store it, added to the messages stored",
                         [](Request& r) -> bool& { return r.message.store; }));
  f.push_back(R::integer("slot", "--slot",
                         "Store it in slot 1-99, replacing what the slot holds; 0: no slot", 0, 99,
                         [](Request& r) -> int& { return r.message.slot; }));
  f.push_back(R::boolean("clip", "--clip",
                         "Cut a text over " + std::to_string(signlink::kMaxMessageText) +
                             " bytes (in the code page) instead of refusing it",
                         [](Request& r) -> bool& { return r.message.clip; }));
  f.push_back(R::word("frame", "--frame",
                      "rg: with colour and check byte (LEDSendMessageRG); message: plain "
                      "(LEDSendMessage); str: plain, no slot (LEDSendStr)",
                      {"rg", "message", "str"},
                      [](Request& r) -> std::string& { return r.message.frame; }));
  return f;
}

std::vector<Field> deleteFields() {
  std::vector<Field> f = common();
  f.push_back(R::integerOrWord("slot", "SLOT", "Slot 1-99, or all (LEDDellAll)", 1, 99, "all",
                               [](Request& r) -> std::string& { return r.erase.slot; }));
  return f;
}

// The rows are one field whose value is an array of objects, built from rowFields() when the
// getter runs.
std::vector<Field> listFields() {
  std::vector<Field> f = common();
  // This field gets no setter, and calling an empty std::function throws std::bad_function_call.
  // Code that reads a payload has to fill Request::rows itself, through the setters of
  // rowFields().
  Field rows{"rows", FieldType::Rows, "",
             "The list's rows, at most " + std::to_string(kMaxListRows) +
                 ": the display's stored messages are deleted, then each row is sent after " +
                 std::to_string(core::ListSendOptions{}.delay) + " ms"};
  rows.required = true;
  rows.get = [](const Request& r) {
    QJsonArray array;
    for (const core::ListRowOptions& row : r.rows) {
      QJsonObject object;
      // Row fields are all written, defaults included, unlike the fields of the command itself. A
      // row that sets nothing but its text still carries effect, colour and repeat.
      for (const RowField& field : rowFields()) object.insert(field.name, field.get(row));
      array.append(object);
    }
    return QJsonValue(array);
  };
  f.push_back(rows);
  return f;
}

std::vector<Field> paramsFields() {
  std::vector<Field> f = common();
  // The frame is not wrapped in givenParam(), so it is written when it differs from the core's
  // default and is not listed in params.given. The fields after it depend on the frame and are
  // marked when set.
  f.push_back(R::word("frame", "--frame",
                      "short: speed and pause (LEDSetPara); pro: also size, new address, OE "
                      "(LEDSetParaPro); pro2: also the partition (LEDSetParaPro2); full: the "
                      "21-byte settings frame with scan mode and rotation",
                      {"short", "pro", "pro2", "full"},
                      [](Request& r) -> std::string& { return r.params.frame; }));
  f.push_back(givenParam(R::integer("speed", "--speed", "Shift speed 0-15, larger is slower", 0, 15,
                                    [](Request& r) -> int& { return r.params.speed; })));
  f.push_back(givenParam(R::integer("pause", "--pause", "Pause 0-9, larger is slower", 0, 9,
                                    [](Request& r) -> int& { return r.params.pause; })));
  f.push_back(givenParam(R::integer("size", "--size", "Display width in Chinese characters, 0-49",
                                    0, 49, [](Request& r) -> int& { return r.params.size; })));
  f.push_back(givenParam(R::integerOrWord(
      "new_address", "--new-address", "Address the display takes on, 1-255, or keep", 0, 255,
      "keep", [](Request& r) -> std::string& { return r.params.newAddress; })));
  f.push_back(givenParam(R::integerOrWord("oe", "--oe", "OE level 0, 1 or auto", 0, 1, "auto",
                                          [](Request& r) -> std::string& { return r.params.oe; })));
  f.push_back(
      givenParam(R::integerChoice("driver", "--driver", "Driver chip 595 or 5026", {"595", "5026"},
                                  [](Request& r) -> std::string& { return r.params.driver; })));
  f.push_back(givenParam(R::boolean("check", "--check", "Enable the display's check",
                                    [](Request& r) -> bool& { return r.params.check; })));
  f.push_back(givenParam(R::integer("partition_size", "--partition-size",
                                    "Partition width in half characters, 0-16", 0, 16,
                                    [](Request& r) -> int& { return r.params.partitionSize; })));
  f.push_back(
      givenParam(R::word("partition_side", "--partition-side", "left or right", {"left", "right"},
                         [](Request& r) -> std::string& { return r.params.partitionSide; })));
  f.push_back(givenParam(R::integer(
      "scan", "--scan",
      "Scan mode 0-4: 16-scan; 4-scan 16 rows; 4-scan no 138; 4-scan 8 rows; 8-scan 8 rows", 0, 4,
      [](Request& r) -> int& { return r.params.scan; })));
  f.push_back(givenParam(R::integer(
      "rotation", "--rotation",
      "Font rotation 0-3: horizontal; vertical; horizontal, button off; vertical, button off", 0, 3,
      [](Request& r) -> int& { return r.params.rotation; })));
  return f;
}

// A JSON value as text, for a refusal.
std::string shown(const QJsonValue& value) {
  // The value is wrapped in an array because a QJsonDocument holds an array or an object at its
  // top, not a bare string or number. Cutting one character off both ends removes the brackets:
  // ["abc"] becomes "abc" with its quotes.
  return QJsonDocument(QJsonArray{value})
      .toJson(QJsonDocument::Compact)
      .mid(1)
      .chopped(1)
      .toStdString();
}

// Digits, capitals, ':' and '=' end an option's name, so "--repeat:" is cut to "--repeat" before
// it is looked up.
bool isOptionCharacter(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

// Copies the text one character at a time and swaps the words that match a field's option.
// "--repeat: bad" becomes "field 'repeat': bad", "add --clip" becomes "add "clip": true", and
// "--frame rg" becomes "frame": "rg", with quotes round both. An option that belongs to none of
// the fields is copied as it stands.
template <class Options>
std::string replaceOptions(const std::string& text, const std::vector<FieldOf<Options>>& fields) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // An option ("--repeat") or an argument's name ("TEXT"), as a word of its own.
    const bool wordStart = at == 0 || text[at - 1] == ' ';
    const bool dashes = wordStart && text.compare(at, 2, "--") == 0;
    const bool argument = wordStart && std::isupper(static_cast<unsigned char>(text[at]));
    std::size_t end = at + (dashes ? 2 : 0);
    if (dashes)
      while (end < text.size() && isOptionCharacter(text[end])) ++end;
    if (argument)
      while (end < text.size() && std::isupper(static_cast<unsigned char>(text[end]))) ++end;
    // The run of capitals must be the whole word: "TEXT" qualifies, while "Text" stops after its T
    // at a letter and is left alone.
    const bool textWord =
        argument && (end == text.size() || !std::isalpha(static_cast<unsigned char>(text[end])));
    const FieldOf<Options>* field = nullptr;
    if (dashes || textWord)
      for (const FieldOf<Options>& f : fields)
        if (text.compare(at, end - at, f.option) == 0 && std::string(f.option).size() == end - at)
          field = &f;
    if (field == nullptr) {
      out += text[at++];
      continue;
    }
    const std::string name = field->name;
    // The colon is tested before the type, so a refusal about a boolean field names the field
    // instead of showing it as true. The colon itself is copied by the next round of the loop.
    if (end < text.size() && text[end] == ':') {
      out += "field '" + name + "'";
    } else if (field->type == FieldType::Boolean) {
      out += "\"" + name + "\": true";
    } else {
      // "--frame rg": the field with that value.
      std::size_t wordEnd = end + 1;
      while (wordEnd < text.size() && std::isalnum(static_cast<unsigned char>(text[wordEnd])))
        ++wordEnd;
      // When the option ends the text, wordEnd lies past the end; testing `end` first keeps substr
      // from being called then, and the word is empty.
      const std::string word = end < text.size() && text[end] == ' '
                                   ? text.substr(end + 1, wordEnd - end - 1)
                                   : std::string();
      if (!word.empty() &&
          std::find(field->words.begin(), field->words.end(), word) != field->words.end()) {
        out += "\"" + name + "\": \"" + word + "\"";
        // Moves past the value as well, since it is now part of the replacement. A word that is
        // not one of the field's own stays in the text after "field 'name'".
        end = wordEnd;
      } else {
        out += "field '" + name + "'";
      }
    }
    at = end;
  }
  return out;
}

}  // namespace

// Asks the getter about a freshly made options struct, so the default has the same form as a
// written value and follows the core when the core changes it.
template <class Options>
QJsonValue FieldOf<Options>::defaultValue() const {
  if (type == FieldType::Id || type == FieldType::Time || type == FieldType::Rows || required)
    return QJsonValue(QJsonValue::Undefined);
  return get(Options{});
}

// The body of defaultValue() is in this source file and not in the header, so other sources can
// link it for just the types instantiated here. A table over a third options struct needs its own
// line.
template struct FieldOf<Request>;
template struct FieldOf<core::ListRowOptions>;

// Built on the first call and never changed, so references to it stay valid. replaceOptions() also
// uses these fields, to reword refusals about a row.
const std::vector<RowField>& rowFields() {
  static const std::vector<RowField> kFields = [] {
    std::vector<RowField> f;
    f.push_back(Row::word(
        "effect", "--effect", "left, up, flash, still or cover (A-E)",
        {"left", "up", "still", "flash", "cover", "A", "B", "C", "D", "E"},
        [](core::ListRowOptions& r) -> std::string& { return r.effect; }, &effectWord));
    f.push_back(Row::word(
        "colour", "--colour", "default, red or green", {"default", "red", "green"},
        [](core::ListRowOptions& r) -> std::string& { return r.colour; }, &colourWord));
    f.push_back(Row::integer("repeat", "--repeat", "Times the display shows it, 0-9", 0, 9,
                             [](core::ListRowOptions& r) -> int& { return r.repeat; }));
    RowField text =
        Row::text("text", "TEXT",
                  "The row's text (UTF-8), at most " + std::to_string(signlink::kMaxMessageText) +
                      " bytes in the code page",
                  [](core::ListRowOptions& r) -> std::string& { return r.text; });
    text.required = true;
    f.push_back(text);
    return f;
  }();
  return kFields;
}

const std::vector<CommandFields>& commandTable() {
  static const std::vector<CommandFields> kCommands = [] {
    std::vector<CommandFields> c;
    c.push_back({"send", "A message on the sign (LEDSendMessageRG, LEDSendMessage, LEDSendStr)",
                 messageFields()});
    // Takes the same fields as send, built by the same function, so a field added to
    // messageFields() appears in both commands.
    c.push_back({"preview",
                 "The picture the sign would show after this send, answered on result; written to "
                 "no line",
                 messageFields()});
    c.push_back(
        {"delete", "Delete a stored message, or all (LEDDellMessage, LEDDellAll)", deleteFields()});
    // The payload limit repeats the struct's default because members are filled in order, and
    // takesNoPayload comes after it.
    c.push_back({"clock", "Set the sign's clock to the site's time (LEDSetTime)", common(),
                 kMaxPayloadBytes, true});
    c.push_back({"reset", "Reset the sign's controller", common(), kMaxPayloadBytes, true});
    // A list may be 1 MiB instead of 64 KiB, as its payload holds many rows.
    c.push_back(
        {"list", "Send a list: delete all, then each row", listFields(), kMaxListPayloadBytes});
    c.push_back({"params",
                 "Set the display's parameters; taken only where agent.conf has allow_params = "
                 "true",
                 paramsFields()});
    return c;
  }();
  return kCommands;
}

// The match is exact, including case. The pointer leads into the static table, so it stays valid
// and must not be freed; an unknown name gives nullptr.
const CommandFields* findCommand(const std::string& name) {
  for (const CommandFields& command : commandTable())
    if (command.name == name) return &command;
  return nullptr;
}

// Derived from commandTable(), so a command added there is named here without a second edit.
const std::vector<std::string>& commandNames() {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (const CommandFields& command : commandTable()) names.push_back(command.name);
    return names;
  }();
  return kNames;
}

// A command that is not in the table gives an empty object, the same result as a command with
// nothing to write.
QJsonObject writeFields(const Request& request) {
  const CommandFields* command = findCommand(request.command);
  QJsonObject object;
  if (command == nullptr) return object;
  const Request defaults;
  for (const Field& field : command->fields) {
    // A field's own `given` decides first; failing that, a required field is written, and any
    // other when its value differs from the default. A repeat left at the default is thus omitted,
    // while a text is written even when empty.
    const bool write = field.given ? field.given(request)
                                   : field.required || field.get(request) != field.get(defaults);
    if (write) object.insert(field.name, field.get(request));
  }
  return object;
}

// The steps run from the specific to the general: whole phrases with no counterpart in a payload
// go first, then the options that remain are swapped for field names. Running replaceOptions()
// earlier could change the wording the phrases are searched for.
std::string inPayloadWords(const std::string& reason, const CommandFields& command) {
  std::string text = reason;
  const auto has = [&](const char* name) {
    return std::any_of(command.fields.begin(), command.fields.end(),
                       [&](const Field& f) { return std::string(f.name) == name; });
  };
  // What a command line names and a payload has no field for: the sign's
  // address is the signs file's, and nothing is forced over MQTT.
  struct Phrase {
    const char* from;
    const char* to;
  };
  static const Phrase kPhrases[] = {
      {"; name one display with --address, or add --force",
       "; give the sign one display's address in the signs file"},
      {"--address all: ", "the sign's address (all): "},
  };
  // The search resumes where the replacement begins. It ends because neither replacement contains
  // the phrase it replaces; a new entry in the table must keep to that.
  for (const Phrase& phrase : kPhrases)
    for (std::size_t at = text.find(phrase.from); at != std::string::npos;
         at = text.find(phrase.from, at))
      text.replace(at, std::string(phrase.from).size(), phrase.to);
  // Advice to add clip makes sense just for a command that has the field. Where it exists, the
  // text is kept and replaceOptions() turns --clip into "clip": true.
  if (!has("clip")) {
    const std::string clip = "; shorten it or add --clip to cut it";
    const std::size_t at = text.find(clip);
    if (at != std::string::npos) text.replace(at, clip.size(), "; shorten it");
  }
  // The row fields go first because a list's refusal may name a row's option, such as --repeat,
  // which the list command itself does not have. The second pass handles the command's own, such
  // as --expire.
  if (command.name == "list") text = replaceOptions(text, rowFields());
  return replaceOptions(text, command.fields);
}

// Brackets make any JSON value a parsable document: 42 is parsed as [42] and its first element
// returned. Empty text gives null, and so does text that is not valid JSON, since its array comes
// out empty.
QJsonValue idValue(const std::string& id) {
  if (id.empty()) return QJsonValue(QJsonValue::Null);
  const QJsonArray array =
      QJsonDocument::fromJson(QByteArray::fromStdString("[" + id + "]")).array();
  return array.isEmpty() ? QJsonValue(QJsonValue::Null) : array.first();
}

// Null and absent both become empty text, which the rest of the code reads as no id. Strings keep
// their quotes, so the string "42" and the number 42 remain different ids.
std::string idJson(const QJsonValue& id) {
  if (id.isUndefined() || id.isNull()) return {};
  // Expects a whole number, as the cast drops a fraction. Going through an integer gives plain
  // digits, 42 and not 42.000000.
  if (id.isDouble()) return std::to_string(static_cast<long long>(id.toDouble()));
  return shown(id);
}

}  // namespace sites
