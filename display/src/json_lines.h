// One JSON object per decoded frame or skipped run of bytes: what signsim
// prints in headless mode and what its window logs.
#pragma once

#include <string>

#include "frame_decoder.h"
#include "text_codec.h"

namespace display {

// {"raw":"5361...","kind":"message","layout":...,"address":87,"slot":0,
//  "store":true,"command":"A","check_ok":true,"effect":"A",...,"text":"HELLO"}
// check_ok appears only for the layouts that carry a check byte.
std::string frameJson(const Frame& frame, const TextCodec& codec);
// {"error":"bad check byte","skipped":"5361...","expected_check":"B9","check":"00"}
std::string errorJson(const DecodeError& error);

std::string hexString(const std::uint8_t* bytes, std::size_t size);
std::string jsonString(const std::string& utf8Text);

}  // namespace display
