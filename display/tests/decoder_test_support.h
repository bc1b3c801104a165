// Helpers shared by the virtual display's tests.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "frame_decoder.h"

// Turns hex or ASCII text into frame bytes, runs them through a fresh decoder and renders the
// resulting events as text lines that tests compare whole. decodeAll feeds the bytes in pieces and
// ends with lineIdle; describe then prints each event through dump. Bytes written in hex are
// separated by white space, and a token that is not hex makes std::stoul throw.
inline std::vector<std::uint8_t> hexBytes(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// Bytes above 0x7F pass through, but a string literal ends at its first zero, so a zero byte has
// to come from hexBytes("00").
inline std::vector<std::uint8_t> asciiBytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::string dump(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (auto b : bytes) {
    if (!s.empty()) s += ' ';
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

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
  // Without this a frame still waiting for its next byte would yield no event.
  decoder.lineIdle(events);
  return events;
}
