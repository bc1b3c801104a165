#include "agent.h"

#include <QJsonDocument>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <map>

#include "fanout.h"
#include "messages.h"
#include "query.h"
#include "signlink_testing.h"

namespace signagent {

namespace {

// MQTT's "at least once": a subscriber may see the same answer or state twice.
constexpr int kQos = 1;

// A site's clock a few seconds off refuses nothing.
constexpr int kExpiryGraceSeconds = 30;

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
    link_.publish(topic_, sites::writeProgress(id_, "list", progress.row, progress.count), kQos,
                  false, reply_ ? &*reply_ : nullptr);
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
  // Qt writes a plain local time without any zone; the fixed offset makes the text end in one, as
  // in 14:00:00+02:00.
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
      pictures_(signs_, topics(), settings_.codePage.toStdString(),
                [this](const std::string& topic, const std::string& payload, bool retain,
                       const std::optional<ReplyTo>& reply) {
                  link_.publish(topic, payload, kQos, retain, reply ? &*reply : nullptr);
                }),
      rediscovery_([this] { publishDiscovery(); }),
      schedules_(
          signs_, folder_, config_.scheduleFile, clock_, log_,
          [this](std::size_t sign, const std::string& payload, const std::string&) {
            writeScheduled(sign, payload);
          },
          [this](std::size_t sign) { publishState(sign); }) {
  states_.resize(signs_.size());
  std::vector<std::string> ports;
  for (const core::Sign& sign : signs_) ports.push_back(sign.port);
  lineOf_.resize(signs_.size(), nullptr);
  for (const std::vector<std::size_t>& planned : core::planLines(ports)) {
    lines_.push_back(std::make_unique<core::LineQueue>());
    for (const std::size_t sign : planned) lineOf_[sign] = lines_.back().get();
  }
  for (const core::Sign& sign : signs_)
    ids_.push_back(std::make_unique<IdRecord>(folder_ + "/" + sign.name + ".ids"));
  journal_ = std::make_unique<Journal>(folder_ + "/journal");
  if (!journal_->error().empty()) journalFailed();
}

Agent::~Agent() { stop(); }

sites::SiteTopics Agent::topics() const { return {config_.topicPrefix, config_.site}; }

std::string Agent::start() {
  std::vector<std::string> filters = topics().commandFilters();
  filters.push_back(sites::HomeAssistantTopics{config_.haPrefix}.status());
  filters.push_back(sites::queryTopic(config_.topicPrefix));
  link_.setSubscriptions(filters);
  link_.setHandlers({[this] { connected(); }, [this](const Incoming& message) { handle(message); },
                     nullptr, nullptr});
  // Before any line runs or any message comes: what the journal holds goes
  // first.
  replay();
  for (const std::unique_ptr<core::LineQueue>& line : lines_)
    // The library tells this thread's deliveries when a frame has left.
    line->start([] { signlink::setFrameWrittenHook(&core::libraryFrameWritten); });
  pictures_.start();
  // After the journal's replay: a boundary's send it still held is known.
  if (const std::string error = schedules_.start(); !error.empty()) return error;
  if (config_.url.empty()) {
    log_.line("no broker (no url): the signs follow their schedules here alone");
    return {};
  }
  return link_.start();
}

void Agent::stop() {
  if (stopping_.exchange(true)) return;
  schedules_.stop();
  // Each line closed under its lock, which process() holds when it queues:
  // a command taken from now on stays in the journal rather than on a line
  // that no longer runs. What is queued is not run and stays in the journal
  // too, for the next start; the command each line is writing ends after its
  // frame.
  std::size_t left = 0;
  for (const std::unique_ptr<core::LineQueue>& line : lines_) left += line->close();
  stop_.requestStop();
  for (const std::unique_ptr<core::LineQueue>& line : lines_) line->join();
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

bool Agent::expired(const sites::Request& request) {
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
    const sites::ReadRequest read =
        textSet ? sites::readTextSet(entry.payload)
                : sites::readRequest(entry.command, entry.payload, config_.allowParams);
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

// Runs on connecting and publishes the state of every sign again, so the broker's retained copies
// match what the agent knows now.
void Agent::connected() {
  for (std::size_t i = 0; i < signs_.size(); ++i) publishState(i);
  clearRemovedSigns();
  if (config_.discovery) publishDiscovery();
}

void Agent::topicError(const std::string& topic, const std::string& error) {
  link_.publish(topics().errors(), sites::writeTopicError({topic, error}), kQos, false);
  log_.line(topic + ": " + error);
}

void Agent::handle(const Incoming& message) {
  if (message.topic == sites::HomeAssistantTopics{config_.haPrefix}.status()) {
    if (message.payload == "online" && config_.discovery) rediscovery_.schedule();
    return;
  }
  if (message.topic == sites::queryTopic(config_.topicPrefix)) return answerQuery(message.payload);
  const sites::Topic route = sites::parseTopic(config_.topicPrefix, message.topic);
  const bool ours = route.site == config_.site;
  if (ours && route.own()) return;
  const bool routed =
      route.kind == sites::Topic::Kind::Command || route.kind == sites::Topic::Kind::TextSet;
  if (!ours || !routed) return topicError(message.topic, "unknown topic");

  std::vector<core::NamedSign> named;
  for (const core::Sign& sign : signs_) named.push_back({&sign.name, &sign.groups});
  const std::vector<std::string> name{route.name};
  const std::vector<std::size_t> chosen =
      core::matchSigns(named, route.group ? std::vector<std::string>{} : name,
                       route.group ? name : std::vector<std::string>{})
          .chosen;
  if (chosen.empty())
    return topicError(
        message.topic,
        std::string(route.group ? "no group named '" : "no sign named '") + route.name + "'");
  if (route.kind == sites::Topic::Kind::Command && route.command == "schedule")
    return takeSchedule(route, chosen, message.payload);
  const std::vector<std::string>& commands = sites::commandNames();
  if (route.kind == sites::Topic::Kind::Command &&
      std::find(commands.begin(), commands.end(), route.command) == commands.end())
    return topicError(message.topic, "unknown command '" + route.command + "'");

  std::optional<ReplyTo> reply;
  if (!message.responseTopic.empty())
    reply = ReplyTo{message.responseTopic, message.correlationData};
  const std::string topicCommand =
      route.kind == sites::Topic::Kind::TextSet ? "text/set" : route.command;

  // A preview writes nothing to any line, so nothing of it is kept.
  if (route.kind == sites::Topic::Kind::Command && route.command == "preview")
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

// A retained schedule: checked whole, and every sign it addresses is told
// when it is refused (the one held stays) or taken; the same one again, as
// a broker sends it at each connection, is not news.
void Agent::takeSchedule(const sites::Topic& route, const std::vector<std::size_t>& chosen,
                         const std::string& payload) {
  // Every send built for every sign now, as a command's are: a schedule
  // that one of its signs could not show at some hour is refused today.
  const auto check = [&](const sites::Schedule& schedule) -> std::string {
    try {
      for (std::size_t i = 0; i < schedule.entries.size(); ++i) {
        try {
          buildEach(schedule.entries[i].send.request, chosen);
        } catch (const core::Refusal& refusal) {
          throw core::Refusal("entries[" + std::to_string(i) + "]: send: " + refusal.what());
        }
      }
      if (schedule.fallback) {
        try {
          buildEach(schedule.fallback->request, chosen);
        } catch (const core::Refusal& refusal) {
          throw core::Refusal(std::string("default: ") + refusal.what());
        }
      }
    } catch (const core::Refusal& refusal) {
      return refusal.what();
    }
    return {};
  };
  const ScheduleRunner::Taken taken = schedules_.receive(route.group, route.name, payload, check);
  if (!taken.error.empty()) {
    for (const std::size_t sign : chosen) answer(sign, "", "schedule", false, taken.error, {});
    return;
  }
  if (!taken.changed) return;
  log_.line(std::string(route.group ? "group " : "sign ") + route.name + ": schedule " +
            (payload.empty() ? "cleared" : "taken"));
  for (const std::size_t sign : chosen) answer(sign, "", "schedule", true, "", {});
}

// A boundary's send goes as a command from the broker goes: journaled first.
void Agent::writeScheduled(std::size_t sign, const std::string& payload) {
  std::vector<JournalEntry> entries(1);
  entries[0].command = "send";
  entries[0].payload = payload;
  entries[0].sign = signs_[sign].name;
  if (journal_->take(entries)) journalFailing_ = false;
  else journalFailed();
  process("send", payload, {Taken{sign, entries[0].seq}}, std::nullopt, false);
}

// A journaled command from here on: refused, answered from the record,
// expired, or queued. Every way but the queue ends its entries.
void Agent::process(const std::string& topicCommand, const std::string& payload,
                    const std::vector<Taken>& taken, const std::optional<ReplyTo>& reply,
                    bool replaying) {
  const bool textSet = topicCommand == "text/set";
  const sites::ReadRequest read =
      textSet ? sites::readTextSet(payload)
              : sites::readRequest(topicCommand, payload, config_.allowParams);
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
  const sites::Request& request = *read.request;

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
    auto job =
        std::make_shared<Job>(Job{t.sign, std::move(commands[n]), request, reply, t.seq, t.again});
    const core::LineQueue::Posted posted = lineOf_[t.sign]->post(
        [this, job] { deliver(*job); }, {},
        // The journal's entries were within the limit when taken, and one may
        // have been going: they all go again.
        replaying ? core::LineQueue::kNoLimit : kMaxQueuedPerLine,
        // Under the line's lock, before the line can take the job and forget it.
        [&] {
          if (request.id.empty()) return;
          std::lock_guard<std::mutex> stateLock(stateLock_);
          states_[t.sign].pendingIds.push_back(request.id);
        });
    // Stopping: it stays in the journal for the next start.
    if (posted == core::LineQueue::Posted::Closed) continue;
    if (posted == core::LineQueue::Posted::Full) finish(t, false, "busy", false);
  }
}

// The picture each sign would show, built as a send is built and answered
// by the pictures' thread; a refusal is answered as a send's would be.
void Agent::preview(const std::vector<std::size_t>& chosen, const std::string& payload,
                    const std::optional<ReplyTo>& reply) {
  const sites::ReadRequest read = sites::readRequest("preview", payload, config_.allowParams);
  const auto refuseAll = [&](const std::string& error) {
    for (const std::size_t i : chosen) answer(i, read.id, "preview", false, error, reply);
  };
  if (!read.request) return refuseAll(read.error);
  const sites::Request& request = *read.request;
  std::vector<core::Command> commands;
  try {
    commands = buildEach(request, chosen);
  } catch (const core::Refusal& refusal) {
    return refuseAll(refusal.what());
  }
  for (std::size_t n = 0; n < chosen.size(); ++n)
    pictures_.preview(chosen[n], commands[n], request.id, reply);
}

// The signs' commands as a fan-out builds them (core::buildForEach): every
// one before any goes. Throws core::Refusal, naming the sign when it is not
// the first.
std::vector<core::Command> Agent::buildEach(const sites::Request& request,
                                            const std::vector<std::size_t>& signs) const {
  const core::BuildContext context{settings_, clock_.now()};
  std::vector<core::Sign> chosen;
  for (const std::size_t sign : signs) chosen.push_back(signs_[sign]);
  return core::buildForEach(
      chosen, [&](const core::Sign& sign) { return sites::buildFor(request, sign, context); });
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
    job.command = sites::buildFor(job.request, sign, core::BuildContext{settings_, clock_.now()});
  DeliveryEvents events(link_, topics().result(sign.name), job.request.id, job.reply, *journal_,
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
    state.last = sites::LastCommand{job.request.command, job.request.id, outcome.ok(), nowIso()};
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
  schedules_.delivered(job.sign, job.request.id, outcome.ok(), job.request.command != "clock");
  publishState(job.sign);
  pictures_.delivered(job.sign, job.command, outcome);
}

void Agent::answer(std::size_t sign, const std::string& id, const std::string& command, bool ok,
                   const std::string& error, const std::optional<ReplyTo>& reply) {
  if (!ok && error != "busy" && !error.empty())
    log_.line(signs_[sign].name + ": " + command + (id.empty() ? "" : " " + id) +
              ": refused: " + error);
  sites::Result result;
  result.id = id;
  result.command = command;
  result.ok = ok;
  result.error = error;
  link_.publish(topics().result(signs_[sign].name), sites::writeResult(result), kQos, false,
                reply ? &*reply : nullptr);
}

sites::SignState Agent::stateOf(std::size_t sign) {
  sites::SignState published;
  published.groups = signs_[sign].groups;
  published.address = signs_[sign].address;
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    const SignState& state = states_[sign];
    published.portUp = state.portUp;
    published.last = state.last;
    published.showing = state.showing;
  }
  published.schedule = schedules_.stateOf(sign);
  return published;
}

void Agent::publishState(std::size_t sign) {
  const sites::SignState published = stateOf(sign);
  const std::string text = published.showing.value_or("");
  const std::string& name = signs_[sign].name;
  link_.publish(topics().state(name), sites::writeState(published), kQos, true);
  // Never empty: an empty retained payload would delete the text a
  // restarted Home Assistant reads, and the sign shows it still.
  if (!text.empty()) link_.publish(topics().textState(name), text, kQos, true);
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
  // Each sign's state as its retained topic holds it.
  for (std::size_t i = 0; i < signs_.size(); ++i)
    answer.signs[signs_[i].name] =
        QJsonDocument::fromJson(QByteArray::fromStdString(sites::writeState(stateOf(i)))).object();
  link_.publish(sites::replyTopic(config_.topicPrefix, config_.site, query->reply),
                sites::answerText(answer), kQos, false);
}

void Agent::publishDiscovery() {
  const DiscoveryPlace place{topics(), {config_.haPrefix}};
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
  const QString path = QString::fromStdString(folder_ + "/signs");
  std::vector<std::string> previous;
  QFile in(path);
  if (in.open(QIODevice::ReadOnly))
    while (!in.atEnd() && previous.size() < 100000) {
      const std::string name = in.readLine(1024).trimmed().toStdString();
      if (core::isSignName(name)) previous.push_back(name);
    }
  const DiscoveryPlace place{topics(), {config_.haPrefix}};
  for (const std::string& name : previous) {
    if (std::any_of(signs_.begin(), signs_.end(),
                    [&](const core::Sign& s) { return s.name == name; }))
      continue;
    std::vector<std::string> cleared = entityConfigTopics(place, name);
    for (const std::string& topic : place.topics.retained(name)) cleared.push_back(topic);
    cleared.push_back(signConfigTopic(place, name));
    for (const std::string& topic : cleared) link_.publish(topic, "", kQos, true);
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
