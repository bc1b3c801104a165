#include "headless.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "display_model.h"
#include "json_lines.h"

namespace signsim {

namespace {

display::Millis steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int runHeadless(int lineFd, const Options& options, std::FILE* out, int stopFd) {
  display::FrameDecoder decoder;
  display::TextCodec codec(options.codePage);
  display::DisplayModel model(static_cast<std::uint8_t>(options.address), steadyMillis());
  model.setSize(options.size);
  std::vector<display::DecodeEvent> events;

  bool outputGone = false;
  auto print = [&] {
    for (const auto& e : events) {
      std::string line;
      if (e.isFrame) {
        line = display::frameJson(e.frame, codec);
        // What the virtual display at our address made of it.
        line.pop_back();
        line += ",\"display\":";
        line += display::jsonString(display::applyResultName(model.apply(e.frame, steadyMillis())));
        line += '}';
      } else {
        line = display::errorJson(e.error);
      }
      std::fputs(line.c_str(), out);
      std::fputc('\n', out);
    }
    if (std::fflush(out) != 0 || std::ferror(out)) outputGone = true;
    events.clear();
  };

  bool waiting = false;
  int status = 0;
  // The output is watched for its reader going away (a pipe reports an
  // error then), so a closed pipe ends the loop before the next frame.
  const int outFd = ::fileno(out);
  for (;;) {
    pollfd fds[3] = {{lineFd, POLLIN, 0}, {stopFd, POLLIN, 0}, {outFd, 0, 0}};
    const int r = ::poll(fds, 3, waiting ? kLineIdleMs : -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      status = 1;
      break;
    }
    if (fds[1].revents) break;
    if (outputGone || (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL))) {
      std::fprintf(stderr, "signsim: the output closed\n");
      return 1;
    }
    if (r == 0) {
      decoder.lineIdle(events);
      waiting = false;
      print();
      continue;
    }
    if (fds[0].revents & POLLIN) {
      std::uint8_t buffer[4096];
      const ssize_t n = ::read(lineFd, buffer, sizeof buffer);
      if (n > 0) {
        decoder.feed(buffer, static_cast<std::size_t>(n), events);
        waiting = true;
        print();
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    }
    // The device went away (or ended): report what is left and stop.
    std::fprintf(stderr, "signsim: the line closed\n");
    status = 1;
    break;
  }
  decoder.lineIdle(events);
  print();
  return status;
}

}  // namespace signsim
