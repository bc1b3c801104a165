// The sending path through the broker: the sites and their signs learned
// from a live query every agent answers (and from their retained status
// and state topics where the broker delivers them), each sign's command
// built and checked here by the core as for a local sign, then published to
// the sign's command topic in the agent's JSON with its id and expiry, and
// each sign's result of that id waited for, as mosquitto_rr waits: over
// MQTT 5 on signctl's own response topic with correlation data, over 3.1.1
// on the result topics of the signs addressed, and never on another site's.
// What a sign is told rests on what is known: the agent's answer, the
// broker's acknowledgement of the publication, and the site's status when
// the wait ends.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <tuple>

#include "broker_config.h"
#include "broker_connection.h"
#include "mqtt_client.h"
#include "query.h"
#include "command_support.h"
#include "fields.h"
#include "json_lines.h"
#include "messages.h"
#include "signctl_commands.h"
#include "signs.h"
#include "stop_signal.h"
#include "topics.h"

namespace signctl {

namespace {

// kBrokerAnswerMs (broker_connection.h) is also the longest the query is
// waited on.
// The query ends this long after its last answer (or its publication) when
// not every site expected has answered: the agents online answer within it.
constexpr int kQuietMs = 500;
// A list send's own time on top of --timeout: the pause after the delete,
// then each row's delay and frame.
constexpr int kListPauseMs = 2000;
// The allowance grows with the list: 5 rows add 2000 + 5 * 1000 = 7000 ms to the wait for answers.
constexpr int kListRowMs = 1000;

// The agent keeps ids up to this long; the characters are those a retry
// line can give back through any shell unquoted.
constexpr std::size_t kMaxIdLength = 128;

bool isCommandId(const std::string& id) {
  return !id.empty() && id.size() <= kMaxIdLength && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
  });
}

struct RemoteSign {
  std::vector<std::string> groups;
  int address = core::kBroadcastAddress;
  std::string port;
  std::optional<sites::LastCommand> last;  // none: no command yet
  std::string active;                      // the schedule's active entry; empty: none
};

// Either a status or a sign's state creates the entry, whichever is read first, so a site may have
// signs without a status, or a status without signs.
struct Site {
  std::string status;  // online, offline, or empty when the broker holds none
  std::map<std::string, RemoteSign> signs;
  bool online() const { return status == "online"; }
};

using Sites = std::map<std::string, Site>;

// A sign as its state tells it.
RemoteSign signOf(const std::string& statePayload) {
  RemoteSign sign;
  const std::optional<sites::SignState> state = sites::readState(statePayload);
  if (!state) return sign;
  sign.groups = state->groups;
  sign.address = state->address;
  sign.port = state->portUp ? "up" : "down";
  sign.last = state->last;
  if (state->schedule) sign.active = state->schedule->active;
  return sign;
}

// P/S/status and P/S/sign/N/state into `sites`; false for other topics.
bool readSiteTopic(Sites& sites, const std::string& prefix, const sites::Incoming& message) {
  const sites::Topic topic = sites::parseTopic(prefix, message.topic);
  if (topic.kind == sites::Topic::Kind::Status) {
    sites[topic.site].status = message.payload;
    return true;
  }
  if (topic.kind != sites::Topic::Kind::State) return false;
  // An empty retained payload clears a sign the site no longer has.
  if (message.payload.empty()) {
    const auto site = sites.find(topic.site);
    if (site != sites.end()) site->second.signs.erase(topic.name);
    return true;
  }
  sites[topic.site].signs[topic.name] = signOf(message.payload);
  return true;
}

}  // namespace

sites::BrokerConfig brokerConfig(const BrokerOptions& options, const char* option) {
  sites::BrokerConfig config;
  const std::string path =
      (std::filesystem::path(core::defaultSignsPath()).parent_path() / "agent.conf").string();
  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    std::string text;
    std::string why = sites::readConfigFile(path, text);
    std::string keys;
    for (const std::string& key : sites::brokerKeys()) keys += (keys.empty() ? "" : ", ") + key;
    // The agent's own keys and sections are the agent's to check.
    if (why.empty())
      why = sites::parseConfigText(
          text, path,
          {{"broker", keys,
            [&config](const std::string& key, const std::string& value) {
              return sites::setBrokerKey(config, key, value).value_or(std::string());
            }}},
          true);
    if (!why.empty()) throw UsageError(why);
  }
  if (!options.url.empty()) {
    const std::string why = *sites::setBrokerKey(config, "url", options.url);
    if (!why.empty()) throw UsageError("--broker: " + why);
  }
  if (!options.protocol.empty()) {
    const std::string why = *sites::setBrokerKey(config, "protocol", options.protocol);
    if (!why.empty()) throw UsageError("--protocol: " + why);
  }
  if (config.url.empty())
    throw UsageError(std::string(option) +
                     ": no broker: give --broker URL, or url in [broker] of " + path);
  // The client id is the agent's own; signctl takes one of its own.
  config.clientId.clear();
  const std::string why = sites::completeBrokerConfig(config, {});
  if (!why.empty()) throw UsageError(why);
  return config;
}

