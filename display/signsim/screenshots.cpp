// signsim's pictures for the README: the window with a message on its
// matrix (signsim.png) and a scrolling message as an animated GIF made from
// the renderer (signsim-scroll.gif), written into the folder given.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <string>
#include <vector>

#include "preview.h"
#include "sign_animation.h"
#include "sign_picture.h"
#include "signsim_window.h"

namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A message with attribute and check byte to every display.
std::vector<std::uint8_t> message(char effect, char attribute, const std::string& text) {
  const std::size_t n = text.size() + 2;
  std::string f = "Sa1%0" + std::to_string(n / 100) + std::to_string(n / 10 % 10) +
                  std::to_string(n % 10) + "W" + effect + attribute + text;
  char x = 0;
  for (char c : f) x = static_cast<char>(x ^ c);
  return bytes(f + x);
}

bool writeFile(const QString& path, const std::vector<std::uint8_t>& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) &&
         f.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size())) ==
             static_cast<qint64>(data.size());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs"));
  display::GlyphFont font;
  if (!font.load()) {
    std::fprintf(stderr, "signsim-screenshots: no unifont at %s\n",
                 display::GlyphFont::kDefaultPath);
    return 1;
  }
  // 16 half characters (128 dots), speed 0, pause 5.
  const auto params = bytes("Sa1%0007WS1605Z3");
  const std::string welcome = "\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9";  // 欢迎光临 in GBK

  // The window: a still green welcome after the parameters, as a sign
  // shows it a moment after the frames came.
  display::Millis t = 0;
  signsim::Options options;
  signsim::SignSimWindow window(options, font, -1, QStringLiteral("/dev/pts/3"));
  window.setClock([&t] { return t; });
  window.resize(900, 420);
  window.show();
  const auto still = message('C', '\xB1', welcome + " OPEN");
  window.feedBytes(params.data(), params.size());
  window.lineIdle();
  window.feedBytes(still.data(), still.size());
  window.lineIdle();
  t = 500;
  window.drawPicture();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const QString png = dir.filePath(QStringLiteral("signsim.png"));
  if (!window.grab().save(png)) {
    std::fprintf(stderr, "signsim-screenshots: cannot write %s\n", qPrintable(png));
    return 1;
  }

  // The animation: a yellow welcome scrolling through once, a picture every
  // 40 ms (two shift steps).
  display::Preview preview(font);
  std::vector<std::uint8_t> frames = params;
  const auto scrolling = message('A', '\xF1', welcome + " Welcome");
  frames.insert(frames.end(), scrolling.begin(), scrolling.end());
  preview.load(frames, 16);
  const QString gif = dir.filePath(QStringLiteral("signsim-scroll.gif"));
  if (!writeFile(gif, display::animateSign(preview, 0, preview.showDuration(), 40, 5))) {
    std::fprintf(stderr, "signsim-screenshots: cannot write %s\n", qPrintable(gif));
    return 1;
  }
  std::printf("%s\n%s\n", qPrintable(png), qPrintable(gif));

  // The agent's pictures of a sign (signagent(1)), from the frames as the
  // agent writes them: a red scroll on an 8-half-character sign (the agent's
  // tests compare their picture with this file), a green Chinese welcome
  // in the second font on a 16-wide one, and a sign after a delete of all.
  struct Picture {
    const char* file;
    int width;
    std::vector<std::uint8_t> frames;
  };
  const Picture pictures[] = {
      {"picture-red-scroll.gif", 8, message('A', '\x71', "FULL")},
      {"picture-chinese.gif", 16, message('c', '\xB1', welcome)},
      {"picture-blank.gif", 8, bytes("Sa1%0002WX1")},
  };
  for (const Picture& p : pictures) {
    display::SignPicture sign(font, 'W', p.width);
    sign.write(p.frames, 0);
    const QString path = dir.filePath(QString::fromLatin1(p.file));
    if (!writeFile(path, sign.gif(0))) {
      std::fprintf(stderr, "signsim-screenshots: cannot write %s\n", qPrintable(path));
      return 1;
    }
    std::printf("%s\n", qPrintable(path));
  }
  return 0;
}
