// signsim end to end: the real library writes to the headless simulator's
// pseudo-terminal and its JSON lines are checked; the window on real widgets.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <optional>
#include <gtest/gtest.h>
#include <string>

#include "child_process.h"
#include "decoder_test_support.h"
#include "scoped_env.h"
#include "signlink.h"
#include "signlink_testing.h"
#include "signsuite/version.h"
#include "gif_writer.h"
#include "preview.h"
#include "sign_animation.h"
#include "sign_picture.h"
#include "signsim_window.h"

extern char** environ;

namespace {

constexpr int kPort = 13;

void noSleep(std::uint32_t) {}

// signsim in a child process that dies with the test, its stdout on `out`
// and, given one, its stderr on `err`; -1 when fork fails.
pid_t spawnSignSim(char* const argv[], char* const envp[], int out, int err = -1) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    serial_testing::dieWithParent(parent);
    ::dup2(out, STDOUT_FILENO);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    ::execve(SIGNSIM_PATH, argv, envp);
    ::_exit(127);
  }
  return pid;
}

// signsim --headless as a child process, its stdout on a pipe.
class HeadlessSignSim {
 public:
  HeadlessSignSim() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    char* argv[] = {const_cast<char*>(SIGNSIM_PATH), const_cast<char*>("--headless"),
                    const_cast<char*>("--address"), const_cast<char*>("3"), nullptr};
    pid_ = spawnSignSim(argv, environ, out[1]);
    if (pid_ < 0) throw std::runtime_error("fork");
    ::close(out[1]);
    out_ = out[0];
  }
  ~HeadlessSignSim() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // The next line, or "" after `timeoutMs` without one.
  std::string readLine(int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Closes the reading end of its output, as a reader that stops does.
  void closeOutput() {
    ::close(out_);
    out_ = -1;
  }

  // Sends `sig` and returns the exit status (-1 when it did not end in time).
  int stop(int sig) {
    ::kill(pid_, sig);
    return waitExit();
  }

  // The exit status, or -1 when it did not end within 5 s.
  int waitExit() {
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

class SignSimEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = signlink::setSleepFunction(&noSleep);
    const std::string first = sim_.readLine();
    ASSERT_EQ(first.rfind("device: ", 0), 0u) << first;
    device_ = first.substr(8);
    mapping_.emplace("SIGNLINK_COM" + std::to_string(kPort), device_);
  }
  void TearDown() override { signlink::setSleepFunction(previous_); }

  HeadlessSignSim sim_;
  std::string device_;
  std::optional<serial_testing::ScopedEnv> mapping_;
  signlink::SleepFunction previous_ = nullptr;
};

TEST_F(SignSimEndToEnd, LibraryFramesComeOutAsJsonLines) {
  ASSERT_EQ(LEDSendMessageRG(kPort, 12, 87, 'M', 0, 'A', 0x80, 1, "HELLO", 5), 3);
  EXPECT_EQ(
      sim_.readLine(),
      R"({"raw":"536131254D3030375741B148454C4C4FB9","kind":"message","layout":"message with check byte","address":87,"slot":0,"store":true,"length":7,"command":"A","check_ok":true,"effect":"A","font":1,"color":128,"repeat":1,"text":"HELLO","display":"applied"})");

  ASSERT_EQ(LEDDellMessage(kPort, 12, 12, 3), 0);
  EXPECT_EQ(
      sim_.readLine(),
      R"({"raw":"53613128303030320C5831","kind":"delete","layout":"delete","address":12,"slot":3,"store":false,"length":2,"command":"X","display":"other address"})");

  // Without a check byte: decided when the line falls quiet.
  ASSERT_EQ(LEDSendMessage(kPort, 12, 3, '0', 0, 'B', 3, "AB", 2), 3);
  EXPECT_EQ(
      sim_.readLine(),
      R"({"raw":"53613125303030340342334142","kind":"message","layout":"message","address":3,"slot":0,"store":false,"length":4,"command":"B","effect":"B","font":1,"color":0,"repeat":3,"text":"AB","display":"applied"})");

  ASSERT_EQ(LEDSetPara(kPort, 12, 3, 1, 5), 0);
  EXPECT_EQ(
      sim_.readLine(),
      R"({"raw":"53613125303030370353303031355A33","kind":"params","layout":"parameters","address":3,"slot":0,"store":false,"length":7,"command":"S","size":0,"speed":1,"pause":5,"new_address":null,"oe":51,"display":"applied"})");

  EXPECT_EQ(sim_.stop(SIGTERM), 0);
}

