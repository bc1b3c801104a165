#include "agent.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <map>

#include "fanout.h"

namespace signagent {

namespace {

constexpr int kQos = 1;

std::string jsonText(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// An id is kept as its JSON text; back to a value for an answer.
QJsonValue idValue(const std::string& id) {
  if (id.empty()) return QJsonValue(QJsonValue::Null);
  const QJsonArray array =
      QJsonDocument::fromJson(QByteArray::fromStdString("[" + id + "]")).array();
  return array.isEmpty() ? QJsonValue(QJsonValue::Null) : array.first();
}

// A list send's rows, one progress object each, before the final answer.
class ListProgress : public core::FanOutObserver {
 public:
  ListProgress(MqttLink& link, std::string topic, std::string id,
               const std::optional<ReplyTo>& reply)
      : link_(link), topic_(std::move(topic)), id_(std::move(id)), reply_(reply) {}
  void progress(std::size_t, const core::ListSendProgress& progress) override {
    if (progress.phase != core::ListSendProgress::Phase::SendingRow) return;
    QJsonObject object;
    object.insert("id", idValue(id_));
    object.insert("command", "list");
    object.insert("row", progress.row);
    object.insert("count", progress.count);
    link_.publish(topic_, jsonText(object), kQos, false, reply_ ? &*reply_ : nullptr);
  }

 private:
  MqttLink& link_;
  std::string topic_;
  std::string id_;
  const std::optional<ReplyTo>& reply_;
};

// Local time with its offset from UTC.
std::string nowIso() {
  const QDateTime now = QDateTime::currentDateTime();
  return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

}  // namespace

Agent::Agent(const AgentConfig& config, std::vector<core::Sign> signs, core::Settings settings,
             Log& log)
    : config_(config),
      signs_(std::move(signs)),
      settings_(std::move(settings)),
      log_(log),
      link_(config, log),
      pictures_(signs_, base(), settings_.codePage.toStdString(),
                [this](const std::string& topic, const std::string& payload, bool retain,
                       const std::optional<ReplyTo>& reply) {
                  link_.publish(topic, payload, kQos, retain, reply ? &*reply : nullptr);
                }),
      rediscovery_([this] { publishDiscovery(); }) {
  states_.resize(signs_.size());
  std::vector<std::string> ports;
  for (const core::Sign& sign : signs_) ports.push_back(sign.port);
  lineOf_.resize(signs_.size(), nullptr);
  for (const std::vector<std::size_t>& planned : core::planLines(ports)) {
    lines_.push_back(std::make_unique<Line>());
    for (const std::size_t sign : planned) lineOf_[sign] = lines_.back().get();
  }
  const std::string folder = stateFolder() + "/signagent-" + config_.site;
  for (const core::Sign& sign : signs_)
    ids_.push_back(std::make_unique<IdRecord>(folder + "/" + sign.name + ".ids"));
}

Agent::~Agent() { stop(); }

std::string Agent::base() const { return config_.topicPrefix + "/" + config_.site + "/"; }

std::string Agent::signTopic(std::size_t sign, const std::string& leaf) const {
  return base() + "sign/" + signs_[sign].name + "/" + leaf;
}

std::string Agent::start() {
  link_.setSubscriptions({base() + "sign/+/+", base() + "group/+/+", base() + "sign/+/text/set",
                          config_.haPrefix + "/status"});
  link_.setHandlers(
      {[this] { connected(); }, [this](const Incoming& message) { handle(message); }});
  for (const std::unique_ptr<Line>& line : lines_) {
    Line* l = line.get();
    l->thread = std::thread([this, l] { runLine(*l); });
  }
  pictures_.start();
  return link_.start();
}

void Agent::stop() {
  if (stopping_.exchange(true)) return;
  stop_.requestStop();
  // What was still waiting is answered, not left without a word; the
  // command each line is writing ends after its frame.
  std::vector<Job> unsent;
  for (const std::unique_ptr<Line>& line : lines_) {
    {
      std::lock_guard<std::mutex> lock(line->lock);
      for (Job& job : line->queue) unsent.push_back(std::move(job));
      line->queue.clear();
    }
    line->wake.notify_all();
  }
  for (const std::unique_ptr<Line>& line : lines_)
    if (line->thread.joinable()) line->thread.join();
  for (const Job& job : unsent)
    answer(job.sign, job.request.id, job.request.command, false, "not sent: the agent is stopping",
           job.reply);
  pictures_.stop();
  rediscovery_.stop();
  link_.stop();
}

void Agent::connected() {
  for (std::size_t i = 0; i < signs_.size(); ++i) publishState(i);
  clearRemovedSigns();
  if (config_.discovery) publishDiscovery();
}

void Agent::topicError(const std::string& topic, const std::string& error) {
  QJsonObject object;
  object.insert("topic", QString::fromStdString(topic));
  object.insert("error", QString::fromStdString(error));
  link_.publish(base() + "errors", jsonText(object), kQos, false);
  log_.line(topic + ": " + error);
}

void Agent::handle(const Incoming& message) {
  if (message.topic == config_.haPrefix + "/status") {
    if (message.payload == "online" && config_.discovery) rediscovery_.schedule();
    return;
  }
  const TopicRoute route = readTopic(message.topic, base());
  if (route.kind == TopicRoute::Kind::Own) return;
  if (route.kind == TopicRoute::Kind::Unknown) return topicError(message.topic, "unknown topic");

  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < signs_.size(); ++i) {
    const std::vector<std::string>& groups = signs_[i].groups;
    const bool inGroup =
        route.name == "all" || std::find(groups.begin(), groups.end(), route.name) != groups.end();
    const bool in = route.group ? inGroup : signs_[i].name == route.name;
    if (in) chosen.push_back(i);
  }
  if (chosen.empty())
    return topicError(
        message.topic,
        std::string(route.group ? "no group named '" : "no sign named '") + route.name + "'");
  if (route.kind == TopicRoute::Kind::Command &&
      std::find(commandNames().begin(), commandNames().end(), route.command) ==
          commandNames().end())
    return topicError(message.topic, "unknown command '" + route.command + "'");

  std::optional<ReplyTo> reply;
  if (!message.responseTopic.empty())
    reply = ReplyTo{message.responseTopic, message.correlationData};
  const ReadRequest read = route.kind == TopicRoute::Kind::TextSet
                               ? readTextSet(message.payload)
                               : readRequest(route.command, message.payload, config_.allowParams);
  const std::string command = route.kind == TopicRoute::Kind::TextSet ? "send" : route.command;
  const auto refuseAll = [&](const std::string& error) {
    for (const std::size_t i : chosen) {
      answer(i, read.id, command, false, error, reply);
      // Home Assistant's text goes back to what the sign shows.
      if (route.kind == TopicRoute::Kind::TextSet) publishState(i);
    }
  };
  if (!read.request) return refuseAll(read.error);
  const Request& request = *read.request;

  // Every sign's command built before any is queued: what one sign cannot
  // take, none gets.
  const core::BuildContext context{settings_, clock_.now()};
  std::vector<core::Command> commands;
  try {
    for (std::size_t n = 0; n < chosen.size(); ++n) {
      try {
        commands.push_back(buildFor(request, signs_[chosen[n]], context));
      } catch (const core::Refusal& refusal) {
        if (n == 0) throw;
        throw core::Refusal(signs_[chosen[n]].name, refusal.what());
      }
    }
  } catch (const core::Refusal& refusal) {
    return refuseAll(refusal.what());
  }
  if (request.command == "preview") {
    for (std::size_t n = 0; n < chosen.size(); ++n)
      pictures_.preview(chosen[n], commands[n], request.id, reply);
    return;
  }

  for (std::size_t n = 0; n < chosen.size(); ++n) {
    const std::size_t sign = chosen[n];
    if (!request.id.empty()) {
      if (const std::optional<Answer> done = ids_[sign]->find(request.id)) {
        answer(sign, done->id, done->command, done->ok, done->error, reply);
        continue;
      }
      std::lock_guard<std::mutex> lock(stateLock_);
      std::vector<std::string>& pending = states_[sign].pendingIds;
      // Already on its way: its answer is still to come.
      if (std::find(pending.begin(), pending.end(), request.id) != pending.end()) continue;
    }
    Line& line = *lineOf_[sign];
    bool busy = false;
    {
      std::lock_guard<std::mutex> lock(line.lock);
      if (line.queue.size() >= kMaxQueuedPerLine) {
        busy = true;
      } else {
        line.queue.push_back(Job{sign, std::move(commands[n]), request, reply});
        if (!request.id.empty()) {
          std::lock_guard<std::mutex> stateLock(stateLock_);
          states_[sign].pendingIds.push_back(request.id);
        }
      }
    }
    if (busy) {
      answer(sign, request.id, command, false, "busy", reply);
      continue;
    }
    line.wake.notify_one();
  }
}

void Agent::runLine(Line& line) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(line.lock);
      line.wake.wait(lock, [&] { return stopping_ || !line.queue.empty(); });
      if (stopping_) return;
      job = std::move(line.queue.front());
      line.queue.pop_front();
    }
    deliver(job);
  }
}

