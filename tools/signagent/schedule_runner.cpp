/*
 * Works out which schedule entry is active on each sign and hands its send to write_ unless the
 * records show it was written already. start() and receive() fill the schedules; run() has look()
 * plan under lock_, calls write_ and changed_ without it, saves the records and sleeps until the
 * earliest boundary. receive() and wake() cut that sleep short. delivered() marks a sign's record
 * as overwritten, which look() takes into account at a later boundary.
 */
#include "schedule_runner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <algorithm>
#include <chrono>

namespace signagent {

namespace {

// Woken this long after a boundary, so that the clock reads the boundary
// or later when the choice is made again.
constexpr qint64 kAfterBoundaryMs = 5;

// In UTC, so one instant gives one text whatever its zone. An invalid time gives an empty text,
// which look() stores and compares like any other.
std::string utcText(const QDateTime& time) {
  return time.isValid() ? time.toUTC().toString(Qt::ISODate).toStdString() : std::string();
}

// QSaveFile replaces the target only on commit(), so a failed write leaves the earlier file whole.
// A folder that could not be made shows up as a failing open().
bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

// Callers pass one byte more than a payload may have, so that a longer file is not cut down to
// exactly the permitted size. Nullopt means the file could not be opened; an empty file gives
// empty bytes.
std::optional<QByteArray> readBytes(const QString& path, qint64 limit) {
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
  return in.read(limit);
}

// The send's payload with its id, as a command from the broker would carry it.
std::string withId(const std::string& payload, const std::string& id) {
  QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
  // Replaces an id the payload already has.
  object.insert("id", QString::fromStdString(id));
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

ScheduleRunner::ScheduleRunner(const std::vector<core::Sign>& signs, std::string folder,
                               std::string localFile, core::Clock& clock, Log& log, Write write,
                               Changed changed)
    : signs_(signs),
      folder_(std::move(folder)),
      localFile_(std::move(localFile)),
      clock_(clock),
      log_(log),
      write_(std::move(write)),
      changed_(std::move(changed)),
      views_(signs_.size()) {}

ScheduleRunner::~ScheduleRunner() { stop(); }

// start() finds these files by their prefix and takes the name back out of them, so the two must
// change together.
std::string ScheduleRunner::copyPath(bool group, const std::string& name) const {
  return folder_ + "/schedules/" + (group ? "group-" : "sign-") + name + ".json";
}

std::string ScheduleRunner::start() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    const QDir copies(QString::fromStdString(folder_ + "/schedules"));
    for (const QString& file : copies.entryList({"sign-*.json", "group-*.json"}, QDir::Files)) {
      const bool group = file.startsWith("group-");
      // Cuts the prefix, 6 characters or 5, and the 5 of ".json": "group-hall.json" gives "hall".
      const std::string name = file.mid(group ? 6 : 5).chopped(5).toStdString();
      const std::optional<QByteArray> bytes =
          readBytes(copies.filePath(file), sites::kMaxPayloadBytes + 1);
      // The word stands in for a file that could not be opened. It must not read as a schedule,
      // because `bytes` is dereferenced once one is accepted.
      const sites::ReadSchedule read =
          sites::readSchedule(bytes ? bytes->toStdString() : std::string("unreadable"));
      if (!read.schedule || !core::isSignName(name)) {
        log_.line(copies.filePath(file).toStdString() +
                  ": the kept schedule is set aside: " + read.error);
        continue;
      }
      (group ? groupSchedules_ : signSchedules_)[name] = *read.schedule;
      // The payload is kept as it came, so that receive() recognises the same retained message
      // when the broker delivers it again.
      payloads_[(group ? "group/" : "sign/") + name] = bytes->toStdString();
    }
    // Needed before the first look(), which would otherwise hand out every active send again after
    // a restart.
    loadWritten();
    if (!localFile_.empty()) {
      const std::optional<QByteArray> bytes =
          readBytes(QString::fromStdString(localFile_), sites::kMaxPayloadBytes + 1);
      if (!bytes) {
        log_.line(localFile_ + ": no schedule file yet; none is followed from it");
      } else {
        const sites::ReadSchedule read = sites::readSchedule(bytes->toStdString());
        // A local file that is there but does not read ends the start, with no thread running; a
        // missing one is only logged.
        if (!read.schedule) return localFile_ + ": " + read.error;
        local_ = *read.schedule;
      }
    }
    stopping_ = false;
  }
  thread_ = std::thread([this] { run(); });
  return {};
}

void ScheduleRunner::stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without lock_, which run() needs to finish. Sends already found due are still handed to
  // write_ first, and write_ itself must not call stop().
  if (thread_.joinable()) thread_.join();
}

void ScheduleRunner::wake() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The flag outlasts the notification: a wake that comes while run() is busy writing is seen
    // before it sleeps.
    woken_ = true;
  }
  wake_.notify_all();
}

