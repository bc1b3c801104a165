// What the broker delivers, read: a topic and a payload in, a request whose
// fields are the core's typed options, or the reason it is refused. No I/O
// and no clock: everything here is outside input, so it is bounded in size,
// every field is checked for its type, and an unknown field is refused
// rather than ignored. The values themselves (an effect name, a text the
// code page cannot hold, a slot out of range) are checked by the core when
// each sign's command is built: buildFor() below.
#pragma once

#include <QDateTime>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "signs.h"

namespace signagent {

constexpr std::size_t kMaxPayloadBytes = 64 * 1024;
constexpr std::size_t kMaxListPayloadBytes = 1024 * 1024;
constexpr std::size_t kMaxListRows = 200;

// Where a topic under `P/S/` points.
struct TopicRoute {
  enum class Kind {
    Command,  // P/S/sign/N/<command> or P/S/group/G/<command>
    TextSet,  // P/S/sign/N/text/set
    Own,      // what the agent itself publishes (result, state, picture, text/state): not for it
    Unknown,  // anything else under P/S/
  };
  Kind kind = Kind::Unknown;
  bool group = false;
  std::string name;     // the sign's or the group's
  std::string command;  // Command: the last level
};
// `base` is "P/S/".
TopicRoute readTopic(const std::string& topic, const std::string& base);

// The commands taken over MQTT, in the order a refusal lists them.
const std::vector<std::string>& commandNames();

struct Request {
  std::string command;  // send, preview, delete, clock, reset, list, params
  // The caller's id as JSON ("\"abc\"", "42"); empty when none was given.
  std::string id;
  // After this (and a grace for clocks a little off) the command is not
  // carried out; none: it never expires.
  std::optional<QDateTime> expires;
  core::MessageOptions message;            // send, preview, reset
  core::DeleteOptions erase;               // delete
  core::ClockOptions clock;                // clock
  core::ParamsOptions params;              // params (never forced over MQTT)
  std::vector<core::ListRowOptions> rows;  // list
};

struct ReadRequest {
  std::optional<Request> request;
  std::string error;  // when there is no request
  std::string id;     // the id, as JSON, whenever it could be read, so a refusal names it
};

// `allowParams`: agent.conf's allow_params.
ReadRequest readRequest(const std::string& command, const std::string& payload, bool allowParams);

// A Home Assistant text entity's plain UTF-8 text: shown at once with the
// sign's defaults.
ReadRequest readTextSet(const std::string& payload);

// The sign's command, built by the core (every value checked there).
// Throws core::Refusal.
core::Command buildFor(const Request& request, const core::Sign& sign,
                       const core::BuildContext& context);

}  // namespace signagent
