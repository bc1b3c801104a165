/*
 * Keeps the answers to recent commands in memory and in a file of one JSON object a line, so that
 * a repeated id can be looked up. The constructor replays the file into a queue, oldest first, and
 * a count per id; add() extends both and appends a line, while find() reads memory only.
 * linesInFile_ follows the file's length, which tells add() when to let rewrite() shrink it.
 * find() and add() take lock_, and rewrite() relies on add() holding it.
 */
#include "id_record.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdlib>

namespace signagent {

namespace {

QByteArray lineOf(const Answer& answer) {
  QJsonObject object;
  object.insert("id", QString::fromStdString(answer.id));
  object.insert("command", QString::fromStdString(answer.command));
  object.insert("ok", answer.ok);
  object.insert("error", QString::fromStdString(answer.error));
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

// An empty or relative XDG_STATE_HOME is passed over for HOME; without HOME the path starts at the
// working directory.
std::string stateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/signlink";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/state/signlink";
}

IdRecord::IdRecord(std::string path) : path_(std::move(path)) {
  QFile file(QString::fromStdString(path_));
  if (!file.open(QIODevice::ReadOnly)) return;
  // Twice the kept ids a line each; a file grown past that by hand is read
  // up to the bound, its oldest lines first.
  while (!file.atEnd() && linesInFile_ < 4 * kKeptIds) {
    const QByteArray line = file.readLine(64 * 1024);
    ++linesInFile_;
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    if (!object.value("id").isString() || object.value("id").toString().isEmpty()) continue;
    Answer answer;
    answer.id = object.value("id").toString().toStdString();
    answer.command = object.value("command").toString().toStdString();
    answer.ok = object.value("ok").toBool();
    answer.error = object.value("error").toString().toStdString();
    answers_.push_back(answer);
    ++count_[answer.id];
    if (answers_.size() > kKeptIds) {
      // An id may be queued twice, so it is forgotten only when its last copy leaves.
      if (--count_[answers_.front().id] == 0) count_.erase(answers_.front().id);
      answers_.pop_front();
    }
  }
}

std::optional<Answer> IdRecord::find(const std::string& id) const {
  std::lock_guard<std::mutex> lock(lock_);
  if (count_.count(id) == 0) return std::nullopt;
  // Newest first, so the latest of several answers under one id wins.
  for (auto it = answers_.rbegin(); it != answers_.rend(); ++it)
    if (it->id == id) return *it;
  return std::nullopt;
}

void IdRecord::add(const Answer& answer) {
  std::lock_guard<std::mutex> lock(lock_);
  answers_.push_back(answer);
  ++count_[answer.id];
  if (answers_.size() > kKeptIds) {
    if (--count_[answers_.front().id] == 0) count_.erase(answers_.front().id);
    answers_.pop_front();
  }
  // With 1999 lines in the file the next add rewrites it to the 1000 kept ones; the new answer is
  // already among them.
  if (linesInFile_ + 1 >= 2 * kKeptIds) {
    rewrite();
    return;
  }
  QDir().mkpath(QFileInfo(QString::fromStdString(path_)).absolutePath());
  QFile file(QString::fromStdString(path_));
  if (file.open(QIODevice::Append)) {
    file.write(lineOf(answer));
    ++linesInFile_;
  }
}

void IdRecord::rewrite() {
  QDir().mkpath(QFileInfo(QString::fromStdString(path_)).absolutePath());
  // The old file stays in place until commit() succeeds. After a failure linesInFile_ is
  // unchanged, so the next add() tries again.
  QSaveFile file(QString::fromStdString(path_));
  if (!file.open(QIODevice::WriteOnly)) return;
  for (const Answer& answer : answers_) file.write(lineOf(answer));
  if (file.commit()) linesInFile_ = answers_.size();
}

}  // namespace signagent
