/*
 * Turns bytes written to a sign into a GIF of what it then shows. The bytes are decoded and
 * applied to a DisplayModel first; signGif then takes the cycle length from that model, picks a
 * sampling interval and renders the model at each sampled time. Rendering only reads the model, so
 * the same span can be encoded again at a coarser interval when the file comes out too big.
 */
#include "sign_picture.h"

#include <algorithm>

#include "frame_decoder.h"
#include "gif_writer.h"
#include "sign_animation.h"

namespace display {

namespace {

Millis passOf(const Renderer& renderer, const Message& m, const DisplaySettings& s, int width,
              const ClockTime& clock) {
  return renderer.showDuration(m, s, width, clock) / std::max(1, m.repeat);
}

// One GIF of the pictures at `from`, `from + every`, ... before `from +
// length`; a picture equal to the one before lengthens it instead.
std::vector<std::uint8_t> encode(const Renderer& renderer, const DisplayModel& model, Millis from,
                                 Millis length, Millis every) {
  const int width = model.settings().widthDots();
  GifWriter gif(width * kPicturePitch, Bitmap::kHeight * kPicturePitch, animationPalette());
  Bitmap shown = renderer.render(model, from);
  Millis written = 0;  // centiseconds so far, so rounding never adds up
  const auto put = [&](Millis until) {
    const Millis end = (until - from) / 10;
    // The delay is the difference of two rounded-down totals: changes at 25 and 50 ms give 2 and
    // then 3 centiseconds.
    gif.addPicture(signPixels(shown, kPicturePitch),
                   static_cast<int>(std::clamp<Millis>(end - written, 1, 65535)));
    written = end;
  };
  for (Millis t = from + every; t < from + length; t += every) {
    Bitmap next = renderer.render(model, t);
    if (next.dots == shown.dots) continue;
    // The old picture is written only now, when its end is known, so this must come before shown
    // is replaced.
    put(t);
    shown = std::move(next);
  }
  put(from + std::max<Millis>(length, 10));
  return gif.finish();
}

}  // namespace

DisplayModel blankSign(std::uint8_t address, int widthHalfChars) {
  DisplayModel model(address, 0);
  model.setSize(widthHalfChars);
  return model;
}

int writeToSign(DisplayModel& model, const std::vector<std::uint8_t>& bytes, Millis now) {
  FrameDecoder decoder;
  std::vector<DecodeEvent> events;
  decoder.feed(bytes.data(), bytes.size(), events);
  // A message may still be waiting for a possible check byte; going idle decides it, so its event
  // joins the others before they are applied.
  decoder.lineIdle(events);
  int applied = 0;
  for (const DecodeEvent& e : events)
    if (e.isFrame && model.apply(e.frame, now) == ApplyResult::kApplied) ++applied;
  return applied;
}

Millis cycleMillis(const Renderer& renderer, const DisplayModel& model, Millis now) {
  const DisplaySettings& s = model.settings();
  const ClockTime clock = model.clockAt(now);
  int width = s.widthDots();
  Millis partition = 0;
  if (model.partition() && s.partitionSize > 0) {
    const int pw = std::min(width, s.partitionSize * 8);
    Message scroll = *model.partition();
    // The partition is timed as effect 'A', whatever effect its message carries.
    scroll.effect = 'A';
    partition = passOf(renderer, scroll, s, pw, clock);
    width -= pw;
  }
  Millis main = 0;
  if (width > 0) {
    Millis stored = 0;
    for (const auto& entry : model.stored())
      stored += renderer.showDuration(entry.second, s, width, clock);
    if (model.shown()) {
      const Message& m = *model.shown();
      // Alone, a message shown without storing plays on; before stored ones,
      // what is left of its repeats comes first.
      if (stored == 0) {
        main = passOf(renderer, m, s, width, clock);
      } else {
        // With 6000 ms shown from 1000, 4000 are left at 3000; once the time has run out, only the
        // stored messages count.
        const Millis end = model.shownAt() + renderer.showDuration(m, s, width, clock);
        main = std::max<Millis>(0, end - now) + stored;
      }
    } else {
      main = stored;
    }
  }
  return std::max(main, partition);
}

std::vector<std::uint8_t> signGif(const Renderer& renderer, const DisplayModel& model, Millis now) {
  const Millis length = std::min(cycleMillis(renderer, model, now), kMaxCycleMillis);
  const Millis step = stepMillis(model.settings());
  Millis every = step;
  // Rounded up to whole steps: 10000 ms at a step of 20 gives 50, then 60.
  if (length / every > kMaxPictures) every = (length / kMaxPictures + step - 1) / step * step;
  for (;;) {
    std::vector<std::uint8_t> file = encode(renderer, model, now, length, every);
    // An interval as long as the cycle leaves one picture, so the loop ends there whatever the
    // size. Otherwise the factor is at least 2: 150000 bytes triple the interval.
    if (file.size() <= kMaxFileBytes || every >= length) return file;
    // Fewer pictures in step with how far over it is.
    every *= static_cast<Millis>(file.size() / kMaxFileBytes + 1);
  }
}

}  // namespace display
