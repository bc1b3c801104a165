// The send transaction every export runs once its frame is complete. The
// core of the programs that link the static library writes the frames it
// built through the same call with the same export's send, so a frame the
// core shows is the frame that goes, with the export's wait and results.
#pragma once

#include <cstdint>

#include "signlink/frames.h"

namespace signlink {

// What an export answers. Most exports say 0 or 3 for written and 1 for
// failed; the relay exports say 1 and 0.
struct Results {
  int written;
  int failed;
};

// How one export sends its frame: its fixed wait after the frame and what
// it answers.
struct ExportSend {
  const char* exportName;
  std::uint32_t waitMilliseconds;
  Results results;
};

inline constexpr Results kMessageResults{3, 1};
inline constexpr Results kCommandResults{0, 1};
inline constexpr Results kRelayResults{1, 0};

inline constexpr std::uint32_t kMessageWait = 100;
inline constexpr std::uint32_t kDeleteAllWait = 1000;
inline constexpr std::uint32_t kParameterWait = 300;
inline constexpr std::uint32_t kNoWait = 0;

inline constexpr ExportSend kSendMessageRG{"LEDSendMessageRG", kMessageWait, kMessageResults};
inline constexpr ExportSend kSendMessage{"LEDSendMessage", kMessageWait, kMessageResults};
inline constexpr ExportSend kSendStr{"LEDSendStr", kMessageWait, kCommandResults};
inline constexpr ExportSend kDellMessage{"LEDDellMessage", kMessageWait, kCommandResults};
inline constexpr ExportSend kDellAll{"LEDDellAll", kDeleteAllWait, kCommandResults};
inline constexpr ExportSend kSetTime{"LEDSetTime", kNoWait, kCommandResults};
inline constexpr ExportSend kSetPara{"LEDSetPara", kParameterWait, kCommandResults};
inline constexpr ExportSend kSetParaPro{"LEDSetParaPro", kParameterWait, kCommandResults};
inline constexpr ExportSend kSetParaPro2{"LEDSetParaPro2", kParameterWait, kCommandResults};
inline constexpr ExportSend kSmsSendStr{"LEDsmsSendStr", kParameterWait, kRelayResults};
inline constexpr ExportSend kSmsDellStr{"LEDsmsDellStr", kParameterWait, kRelayResults};
inline constexpr ExportSend kSmsSetTime{"LEDsmsSetTime", kNoWait, kRelayResults};

// Open, configure, write the whole frame, close, wait, in that order. The wait
// starts once the frame has left the driver. Any step that fails ends the call
// with `results.failed` and without the wait: nothing, or not all of the
// frame, reached the line.
int sendFrame(int port, std::uint8_t baud, const Frame& frame, std::uint32_t waitMilliseconds,
              Results results);

// The frame as `send`'s export sends it.
inline int sendFrame(int port, std::uint8_t baud, const Frame& frame, const ExportSend& send) {
  return sendFrame(port, baud, frame, send.waitMilliseconds, send.results);
}

// The local clock, read once.
ClockReading readLocalClock();

// What the clock exports send: the local clock, unless a test has put
// another clock in its place.
ClockReading clockForFrames();

}  // namespace signlink
