// Every command the agent takes for a sign, from the moment it is taken to
// its answer, in a file that outlives the process: the agent started again
// answers what the line already has and carries out what it does not.
//
// One JSON object a line, each append written through to the disk (fsync)
// before the call returns:
//
//   {"payload":"{\"id\":\"a\",\"text\":\"HI\"}","seq":7,"sign":"lobby","take":"send"}
//   {"seq":7,"mark":"going"}    its delivery starts
//   {"seq":7,"mark":"written"}  its (last) frame has left the port
//   {"seq":7,"mark":"done","error":"","ok":true}
//
// A take also holds the reply-to topic and correlation data (base64) when
// the command came with them; a payload that is not UTF-8 is kept as
// base64 in "payload64". A damaged line (a torn last write after a power
// cut) is skipped. Once the file holds kCompactAfterLines lines it is
// rewritten, atomically, with only the open entries (those not done), which
// the lines' queue limit bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace signagent {

constexpr std::size_t kCompactAfterLines = 4096;

struct JournalEntry {
  std::uint64_t seq = 0;  // given by take()
  std::string command;    // the topic's command: send, list, ..., or text/set
  std::string payload;    // as it came
  std::string sign;
  std::string replyTopic;  // MQTT 5 response topic; empty: none
  std::string correlationData;
  bool going = false;
  bool written = false;
};

class Journal {
 public:
  // Reads what `path` holds (a missing file is an empty journal) and
  // rewrites it with the open entries, so a torn last line never joins the
  // next append.
  explicit Journal(std::string path, std::size_t compactAfterLines = kCompactAfterLines);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // The entries open when the file was read, in the order they were taken.
  const std::vector<JournalEntry>& openAtStart() const { return openAtStart_; }

  // Appends one take per entry, with one write to the disk for all; gives
  // each its seq. False when the file could not be written (the reason in
  // error()).
  bool take(std::vector<JournalEntry>& entries);
  bool going(std::uint64_t seq);
  bool written(std::uint64_t seq);
  bool done(std::uint64_t seq, bool ok, const std::string& error);

  // The last failure to write, for the log; empty when none.
  std::string error() const;
  std::size_t openCount() const;
  std::size_t linesInFile() const;

 private:
  bool append(const std::string& lines, std::size_t count);
  bool mark(std::uint64_t seq, const char* mark, const std::string& extra = {});
  bool rewrite();  // lock_ held

  std::string path_;
  std::size_t compactAfterLines_;
  mutable std::mutex lock_;
  int fd_ = -1;
  std::vector<JournalEntry> open_;  // in seq order
  std::vector<JournalEntry> openAtStart_;
  std::uint64_t nextSeq_ = 1;
  std::size_t linesInFile_ = 0;
  std::string error_;
};

}  // namespace signagent
