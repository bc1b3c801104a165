// signctl schedule: a sign's or a group's schedule at a site, retained on
// P/S/sign/N/schedule or P/S/group/G/schedule, or the local schedule file
// an agent without a broker follows. A schedule is read here by the agent's
// own reader, so what signctl sets the agent takes, and what it refuses
// never reaches the broker.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>

#include "arguments.h"
#include "broker_config.h"
#include "broker_connection.h"
#include "messages.h"
#include "schedule_reader.h"
#include "signctl_commands.h"
#include "signs.h"
#include "stop_signal.h"
#include "topics.h"

namespace signctl {

namespace {

// Returns the file's bytes exactly as read, once the reader has accepted them. They are not
// reformatted, because onSite compares them byte for byte with what the broker holds.
std::string readSchedulePayload(const std::string& path) {
  QFile in(QString::fromStdString(path));
  if (!in.open(QIODevice::ReadOnly)) throw UsageError(path + ": cannot be read");
  // Reading one byte past the limit lets an oversized file still measure as too long, without
  // loading the whole of it.
  const std::string payload = in.read(sites::kMaxPayloadBytes + 1).toStdString();
  const sites::ReadSchedule read = sites::readSchedule(payload);
  if (!read.schedule) throw UsageError(path + ": " + read.error);
  return payload;
}

std::string pretty(const std::string& payload) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(payload))
      .toJson(QJsonDocument::Indented)
      .toStdString();
}

// Picks the local file in a fixed order: the path given with --file, then schedule_file from the
// agent.conf that lies beside the default signs file. With neither, it throws UsageError.
std::string localSchedulePath(const ScheduleOptions& o) {
  if (!o.localFile.empty()) return o.localFile;
  const std::string conf =
      (std::filesystem::path(core::defaultSignsPath()).parent_path() / "agent.conf").string();
  // The agent's key, read alone: the rest of agent.conf is the agent's and
  // the broker's to check.
  std::string scheduleFile;
  // With an error_code, exists returns false instead of throwing, so an agent.conf that cannot be
  // looked up counts as absent and the search ends in the usage error below.
  std::error_code error;
  if (std::filesystem::exists(conf, error)) {
    std::string text;
    std::string why = sites::readConfigFile(conf, text);
    if (why.empty())
      why = sites::parseConfigText(
          text, conf,
          {{"broker", "schedule_file",
            [&scheduleFile](const std::string& key,
                            const std::string& value) -> std::optional<std::string> {
              // Other keys of the section are passed over with the same empty string that a good
              // schedule_file returns; only an empty schedule_file gives a message.
              if (key != "schedule_file") return std::string();
              if (value.empty()) return std::string("schedule_file is empty");
              scheduleFile = value;
              return std::string();
            }}},
          true);
    if (!why.empty()) throw UsageError(why);
  }
  if (scheduleFile.empty())
    throw UsageError(
        "no schedule file: give --site, --file PATH, or schedule_file in [broker] of " + conf);
  return scheduleFile;
}

// Two paths are in play: `path` is the agent's schedule file, while o.file is the FILE that set
// copies into it.
int onLocalFile(const ScheduleOptions& o, Environment& env) {
  const std::string path = localSchedulePath(o);
  if (o.action == "show") {
    QFile in(QString::fromStdString(path));
    if (!in.open(QIODevice::ReadOnly)) {
      // Having no schedule is an answer and not a failure: it is told on err, out stays empty and
      // the exit code is still kDone.
      env.err << "signctl: schedule: " << path << ": no schedule\n";
      return kDone;
    }
    env.out << pretty(in.read(sites::kMaxPayloadBytes + 1).toStdString()) << std::flush;
    return kDone;
  }
  if (o.action == "clear") {
    QFile::remove(QString::fromStdString(path));
  } else {
    // The new schedule is read and checked before the target's directory or file is touched, so a
    // refused FILE leaves the old schedule as it was.
    const std::string payload = readSchedulePayload(o.file);
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a write that
    // fails halfway keeps the old schedule. It does not create directories, hence the mkpath
    // before it.
    QSaveFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(payload.data(), static_cast<qint64>(payload.size())) !=
            static_cast<qint64>(payload.size()) ||
        !out.commit())
      throw LineError(path + ": cannot be written");
  }
  env.out << path << ": " << (o.action == "clear" ? "cleared" : "set")
          << "; signagent follows it from its next start\n";
  return kDone;
}

