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
#include "query.h"
#include "signlink_testing.h"

namespace signagent {

namespace {

constexpr int kQos = 1;

// A site's clock a few seconds off refuses nothing.
constexpr int kExpiryGraceSeconds = 30;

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

// A delivery's events: the journal's marks as the command goes, and a list
// send's rows, one progress object each, before the final answer.
class DeliveryEvents : public core::FanOutObserver {
 public:
  DeliveryEvents(sites::MqttClient& link, std::string topic, std::string id,
                 const std::optional<ReplyTo>& reply, Journal& journal, std::uint64_t seq)
      : link_(link),
        topic_(std::move(topic)),
        id_(std::move(id)),
        reply_(reply),
        journal_(journal),
        seq_(seq) {}
  // Only once the line is really taken: a stop before it leaves the entry
  // as it was.
  void starting(std::size_t, const std::string&) override { journal_.going(seq_); }
  // Before the wait after the frame, so an end during the wait does not
  // write it again.
  void frameWritten(std::size_t, bool last) override {
    if (last) journal_.written(seq_);
  }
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
  sites::MqttClient& link_;
  std::string topic_;
  std::string id_;
  const std::optional<ReplyTo>& reply_;
  Journal& journal_;
  std::uint64_t seq_;
};

// Local time with its offset from UTC.
std::string nowIso() {
  const QDateTime now = QDateTime::currentDateTime();
  return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

}  // namespace

Agent::Agent(const AgentConfig& config, std::vector<core::Sign> signs, core::Settings settings,
             Log& log, core::Clock* clock, std::string stateFolder)
    : config_(config),
      signs_(std::move(signs)),
      settings_(std::move(settings)),
      log_(log),
      link_(config, linkOptions(config), [&log](const std::string& text) { log.line(text); }),
      clock_(clock != nullptr ? *clock : systemClock_),
      folder_(stateFolder.empty() ? signagent::stateFolder() + "/signagent-" + config_.site
                                  : std::move(stateFolder)),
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
  for (const core::Sign& sign : signs_)
    ids_.push_back(std::make_unique<IdRecord>(folder_ + "/" + sign.name + ".ids"));
  journal_ = std::make_unique<Journal>(folder_ + "/journal");
  if (!journal_->error().empty()) journalFailed();
}

Agent::~Agent() { stop(); }

std::string Agent::base() const { return config_.topicPrefix + "/" + config_.site + "/"; }

std::string Agent::signTopic(std::size_t sign, const std::string& leaf) const {
  return base() + "sign/" + signs_[sign].name + "/" + leaf;
}

std::string Agent::start() {
  link_.setSubscriptions({base() + "sign/+/+", base() + "group/+/+", base() + "sign/+/text/set",
                          config_.haPrefix + "/status", sites::queryTopic(config_.topicPrefix)});
  link_.setHandlers({[this] { connected(); }, [this](const Incoming& message) { handle(message); },
                     nullptr, nullptr});
  // Before any line runs or any message comes: what the journal holds goes
  // first.
  replay();
  for (const std::unique_ptr<Line>& line : lines_) {
    Line* l = line.get();
    l->thread = std::thread([this, l] { runLine(*l); });
  }
  pictures_.start();
  return link_.start();
}

void Agent::stop() {
  if (stopping_.exchange(true)) return;
  // Under each line's lock, which handle() holds when it queues: a command
  // taken from now on stays in the journal rather than on a line that no
  // longer runs. What is queued stays there too, for the next start; the
  // command each line is writing ends after its frame.
  std::size_t left = 0;
  for (const std::unique_ptr<Line>& line : lines_) {
    {
      std::lock_guard<std::mutex> lock(line->lock);
      line->stopping = true;
      left += line->queue.size();
    }
    line->wake.notify_all();
  }
  stop_.requestStop();
  for (const std::unique_ptr<Line>& line : lines_)
    if (line->thread.joinable()) line->thread.join();
  if (left > 0)
    log_.line(std::to_string(left) + (left == 1 ? " command" : " commands") +
              " left in the journal for the next start");
  pictures_.stop();
  rediscovery_.stop();
  link_.stop();
}

void Agent::journalFailed() {
  // Once for each run of failures, not once a command.
  if (!journalFailing_.exchange(true))
    log_.line("the journal cannot be written, commands are not kept over a restart: " +
              journal_->error());
}

bool Agent::expired(const Request& request) {
  return request.expires && clock_.now() > request.expires->addSecs(kExpiryGraceSeconds);
}

// What the journal held when the agent started. Written and not done: the
// frame left the port, so the answer is ok. Not written: carried out now,
// ahead of any new command, in the order they were taken.
void Agent::replay() {
  const auto signOf = [&](const std::string& name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < signs_.size(); ++i)
      if (signs_[i].name == name) return i;
    return std::nullopt;
  };
  std::vector<const JournalEntry*> toCarryOut;
  for (const JournalEntry& entry : journal_->openAtStart()) {
    const std::optional<std::size_t> sign = signOf(entry.sign);
    if (!sign) {
      log_.line(entry.sign + ": no longer in the signs file; its journaled " + entry.command +
                " dropped");
      journal_->done(entry.seq, false, "no such sign");
      continue;
    }
    if (!entry.written) {
      toCarryOut.push_back(&entry);
      continue;
    }
    const bool textSet = entry.command == "text/set";
    const ReadRequest read = textSet
                                 ? readTextSet(entry.payload)
                                 : readRequest(entry.command, entry.payload, config_.allowParams);
    const std::string command = textSet ? "send" : entry.command;
    std::optional<ReplyTo> reply;
    if (!entry.replyTopic.empty()) reply = ReplyTo{entry.replyTopic, entry.correlationData};
    Answer done{read.id, command, true, ""};
    // An answer recorded just before the end stands as it was.
    if (!read.id.empty()) {
      if (const std::optional<Answer> recorded = ids_[*sign]->find(read.id)) done = *recorded;
      else ids_[*sign]->add(done);
    }
    log_.line(entry.sign + ": " + command + (read.id.empty() ? "" : " " + read.id) +
              ": written before the agent ended; answered now");
    answer(*sign, done.id, done.command, done.ok, done.error, reply);
    journal_->done(entry.seq, done.ok, done.error);
  }
  for (const JournalEntry* entry : toCarryOut) {
    std::optional<ReplyTo> reply;
    if (!entry->replyTopic.empty()) reply = ReplyTo{entry->replyTopic, entry->correlationData};
    process(entry->command, entry->payload, {Taken{*signOf(entry->sign), entry->seq, entry->going}},
            reply, true);
  }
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
  if (message.topic == sites::queryTopic(config_.topicPrefix)) return answerQuery(message.payload);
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
  const std::string topicCommand =
      route.kind == TopicRoute::Kind::TextSet ? "text/set" : route.command;

