// Helpers shared by the virtual display's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_bytes.h"
#include "frame_decoder.h"

// Every event as one line: "<layout>: <hex>" or "<reason>! <hex>".
inline std::vector<std::string> describe(const std::vector<display::DecodeEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.isFrame)
      out.push_back(std::string(display::layoutName(e.frame.layout)) + ": " + dump(e.frame.raw));
    else
      out.push_back(std::string(display::reasonName(e.error.reason)) + "! " + dump(e.error.skipped));
  }
  return out;
}

// Decodes `bytes` in chunks of `chunk` bytes (0: one chunk), then lets the line go idle.
inline std::vector<display::DecodeEvent> decodeAll(const std::vector<std::uint8_t>& bytes, std::size_t chunk = 0) {
  display::FrameDecoder decoder;
  std::vector<display::DecodeEvent> events;
  if (chunk == 0) chunk = bytes.size() ? bytes.size() : 1;
  for (std::size_t at = 0; at < bytes.size(); at += chunk)
    decoder.feed(bytes.data() + at, std::min(chunk, bytes.size() - at), events);
  decoder.lineIdle(events);
  return events;
}
