// The ids of the commands a sign has carried out, the last kKeptIds, with
// their answers: a command redelivered with one of them (the broker resends
// what it had no acknowledgement for) is answered again from here and not
// sent twice. Kept in a file per sign, one JSON object a line, so it
// outlives a restart.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace signagent {

constexpr std::size_t kKeptIds = 1000;

struct Answer {
  std::string id;  // as JSON
  std::string command;
  bool ok = false;
  std::string error;
};

class IdRecord {
 public:
  // Reads what `path` holds; a missing or damaged file is an empty record
  // (a damaged line is skipped).
  explicit IdRecord(std::string path);

  std::optional<Answer> find(const std::string& id) const;
  // Appends to the file; the file is rewritten with the kept ids once it
  // holds twice as many lines.
  void add(const Answer& answer);

 private:
  void rewrite();

  std::string path_;
  mutable std::mutex lock_;
  std::deque<Answer> answers_;
  std::unordered_map<std::string, std::size_t> count_;  // id -> times in answers_
  std::size_t linesInFile_ = 0;
};

// $XDG_STATE_HOME/signlink, or ~/.local/state/signlink.
std::string stateFolder();

}  // namespace signagent