void Agent::deliver(Job& job) {
  const core::Sign& sign = signs_[job.sign];
  // The clock shows the time it goes, not the time it was asked for.
  if (job.request.command == "clock")
    job.command = buildFor(job.request, sign, core::BuildContext{settings_, clock_.now()});
  ListProgress progress(link_, signTopic(job.sign, "result"), job.request.id, job.reply);
  const core::SignOutcome outcome = core::deliverToSign(sign, job.command, stop_, progress);
  std::string error = outcome.reason;
  if (outcome.outcome == core::DeliveryOutcome::Stopped ||
      outcome.outcome == core::DeliveryOutcome::NotSent) {
    error = "stopped: the agent is stopping";
    if (job.command.route == core::Route::ListSend)
      error += " (" + std::to_string(outcome.rowsSent) + " of " + std::to_string(outcome.rowCount) +
               " rows sent)";
  } else if (!outcome.ok() && error.empty()) {
    error = "failed";
  }
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    SignState& state = states_[job.sign];
    if (outcome.lineFailed()) state.portUp = false;
    if (outcome.ok()) state.portUp = true;
    state.lastCommand = job.request.command;
    state.lastId = job.request.id;
    state.lastOk = outcome.ok();
    state.lastAt = nowIso();
    if (outcome.ok()) {
      if (job.request.command == "send") state.showing = job.request.message.text;
      else if (job.request.command != "clock") state.showing.reset();
    }
    auto& pending = state.pendingIds;
    pending.erase(std::remove(pending.begin(), pending.end(), job.request.id), pending.end());
  }
  log_.line(sign.name + ": " + job.request.command +
            (job.request.id.empty() ? "" : " " + job.request.id) + ": " +
            (outcome.ok() ? "ok" : "failed: " + error));
  if (!job.request.id.empty() && outcome.outcome != core::DeliveryOutcome::NotSent)
    ids_[job.sign]->add(Answer{job.request.id, job.request.command, outcome.ok(), error});
  answer(job.sign, job.request.id, job.request.command, outcome.ok(), error, job.reply);
  publishState(job.sign);
  pictures_.delivered(job.sign, job.command, outcome);
}