TEST_F(SignSimEndToEnd, GarbageIsReportedAndTheNextFrameDecodes) {
  const int fd = ::open(device_.c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_GE(fd, 0);
  const auto bytes = concat({asciiBytes("zz"), hexBytes("53 61 31 25 30 30 30 32 57 58 31")});
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  EXPECT_EQ(sim_.readLine(), R"({"error":"garbage","skipped":"7A7A"})");
  EXPECT_EQ(
      sim_.readLine(),
      R"({"raw":"5361312530303032575831","kind":"delete","layout":"delete","address":87,"slot":0,"store":false,"length":2,"command":"X","display":"applied"})");
  EXPECT_EQ(sim_.stop(SIGINT), 0);
}

// signsim run to its end with `args` in an environment of `env` only; its
// status (-1 when it did not end within 10 s), stdout and stderr.
struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

Finished runSignSim(std::vector<std::string> args, std::vector<std::string> env) {
  Finished run;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return run;
  args.insert(args.begin(), SIGNSIM_PATH);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = spawnSignSim(argv.data(), envp.data(), out[1], err[1]);
  ::close(out[1]);
  ::close(err[1]);
  if (pid > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
      if (::poll(fds, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!fds[i].revents) continue;
        char chunk[4096];
        const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
        if (n > 0) {
          (i == 0 ? run.out : run.err).append(chunk, static_cast<std::size_t>(n));
        } else {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    if (open == 0 && ::waitpid(pid, &status, 0) == pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  ::close(out[0]);
  ::close(err[0]);
  return run;
}

TEST(SignSimCommandLine, VersionPrintsTheProjectsVersion) {
  const Finished run = runSignSim({"--version"}, {});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string("signsim ") + SIGNSUITE_VERSION + "\n");
}

TEST(SignSimCommandLine, WithoutADisplayServerTheWindowPointsToHeadless) {
  // No DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM: Qt's default platform
  // cannot start.
  const Finished run = runSignSim({}, {"PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=/tmp"});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("signsim --headless"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");  // no line was opened
}

TEST(SignSimCommandLine, HeadlessEndsWhenItsOutputIsGone) {
  // As `signsim --headless | head -1`: the reader takes the first line and
  // goes; no frame ever comes.
  HeadlessSignSim sim;
  EXPECT_EQ(sim.readLine().rfind("device: ", 0), 0u);
  sim.closeOutput();
  EXPECT_EQ(sim.waitExit(), 1);
}

// The window, on real widgets. One application for every window test.
QApplication& application() {
  static int argc = 1;
  static char name[] = "signsim_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own globals are gone by the time statics are.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

TEST(SignSimWindow, ShowsFramesInTheLogTheModelAndTheMatrix) {
  application();
  ASSERT_GT(display::defaultFont().size(), 0u);
  signsim::Options options;
  options.address = 3;
  signsim::SignSimWindow window(options, display::defaultFont(), -1, QString());
  window.show();

  // To display 3: size 2 (16 dots), then a still "OK".
  const auto params = asciiBytes("Sa1%0007\x03S0201Z3");
  const auto ok = hexBytes("53 61 31 25 30 30 30 34 03 43 31 4F 4B 57");
  window.feedBytes(params.data(), params.size());
  window.feedBytes(ok.data(), ok.size());
  window.lineIdle();

  EXPECT_EQ(window.frameLog()->document()->blockCount(), 2);
  EXPECT_TRUE(window.frameLog()->toPlainText().contains(QStringLiteral("\"text\":\"OK\"")));
  ASSERT_TRUE(window.model().shown());
  EXPECT_EQ(window.matrix()->bitmap().width, 16);
  window.drawPicture();
  EXPECT_EQ(window.matrix()->bitmap().toAscii().substr(4 * 17, 17), "..RRRR...R....R.\n");
  EXPECT_TRUE(
      window.settingsLabel()->text().contains(QStringLiteral("Size: 2 half characters (16 dots)")));
}

// What a person sees of the red dots in a grab of the whole window: the
// first and last pixel column holding one, and the widest dot (the longest
// run of red pixels in a row; dots never touch).
struct RedDots {
  int left = -1;
  int right = -1;
  int widestDot = 0;
};

RedDots redDotsIn(const QImage& image) {
  RedDots d;
  for (int y = 0; y < image.height(); ++y) {
    int run = 0;
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 180 && c.green() < 120 && c.blue() < 120) {
        if (d.left < 0 || x < d.left) d.left = x;
        d.right = std::max(d.right, x);
        d.widestDot = std::max(d.widestDot, ++run);
      } else {
        run = 0;
      }
    }
  }
  return d;
}

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

TEST(SignSimWindow, TheWholeSignIsSeenAndItsDotsGrowWithTheWindow) {
  application();
  signsim::Options options;  // the default sign: 8 half characters, 64 dots
  signsim::SignSimWindow window(options, display::defaultFont(), -1, QString());
  window.setClock([] { return display::Millis{0}; });
  window.resize(900, 420);
  window.show();
  const auto message = checkedMessage('0', 'C', '1', "88888888", 1);  // still, all eight places
  window.feedBytes(message.data(), message.size());
  window.lineIdle();
  window.drawPicture();
  settle();

  const QImage small = window.grab().toImage();
  const RedDots before = redDotsIn(small);
  ASSERT_GE(before.left, 0) << "no lit dot in the window";
  EXPECT_LT(before.left, small.width() / 4);
  EXPECT_GE(before.right - before.left, small.width() * 3 / 4)
      << "lit dots span " << before.left << ".." << before.right << " of " << small.width();

  window.resize(1600, 800);
  settle();
  const QImage large = window.grab().toImage();
  const RedDots after = redDotsIn(large);
  EXPECT_GE(after.right - after.left, large.width() * 3 / 4);
  EXPECT_GT(after.widestDot, before.widestDot + 2);
  EXPECT_FALSE(window.matrixArea()->horizontalScrollBar()->isVisible());
}

// Every dot gets pixels (at least the smallest pitch); the area scrolls only
// when the sign cannot fit the window at that pitch.
TEST(SignSimWindow, ScrollsOnlyASignTooWideForTheWindow) {
  application();
  struct Row {
    const char* name;
    const char* sizeDigits;  // the parameter frame's two size characters
    int dots;
    bool scrolls;
  };
  const Row rows[] = {
      {"eight half characters fill the width", "08", 64, false},
      {"fifty half characters still fit at 2 pixels a dot", "50", 400, false},
      {"255 half characters need a scroll bar", "I5", 2040, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    signsim::Options options;
    signsim::SignSimWindow window(options, display::defaultFont(), -1, QString());
    window.resize(900, 420);
    window.show();
    const auto params = asciiBytes(std::string("Sa1%0007\x01S") + row.sizeDigits + "01Z3");
    window.feedBytes(params.data(), params.size());
    window.drawPicture();
    settle();
    const display::LedMatrixWidget* m = window.matrix();
    ASSERT_EQ(m->bitmap().width, row.dots);
    EXPECT_GE(m->pitch(), display::LedMatrixWidget::kMinPitch);
    EXPECT_GE(m->width(), row.dots * m->pitch());
    EXPECT_EQ(m->matrixRect().width(), row.dots * m->pitch());
    EXPECT_EQ(window.matrixArea()->horizontalScrollBar()->isVisible(), row.scrolls);
    if (!row.scrolls) {
      EXPECT_LE(m->width(), window.matrixArea()->viewport()->width());
    }
  }
}

// The preview and signsim make the same picture for the same bytes at the
// same time after they arrived, in the bitmap and as shown by the widget.
TEST(SignSimWindow, ThePreviewShowsWhatSignsimShows) {
  application();
  // Scrolling, yellow, "中文 LED 12" in GBK, to display 1.
  const auto frame = checkedMessage('0', 'A', 0xF1, "\xD6\xD0\xCE\xC4 LED 12", 1);
  display::Millis t = 0;
  signsim::Options options;
  options.size = 16;
  signsim::SignSimWindow window(options, display::defaultFont(), -1, QString());
  window.setClock([&t] { return t; });
  window.resize(900, 420);
  window.show();
  window.feedBytes(frame.data(), frame.size());
  window.lineIdle();

  display::Preview preview(display::defaultFont());
  ASSERT_EQ(preview.load(frame, 16), 1);
  display::LedMatrixWidget shown;
  shown.resize(window.matrix()->size());
  shown.show();

  int lit = 0;
  for (display::Millis offset : {0, 333, 1000, 2500, 4321}) {
    SCOPED_TRACE(offset);
    t = offset;
    window.drawPicture();
    const display::Bitmap expected = preview.pictureAt(offset);
    ASSERT_EQ(window.matrix()->bitmap().width, expected.width);
    EXPECT_EQ(window.matrix()->bitmap().dots, expected.dots);
    for (auto d : expected.dots) lit += d == display::kLedYellow;
    shown.setBitmap(expected);
    settle();
    EXPECT_EQ(shown.grab().toImage(), window.matrix()->grab().toImage());
  }
  EXPECT_GT(lit, 0);
}

// The GIF writer, read back by Qt's GIF reader: every pixel of every
// picture in its palette colour, through dictionary resets (noise fills the
// 4096 codes many times over) and pictures stored as differences.
TEST(GifWriter, QtReadsBackEveryPicture) {
  application();
  struct Row {
    const char* name;
    int colours;
  };
  const Row rows[] = {
      {"one colour, the smallest code size", 1}, {"five colours", 5}, {"255 colours", 255}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<display::GifWriter::Rgb> palette;
    for (int i = 0; i < row.colours; ++i)
      palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                         static_cast<std::uint8_t>(i * 7)});
    const int w = 301, h = 97;
    std::uint32_t seed = 12345;
    auto noise = [&] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<std::uint8_t>((seed >> 16) % static_cast<std::uint32_t>(row.colours));
    };
    std::vector<std::vector<std::uint8_t>> pictures(
        3, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h)));
    for (auto& p : pictures[0]) p = noise();
    pictures[1] = pictures[0];
    for (std::size_t i = 0; i < pictures[1].size(); i += 3) pictures[1][i] = noise();
    pictures[2] = pictures[1];  // nothing changes

    display::GifWriter gif(w, h, palette);
    for (const auto& p : pictures) gif.addPicture(p, 4);
    const auto file = gif.finish();
    QByteArray data(reinterpret_cast<const char*>(file.data()), static_cast<int>(file.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "gif");
    for (std::size_t n = 0; n < pictures.size(); ++n) {
      QImage image;
      ASSERT_TRUE(reader.read(&image)) << n << ": " << reader.errorString().toStdString();
      ASSERT_EQ(image.size(), QSize(w, h));
      EXPECT_EQ(reader.nextImageDelay(), 40);
      int wrong = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const auto& c = palette[pictures[n][static_cast<std::size_t>(y * w + x)]];
          wrong += image.pixelColor(x, y) != QColor(c[0], c[1], c[2]);
        }
      EXPECT_EQ(wrong, 0) << "picture " << n;
    }
  }
}