  // A preview writes nothing to any line, so nothing of it is kept.
  if (route.kind == TopicRoute::Kind::Command && route.command == "preview")
    return preview(chosen, message.payload, reply);

  // Journaled before anything else happens to it: one entry a sign.
  std::vector<JournalEntry> entries;
  for (const std::size_t sign : chosen) {
    JournalEntry entry;
    entry.command = topicCommand;
    entry.payload = message.payload;
    entry.sign = signs_[sign].name;
    entry.replyTopic = message.responseTopic;
    entry.correlationData = message.correlationData;
    entries.push_back(std::move(entry));
  }
  if (journal_->take(entries)) journalFailing_ = false;
  else journalFailed();
  std::vector<Taken> taken;
  for (std::size_t n = 0; n < chosen.size(); ++n) taken.push_back(Taken{chosen[n], entries[n].seq});
  process(topicCommand, message.payload, taken, reply, false);
}

// A journaled command from here on: refused, answered from the record,
// expired, or queued. Every way but the queue ends its entries.
void Agent::process(const std::string& topicCommand, const std::string& payload,
                    const std::vector<Taken>& taken, const std::optional<ReplyTo>& reply,
                    bool replaying) {
  const bool textSet = topicCommand == "text/set";
  const ReadRequest read =
      textSet ? readTextSet(payload) : readRequest(topicCommand, payload, config_.allowParams);
  const std::string command = textSet ? "send" : topicCommand;
  const auto finish = [&](const Taken& t, bool ok, const std::string& error, bool record) {
    if (record && !read.id.empty()) ids_[t.sign]->add(Answer{read.id, command, ok, error});
    answer(t.sign, read.id, command, ok, error, reply);
    journal_->done(t.seq, ok, error);
    // Home Assistant's text goes back to what the sign shows.
    if (!ok && textSet) publishState(t.sign);
  };
  if (!read.request) {
    for (const Taken& t : taken) finish(t, false, read.error, false);
    return;
  }
  const Request& request = *read.request;

  std::vector<Taken> remaining;
  for (const Taken& t : taken) {
    if (!request.id.empty()) {
      if (const std::optional<Answer> done = ids_[t.sign]->find(request.id)) {
        answer(t.sign, done->id, done->command, done->ok, done->error, reply);
        journal_->done(t.seq, done->ok, done->error);
        continue;
      }
      std::lock_guard<std::mutex> lock(stateLock_);
      const std::vector<std::string>& pending = states_[t.sign].pendingIds;
      // Already on its way: its answer is still to come.
      if (std::find(pending.begin(), pending.end(), request.id) != pending.end()) {
        journal_->done(t.seq, false, "already on its way");
        continue;
      }
    }
    remaining.push_back(t);
  }
  if (remaining.empty()) return;
  if (expired(request)) {
    for (const Taken& t : remaining) finish(t, false, "expired", true);
    return;
  }

  std::vector<std::size_t> signs;
  for (const Taken& t : remaining) signs.push_back(t.sign);
  std::vector<core::Command> commands;
  try {
    commands = buildEach(request, signs);
  } catch (const core::Refusal& refusal) {
    for (const Taken& t : remaining) finish(t, false, refusal.what(), false);
    return;
  }
  for (std::size_t n = 0; n < remaining.size(); ++n) {
    const Taken& t = remaining[n];
    Line& line = *lineOf_[t.sign];
    bool busy = false;
    {
      std::lock_guard<std::mutex> lock(line.lock);
      // Stopping: it stays in the journal for the next start.
      if (line.stopping) continue;
      // The journal's entries were within the limit when taken, and one may
      // have been going: they all go again.
      if (!replaying && line.queue.size() >= kMaxQueuedPerLine) {
        busy = true;
      } else {
        line.queue.push_back(Job{t.sign, std::move(commands[n]), request, reply, t.seq, t.again});
        if (!request.id.empty()) {
          std::lock_guard<std::mutex> stateLock(stateLock_);
          states_[t.sign].pendingIds.push_back(request.id);
        }
      }
    }
    if (busy) {
      finish(t, false, "busy", false);
      continue;
    }
    line.wake.notify_one();
  }
}

