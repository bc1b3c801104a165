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
      out.push_back(std::string(display::reasonName(e.error.reason)) + "! " +
                    dump(e.error.skipped));
  }
  return out;
}

// Decodes `bytes` in chunks of `chunk` bytes (0: one chunk), then lets the line go idle.
inline std::vector<display::DecodeEvent> decodeAll(const std::vector<std::uint8_t>& bytes,
                                                   std::size_t chunk = 0) {
  display::FrameDecoder decoder;
  std::vector<display::DecodeEvent> events;
  if (chunk == 0) chunk = bytes.size() ? bytes.size() : 1;
  for (std::size_t at = 0; at < bytes.size(); at += chunk)
    decoder.feed(bytes.data() + at, std::min(chunk, bytes.size() - at), events);
  decoder.lineIdle(events);
  return events;
}

// A message frame, the input of a test: `store` is the byte after '%',
// `address` 'W' reaches every display; the check byte only makes the frame
// whole.
inline std::vector<std::uint8_t> checkedMessage(char store, char effect, std::uint8_t attribute,
                                                const std::string& text,
                                                std::uint8_t address = 'W') {
  const int n = static_cast<int>(text.size()) + 2;
  auto f = asciiBytes(std::string("Sa1%") + store + char('0' + n / 100) + char('0' + n / 10 % 10) +
                      char('0' + n % 10));
  f.push_back(address);
  f.push_back(static_cast<std::uint8_t>(effect));
  f.push_back(attribute);
  const auto t = asciiBytes(text);
  f.insert(f.end(), t.begin(), t.end());
  std::uint8_t x = 0;
  for (auto b : f) x ^= b;
  f.push_back(x);
  return f;
}
