// What the agent publishes besides pictures, written by the agent and read
// by signctl through the same code: the result of a command (and a list's
// progress and a preview's picture, on the same topic), a sign's state, and
// a topic the agent could not route. Ids are kept as their JSON text
// (fields.h's idJson), as the agent journals them.
#pragma once

#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sites {

// P/S/sign/N/result.
struct Result {
  std::string id;  // JSON text; empty: none
  std::string command;
  bool ok = false;
  std::string error;  // empty when ok
  // A list's row going: no answer yet (ok and error are not read).
  bool progress = false;
  int row = 0;
  int count = 0;
  // A preview's answer: the picture and its type.
  std::vector<std::uint8_t> picture;
  std::string contentType;
};

std::string writeResult(const Result& result);
// A list's row `row` of `count` going.
std::string writeProgress(const std::string& id, const std::string& command, int row, int count);
// A preview's answer: ok, with the GIF.
std::string writePreview(const std::string& id, const std::vector<std::uint8_t>& picture);
// None when the payload is not a result.
std::optional<Result> readResult(const std::string& payload);

// A sign's last command, as its state shows it.
struct LastCommand {
  std::string command;
  std::string id;  // JSON text; empty: none
  bool ok = false;
  std::string at;  // ISO 8601 with the offset
};

// What a sign's schedules choose now, and the next change.
struct ScheduleState {
  std::string active;  // the entry's id, "default", or empty: nothing scheduled now
  std::string nextId;  // the entry the next boundary starts; empty: none (the default)
  std::string nextAt;  // ISO 8601 with the offset; empty: no boundary ahead
};

// P/S/sign/N/state, retained.
struct SignState {
  std::vector<std::string> groups;
  int address = 0;
  bool portUp = true;
  std::optional<LastCommand> last;
  std::optional<std::string> showing;     // the text sent last, while the sign shows it
  std::optional<ScheduleState> schedule;  // absent from agents without schedules
};

std::string writeState(const SignState& state);
// None when the payload is not a state (an empty payload clears a sign).
std::optional<SignState> readState(const std::string& payload);

// P/S/errors.
struct TopicError {
  std::string topic;
  std::string error;
};

std::string writeTopicError(const TopicError& error);
std::optional<TopicError> readTopicError(const std::string& payload);

// The JSON Schema of the result (with progress and preview) and the state.
QJsonObject resultSchema();
QJsonObject stateSchema();
QJsonObject topicErrorSchema();

}  // namespace sites