// The picture each sign would show, built as a send is built and answered
// by the pictures' thread; a refusal is answered as a send's would be.
void Agent::preview(const std::vector<std::size_t>& chosen, const std::string& payload,
                    const std::optional<ReplyTo>& reply) {
  const ReadRequest read = readRequest("preview", payload, config_.allowParams);
  const auto refuseAll = [&](const std::string& error) {
    for (const std::size_t i : chosen) answer(i, read.id, "preview", false, error, reply);
  };
  if (!read.request) return refuseAll(read.error);
  const Request& request = *read.request;
  std::vector<core::Command> commands;
  try {
    commands = buildEach(request, chosen);
  } catch (const core::Refusal& refusal) {
    return refuseAll(refusal.what());
  }
  for (std::size_t n = 0; n < chosen.size(); ++n)
    pictures_.preview(chosen[n], commands[n], request.id, reply);
}

// Every sign's command built before any goes: what one sign cannot take,
// none gets. Throws core::Refusal, naming the sign when it is not the first.
std::vector<core::Command> Agent::buildEach(const Request& request,
                                            const std::vector<std::size_t>& signs) const {
  const core::BuildContext context{settings_, clock_.now()};
  std::vector<core::Command> commands;
  for (std::size_t n = 0; n < signs.size(); ++n) {
    try {
      commands.push_back(buildFor(request, signs_[signs[n]], context));
    } catch (const core::Refusal& refusal) {
      if (n == 0) throw;
      throw core::Refusal(signs_[signs[n]].name, refusal.what());
    }
  }
  return commands;
}