ScheduleRunner::Taken ScheduleRunner::receive(
    bool group, const std::string& name, const std::string& payload,
    const std::function<std::string(const sites::Schedule&)>& check) {
  Taken taken;
  const std::string key = (group ? "group/" : "sign/") + name;
  std::optional<sites::Schedule> schedule;
  // An empty payload skips the reading and leaves `schedule` unset, which removes the held one
  // below.
  if (!payload.empty()) {
    sites::ReadSchedule read = sites::readSchedule(payload);
    if (!read.schedule) {
      taken.error = read.error;
      return taken;
    }
    // Called before lock_ is taken; an empty answer means the schedule is accepted.
    taken.error = check(*read.schedule);
    if (!taken.error.empty()) return taken;
    schedule = std::move(read.schedule);
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    const auto held = payloads_.find(key);
    // A retained message comes again after a reconnect, and the same bytes change nothing.
    // Clearing a schedule that is not held is no change either. The comparison is of bytes, so
    // different spacing alone counts as a change.
    if (held == payloads_.end() ? payload.empty() : held->second == payload) return taken;
    std::map<std::string, sites::Schedule>& schedules = group ? groupSchedules_ : signSchedules_;
    const QString path = QString::fromStdString(copyPath(group, name));
    if (schedule) {
      schedules[name] = *schedule;
      payloads_[key] = payload;
      // A failed write is only logged: the schedule is followed until the agent ends.
      if (!writeFile(path, QByteArray::fromStdString(payload)))
        log_.line(path.toStdString() + ": the schedule cannot be kept over a restart");
    } else {
      schedules.erase(name);
      payloads_.erase(key);
      QFile::remove(path);
    }
    woken_ = true;
  }
  wake_.notify_all();
  taken.changed = true;
  return taken;
}

void ScheduleRunner::delivered(std::size_t sign, const std::string& id, bool ok, bool shows) {
  // The id may come as JSON text with its quotes or plain as run() passes it. A scheduled send
  // marks the record when it failed; another command marks it when it succeeded and shows
  // something.
  const bool scheduled = id.rfind("\"schedule:", 0) == 0 || id.rfind("schedule:", 0) == 0;
  // Its own send not written, or another one written: the sign may not show
  // what the schedule last wrote, so the next look writes it again.
  if (scheduled ? ok : !(ok && shows)) return;
  std::lock_guard<std::mutex> lock(lock_);
  Written& written = written_[signs_[sign].name];
  // Already marked, so the file is not written again for each further command.
  if (written.overwritten) return;
  written.overwritten = true;
  saveWritten();
}

// Answers from the view look() stored last; nothing is planned here.
sites::ScheduleState ScheduleRunner::stateOf(std::size_t sign) {
  std::lock_guard<std::mutex> lock(lock_);
  const View& view = views_[sign];
  sites::ScheduleState state;
  state.active = view.active;
  if (view.nextAt.isValid()) {
    state.nextId = view.next;
    const QDateTime at = view.nextAt;
    // With a fixed offset the ISO text carries it, as in 2027-01-02T19:00:00+01:00; a local-time
    // QDateTime would print none.
    state.nextAt = at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate).toStdString();
  }
  return state;
}

// The order is the sign's own schedule, its groups as listed, "all", then the local file. The
// pointers lead into the held schedules, so they are good only while lock_ is held.
std::vector<const sites::Schedule*> ScheduleRunner::layersOf(std::size_t sign) const {
  std::vector<const sites::Schedule*> layers;
  const auto add = [&](const std::map<std::string, sites::Schedule>& from,
                       const std::string& name) {
    const auto found = from.find(name);
    if (found != from.end()) layers.push_back(&found->second);
  };
  add(signSchedules_, signs_[sign].name);
  // "all" is left out here and added after the loop, so it comes once, behind the named groups,
  // and also for signs that do not list it.
  for (const std::string& group : signs_[sign].groups)
    if (group != "all") add(groupSchedules_, group);
  add(groupSchedules_, "all");
  if (local_) layers.push_back(&*local_);
  return layers;
}

