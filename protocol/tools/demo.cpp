// A look at signlink without a display: a pseudo-terminal stands in for the
// line on COM1, and every frame the library writes is shown in hex.
#include <cstdio>

#include "pty_pair.h"
#include "signlink.h"

namespace {

PtyPair* g_line = nullptr;

void showLine(const char* what, int result) {
  std::printf("%-44s result %d\n  ", what, result);
  for (const std::uint8_t byte : g_line->readAll(50)) std::printf("%02X ", byte);
  std::printf("\n");
}

}  // namespace

int main() {
  PtyPair line(1);
  g_line = &line;
  std::printf("COM1 is %s (a virtual line)\n\n", line.slaveName().c_str());

  showLine("HELLO to every display, colour 0x80, stored",
           LEDSendMessageRG(1, 12, 87, 'M', 0, 'A', 0x80, 1, "HELLO", 5));
  showLine("12:00 to display 3, still, shown only",
           LEDSendMessageRG(1, 12, 3, '0', 0, 'C', 0, 1, "12:00", 5));
  showLine("OK into slot 3 of display 5, second font",
           LEDSendMessageRG(1, 12, 5, 'M', 3, 'b', 0x40, 2, "OK", 2));
  showLine("delete message 3 on display 12", LEDDellMessage(1, 12, 12, 3));
  showLine("set every display's clock", LEDSetTime(1, 12, 87, 'A'));
  showLine("speed 1, pause 5 on display 3", LEDSetPara(1, 12, 3, 1, 5));
  showLine("port 0, which never opens", LEDSendMessageRG(0, 12, 87, 'M', 0, 'A', 0, 1, "", 0));
  return 0;
}