void Agent::runLine(Line& line) {
  // The library tells this thread's deliveries when a frame has left.
  signlink::setFrameWrittenHook(&core::libraryFrameWritten);
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(line.lock);
      line.wake.wait(lock, [&] { return line.stopping || !line.queue.empty(); });
      if (line.stopping) return;
      job = std::move(line.queue.front());
      line.queue.pop_front();
    }
    deliver(job);
  }
}

void Agent::deliver(Job& job) {
  const core::Sign& sign = signs_[job.sign];
  const std::string named =
      sign.name + ": " + job.request.command + (job.request.id.empty() ? "" : " " + job.request.id);
  const auto forget = [&] {
    std::lock_guard<std::mutex> lock(stateLock_);
    auto& pending = states_[job.sign].pendingIds;
    pending.erase(std::remove(pending.begin(), pending.end(), job.request.id), pending.end());
  };
  // Waiting on a busy line, or journaled over a restart, past its time: a
  // command nobody wants any more is not written.
  if (expired(job.request)) {
    forget();
    if (!job.request.id.empty())
      ids_[job.sign]->add(Answer{job.request.id, job.request.command, false, "expired"});
    answer(job.sign, job.request.id, job.request.command, false, "expired", job.reply);
    journal_->done(job.seq, false, "expired");
    return;
  }
  if (job.again) log_.line(named + ": written again: the agent ended during its write");
  // The clock shows the time it goes, not the time it was asked for.
  if (job.request.command == "clock")
    job.command = buildFor(job.request, sign, core::BuildContext{settings_, clock_.now()});
  DeliveryEvents events(link_, signTopic(job.sign, "result"), job.request.id, job.reply, *journal_,
                        job.seq);
  const core::SignOutcome outcome = core::deliverToSign(sign, job.command, stop_, events);
  if (outcome.outcome == core::DeliveryOutcome::Stopped ||
      outcome.outcome == core::DeliveryOutcome::NotSent) {
    // A list cut by the stop goes again whole at the next start.
    forget();
    log_.line(named + ": left in the journal for the next start" +
              (job.command.route == core::Route::ListSend
                   ? " (" + std::to_string(outcome.rowsSent) + " of " +
                         std::to_string(outcome.rowCount) + " rows sent)"
                   : std::string()));
    return;
  }
  std::string error = outcome.reason;
  if (!outcome.ok() && error.empty()) error = "failed";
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
  log_.line(named + ": " + (outcome.ok() ? "ok" : "failed: " + error));
  // Recorded and published before the entry is closed: an end in between
  // answers it again at the next start rather than never.
  if (!job.request.id.empty())
    ids_[job.sign]->add(Answer{job.request.id, job.request.command, outcome.ok(), error});
  answer(job.sign, job.request.id, job.request.command, outcome.ok(), error, job.reply);
  journal_->done(job.seq, outcome.ok(), error);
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

QJsonObject Agent::stateOf(std::size_t sign, std::string* showing) {
  QJsonObject object;
  QJsonArray groups;
  for (const std::string& group : signs_[sign].groups) groups.append(QString::fromStdString(group));
  object.insert("groups", groups);
  object.insert("address", signs_[sign].address);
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
  if (showing != nullptr) *showing = state.showing.value_or("");
  return object;
}

void Agent::publishState(std::size_t sign) {
  std::string text;
  const QJsonObject object = stateOf(sign, &text);
  link_.publish(signTopic(sign, "state"), jsonText(object), kQos, true);
  // Never empty: an empty retained payload would delete the text a
  // restarted Home Assistant reads, and the sign shows it still.
  if (!text.empty()) link_.publish(signTopic(sign, "text/state"), text, kQos, true);
}

// Headquarters asks every site at once: the answer is this site and every
// sign's state, in the site's own topics.
void Agent::answerQuery(const std::string& payload) {
  std::string error;
  const std::optional<sites::Query> query = sites::readQuery(payload, error);
  if (!query) {
    log_.line(sites::queryTopic(config_.topicPrefix) + ": " + error);
    return;
  }
  sites::SiteAnswer answer;
  answer.id = query->id;
  answer.site = config_.site;
  for (std::size_t i = 0; i < signs_.size(); ++i) answer.signs[signs_[i].name] = stateOf(i);
  link_.publish(sites::replyTopic(config_.topicPrefix, config_.site, query->reply),
                sites::answerText(answer), kQos, false);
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