// Called with lock_ held. Updates views and records, and returns the sends for the caller to write
// after unlocking.
std::vector<ScheduleRunner::Due> ScheduleRunner::look(std::optional<QDateTime>& wakeAt,
                                                      std::vector<std::size_t>& changedSigns) {
  const QDateTime now = clock_.now();
  const QTimeZone zone =
      now.timeSpec() == Qt::TimeZone ? now.timeZone() : QTimeZone::systemTimeZone();
  std::vector<Due> due;
  for (std::size_t sign = 0; sign < signs_.size(); ++sign) {
    const std::vector<const sites::Schedule*> layers = layersOf(sign);
    const sites::SchedulePlan plan = sites::planSchedule(layers, zone, now);
    View view{plan.active.id, plan.next.id, plan.nextAt};
    View& shown = views_[sign];
    if (view.active != shown.active || view.next != shown.next || view.nextAt != shown.nextAt) {
      shown = view;
      changedSigns.push_back(sign);
    }
    // Keeps the earliest boundary of all signs: with 18:00 and 17:30 the thread wakes at 17:30.
    if (plan.nextAt.isValid() && (!wakeAt || plan.nextAt < *wakeAt)) wakeAt = plan.nextAt;
    const sites::ScheduledSend* send = plan.active.send(layers);
    if (!send) continue;
    const std::string since = utcText(plan.since);
    Written& written = written_[signs_[sign].name];
    // Say the same entry with the same payload begins again the next day, so `since` differs. If
    // nothing overwrote the sign, only `since` is moved on; if something did, the send goes out
    // again. Within one boundary an overwritten send is not repeated.
    if (written.entry == plan.active.id && written.payload == send->payload &&
        (written.since == since || !written.overwritten)) {
      // Written at this boundary already, or shown still from an earlier one.
      if (written.since != since) {
        written.since = since;
        dirty_ = true;
      }
      continue;
    }
    // Recorded before the send is written; if the line then fails, delivered() marks this record.
    written = Written{plan.active.id, since, send->payload, false};
    dirty_ = true;
    const std::string hash =
        QCryptographicHash::hash(QByteArray::fromStdString(send->payload), QCryptographicHash::Sha1)
            .toHex()
            .left(8)
            .toStdString();
    const std::string at = plan.since.isValid()
                               ? plan.since.toUTC().toString("yyyyMMdd'T'HHmmss'Z'").toStdString()
                               : std::string("always");
    // The same entry, boundary and payload give the same id, as in
    // "schedule:open:20270102T180000Z:" followed by 8 hex digits. A changed payload changes the
    // hash and so the id.
    const std::string id = "schedule:" + plan.active.id + ":" + at + ":" + hash;
    due.push_back(Due{sign, withId(send->payload, id), id});
  }
  return due;
}

void ScheduleRunner::run() {
  std::unique_lock<std::mutex> lock(lock_);
  while (!stopping_) {
    // Cleared under the same lock as look(), so a flag found set later stands for something that
    // look() has not seen.
    woken_ = false;
    std::optional<QDateTime> wakeAt;
    std::vector<std::size_t> changedSigns;
    const std::vector<Due> due = look(wakeAt, changedSigns);
    // The callbacks run unlocked, so they can call stateOf() or delivered(), which take lock_
    // themselves.
    lock.unlock();
    for (const Due& d : due) {
      log_.line(signs_[d.sign].name + ": schedule: " + d.id);
      write_(d.sign, d.payload, d.id);
    }
    for (const std::size_t sign : changedSigns) changed_(sign);
    lock.lock();
    // Kept once the sends are journaled: an end in between finds them there,
    // under the same ids, and the id record writes none of them twice.
    if (dirty_) {
      saveWritten();
      dirty_ = false;
    }
    if (stopping_ || woken_) continue;
    const auto ready = [&] { return woken_ || stopping_; };
    // No boundary lies ahead for any sign, so only wake(), receive() or stop() ends this wait.
    if (!wakeAt) {
      wake_.wait(lock, ready);
      continue;
    }
    // A deadline on the system's clock, which follows the clock when it is
    // set; the wait is counted from the agent's own clock.
    const qint64 ms = std::max<qint64>(0, clock_.now().msecsTo(*wakeAt)) + kAfterBoundaryMs;
    wake_.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(ms), ready);
  }
}

void ScheduleRunner::loadWritten() {
  const std::optional<QByteArray> bytes =
      readBytes(QString::fromStdString(folder_ + "/schedule-written"), 1024 * 1024);
  if (!bytes) return;
  // Content that does not parse gives an empty object, so no records are loaded and the active
  // sends are handed out anew.
  const QJsonObject all = QJsonDocument::fromJson(*bytes).object();
  for (auto it = all.begin(); it != all.end(); ++it) {
    const QJsonObject one = it.value().toObject();
    written_[it.key().toStdString()] = Written{
        one.value("entry").toString().toStdString(), one.value("since").toString().toStdString(),
        one.value("payload").toString().toStdString(), one.value("overwritten").toBool()};
  }
}

// Called with lock_ held. Writes the whole map each time, including records of signs that are no
// longer configured.
void ScheduleRunner::saveWritten() {
  QJsonObject all;
  for (const auto& [sign, written] : written_) {
    QJsonObject one;
    one.insert("entry", QString::fromStdString(written.entry));
    one.insert("since", QString::fromStdString(written.since));
    one.insert("payload", QString::fromStdString(written.payload));
    one.insert("overwritten", written.overwritten);
    all.insert(QString::fromStdString(sign), one);
  }
  const QString path = QString::fromStdString(folder_ + "/schedule-written");
  if (!writeFile(path, QJsonDocument(all).toJson(QJsonDocument::Compact)))
    log_.line(path.toStdString() + ": what the schedule wrote cannot be kept over a restart");
}

}  // namespace signagent
