/*
 * Plays a byte sequence into a fresh display model and draws it at a chosen time. load must come
 * first, since pictureAt and showDuration read the model it builds; all frames are applied at time
 * 0, so an offset is also the model's time.
 */
#include "preview.h"

#include <algorithm>

namespace display {

Preview::Preview(const GlyphFont& font, const std::string& codePage) : renderer_(font, codePage) {}

int Preview::load(const std::vector<std::uint8_t>& frameBytes, int widthHalfChars) {
  FrameDecoder decoder;
  std::vector<DecodeEvent> events;
  decoder.feed(frameBytes.data(), frameBytes.size(), events);
  decoder.lineIdle(events);

  std::uint8_t address = 1;
  // The model needs its address before it can take a frame, hence two passes over the events.
  // Without a frame the address stays 1.
  for (const auto& e : events) {
    if (e.isFrame) {
      address = e.frame.address();
      break;
    }
  }
  model_ = DisplayModel(address, 0);
  model_.setSize(widthHalfChars);
  int applied = 0;
  for (const auto& e : events) {
    if (e.isFrame && model_.apply(e.frame, 0) == ApplyResult::kApplied) ++applied;
  }
  return applied;
}

Bitmap Preview::pictureAt(Millis offset) const { return renderer_.render(model_, offset); }

Millis Preview::showDuration() const {
  if (!model_.shown()) return 0;
  const DisplaySettings& s = model_.settings();
  int width = s.widthDots();
  // The same narrowing as in Renderer::render, so that the duration matches the picture: a
  // partitionSize of 4 takes 32 dots off.
  if (model_.partition() && s.partitionSize > 0) width -= std::min(width, s.partitionSize * 8);
  return renderer_.showDuration(*model_.shown(), s, width, model_.clockAt(model_.shownAt()));
}

Bitmap previewPicture(const GlyphFont& font, const std::vector<std::uint8_t>& frameBytes,
                      int widthHalfChars, Millis offset, const std::string& codePage) {
  Preview preview(font, codePage);
  preview.load(frameBytes, widthHalfChars);
  return preview.pictureAt(offset);
}

}  // namespace display
