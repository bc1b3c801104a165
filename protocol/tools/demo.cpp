// A look at signlink without a display: a pseudo-terminal stands in for the
// line on COM1, and every frame the library writes is shown in hex.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "signlink.h"

namespace {

int g_master = -1;

void showLine(const char* what, int result) {
  std::printf("%-44s result %d\n  ", what, result);
  unsigned char buf[512];
  pollfd p{g_master, POLLIN, 0};
  while (::poll(&p, 1, 50) > 0) {
    const ssize_t n = ::read(g_master, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) std::printf("%02X ", buf[i]);
  }
  std::printf("\n");
}

}  // namespace

int main() {
  int slave = -1;
  char name[256] = {};
  if (openpty(&g_master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  setenv("SIGNLINK_COM1", name, 1);
  std::printf("COM1 is %s (a virtual line)\n\n", name);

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

  ::close(slave);
  ::close(g_master);
  return 0;
}
