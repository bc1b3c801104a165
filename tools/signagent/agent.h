// The site agent: the signs file's signs on the broker. Each command that
// arrives is read (payload_reader.h), built by the core for every sign it
// addresses before any line is touched, and queued on each sign's line; a
// thread per line delivers its queue one command at a time through the core
// (deliverToSign), so lines go in parallel and one line's frames never mix.
// Results, state, progress and the Home Assistant discovery go back to the
// broker. Each command is journaled (journal.h) the moment it is taken, so
// one the process did not finish is answered or carried out when it starts
// again.
#pragma once

#include <QJsonObject>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent_config.h"
#include "commands.h"
#include "devices.h"
#include "discovery.h"
#include "id_record.h"
#include "journal.h"
#include "line_queue.h"
#include "log.h"
#include "mqtt_client.h"
#include "payload_reader.h"
#include "picture.h"
#include "schedule_runner.h"
#include "signs.h"
#include "topics.h"

namespace signagent {

using sites::Incoming;
using sites::ReplyTo;

// Commands waiting for a busy line beyond this are refused with "busy".
constexpr std::size_t kMaxQueuedPerLine = 100;

class Agent {
 public:
  // `clock`: the time commands expire by and the clock frames show (the
  // system's when null). `stateFolder`: where the id records and the journal
  // are kept (stateFolder()/signagent-SITE when empty).
  Agent(const AgentConfig& config, std::vector<core::Sign> signs, core::Settings settings, Log& log,
        core::Clock* clock = nullptr, std::string stateFolder = {});
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Answers what the journal holds as written, queues what it holds as not
  // yet written (ahead of anything new), starts the lines, then connects
  // (and keeps reconnecting); the reason when it cannot begin.
  std::string start();
  // Ends every line after the frame it is writing, then `offline` and a
  // clean disconnect. What is still queued, or arrives meanwhile, stays in
  // the journal for the next start.
  void stop();

  // What one message does; the broker's thread calls it.
  void handle(const Incoming& message);

  // The clock was set or may have jumped: the schedules look again now.
  void clockChanged() { schedules_.wake(); }

 private:
  struct Job {
    std::size_t sign = 0;
    core::Command command;
    sites::Request request;  // its id, command and options (the clock's time is taken when it goes)
    std::optional<ReplyTo> reply;
    std::uint64_t seq = 0;  // its journal entry
    bool again = false;     // the last run ended during its write
  };
  // One journaled (command, sign) pair.
  struct Taken {
    std::size_t sign = 0;
    std::uint64_t seq = 0;
    bool again = false;
  };
  struct SignState {
    bool portUp = true;
    std::optional<sites::LastCommand> last;  // none: no command since the start
    std::optional<std::string> showing;
    std::vector<std::string> pendingIds;  // queued or going
  };

  void connected();
  void replay();
  void preview(const std::vector<std::size_t>& chosen, const std::string& payload,
               const std::optional<ReplyTo>& reply);
  std::vector<core::Command> buildEach(const sites::Request& request,
                                       const std::vector<std::size_t>& signs) const;
  void process(const std::string& topicCommand, const std::string& payload,
               const std::vector<Taken>& taken, const std::optional<ReplyTo>& reply,
               bool replaying);
  bool expired(const sites::Request& request);
  void journalFailed();
  void deliver(Job& job);
  void answer(std::size_t sign, const std::string& id, const std::string& command, bool ok,
              const std::string& error, const std::optional<ReplyTo>& reply);
  void publishState(std::size_t sign);
  void answerQuery(const std::string& payload);
  sites::SignState stateOf(std::size_t sign);
  void publishDiscovery();
  void clearRemovedSigns();
  void topicError(const std::string& topic, const std::string& error);
  void takeSchedule(const sites::Topic& route, const std::vector<std::size_t>& chosen,
                    const std::string& payload);
  void writeScheduled(std::size_t sign, const std::string& payload);

  sites::SiteTopics topics() const;

  const AgentConfig& config_;
  std::vector<core::Sign> signs_;
  core::Settings settings_;
  Log& log_;
  sites::MqttClient link_;
  core::SystemClock systemClock_;
  core::Clock& clock_;
  std::string folder_;
  core::StoppableWait stop_;
  std::unique_ptr<Journal> journal_;
  std::atomic<bool> journalFailing_{false};

  // Each line's jobs, run on its own thread; closed by stop(), under the
  // line's lock that process() holds when it queues.
  std::vector<std::unique_ptr<core::LineQueue>> lines_;
  std::vector<core::LineQueue*> lineOf_;  // per sign
  std::vector<std::unique_ptr<IdRecord>> ids_;
  std::mutex stateLock_;
  std::vector<SignState> states_;
  std::atomic<bool> stopping_{false};

  Pictures pictures_;
  Rediscovery rediscovery_;
  bool entityConfigsCleared_ = false;  // once a run, on the first configs
  ScheduleRunner schedules_;
};

}  // namespace signagent