void Agent::answer(std::size_t sign, const std::string& id, const std::string& command, bool ok,
                   const std::string& error, const std::optional<ReplyTo>& reply) {
  QJsonObject object;
  object.insert("id", idValue(id));
  object.insert("command", QString::fromStdString(command));
  object.insert("ok", ok);
  object.insert("error", QString::fromStdString(error));
  if (!ok && error != "busy" && !error.empty())
    log_.line(signs_[sign].name + ": " + command + (id.empty() ? "" : " " + id) +
              ": refused: " + error);
  link_.publish(signTopic(sign, "result"), jsonText(object), kQos, false,
                reply ? &*reply : nullptr);
}

void Agent::publishState(std::size_t sign) {
  QJsonObject object;
  QJsonArray groups;
  for (const std::string& group : signs_[sign].groups) groups.append(QString::fromStdString(group));
  object.insert("groups", groups);
  object.insert("address", signs_[sign].address);
  std::string text;
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    const SignState& state = states_[sign];
    object.insert("port", state.portUp ? "up" : "down");
    if (state.lastCommand.empty()) {
      object.insert("last", QJsonValue(QJsonValue::Null));
    } else {
      QJsonObject last;
      last.insert("command", QString::fromStdString(state.lastCommand));
      last.insert("id", idValue(state.lastId));
      last.insert("ok", state.lastOk);
      last.insert("at", QString::fromStdString(state.lastAt));
      object.insert("last", last);
    }
    object.insert("showing", state.showing ? QJsonValue(QString::fromStdString(*state.showing))
                                           : QJsonValue(QJsonValue::Null));
    text = state.showing.value_or("");
  }
  link_.publish(signTopic(sign, "state"), jsonText(object), kQos, true);
  // Never empty: an empty retained payload would delete the text a
  // restarted Home Assistant reads, and the sign shows it still.
  if (!text.empty()) link_.publish(signTopic(sign, "text/state"), text, kQos, true);
}

void Agent::publishDiscovery() {
  const DiscoveryPlace place{config_.site, base(), config_.haPrefix};
  if (!entityConfigsCleared_) {
    entityConfigsCleared_ = true;
    for (const core::Sign& sign : signs_)
      for (const std::string& topic : entityConfigTopics(place, sign.name))
        link_.publish(topic, "", kQos, true);
  }
  for (const auto& [topic, payload] : discoveryConfigs(place, signs_))
    link_.publish(topic, payload, kQos, true);
}

// The signs published last time and gone from the signs file now: their
// retained state and discovery configs are cleared (an empty retained
// payload), so neither the broker nor Home Assistant keeps a sign that is
// no more.
void Agent::clearRemovedSigns() {
  const QString path =
      QString::fromStdString(stateFolder() + "/signagent-" + config_.site + "/signs");
  std::vector<std::string> previous;
  QFile in(path);
  if (in.open(QIODevice::ReadOnly))
    while (!in.atEnd() && previous.size() < 100000) {
      const std::string name = in.readLine(1024).trimmed().toStdString();
      if (core::isSignName(name)) previous.push_back(name);
    }
  const DiscoveryPlace place{config_.site, base(), config_.haPrefix};
  for (const std::string& name : previous) {
    if (std::any_of(signs_.begin(), signs_.end(),
                    [&](const core::Sign& s) { return s.name == name; }))
      continue;
    const std::string sign = base() + "sign/" + name + "/";
    std::vector<std::string> topics = entityConfigTopics(place, name);
    for (const char* leaf : {"state", "text/state", "picture"}) topics.push_back(sign + leaf);
    topics.push_back(signConfigTopic(place, name));
    for (const std::string& topic : topics) link_.publish(topic, "", kQos, true);
    log_.line(name + ": no longer in the signs file; its retained state cleared");
  }
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile out(path);
  if (out.open(QIODevice::WriteOnly)) {
    for (const core::Sign& sign : signs_) out.write(QByteArray::fromStdString(sign.name + "\n"));
    out.commit();
  }
}

}  // namespace signagent
