// A sending command as the site agent takes it: the JSON payload of
// P/S/sign/N/<command>, written from the sites protocol's field table, the
// one the agent reads it by. A field is written only where the option
// differs from its default (params: where it was given), so the agent's
// defaults (the core's, as signctl's) fill the rest. An option the agent
// does not take is refused here, in the command line's words, rather than
// dropped on the way.
#pragma once

#include <QDateTime>
#include <string>
#include <vector>

#include "commands.h"
#include "fields.h"

namespace signctl {

struct RemotePayload {
  std::string command;     // the topic's last level: send, delete, clock, reset, list, params
  sites::Request request;  // its options, without the id and the expiry
};

// Each throws core::Refusal for an option that cannot go through the broker.
RemotePayload sendPayload(const core::MessageOptions& options);
RemotePayload resetPayload(const core::MessageOptions& options);
RemotePayload deletePayload(const core::DeleteOptions& options);
RemotePayload clockPayload(const core::ClockOptions& options);
RemotePayload paramsPayload(const core::ParamsOptions& options);
// The list file's rows as values; send-list's own options (--delay, --font,
// --delete-slot) are the agent's fixed ones.
RemotePayload listPayload(const core::ListSendOptions& options,
                          const std::vector<core::ListRowOptions>& rows);

// The list file's rows as the list send reads them (effect and colour by
// the running caption set, the text decoded from the code page).
std::vector<core::ListRowOptions> listFileRows(const core::ListSendOptions& options,
                                               const core::Settings& settings);

// The payload as published: compact JSON with `id` among the fields, and
// `expires` when given (empty: the command never expires).
std::string payloadText(const RemotePayload& payload, const std::string& id,
                        const std::string& expires = {});

// The time a command published at `now` expires, `seconds` later, as the
// agent reads it: ISO 8601 with the offset in force then.
std::string expiresText(const QDateTime& now, int seconds);

}  // namespace signctl