namespace {

// The sites named (or "+": every one), from the agents' answers to the
// query and the retained topics the broker delivers. It ends once every
// site expected (each named one, each one retained as online) is known:
// answered, or told whole by its retained topics (signctl's own empty
// message on its reply topic comes back after them, as the broker sends
// retained messages after each subscription's grant and in the same
// queue); else after a quiet time without any message, or at its timeout.
Sites readSites(Connection& broker, const std::vector<std::string>& names) {
  const std::string& prefix = broker.prefix();
  std::vector<std::string> filters;
  for (const std::string& site : names) {
    filters.push_back(broker.replyTopic(site));
    filters.push_back(prefix + "/" + site + "/status");
    filters.push_back(prefix + "/" + site + "/sign/+/state");
  }
  broker.subscribe(filters);
  const std::string queryId =
      "signctl-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  const std::string sync = broker.replyTopic(names.front() == "+" ? "signctl" : names.front());
  broker.client->publishWith(sync, "", 1, false, {});
  broker.client->publishWith(sites::queryTopic(prefix),
                             sites::queryText(sites::Query{queryId, broker.word}), 1, false, {});

  Sites sites;
  std::set<std::string> answered;
  const bool every = names.size() == 1 && names.front() == "+";
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::milliseconds(kBrokerAnswerMs);
  auto last = start;
  std::set<std::string> announced;  // retained online: each is expected to answer
  bool synced = false;              // the retained topics have all come
  for (;;) {
    for (const sites::Incoming& message : broker.inbox.take()) {
      last = std::chrono::steady_clock::now();
      if (message.topic == sync && message.payload.empty()) {
        synced = true;
        continue;
      }
      if (readSiteTopic(sites, prefix, message)) {
        const sites::Topic topic = sites::parseTopic(prefix, message.topic);
        if (topic.kind == sites::Topic::Kind::Status && message.payload == "online")
          announced.insert(topic.site);
        continue;
      }
      const std::optional<sites::SiteAnswer> answer = sites::readAnswer(message.payload);
      if (!answer || answer->id != queryId || !core::isSignName(answer->site) ||
          message.topic != broker.replyTopic(answer->site))
        continue;
      Site& site = sites[answer->site];
      site.status = answer->status;
      site.signs.clear();
      for (const auto& [name, state] : answer->signs)
        if (core::isSignName(name))
          site.signs[name] =
              signOf(QJsonDocument(state).toJson(QJsonDocument::Compact).toStdString());
      answered.insert(answer->site);
    }
    std::set<std::string> expected = announced;
    if (!every) expected.insert(names.begin(), names.end());
    const auto known = [&](const std::string& name) {
      if (answered.count(name) > 0) return true;
      const auto site = sites.find(name);
      return synced && site != sites.end() && !site->second.status.empty() &&
             (!site->second.signs.empty() || !site->second.online());
    };
    const bool allAnswered =
        !expected.empty() && std::all_of(expected.begin(), expected.end(), known);
    const auto now = std::chrono::steady_clock::now();
    if (allAnswered || now >= until || now - last >= std::chrono::milliseconds(kQuietMs)) break;
    broker.inbox.wait(std::min(until, last + std::chrono::milliseconds(kQuietMs)), nullptr);
  }
  broker.inbox.takeAnswers();
  return sites;
}

// How a sign's command ended, in the words signctl prints: failed only
// when nothing will happen, pending while the broker holds it for a site
// that has not answered.
enum class End { Waiting, Ok, Failed, Pending };

const char* wordOf(End end) {
  switch (end) {
    case End::Ok: return "ok";
    case End::Pending: return "pending";
    default: return "failed";
  }
}

// One sign a command goes to.
struct Target {
  std::string site;
  std::string sign;
  int address = core::kBroadcastAddress;
  bool online = false;
  std::string topic;
  int mid = -1;               // the publication's message id
  bool acknowledged = false;  // the broker took it for a subscriber
  End end = End::Waiting;
  std::string reason;  // of failed and pending
};

std::vector<Target> chooseTargets(const Sites& sites, const LineOptions& line,
                                  const std::string& prefix, const std::string& command) {
  std::set<std::string> chosenSites;
  for (const std::string& name : line.sites) {
    if (name == "all") {
      // Queued, a command waits on the broker for the sites away too.
      for (const auto& [siteName, site] : sites)
        if (site.online() || (line.queue && !site.signs.empty())) chosenSites.insert(siteName);
      continue;
    }
    const auto site = sites.find(name);
    if (site == sites.end() || (site->second.status.empty() && site->second.signs.empty()))
      throw UsageError("--site: the broker knows no site named '" + name +
                       "' (signctl sites lists them)");
    chosenSites.insert(name);
  }
  if (chosenSites.empty()) throw LineError("--site all: no site is online");

  // The chosen sites' signs as one list: a name or group is unknown when no
  // site chosen has it.
  std::vector<std::pair<const std::string*, const std::string*>> siteAndSign;
  std::vector<core::NamedSign> named;
  for (const std::string& siteName : chosenSites)
    for (const auto& [signName, sign] : sites.at(siteName).signs) {
      siteAndSign.emplace_back(&siteName, &signName);
      named.push_back({&signName, &sign.groups});
    }
  const core::SignMatch match = core::matchSigns(named, line.signs, line.groups);
  std::vector<Target> targets;
  for (const std::size_t i : match.chosen) {
    const std::string& siteName = *siteAndSign[i].first;
    const std::string& signName = *siteAndSign[i].second;
    const Site& site = sites.at(siteName);
    Target target;
    target.site = siteName;
    target.sign = signName;
    target.address = site.signs.at(signName).address;
    target.online = site.online();
    target.topic = sites::SiteTopics(prefix, siteName).signCommand(signName, command);
    targets.push_back(target);
  }
  const std::string where =
      chosenSites.size() == 1 ? "at site " + *chosenSites.begin() : "at any site chosen";
  if (!match.unknownSigns.empty())
    throw UsageError("--sign: no sign named '" + match.unknownSigns.front() + "' " + where);
  for (const std::string& group : match.unknownGroups)
    if (group != "all") throw UsageError("--group: no group named '" + group + "' " + where);
  if (targets.empty()) throw UsageError("--site: the sites chosen have no signs");
  return targets;
}

std::string lastText(const std::optional<sites::LastCommand>& last) {
  if (!last) return "-";
  return last->command + (last->ok ? " ok " : " failed ") + last->at;
}

// Two passes: the first finds each column's widest cell, the second pads to it plus two spaces. In
// a column 6 wide, a cell of 1 gets 6 - 1 + 2 = 7 spaces. The last cell of a row is not padded, so
// lines have no trailing blanks.
void printTable(const std::vector<std::vector<std::string>>& rows, std::ostream& out) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (widths.size() <= c) widths.push_back(0);
      widths[c] = std::max(widths[c], row[c].size());
    }
  for (const auto& row : rows) {
    std::string text;
    for (std::size_t c = 0; c < row.size(); ++c)
      text +=
          c + 1 < row.size() ? row[c] + std::string(widths[c] - row[c].size() + 2, ' ') : row[c];
    out << text << '\n';
  }
}

}  // namespace