// The README's animation: a scrolling message's pictures, lit dots moving.
TEST(GifWriter, AScrollingMessageAnimates) {
  application();
  display::Preview preview(display::defaultFont());
  ASSERT_EQ(preview.load(checkedMessage('0', 'A', 0xF1, "\xD6\xD0\xCE\xC4", 1), 8), 1);
  const auto file = display::animateSign(preview, 0, preview.showDuration(), 40, 3);
  QByteArray data(reinterpret_cast<const char*>(file.data()), static_cast<int>(file.size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer, "gif");
  int pictures = 0, withYellow = 0;
  QImage image;
  while (reader.read(&image)) {
    ++pictures;
    EXPECT_EQ(image.size(), QSize(64 * 3, 16 * 3));
    bool yellow = false;
    for (int y = 0; y < image.height() && !yellow; ++y)
      for (int x = 0; x < image.width() && !yellow; ++x)
        yellow = image.pixelColor(x, y) == QColor(255, 210, 32);
    withYellow += yellow;
  }
  // (64 + 32) steps of 40 ms, one picture each; the text is lit in all but
  // the few at either end, where only its glyphs' blank edge columns show.
  EXPECT_EQ(pictures, 96);
  EXPECT_GE(withYellow, 90);
}

// A sign's picture stays within its bounds whatever it shows: a still page
// is one image, a long cycle on the widest sign is spaced out, never past
// the limits in images or bytes, and every image is as wide as the sign.
TEST(SignPicture, EveryPictureIsBoundedAndAsWideAsTheSign) {
  std::string wide;
  while (wide.size() < 120) wide += "\xD6\xD0\xCE\xC4 LED 0123 ";
  wide.resize(120);
  struct Row {
    const char* name;
    int width;
    std::vector<std::uint8_t> frames;
    int images;  // exactly; 0: between 2 and kMaxPictures
  };
  const Row rows[] = {
      {"nothing shown", 8, {}, 1},
      {"a still page", 8, checkedMessage('0', 'C', 0xB1, "OPEN"), 1},
      {"a scroll on the widest sign", 255, checkedMessage('0', 'A', 0xF1, wide), 0},
      {"a flash on the widest sign", 255, checkedMessage('0', 'D', 0xB1, wide), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    display::SignPicture sign(display::defaultFont(), 'W', row.width);
    sign.write(row.frames, 0);
    const std::vector<std::uint8_t> file = sign.gif(0);
    EXPECT_LE(file.size(), display::kMaxFileBytes);
    QByteArray data(reinterpret_cast<const char*>(file.data()), static_cast<int>(file.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "gif");
    int images = 0;
    QImage image;
    while (reader.read(&image)) {
      ++images;
      EXPECT_EQ(image.size(),
                QSize(row.width * 8 * display::kPicturePitch, 16 * display::kPicturePitch));
    }
    if (row.images > 0) {
      EXPECT_EQ(images, row.images);
    } else {
      EXPECT_GE(images, 2);
      EXPECT_LE(images, display::kMaxPictures);
    }
  }
}

}  // namespace
