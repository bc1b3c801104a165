/*
 * Shows the virtual display in a window and logs what arrives on its line. Bytes go from readLine
 * through feedBytes into decoder_, which fills events_; handleEvents applies each frame to model_,
 * logs it and refreshes the settings and the picture. Two timers work beside this: idleTimer_ has
 * the decoder settle a waiting frame once the line is quiet, and frameTimer_ redraws so that the
 * picture moves without new input. It all runs through Qt's event loop, with model_ as the shared
 * state.
 */
#include "signsim_window.h"

#include <unistd.h>

#include <QDateTime>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cerrno>

#include "headless.h"
#include "json_lines.h"

namespace signsim {

SignSimWindow::SignSimWindow(const Options& options, const display::GlyphFont& font, int lineFd,
                             const QString& device, QWidget* parent)
    : QMainWindow(parent),
      options_(options),
      model_(static_cast<std::uint8_t>(options.address), 0),
      renderer_(font, options.codePage),
      codec_(options.codePage),
      lineFd_(lineFd) {
  elapsed_.start();
  model_.setSize(options.size);
  setWindowTitle(
      QStringLiteral("signsim: %1").arg(device.isEmpty() ? QStringLiteral("no line") : device));

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  // The matrix takes the room the window gives it; the area scrolls only
  // when the sign is too wide for the window even at the smallest pitch.
  matrix_ = new display::LedMatrixWidget;
  matrixArea_ = new QScrollArea;
  matrixArea_->setWidget(matrix_);
  matrixArea_->setWidgetResizable(true);
  // Room for every dot row at 6 pixels, both frame edges and the horizontal scroll bar, so that
  // the bar does not cover dots when it appears.
  matrixArea_->setMinimumHeight(display::Bitmap::kHeight * 6 + 2 * matrixArea_->frameWidth() +
                                matrixArea_->horizontalScrollBar()->sizeHint().height());
  matrixArea_->setStyleSheet(QStringLiteral("background: #0c0c0c"));
  layout->addWidget(matrixArea_, 3);

  auto* row = new QHBoxLayout;
  auto* box = new QGroupBox(QStringLiteral("Display"));
  auto* boxLayout = new QVBoxLayout(box);
  auto* deviceLabel = new QLabel(
      QStringLiteral("Line: %1").arg(device.isEmpty() ? QStringLiteral("none") : device));
  deviceLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  boxLayout->addWidget(deviceLabel);
  settings_ = new QLabel;
  settings_->setTextFormat(Qt::PlainText);
  boxLayout->addWidget(settings_);
  boxLayout->addStretch();
  row->addWidget(box);

  log_ = new QPlainTextEdit;
  log_->setReadOnly(true);
  // Beyond this many lines the oldest are dropped, which bounds the log's memory on a busy line.
  log_->setMaximumBlockCount(kLogLines);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  log_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  row->addWidget(log_, 1);
  layout->addLayout(row, 2);
  setCentralWidget(central);
  resize(900, 420);

  // Without a descriptor there is no notifier, and bytes come only from direct calls of feedBytes,
  // as the screenshots program makes them.
  if (lineFd_ >= 0) {
    notifier_ = new QSocketNotifier(lineFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignSimWindow::readLine);
  }
  // Single shot, and restarted by each feedBytes: with bytes at 0 and 60 ms and an interval of 100
  // ms it fires once, at 160 ms.
  idleTimer_.setSingleShot(true);
  idleTimer_.setInterval(kLineIdleMs);
  connect(&idleTimer_, &QTimer::timeout, this, &SignSimWindow::lineIdle);
  frameTimer_.setInterval(kFrameIntervalMs);
  connect(&frameTimer_, &QTimer::timeout, this, &SignSimWindow::drawPicture);
  frameTimer_.start();
  // These two use the labels and the matrix, so they run after the widgets exist.
  showSettings();
  drawPicture();
}

void SignSimWindow::readLine() {
  std::uint8_t buffer[4096];
  // Reads one buffer at a time; if more bytes wait, the notifier fires again.
  const ssize_t n = ::read(lineFd_, buffer, sizeof buffer);
  if (n > 0) {
    feedBytes(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    // A closed line stays readable, so an enabled notifier would fire without end. EAGAIN and
    // EINTR do not come here: they only mean that there is nothing to read yet.
    notifier_->setEnabled(false);
    log_->appendPlainText(QStringLiteral("the line closed"));
  }
}

void SignSimWindow::feedBytes(const std::uint8_t* data, std::size_t size) {
  decoder_.feed(data, size, events_);
  handleEvents();
  idleTimer_.start();
}

void SignSimWindow::lineIdle() {
  decoder_.lineIdle(events_);
  handleEvents();
}

void SignSimWindow::handleEvents() {
  // A piece of a frame may give no event yet; then nothing is logged or redrawn.
  if (events_.empty()) return;
  const QString time = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz "));
  for (const auto& e : events_) {
    QString line = time;
    if (e.isFrame) {
      // Frames are applied in the order they came, and before the log line is finished, because
      // that line ends with the result.
      const display::ApplyResult r = model_.apply(e.frame, now());
      line += QString::fromStdString(display::frameJson(e.frame, codec_));
      line += QStringLiteral("  -> ") + QLatin1String(display::applyResultName(r));
    } else {
      line += QString::fromStdString(display::errorJson(e.error));
    }
    log_->appendPlainText(line);
  }
  // Events still here at the next call would be applied and logged a second time.
  events_.clear();
  // Needed besides drawPicture, which refreshes the text only when the clock's second changes,
  // while a frame can change a setting at any moment.
  showSettings();
  drawPicture();
}

void SignSimWindow::drawPicture() {
  matrix_->setBitmap(renderer_.render(model_, now()));
  // The clock line changes once a second.
  const int second = model_.clockAt(now()).second;
  if (second != shownSecond_) {
    shownSecond_ = second;
    showSettings();
  }
}

void SignSimWindow::showSettings() {
  const display::DisplaySettings& s = model_.settings();
  const display::ClockTime c = model_.clockAt(now());
  QString stored;
  // Entries 1 and 3 give "1 3 "; the last space is trimmed below.
  for (const auto& entry : model_.stored())
    stored += QString::number(entry.first) + QLatin1Char(' ');
  // Each arg call fills the lowest marker left, so the calls must keep the order of the numbers.
  // The clock text has its own markers and is completed before it is put in.
  const QString text =
      QStringLiteral(
          "Address: %1\nSize: %2 half characters (%3 dots)\nSpeed: %4   Pause: %5\n"
          "OE byte: 0x%6\nPartition: %7 half characters, %8\nScan mode: %9   Font rotation: %10\n"
          "Clock: %11 (weekday %12)\nStored: %13\nResets: %14")
          .arg(model_.address())
          .arg(s.size)
          .arg(s.widthDots())
          .arg(s.speed)
          .arg(s.pause)
          .arg(s.oe, 2, 16, QLatin1Char('0'))
          .arg(s.partitionSize)
          .arg(s.partitionSide == 1 ? QStringLiteral("right") : QStringLiteral("left"))
          .arg(s.scan)
          .arg(s.fontRotation)
          .arg(QStringLiteral("%1-%2-%3 %4:%5:%6")
                   .arg(c.year)
                   .arg(c.month, 2, 10, QLatin1Char('0'))
                   .arg(c.day, 2, 10, QLatin1Char('0'))
                   .arg(c.hour, 2, 10, QLatin1Char('0'))
                   .arg(c.minute, 2, 10, QLatin1Char('0'))
                   .arg(c.second, 2, 10, QLatin1Char('0')))
          .arg(c.isoWeekday)
          .arg(stored.isEmpty() ? QStringLiteral("none") : stored.trimmed())
          .arg(model_.resetCount());
  // Setting the same text again would only cost a needless label update.
  if (settings_->text() != text) settings_->setText(text);
}

}  // namespace signsim