int runOnSites(const std::string& name, const CommandBuilder& build,
               const PayloadBuilder& payloadOf, const LineOptions& line,
               const BrokerOptions& brokerOptions, Environment& env) {
  if (line.portGiven)
    throw UsageError("--port: not with --site; each site's agent knows its signs' ports");
  if (line.addressGiven)
    throw UsageError("--address: not with --site; each site's agent knows its signs' addresses");
  if (line.signs.empty() && line.groups.empty())
    throw UsageError("--site: give --sign or --group (all: every sign of the site)");
  if (!payloadOf) throw UsageError(name + ": not taken through the broker");
  if (line.idGiven && !isCommandId(line.id))
    throw UsageError("--id: '" + line.id + "' is not an id (1 to " + std::to_string(kMaxIdLength) +
                     " letters, digits and - _ . :)");
  for (const std::string& site : line.sites)
    if (site != "all" && !core::isSignName(site))
      throw UsageError("--site: '" + site +
                       "' is not a site name (letters, digits, - and _), or all");

  // The input is checked before anything is asked of the broker: the
  // options as the agent takes them, and the command as any sign would get it.
  const core::BuildContext context{programSettings(env), env.clock.now()};
  const RemotePayload payload = payloadOf(context.settings);
  // One display's address: what only the broadcast address refuses is each
  // sign's own check below.
  const core::Command probe = build({1, false}, context);
  for (const std::string& warning : probe.warnings)
    env.err << "signctl: warning: " << warning << '\n';

  Connection broker(brokerConfig(brokerOptions, "--site"));
  const std::string& prefix = broker.prefix();
  const bool all = std::find(line.sites.begin(), line.sites.end(), "all") != line.sites.end();
  Sites sites = readSites(broker, all ? std::vector<std::string>{"+"} : line.sites);
  std::vector<Target> targets = chooseTargets(sites, line, prefix, payload.command);

  // Each sign's own command, as a local send builds it for its address.
  for (const Target& target : targets) {
    try {
      build({target.address, false}, context);
    } catch (const core::Refusal& refusal) {
      throw UsageError(target.site + "/" + target.sign + ": " + refusal.what());
    }
  }

  const std::string id =
      line.idGiven ? line.id
                   : "signctl-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  const std::string idJson = sites::idJson(QString::fromStdString(id));
  const std::string text = payloadText(payload, id, expiresText(context.now, line.expire));
  if (line.dryRun) {
    for (const Target& target : targets) {
      if (target.online || line.queue) env.out << target.topic << ' ' << text << '\n';
      else
        env.err << "signctl: " << target.site << "/" << target.sign
                << ": site offline; nothing to publish (--queue publishes it all the same)\n";
    }
    return kDone;
  }

  // The answers of the sites and signs addressed only: over MQTT 5 on this
  // connection's own topic at each site (the query's subscriptions hold
  // it), and on each sign's result topic, where an agent answers whose
  // connection (3.1.1, or a bridge's) dropped the response topic, and a
  // retry's answer goes to the request that came first; each site's
  // refusals of a topic.
  const bool version5 = broker.client->version5();
  std::set<std::string> answerFilters;
  for (const Target& target : targets) {
    if (!target.online && !line.queue) continue;
    answerFilters.insert(prefix + "/" + target.site + "/errors");
    answerFilters.insert(prefix + "/" + target.site + "/sign/" + target.sign + "/result");
  }
  broker.subscribe(std::vector<std::string>(answerFilters.begin(), answerFilters.end()), false);

  // SIGINT and SIGTERM end the wait; what was published stays published.
  const StopSignals stopSignals;
  std::map<int, std::size_t> published;  // message id -> target
  const auto finish = [&](Target& target, End end, const std::string& reason) {
    if (target.end != End::Waiting) return;
    target.end = end;
    target.reason = reason;
  };
  for (std::size_t i = 0; i < targets.size(); ++i) {
    Target& target = targets[i];
    if (!target.online && !line.queue) {
      finish(target, End::Failed, "site offline");
      continue;
    }
    sites::PublishExtras extras;
    extras.expirySeconds = line.expire;
    if (version5) {
      extras.responseTopic = broker.replyTopic(target.site);
      extras.correlationData = target.site + "/" + target.sign;
    }
    target.mid = broker.client->publishWith(target.topic, text, 1, false, extras);
    if (target.mid < 0) {
      finish(target, End::Failed, "the broker connection was lost");
      continue;
    }
    published[target.mid] = i;
  }

  const int extraMs =
      probe.route == core::Route::ListSend ? kListPauseMs + probe.rowCount * kListRowMs : 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(line.timeout) +
                     std::chrono::milliseconds(extraMs);
  const auto waiting = [&] {
    return std::any_of(targets.begin(), targets.end(),
                       [](const Target& t) { return t.end == End::Waiting; });
  };
  const auto takeBrokersAnswers = [&] {
    for (const auto& [mid, reason] : broker.inbox.takeAnswers()) {
      const auto at = published.find(mid);
      if (at == published.end()) continue;
      Target& target = targets[at->second];
      if (target.end != End::Waiting) continue;
      if (reason >= 0x80)
        finish(target, End::Failed,
               "the broker refused it: " + sites::MqttClient::reasonText(reason));
      else if (reason == sites::MqttClient::kNoSubscribers)
        // Nobody subscribes to the sign's commands, not even a session the
        // broker keeps for an agent away: the broker dropped it.
        finish(target, End::Failed, "no agent at the broker takes the sign's commands");
      else target.acknowledged = true;
    }
  };
  while (waiting() && std::chrono::steady_clock::now() < until && !StopSignals::requested()) {
    broker.inbox.wait(until, [] { return StopSignals::requested(); });
    takeBrokersAnswers();
    for (const sites::Incoming& message : broker.inbox.take()) {
      const sites::Topic topic = sites::parseTopic(prefix, message.topic);
      if (topic.kind == sites::Topic::Kind::Status) {
        // The site's will (or its coming back) changes no sign's end: the
        // broker still holds what was published for it.
        const auto known = sites.find(topic.site);
        if (known != sites.end()) known->second.status = message.payload;
        continue;
      }
      if (topic.kind == sites::Topic::Kind::Errors) {
        const std::optional<sites::TopicError> error = sites::readTopicError(message.payload);
        if (!error) continue;
        for (Target& target : targets)
          if (error->topic == target.topic) finish(target, End::Failed, error->error);
        continue;
      }
      // A sign's result: on its result topic, or on this connection's reply
      // topic at the site with SITE/SIGN in the correlation data.
      std::string site = topic.site;
      std::string sign = topic.name;
      if (topic.kind != sites::Topic::Kind::Result) {
        const std::size_t slash = message.correlationData.find('/');
        if (slash == std::string::npos) continue;
        site = message.correlationData.substr(0, slash);
        sign = message.correlationData.substr(slash + 1);
        if (message.topic != broker.replyTopic(site)) continue;
      }
      const std::optional<sites::Result> result = sites::readResult(message.payload);
      if (!result || result->id != idJson) continue;
      for (Target& target : targets) {
        if (target.site != site || target.sign != sign || target.end != End::Waiting) continue;
        if (result->progress) {
          if (!env.errIsTerminal)
            env.err << site << '/' << target.sign << ": send-list: row " << result->row << " of "
                    << result->count << '\n'
                    << std::flush;
          continue;
        }
        if (result->ok) finish(target, End::Ok, {});
        else finish(target, End::Failed, result->error);
      }
    }
  }
  // What the broker answered while the wait was ending still counts.
  takeBrokersAnswers();
  const bool stopped = StopSignals::requested();
  const std::string byStop =
      stopped ? "stopped by signal " + std::to_string(StopSignals::signalNumber()) : std::string();
  for (Target& target : targets) {
    if (target.end != End::Waiting) continue;
    if (!target.acknowledged) {
      // Handed to the connection, so the broker may hold it all the same:
      // not failed, but a retry with its id, which is never carried out twice.
      finish(target, End::Pending,
             stopped ? byStop + " before the site answered" : "the broker did not acknowledge it");
      continue;
    }
    const auto site = sites.find(target.site);
    const bool offline = site == sites.end() || !site->second.online();
    finish(target, End::Pending,
           stopped   ? byStop + " before the site answered"
           : offline ? "site offline"
                     : "no answer yet");
  }

  std::sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
    return std::tie(a.site, a.sign) < std::tie(b.site, b.sign);
  });
  bool anyFailed = false;
  bool anyPending = false;
  for (const Target& target : targets) {
    anyFailed = anyFailed || target.end == End::Failed;
    anyPending = anyPending || target.end == End::Pending;
    if (line.json)
      env.out << "{\"site\": " << display::jsonString(target.site)
              << ", \"sign\": " << display::jsonString(target.sign)
              << ", \"ok\": " << (target.end == End::Ok ? "true" : "false")
              << ", \"error\": " << display::jsonString(target.reason) << ", \"outcome\": \""
              << wordOf(target.end) << "\""
              << ", \"id\": " << display::jsonString(id) << "}\n";
    else if (target.end == End::Ok) env.out << target.site << '/' << target.sign << ": ok\n";
    else
      env.out << target.site << '/' << target.sign << ": " << wordOf(target.end) << ": "
              << target.reason
              << (target.end == End::Pending ? " (retry with --id " + id + ")" : std::string())
              << '\n';
  }
  env.out << std::flush;
  if (stopped) return kStopped;
  if (anyFailed) return kLineFailed;
  return anyPending ? kPending : kDone;
}

int sitesCommand(const BrokerOptions& brokerOptions, Environment& env) {
  Connection broker(brokerConfig(brokerOptions, "sites"));
  const Sites sites = readSites(broker, {"+"});
  std::vector<std::vector<std::string>> rows = {
      {"SITE", "STATUS", "SIGN", "PORT", "SCHEDULE", "LAST"}};
  for (const auto& [siteName, site] : sites) {
    const std::string status = site.status.empty() ? "unknown" : site.status;
    if (site.signs.empty()) rows.push_back({siteName, status, "-", "-", "-", "-"});
    for (const auto& [signName, sign] : site.signs)
      rows.push_back({siteName, status, signName, sign.port.empty() ? "-" : sign.port,
                      sign.active.empty() ? "-" : sign.active, lastText(sign.last)});
  }
  printTable(rows, env.out);
  return kDone;
}

}  // namespace signctl
