/*
 * Keeps a model of each sign and turns it into GIFs on one drawing thread. delivered() writes the
 * frames a line took into the model and marks the sign changed; preview() queues a job. Both wake
 * run(), which copies a model under lock_, then draws and publishes with the lock released.
 * Waiting previews go first, then one changed sign per pass. Once stop() has been called, start()
 * does nothing.
 */
#include "picture.h"

#include <algorithm>

#include "messages.h"

namespace signagent {

namespace {

std::vector<std::uint8_t> joined(const std::vector<core::Frame>& frames, std::size_t count) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < count && i < frames.size(); ++i)
    bytes.insert(bytes.end(), frames[i].begin(), frames[i].end());
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> framesTaken(const core::Command& command,
                                      const core::SignOutcome& outcome) {
  if (outcome.ok()) return joined(command.frames, command.frames.size());
  // A list's frames are what comes before its rows, then one per row.
  if (command.route == core::Route::ListSend && outcome.rowsSent > 0 &&
      command.frames.size() >= static_cast<std::size_t>(command.rowCount)) {
    // With 12 frames, 10 rows and 3 rows sent, 2 frames come before the rows and the first 5 are
    // returned. The size test above keeps this unsigned subtraction from wrapping.
    const std::size_t before = command.frames.size() - static_cast<std::size_t>(command.rowCount);
    return joined(command.frames, before + static_cast<std::size_t>(outcome.rowsSent));
  }
  return {};
}

Pictures::Pictures(const std::vector<core::Sign>& signs, sites::SiteTopics topics,
                   const std::string& codePage, Publish publish)
    : topics_(std::move(topics)),
      publish_(std::move(publish)),
      epoch_(std::chrono::steady_clock::now()),
      renderer_(display::defaultFont(), codePage) {
  for (const core::Sign& sign : signs) {
    names_.push_back(sign.name);
    signs_.push_back(display::blankSign(static_cast<std::uint8_t>(sign.address),
                                        sign.width > 0 ? sign.width : 8));
  }
  changed_.assign(signs.size(), false);
  writtenAt_.assign(signs.size(), 0);
}

// The thread uses this object's members, so it must be joined before they are destroyed.
Pictures::~Pictures() { stop(); }

display::Millis Pictures::now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               epoch_)
      .count();
}

void Pictures::start() {
  std::lock_guard<std::mutex> lock(lock_);
  // Assigning to a std::thread that is still joinable would end the program.
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread([this] { run(); });
}

void Pictures::stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without the lock, which run() needs in order to see stopping_ and return.
  if (thread_.joinable()) thread_.join();
}

void Pictures::delivered(std::size_t sign, const core::Command& command,
                         const core::SignOutcome& outcome) {
  const std::vector<std::uint8_t> bytes = framesTaken(command, outcome);
  // Nothing counted as taken: the model and its picture stay as they are.
  if (bytes.empty()) return;
  {
    std::lock_guard<std::mutex> lock(lock_);
    writtenAt_[sign] = now();
    display::writeToSign(signs_[sign], bytes, writtenAt_[sign]);
    changed_[sign] = true;
  }
  wake_.notify_one();
}

void Pictures::preview(std::size_t sign, const core::Command& command, const std::string& id,
                       const std::optional<ReplyTo>& reply) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The frames are copied into the job, so the command need not outlive this call.
    previews_.push_back(PreviewJob{sign, joined(command.frames, command.frames.size()), id, reply});
  }
  wake_.notify_one();
}

void Pictures::run() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    wake_.wait(lock, [&] {
      return stopping_ || !previews_.empty() ||
             std::find(changed_.begin(), changed_.end(), true) != changed_.end();
    });
    if (stopping_) return;
    // A copy is drawn, so the lines keep writing to the model meanwhile.
    if (!previews_.empty()) {
      PreviewJob job = std::move(previews_.front());
      previews_.pop_front();
      display::DisplayModel sign = signs_[job.sign];
      lock.unlock();
      const display::Millis at = now();
      display::writeToSign(sign, job.frames, at);
      const std::string answer = sites::writePreview(job.id, display::signGif(renderer_, sign, at));
      // Published without lock_, so the callback may call delivered() or preview() without
      // deadlock.
      publish_(topics_.result(names_[job.sign]), answer, false, job.reply);
      lock.lock();
      continue;
    }
    const std::size_t i = static_cast<std::size_t>(
        std::find(changed_.begin(), changed_.end(), true) - changed_.begin());
    // Cleared before the lock is released: a write that arrives while this one is drawn sets it
    // again and gets its own pass. Cleared afterwards, that write would be lost.
    changed_[i] = false;
    const display::DisplayModel sign = signs_[i];
    const display::Millis at = writtenAt_[i];
    lock.unlock();
    // From the moment of the write: one cycle from there is one cycle.
    const std::vector<std::uint8_t> gif = display::signGif(renderer_, sign, at);
    // The length is given explicitly because GIF data contains zero bytes.
    publish_(topics_.picture(names_[i]),
             std::string(reinterpret_cast<const char*>(gif.data()), gif.size()), true,
             std::nullopt);
    lock.lock();
  }
}

}  // namespace signagent
