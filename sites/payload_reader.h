// What the broker delivers to a sign, read: a payload in, a request whose
// fields are the core's typed options, or the reason it is refused, from
// the field table (fields.h). No I/O and no clock: everything here is
// outside input, so it is bounded in size, every field is checked for its
// type, and an unknown field is refused rather than ignored. The values
// themselves (an effect name, a text the code page cannot hold, a slot out
// of range) are checked by the core when each sign's command is built:
// buildFor() below, which names them in the payload's words.
#pragma once

#include <optional>
#include <string>

#include "commands.h"
#include "fields.h"
#include "signs.h"

namespace sites {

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
// Throws core::Refusal, in the payload's words.
core::Command buildFor(const Request& request, const core::Sign& sign,
                       const core::BuildContext& context);

}  // namespace sites
