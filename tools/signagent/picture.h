// Each sign's picture: what the sign shows after the agent's last write,
// drawn by the display's own decoder, model and renderer from the frames
// the line took, so what is seen from afar is what the sign got. Published
// retained on P/S/sign/N/picture as a GIF (one image when nothing moves, one
// cycle of the effects otherwise), and a preview: the same sign with a
// command's frames on top, answered on the result topic and written to no
// line.
//
// A picture of a wide sign takes a tenth of a second and more to draw, so
// drawing runs on a thread of its own: a line never waits for it. Writes
// that come faster than pictures are drawn are drawn once, as they left the
// sign. The agent knows only what it wrote since it started: a sign starts
// blank in its model, and the picture retained from before stays until
// the first write.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "fanout.h"
#include "mqtt_client.h"
#include "sign_picture.h"
#include "signs.h"
#include "topics.h"

namespace signagent {

using sites::ReplyTo;

// The frames of a command that reached the sign: all of them when it was
// done, a list's deletion and the rows it took when it stopped part way,
// none otherwise (a line that failed wrote nothing the agent can count on).
std::vector<std::uint8_t> framesTaken(const core::Command& command,
                                      const core::SignOutcome& outcome);

class Pictures {
 public:
  // Where a picture or a preview's answer goes: topic, payload, retained,
  // the requester's own topic when it gave one.
  using Publish = std::function<void(const std::string& topic, const std::string& payload,
                                     bool retain, const std::optional<ReplyTo>& reply)>;

  // `codePage`: the settings' code page.
  Pictures(const std::vector<core::Sign>& signs, sites::SiteTopics topics,
           const std::string& codePage, Publish publish);
  ~Pictures();
  Pictures(const Pictures&) = delete;
  Pictures& operator=(const Pictures&) = delete;

  void start();
  // Pictures not yet drawn are dropped; a preview waiting is not answered.
  void stop();

  // What the line took of a command; its picture follows.
  void delivered(std::size_t sign, const core::Command& command, const core::SignOutcome& outcome);
  // The sign as it is with the command's frames on top, answered on the
  // sign's result topic (and the requester's).
  void preview(std::size_t sign, const core::Command& command, const std::string& id,
               const std::optional<ReplyTo>& reply);

 private:
  struct PreviewJob {
    std::size_t sign = 0;
    std::vector<std::uint8_t> frames;
    std::string id;
    std::optional<ReplyTo> reply;
  };
  display::Millis now() const;
  void run();

  sites::SiteTopics topics_;
  std::vector<std::string> names_;
  Publish publish_;
  std::chrono::steady_clock::time_point epoch_;

  std::mutex lock_;
  std::condition_variable wake_;
  display::Renderer renderer_;                // the drawing thread's alone
  std::vector<display::DisplayModel> signs_;  // under lock_
  std::vector<bool> changed_;                 // drawn next
  std::vector<display::Millis> writtenAt_;    // each sign's last write
  std::deque<PreviewJob> previews_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace signagent
