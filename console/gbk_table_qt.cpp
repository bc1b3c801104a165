// Prints the sign's code page as the agent and signctl encode it (Qt's GBK,
// through core's CodePage): one line per character of the Basic
// Multilingual Plane that it carries, "XXXX HH HH" (the code, its bytes).
// The console's unit tests compare its own table, made from the browser's
// decoder, with this one.
#include <cstdio>

#include "codepage.h"

int main() {
  const core::CodePage gbk;
  for (char32_t code = 0x80; code < 0x10000; ++code) {
    if (code >= 0xD800 && code < 0xE000) continue;
    const core::CodePage::Encoded encoded = gbk.encode(QString::fromUcs4(&code, 1));
    if (!encoded.ok()) continue;
    std::printf("%04X", static_cast<unsigned>(code));
    for (const char byte : encoded.bytes) std::printf(" %02X", static_cast<unsigned char>(byte));
    std::printf("\n");
  }
  return 0;
}
