// The schedules a site holds, and the one thread that runs them. Each sign
// follows its own schedule (P/S/sign/N/schedule), its groups' in the order
// the signs file lists them (P/S/group/G/schedule, the group all last), then
// the local schedule file; schedule_plan.h chooses among them.
//
// The thread sleeps until the earliest next boundary of any sign (or until
// a schedule changes, or wake()), never on a period: an agent with nothing
// due costs nothing. At a boundary each sign whose choice changed gets the
// chosen send once, through the agent's own path (journaled, answered on
// the sign's result under an id "schedule:ENTRY:SINCE:HASH" the id record
// knows again). What the schedule last wrote to each sign, the boundary it
// wrote it at, and whether anything else has been written since, are kept
// in the state folder, so that:
//
// - a boundary is never written twice, whatever restarts in between;
// - a message written by hand stays until the next boundary;
// - an agent started in the middle of an entry writes nothing when that
//   entry's message is what it last wrote and nothing else came after.
//
// The schedules themselves are copied into the state folder, so a site cut
// off from its broker, and restarted, still runs the last plan it was given.
//
// Local time is the zone of the clock's time when it carries one (a test's
// clock), else the system's.
#pragma once

#include <QJsonObject>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "interfaces.h"
#include "log.h"
#include "messages.h"
#include "schedule_plan.h"
#include "signs.h"

namespace signagent {

class ScheduleRunner {
 public:
  // `write`: the agent's sending path, given the sign, the send's payload
  // with its id, and the id. `changed`: a sign's schedule state changed.
  using Write =
      std::function<void(std::size_t sign, const std::string& payload, const std::string& id)>;
  using Changed = std::function<void(std::size_t sign)>;

  ScheduleRunner(const std::vector<core::Sign>& signs, std::string folder, std::string localFile,
                 core::Clock& clock, Log& log, Write write, Changed changed);
  ~ScheduleRunner();
  ScheduleRunner(const ScheduleRunner&) = delete;
  ScheduleRunner& operator=(const ScheduleRunner&) = delete;

  // Reads the copies kept and the local file, then starts the thread, which
  // looks at once. The reason when the local file is refused.
  std::string start();
  void stop();

  // A retained schedule for a sign or a group (an empty payload clears it),
  // read, then checked by `check` (each send built for the signs it
  // addresses; the reason it is refused, empty when taken). The reason when
  // it is refused: the one held stays. `changed` false when
  // it is the one held already (a broker sends retained messages again at
  // each connection).
  struct Taken {
    std::string error;
    bool changed = false;
  };
  Taken receive(bool group, const std::string& name, const std::string& payload,
                const std::function<std::string(const sites::Schedule&)>& check);

  // A command that went to `sign` (its id, whether it was written and
  // whether it changes what the sign shows).
  void delivered(std::size_t sign, const std::string& id, bool ok, bool shows);

  // The clock was set, or may have jumped: look again now.
  void wake();

  // {"active": ID or null, "next": {"id": ID or null, "at": ISO 8601} or null}
  sites::ScheduleState stateOf(std::size_t sign);

 private:
  struct Written {
    std::string entry;  // the choice's id
    std::string since;  // the boundary it was written at, UTC; empty: none known
    std::string payload;
    bool overwritten = false;  // something else written since
  };
  struct View {
    std::string active;
    std::string next;
    QDateTime nextAt;
  };
  struct Due {
    std::size_t sign;
    std::string payload;
    std::string id;
  };

  void run();
  // lock_ held: every sign's plan; what is due; the next wake.
  std::vector<Due> look(std::optional<QDateTime>& wakeAt, std::vector<std::size_t>& changedSigns);
  std::vector<const sites::Schedule*> layersOf(std::size_t sign) const;
  void saveWritten();
  void loadWritten();
  std::string copyPath(bool group, const std::string& name) const;

  const std::vector<core::Sign>& signs_;
  std::string folder_;
  std::string localFile_;
  core::Clock& clock_;
  Log& log_;
  Write write_;
  Changed changed_;

  std::mutex lock_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool stopping_ = false;
  std::map<std::string, sites::Schedule> signSchedules_;   // by sign name
  std::map<std::string, sites::Schedule> groupSchedules_;  // by group name
  std::map<std::string, std::string> payloads_;            // "sign/N" or "group/G" -> as taken
  std::optional<sites::Schedule> local_;
  std::map<std::string, Written> written_;  // by sign name
  bool dirty_ = false;                      // written_ not saved yet
  std::vector<View> views_;
  std::thread thread_;
};

}  // namespace signagent
