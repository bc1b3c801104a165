// The sending path through the broker: the signs of the sites learned from
// their retained state topics, each sign's command built and checked here by
// the core as for a local sign, then published to the sign's command topic
// in the agent's JSON with a fresh id, and each sign's result of that id
// waited for.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <tuple>

#include "agent_config.h"
#include "broker_session.h"
#include "command_support.h"
#include "json_lines.h"
#include "signctl_commands.h"
#include "signs.h"
#include "stop_signal.h"

namespace signctl {

namespace {

// The broker's answers to the connect and the subscriptions.
constexpr int kBrokerAnswerMs = 10000;
// A list send's own time on top of --timeout: the pause after the delete,
// then each row's delay and frame.
constexpr int kListPauseMs = 2000;
// The allowance grows with the list: 5 rows add 2000 + 5 * 1000 = 7000 ms to the wait for answers.
constexpr int kListRowMs = 1000;

// What a sign's retained state topic says of it. A field the JSON lacks keeps its default here: no
// groups, the broadcast address, an empty port.
struct RemoteSign {
  std::vector<std::string> groups;
  int address = core::kBroadcastAddress;
  std::string port;
  QJsonObject last;  // empty: no command yet
};

// Either a status or a sign's state creates the entry, whichever is read first, so a site may have
// signs without a status, or a status without signs.
struct Site {
  std::string status;  // online, offline, or empty when the broker holds none
  std::map<std::string, RemoteSign> signs;
  bool online() const { return status == "online"; }
};

using Sites = std::map<std::string, Site>;

// Splits at every slash and keeps empty levels, so "a//b" gives "a", "" and "b", and an empty
// topic gives one empty level. The result is never empty, so a caller may read the first level
// unchecked, but must check the size before reading further.
std::vector<std::string> levelsOf(const std::string& topic) {
  std::vector<std::string> levels;
  std::size_t from = 0;
  for (;;) {
    const auto slash = topic.find('/', from);
    levels.push_back(
        topic.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) return levels;
    from = slash + 1;
  }
}

// Text that is not JSON, or is JSON but not an object, gives an empty object. Callers then read
// each missing value as its default instead of handling a parse error.
QJsonObject objectOf(const std::string& payload) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

// P/S/status and P/S/sign/N/state into `sites`; false for other topics.
bool readSiteTopic(Sites& sites, const std::string& prefix, const BrokerMessage& message) {
  const std::vector<std::string> levels = levelsOf(message.topic);
  // The size test must come first, since the levels are read by position. Those positions hold for
  // a prefix that is itself one level.
  if (levels.size() < 3 || levels[0] != prefix || !core::isSignName(levels[1])) return false;
  if (levels.size() == 3 && levels[2] == "status") {
    sites[levels[1]].status = message.payload;
    return true;
  }
  if (levels.size() != 5 || levels[2] != "sign" || levels[4] != "state") return false;
  // An empty retained payload clears a sign the site no longer has.
  if (message.payload.empty()) {
    // Looked up with find, because operator[] would create an entry for a site that is only being
    // cleared.
    const auto site = sites.find(levels[1]);
    if (site != sites.end()) site->second.signs.erase(levels[3]);
    return true;
  }
  const QJsonObject state = objectOf(message.payload);
  RemoteSign sign;
  for (const QJsonValue& group : state.value("groups").toArray())
    sign.groups.push_back(group.toString().toStdString());
  sign.address = state.value("address").toInt(core::kBroadcastAddress);
  sign.port = state.value("port").toString().toStdString();
  sign.last = state.value("last").toObject();
  // The whole entry is replaced, so groups or a port dropped in a newer state do not linger from
  // the one before.
  sites[levels[1]].signs[levels[3]] = sign;
  return true;
}

// Reads agent.conf from the folder of the signs file, then lets --broker override its url.
// `option` serves only to name, in the error, what needed a broker. Whatever is wrong with the
// settings ends as a UsageError, before a connection is tried.
signagent::AgentConfig brokerConfig(const std::string& brokerUrl, const char* option) {
  signagent::AgentConfig config;
  const std::string path =
      (std::filesystem::path(core::defaultSignsPath()).parent_path() / "agent.conf").string();
  std::error_code error;
  // A missing file is no error, as --broker alone can give the url. The error_code overload keeps
  // exists() from throwing when the path cannot be examined.
  if (std::filesystem::exists(path, error)) {
    const std::string why = signagent::readAgentConfig(path, config);
    if (!why.empty()) throw UsageError(why);
  }
  if (!brokerUrl.empty()) {
    const std::string why = signagent::setKey(config, "broker", "url", brokerUrl);
    if (!why.empty()) throw UsageError("--broker: " + why);
  }
  // Tested only after both sources had their turn, so either one is enough.
  if (config.url.empty())
    throw UsageError(std::string(option) +
                     ": no broker: give --broker URL, or url in [broker] of " + path);
  // The site and client id are the agent's own; signctl has neither.
  const std::string why = signagent::completeConfig(config, "signctl");
  if (!why.empty()) throw UsageError(why);
  return config;
}

// Connected, and the sites' retained topics read.
Sites readSites(BrokerSession& session, const signagent::AgentConfig& config,
                const std::vector<std::string>& names,
                const std::vector<std::string>& moreFilters) {
  // Trouble with the broker is a LineError, unlike the UsageError that wrong settings or names
  // give.
  if (const std::string why = session.connect(kBrokerAnswerMs); !why.empty()) throw LineError(why);
  std::vector<std::string> filters = moreFilters;
  for (const std::string& site : names) {
    filters.push_back(config.topicPrefix + "/" + site + "/status");
    filters.push_back(config.topicPrefix + "/" + site + "/sign/+/state");
  }
  // The caller's extra filters go into the same subscription, so they are in place before the
  // caller publishes anything.
  if (const std::string why = session.subscribe(filters, kBrokerAnswerMs); !why.empty())
    throw LineError(why);
  Sites sites;
  // This empties the session's queue. Messages readSiteTopic does not know, such as results of
  // earlier commands, are dropped here, which does no harm because nothing of this run is
  // published yet.
  for (const BrokerMessage& message : session.take())
    readSiteTopic(sites, config.topicPrefix, message);
  return sites;
}

// One sign a command goes to.
struct Target {
  std::string site;
  std::string sign;
  int address = core::kBroadcastAddress;
  bool online = false;
  // Also the key by which a message on the site's errors topic is matched to this target.
  std::string topic;
  // The end: empty until the sign's answer, or the reason it has none.
  bool done = false;
  // Means something only once done is set.
  bool ok = false;
  std::string error;
};

// Picks every sign that is named or is in a named group, at the sites chosen. A sign matched
// several ways is still one target, so it gets the command once. A name has to match at one chosen
// site, not at each: with sites a and b, --sign door passes when only a has a door.
std::vector<Target> chooseTargets(const Sites& sites, const LineOptions& line,
                                  const std::string& prefix, const std::string& command) {
  // A set, so a site given twice, or by name and through "all", is visited once.
  std::set<std::string> chosenSites;
  for (const std::string& name : line.sites) {
    if (name == "all") {
      // "all" passes over sites that are not online, while a site given by name is taken even when
      // offline, and its signs are then reported as failed.
      for (const auto& [siteName, site] : sites)
        if (site.online()) chosenSites.insert(siteName);
      continue;
    }
    const auto site = sites.find(name);
    // An entry can be left with neither status nor signs after empty payloads cleared them; it
    // counts as unknown too.
    if (site == sites.end() || (site->second.status.empty() && site->second.signs.empty()))
      throw UsageError("--site: the broker knows no site named '" + name +
                       "' (signctl sites lists them)");
    chosenSites.insert(name);
  }
  // Only "all" can lead here, as a named site was either inserted or refused above.
  if (chosenSites.empty()) throw LineError("--site all: no site is online");

  std::vector<Target> targets;
  std::set<std::string> signsFound;
  std::set<std::string> groupsFound;
  for (const std::string& siteName : chosenSites) {
    const Site& site = sites.at(siteName);
    for (const auto& [signName, sign] : site.signs) {
      bool in = false;
      for (const std::string& wanted : line.signs)
        if (wanted == signName) {
          // Noted per name, so that after all sites are searched a name that matched nowhere can
          // be reported.
          signsFound.insert(wanted);
          in = true;
        }
      // The loop goes on after a match: stopping early would leave a second group of the same sign
      // unrecorded, and it would be refused below as unknown.
      for (const std::string& group : line.groups) {
        const bool member = group == "all" || std::find(sign.groups.begin(), sign.groups.end(),
                                                        group) != sign.groups.end();
        if (member) groupsFound.insert(group);
        in = in || member;
      }
      if (!in) continue;
      Target target;
      target.site = siteName;
      target.sign = signName;
      target.address = sign.address;
      target.online = site.online();
      target.topic = prefix + "/" + siteName + "/sign/" + signName + "/" + command;
      targets.push_back(target);
    }
  }
  const std::string where =
      chosenSites.size() == 1 ? "at site " + *chosenSites.begin() : "at any site chosen";
  for (const std::string& sign : line.signs)
    if (signsFound.count(sign) == 0)
      throw UsageError("--sign: no sign named '" + sign + "' " + where);
  for (const std::string& group : line.groups)
    if (group != "all" && groupsFound.count(group) == 0)
      throw UsageError("--group: no group named '" + group + "' " + where);
  // Names that matched nothing were refused above, so this is left for --group all at sites
  // without signs.
  if (targets.empty()) throw UsageError("--site: the sites chosen have no signs");
  return targets;
}

// Gives the command, its outcome and its time as one cell, or "-" for a sign with no command yet.
std::string lastText(const QJsonObject& last) {
  if (last.isEmpty()) return "-";
  return last.value("command").toString().toStdString() +
         (last.value("ok").toBool() ? " ok " : " failed ") +
         last.value("at").toString().toStdString();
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

// Checks everything it can before connecting, then chooses the targets, checks the command for
// each, publishes, and waits until each target has an outcome. Returns kStopped after a signal,
// kLineFailed if any sign failed, else kDone. Wrong options and broker trouble at the start leave
// as exceptions, before anything is published.
int runOnSites(const std::string& name, const CommandBuilder& build,
               const PayloadBuilder& payloadOf, const LineOptions& line,
               const std::string& brokerUrl, Environment& env) {
  if (line.portGiven)
    throw UsageError("--port: not with --site; each site's agent knows its signs' ports");
  if (line.addressGiven)
    throw UsageError("--address: not with --site; each site's agent knows its signs' addresses");
  if (line.signs.empty() && line.groups.empty())
    throw UsageError("--site: give --sign or --group (all: every sign of the site)");
  if (!payloadOf) throw UsageError(name + ": not taken through the broker");
  // The names become levels of topic filters, where a slash or a wildcard would change what is
  // subscribed to.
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
  // Warnings are printed from this one build; those of the per-sign builds below are not shown, or
  // each would repeat for every sign.
  for (const std::string& warning : probe.warnings)
    env.err << "signctl: warning: " << warning << '\n';

  const signagent::AgentConfig config = brokerConfig(brokerUrl, "--site");
  const std::string& prefix = config.topicPrefix;
  BrokerSession session(config);
  const bool all = std::find(line.sites.begin(), line.sites.end(), "all") != line.sites.end();
  // "+" matches any single level, so with "all" it covers the sites given by name as well.
  const std::vector<std::string> siteFilters = all ? std::vector<std::string>{"+"} : line.sites;
  std::vector<std::string> answers;
  for (const std::string& site : siteFilters) {
    answers.push_back(prefix + "/" + site + "/sign/+/result");
    answers.push_back(prefix + "/" + site + "/errors");
  }
  // The answer topics are subscribed to before publishing, so a quick answer is not missed. A dry
  // run publishes nothing and leaves them out.
  Sites sites =
      readSites(session, config, siteFilters, line.dryRun ? std::vector<std::string>{} : answers);
  std::vector<Target> targets = chooseTargets(sites, line, prefix, payload.command);

  // Each sign's own command, as a local send builds it for its address.
  for (const Target& target : targets) {
    try {
      // Built only for its refusal; the bytes are discarded, as the agent gets the JSON. All
      // targets pass this before the first publish, so a refusal for one sign means no sign gets
      // the command.
      build({target.address, false}, context);
    } catch (const core::Refusal& refusal) {
      throw UsageError(target.site + "/" + target.sign + ": " + refusal.what());
    }
  }

  // One id serves all targets of this run; site and sign in the result's topic tell the answers
  // apart.
  const std::string id =
      "signctl-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  const std::string text = payloadText(payload, id);
  if (line.dryRun) {
    for (const Target& target : targets) {
      // Standard output carries just what would be published, one topic and payload a line;
      // offline signs go to the error stream.
      if (target.online) env.out << target.topic << ' ' << text << '\n';
      else
        env.err << "signctl: " << target.site << "/" << target.sign
                << ": site offline; nothing to publish\n";
    }
    return kDone;
  }

  // SIGINT and SIGTERM end the wait; what was published stays published.
  const StopSignals stopSignals;
  // The broker's refusals name only the message id, so this leads back to the target. It holds
  // positions in targets, which therefore must not be reordered until the wait is over.
  std::map<int, std::size_t> published;  // message id -> target
  for (std::size_t i = 0; i < targets.size(); ++i) {
    Target& target = targets[i];
    if (!target.online) {
      target.done = true;
      target.error = "site offline";
      continue;
    }
    const int mid = session.publish(target.topic, text);
    // A negative id means the message was not sent. The loop goes on, so each remaining target
    // gets its own outcome.
    if (mid < 0) {
      target.done = true;
      target.error = "the broker connection was lost";
      continue;
    }
    published[mid] = i;
  }

  const int extraMs =
      probe.route == core::Route::ListSend ? kListPauseMs + probe.rowCount * kListRowMs : 0;
  // One deadline for all targets together, counted from after the last publish. With --timeout 30
  // and a list of 5 rows it is 37 seconds away.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(line.timeout) +
                     std::chrono::milliseconds(extraMs);
  const auto waiting = [&] {
    return std::any_of(targets.begin(), targets.end(), [](const Target& t) { return !t.done; });
  };
  // The first outcome stands: a site going offline after its sign has answered does not turn that
  // answer into a failure.
  const auto finish = [&](Target& target, bool ok, const std::string& error) {
    if (target.done) return;
    target.done = true;
    target.ok = ok;
    target.error = error;
  };
  while (waiting() && std::chrono::steady_clock::now() < until && !StopSignals::requested()) {
    session.waitForMessage(until, [] { return StopSignals::requested(); });
    for (const auto& [mid, reason] : session.takeRefusals())
      if (published.count(mid) > 0)
        finish(targets[published[mid]], false, "the broker refused it: " + reason);
    for (const BrokerMessage& message : session.take()) {
      const std::vector<std::string> levels = levelsOf(message.topic);
      if (levels.size() < 3) continue;
      const std::string& site = levels[1];
      if (levels.size() == 3 && levels[2] == "status" && message.payload == "offline") {
        // An agent that is offline will not answer, so its open targets fail now instead of using
        // up the timeout.
        for (Target& target : targets)
          if (target.site == site) finish(target, false, "site offline");
        continue;
      }
      if (levels.size() == 3 && levels[2] == "errors") {
        const QJsonObject error = objectOf(message.payload);
        // Matched by the topic the error names, not by the id.
        for (Target& target : targets)
          if (error.value("topic").toString().toStdString() == target.topic)
            finish(target, false, error.value("error").toString().toStdString());
        continue;
      }
      if (levels.size() != 5 || levels[2] != "sign" || levels[4] != "result") continue;
      const QJsonObject result = objectOf(message.payload);
      // Other senders' results arrive on the same topics; only those with this run's id count.
      if (result.value("id").toString().toStdString() != id) continue;
      for (Target& target : targets) {
        if (target.site != site || target.sign != levels[3] || target.done) continue;
        // A result with "row" is progress of a list send and leaves the target open; the one
        // without it ends the target.
        if (result.contains("row")) {
          if (!env.errIsTerminal)
            env.err << site << '/' << target.sign << ": send-list: row "
                    << result.value("row").toInt() << " of " << result.value("count").toInt()
                    << '\n'
                    << std::flush;
          continue;
        }
        finish(target, result.value("ok").toBool(), result.value("error").toString().toStdString());
      }
    }
  }
  // Read once, so the reasons given below and the exit code agree even if a signal arrives in
  // between.
  const bool stopped = StopSignals::requested();
  // Targets that already have an outcome are left alone by finish; the rest get the reason the
  // wait ended.
  for (Target& target : targets)
    finish(target, false,
           stopped ? "stopped by signal " + std::to_string(StopSignals::signalNumber()) +
                         " before the site answered"
                   : "no answer from the site's agent");

  std::sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
    return std::tie(a.site, a.sign) < std::tie(b.site, b.sign);
  });
  bool anyFailed = false;
  for (const Target& target : targets) {
    anyFailed = anyFailed || !target.ok;
    if (line.json)
      env.out << "{\"site\": " << display::jsonString(target.site)
              << ", \"sign\": " << display::jsonString(target.sign)
              << ", \"ok\": " << (target.ok ? "true" : "false")
              << ", \"error\": " << display::jsonString(target.error) << "}\n";
    else
      env.out << target.site << '/' << target.sign << ": "
              << (target.ok ? "ok" : "failed: " + target.error) << '\n';
  }
  env.out << std::flush;
  // A stop decides the exit code even when every sign had answered.
  if (stopped) return kStopped;
  return anyFailed ? kLineFailed : kDone;
}

// Lists what the broker retains, without asking the agents. Signs whose site has no status are
// shown as "unknown".
int sitesCommand(const std::string& brokerUrl, Environment& env) {
  const signagent::AgentConfig config = brokerConfig(brokerUrl, "sites");
  BrokerSession session(config);
  const Sites sites = readSites(session, config, {"+"}, {});
  std::vector<std::vector<std::string>> rows = {{"SITE", "STATUS", "SIGN", "PORT", "LAST"}};
  for (const auto& [siteName, site] : sites) {
    const std::string status = site.status.empty() ? "unknown" : site.status;
    // A site without signs still gets a row, or it would be missing from the list.
    if (site.signs.empty()) rows.push_back({siteName, status, "-", "-", "-"});
    for (const auto& [signName, sign] : site.signs)
      rows.push_back(
          {siteName, status, signName, sign.port.empty() ? "-" : sign.port, lastText(sign.last)});
  }
  printTable(rows, env.out);
  return kDone;
}

}  // namespace signctl
