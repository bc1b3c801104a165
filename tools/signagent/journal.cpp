/*
 * Keeps on disk which commands were taken and how far each one got, as JSON lines: a `take` line
 * per entry, then marks (`going`, `written`, `done`) that name it by seq. `open_` holds the
 * entries not yet done. The constructor rebuilds it from the file, while take() and the marks
 * change `open_` first and append afterwards; that order matters, because append() may instead
 * replace the file with what `open_` holds. rewrite(), append() and mark() expect `lock_` to be
 * held by their caller.
 */
#include "journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace signagent {

namespace {

// A list's payload is at most 1 MiB; as base64 in a line, a little more.
constexpr qint64 kMaxLineBytes = 4 * 1024 * 1024;

QByteArray bytesOf(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// fromUtf8 puts a replacement character where it cannot decode, so damaged text does not come back
// the same: a lone byte 0xFF returns as three bytes.
bool isUtf8(const std::string& text) {
  return QString::fromUtf8(bytesOf(text)).toUtf8() == bytesOf(text);
}

std::string takeLine(const JournalEntry& entry) {
  QJsonObject object;
  object.insert("seq", static_cast<qint64>(entry.seq));
  object.insert("take", QString::fromStdString(entry.command));
  // A payload is outside input: bytes that are not UTF-8 go as base64, so the
  // replay gets them as they came.
  if (isUtf8(entry.payload)) object.insert("payload", QString::fromUtf8(bytesOf(entry.payload)));
  else object.insert("payload64", QString::fromLatin1(bytesOf(entry.payload).toBase64()));
  object.insert("sign", QString::fromStdString(entry.sign));
  if (!entry.replyTopic.empty()) {
    object.insert("reply", QString::fromStdString(entry.replyTopic));
    object.insert("correlation", QString::fromLatin1(bytesOf(entry.correlationData).toBase64()));
  }
  // Compact JSON adds no line breaks and escapes those inside strings, so an entry is exactly one
  // line, which readLine() and the line counts rely on.
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + '\n';
}

std::string markLine(std::uint64_t seq, const char* mark) {
  return "{\"seq\":" + std::to_string(seq) + ",\"mark\":\"" + mark + "\"}\n";
}

std::string openLines(const JournalEntry& entry) {
  std::string lines = takeLine(entry);
  if (entry.going) lines += markLine(entry.seq, "going");
  if (entry.written) lines += markLine(entry.seq, "written");
  return lines;
}

bool writeWhole(int fd, const std::string& bytes) {
  std::size_t done = 0;
  // write() may take only part of the bytes or be interrupted by a signal, so the loop goes on
  // from where it stopped. A result of 0 counts as failure, or the loop could spin.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Journal::Journal(std::string path, std::size_t compactAfterLines)
    : path_(std::move(path)), compactAfterLines_(std::max<std::size_t>(compactAfterLines, 1)) {
  QFile file(QString::fromStdString(path_));
  if (file.open(QIODevice::ReadOnly)) {
    // A file grown past the bound by hand is read up to a bound of its own.
    std::size_t lines = 0;
    while (!file.atEnd() && lines < 16 * compactAfterLines_ + 1000) {
      const QByteArray line = file.readLine(kMaxLineBytes);
      ++lines;
      const QJsonObject object = QJsonDocument::fromJson(line).object();
      const QJsonValue seqValue = object.value("seq");
      // This also passes over lines that are not JSON, such as a last one cut short by a crash:
      // they parse to an empty object, which has no seq.
      if (!seqValue.isDouble() || seqValue.toDouble() < 1) continue;
      const auto seq = static_cast<std::uint64_t>(seqValue.toDouble());
      // Raised before the rest of the line is judged, so that no number read here is given out
      // again, not even one whose entry is done or skipped.
      nextSeq_ = std::max(nextSeq_, seq + 1);
      if (object.contains("take")) {
        JournalEntry entry;
        entry.seq = seq;
        entry.command = object.value("take").toString().toStdString();
        entry.payload =
            object.contains("payload64")
                ? QByteArray::fromBase64(object.value("payload64").toString().toLatin1())
                      .toStdString()
                : object.value("payload").toString().toUtf8().toStdString();
        entry.sign = object.value("sign").toString().toStdString();
        entry.replyTopic = object.value("reply").toString().toStdString();
        entry.correlationData =
            QByteArray::fromBase64(object.value("correlation").toString().toLatin1()).toStdString();
        if (entry.command.empty() || entry.sign.empty()) continue;
        open_.push_back(entry);
        continue;
      }
      const std::string mark = object.value("mark").toString().toStdString();
      const auto found = std::find_if(open_.begin(), open_.end(),
                                      [&](const JournalEntry& e) { return e.seq == seq; });
      if (found == open_.end()) continue;
      if (mark == "going") found->going = true;
      if (mark == "written") found->written = found->going = true;
      if (mark == "done") open_.erase(found);
    }
  }
  std::sort(open_.begin(), open_.end(),
            [](const JournalEntry& a, const JournalEntry& b) { return a.seq < b.seq; });
  // A copy, because `open_` changes with each later take and mark. The rewrite below then drops
  // finished entries and unreadable lines and opens `fd_` for appending.
  openAtStart_ = open_;
  std::lock_guard<std::mutex> lock(lock_);
  rewrite();
}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Journal::error() const {
  std::lock_guard<std::mutex> lock(lock_);
  return error_;
}

std::size_t Journal::openCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return open_.size();
}

std::size_t Journal::linesInFile() const {
  std::lock_guard<std::mutex> lock(lock_);
  return linesInFile_;
}

bool Journal::rewrite() {
  QDir().mkpath(QFileInfo(QString::fromStdString(path_)).absolutePath());
  QSaveFile file(QString::fromStdString(path_));
  std::size_t lines = 0;
  bool ok = file.open(QIODevice::WriteOnly);
  for (const JournalEntry& entry : open_) {
    if (!ok) break;
    const std::string text = openLines(entry);
    ok = file.write(text.data(), static_cast<qint64>(text.size())) ==
         static_cast<qint64>(text.size());
    lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  // QSaveFile writes the new file to the disk before it takes the old one's
  // place; the folder is written through too, so the rename survives.
  if (!ok || !file.commit()) {
    // Without a commit QSaveFile discards its temporary file, so the journal on disk stays as it
    // was and `fd_`, if open, still refers to it.
    error_ = path_ + ": " + file.errorString().toStdString();
    return false;
  }
  const QByteArray folder =
      QFile::encodeName(QFileInfo(QString::fromStdString(path_)).absolutePath());
  const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  // The old descriptor refers to the file just replaced, and lines appended there would be lost.
  // O_CREAT is not needed, since commit() has put the new file in place.
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = path_ + ": " + std::strerror(errno);
    return false;
  }
  linesInFile_ = lines;
  return true;
}

bool Journal::append(const std::string& lines, std::size_t count) {
  // With a bound of 100 and 99 lines in the file, one more is appended; the next finds 100 + 1 >
  // 100 and rewrites instead. If that rewrite fails, the lines are still appended below when a
  // descriptor is open.
  if (linesInFile_ + count > compactAfterLines_ && rewrite()) {
    // The rewrite holds every open entry as it stands now, this one included.
    return true;
  }
  if (fd_ < 0 && !rewrite()) return false;
  if (!writeWhole(fd_, lines) || ::fsync(fd_) != 0) {
    error_ = path_ + ": " + std::strerror(errno);
    return false;
  }
  linesInFile_ += count;
  return true;
}

bool Journal::take(std::vector<JournalEntry>& entries) {
  std::lock_guard<std::mutex> lock(lock_);
  std::string lines;
  for (JournalEntry& entry : entries) {
    // The number goes back to the caller through `entries`, for the later marks to name. The lines
    // of all entries are gathered and normally go out with a single fsync.
    entry.seq = nextSeq_++;
    entry.going = entry.written = false;
    open_.push_back(entry);
    lines += takeLine(entry);
  }
  return append(lines, entries.size());
}

bool Journal::mark(std::uint64_t seq, const char* mark, const std::string& extra) {
  const auto found =
      std::find_if(open_.begin(), open_.end(), [&](const JournalEntry& e) { return e.seq == seq; });
  // An entry that is not open, because it is already done for instance, needs no mark, so this is
  // no failure.
  if (found == open_.end()) return true;
  if (std::strcmp(mark, "going") == 0) found->going = true;
  if (std::strcmp(mark, "written") == 0) found->written = found->going = true;
  if (std::strcmp(mark, "done") == 0) open_.erase(found);
  std::string line = markLine(seq, mark);
  // The line ends in a brace and a newline, so size - 2 is the place just before the brace:
  // `{"seq":7,"mark":"done"}` becomes `{"seq":7,"mark":"done","error":"","ok":true}`.
  if (!extra.empty()) line.insert(line.size() - 2, "," + extra);
  // If append() rewrites here after a `done`, the entry is already out of `open_`, so its lines
  // vanish from the file and the mark itself is not needed.
  return append(line, 1);
}

bool Journal::going(std::uint64_t seq) {
  std::lock_guard<std::mutex> lock(lock_);
  return mark(seq, "going");
}

bool Journal::written(std::uint64_t seq) {
  std::lock_guard<std::mutex> lock(lock_);
  return mark(seq, "written");
}

bool Journal::done(std::uint64_t seq, bool ok, const std::string& error) {
  std::lock_guard<std::mutex> lock(lock_);
  QJsonObject answer;
  answer.insert("ok", ok);
  answer.insert("error", QString::fromStdString(error));
  const QByteArray fields = QJsonDocument(answer).toJson(QJsonDocument::Compact);
  // The answer's fields, without the braces, after the mark.
  return mark(seq, "done", fields.mid(1, fields.size() - 2).toStdString());
}

}  // namespace signagent