// Works in two phases over one connection: first it gathers what the broker retains (the schedule
// held, the site's status, the signs with their groups), then it publishes the change and waits
// for the addressed signs to answer. show ends after the first phase.
int onSite(const ScheduleOptions& o, const BrokerOptions& brokerOptions, Environment& env) {
  if (!core::isSignName(o.site)) throw UsageError("--site: '" + o.site + "' is not a site name");
  // Equal means both are empty or both are given; either way there is no single target.
  if (o.sign.empty() == o.group.empty())
    throw UsageError("--site: give one --sign or one --group (all: every sign of the site)");
  const std::string& name = o.sign.empty() ? o.group : o.sign;
  if (!core::isSignName(name))
    throw UsageError(std::string(o.sign.empty() ? "--group" : "--sign") + ": '" + name +
                     "' is not a name");
  // For clear the payload stays empty, and an empty retained message is how MQTT deletes the one a
  // topic holds. For set, a bad FILE throws here, before a connection is made.
  const std::string payload = o.action == "set" ? readSchedulePayload(o.file) : std::string();

  Connection broker(brokerConfig(brokerOptions, "--site"));
  const sites::SiteTopics topics(broker.prefix(), o.site);
  const std::string topic =
      o.sign.empty() ? topics.groupCommand(name, "schedule") : topics.signCommand(name, "schedule");
  // Every retained message of the subscriptions has come once this
  // connection's own empty message on its reply topic comes back after them.
  const std::string sync = broker.replyTopic(o.site);
  // The result topics are subscribed before anything is published, so a quick answer is not
  // missed. Results that arrive during this first phase match no branch of the loop below and are
  // dropped, which keeps earlier answers from counting as answers to this change.
  broker.subscribe({topic, topics.status(), topics.state("+"), topics.result("+"), sync});
  broker.client->publishWith(sync, "", 1, false, {});
  std::string held;
  std::string status;
  std::map<std::string, std::vector<std::string>> signs;  // sign -> its groups
  // One deadline for the whole first phase; messages that keep coming do not extend it.
  const auto synced = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBrokerAnswerMs);
  for (bool done = false; !done;) {
    if (std::chrono::steady_clock::now() > synced)
      throw LineError("the broker did not send the retained topics");
    broker.inbox.wait(synced, {});
    for (const sites::Incoming& message : broker.inbox.take()) {
      const sites::Topic parsed = sites::parseTopic(broker.prefix(), message.topic);
      // done only ends the outer loop, so the rest of a batch is still read after the sync
      // message. `held` stays empty if the topic retains nothing, and a sign whose state is empty
      // or unreadable does not enter `signs`.
      if (message.topic == sync) done = true;
      else if (message.topic == topic) held = message.payload;
      else if (parsed.kind == sites::Topic::Kind::Status) status = message.payload;
      else if (parsed.kind == sites::Topic::Kind::State && !message.payload.empty())
        if (const std::optional<sites::SignState> state = sites::readState(message.payload))
          signs[parsed.name] = state->groups;
    }
  }
  const std::string where = o.site + "/" + (o.sign.empty() ? "group/" : "sign/") + name;
  if (o.action == "show") {
    if (held.empty()) env.err << "signctl: schedule: " << where << ": no schedule\n";
    else env.out << pretty(held) << std::flush;
    return kDone;
  }

  std::vector<std::string> addressed;
  // A sign is known only by its state message. With signs 1 in group hall and 2 in group yard,
  // --group yard addresses 2, --group all addresses both, and --sign 3 addresses none and is
  // refused below.
  for (const auto& [sign, groups] : signs)
    if (o.sign.empty()
            ? o.group == "all" || std::find(groups.begin(), groups.end(), o.group) != groups.end()
            : sign == o.sign)
      addressed.push_back(sign);
  if (addressed.empty())
    throw UsageError(where + ": the site has no such " + (o.sign.empty() ? "group" : "sign"));
  // Nothing is published when the broker already holds these bytes, so no answer is waited for. A
  // clear with nothing held also lands here, as empty equals empty.
  if (held == payload) {
    for (const std::string& sign : addressed)
      env.out << o.site << '/' << sign << ": ok ("
              << (payload.empty() ? "none was set" : "unchanged") << ")\n";
    return kDone;
  }
  if (broker.client->publishWith(topic, payload, 1, true, {}) < 0)
    throw LineError("the broker connection was lost");

  // Each addressed sign's agent answers on its result topic.
  const StopSignals stopSignals;
  // A sign missing from this map at the end has not answered; the report below shows it as
  // pending.
  std::map<std::string, std::string> ends;  // sign -> "ok" or "failed: REASON"
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout);
  // Ends when every addressed sign has answered, the timeout has run out or a stop was requested.
  // Stopping does not withdraw the schedule: it stays retained on the broker.
  while (ends.size() < addressed.size() && std::chrono::steady_clock::now() < until &&
         !StopSignals::requested()) {
    broker.inbox.wait(until, [] { return StopSignals::requested(); });
    broker.inbox.takeAnswers();
    for (const sites::Incoming& message : broker.inbox.take()) {
      const sites::Topic parsed = sites::parseTopic(broker.prefix(), message.topic);
      if (parsed.kind != sites::Topic::Kind::Result) continue;
      const std::optional<sites::Result> result = sites::readResult(message.payload);
      // Results of other commands arrive through the same subscription, so the command has to be
      // checked as well as the sign.
      if (!result || result->command != "schedule") continue;
      if (std::find(addressed.begin(), addressed.end(), parsed.name) == addressed.end()) continue;
      ends[parsed.name] = result->ok ? "ok" : "failed: " + result->error;
    }
  }
  bool failed = false;
  bool pending = false;
  for (const std::string& sign : addressed) {
    const auto end = ends.find(sign);
    std::string text =
        "pending: " + std::string(status == "online" ? "no answer yet" : "site offline") +
        " (the broker holds it for the site)";
    if (end != ends.end()) text = end->second;
    // rfind from position 0 is a test for a prefix: "failed: REASON" sets failed, "ok" sets
    // neither flag.
    failed = failed || text.rfind("failed", 0) == 0;
    pending = pending || text.rfind("pending", 0) == 0;
    env.out << o.site << '/' << sign << ": " << text << '\n';
  }
  env.out << std::flush;
  // One refusal is enough to put the earlier payload back, and for a group that is the one topic
  // its signs share. If nothing was held, the empty payload removes the retained message again.
  if (failed) {
    // Refused by the site: the schedule it held before is the one it runs.
    broker.client->publishWith(topic, held, 1, true, {});
    return kLineFailed;
  }
  // The order ranks the outcomes: a refusal outweighs a stop, and a stop outweighs signs that are
  // still pending.
  if (StopSignals::requested()) return kStopped;
  return pending ? kPending : kDone;
}

}  // namespace

// Checks which options go together before a file or the broker is touched, then hands over to
// onSite if --site was given and to onLocalFile if not.
int scheduleCommand(const ScheduleOptions& o, const BrokerOptions& broker, Environment& env) {
  if (o.action != "show" && o.action != "set" && o.action != "clear")
    throw UsageError("'" + o.action + "' is not show, set or clear");
  // One comparison covers both mistakes: set without a FILE (true == true), and show or clear with
  // one (false == false).
  if ((o.action == "set") == o.file.empty())
    throw UsageError(o.action == "set" ? "set: give the schedule's FILE"
                                       : o.action + ": takes no FILE");
  if (o.site.empty()) {
    if (!o.sign.empty() || !o.group.empty())
      throw UsageError("--sign and --group: only with --site (the local file is the site's)");
    if (broker.given()) throw UsageError("--broker: only with --site");
    return onLocalFile(o, env);
  }
  if (!o.localFile.empty()) throw UsageError("--file: not with --site");
  return onSite(o, broker, env);
}

}  // namespace signctl
