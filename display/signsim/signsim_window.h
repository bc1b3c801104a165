// signsim's window: the LED matrix, the display's address and settings, the
// line it listens on, and a log of the last frames. Bytes from the line go
// through the decoder into the display model; the matrix is drawn from the
// model 30 times a second.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QTimer>
#include <vector>

#include "display_model.h"
#include <functional>

#include "led_matrix_widget.h"
#include "options.h"
#include "renderer.h"

namespace signsim {

class SignSimWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kFrameIntervalMs = 33;  // 30 pictures a second
  static constexpr int kLogLines = 200;

  // lineFd -1: no line (bytes come through feedBytes only).
  SignSimWindow(const Options& options, const display::GlyphFont& font, int lineFd,
                const QString& device, QWidget* parent = nullptr);

  // Bytes as if they came from the line, and the line falling quiet.
  void feedBytes(const std::uint8_t* data, std::size_t size);
  void lineIdle();

  const display::DisplayModel& model() const { return model_; }
  display::LedMatrixWidget* matrix() const { return matrix_; }
  QPlainTextEdit* frameLog() const { return log_; }
  QScrollArea* matrixArea() const { return matrixArea_; }
  QLabel* settingsLabel() const { return settings_; }
  display::Millis now() const { return clock_ ? clock_() : elapsed_.elapsed(); }
  // Where the time comes from (milliseconds on a steady count); tests set
  // their own before the first bytes arrive.
  void setClock(std::function<display::Millis()> clock) { clock_ = std::move(clock); }

 public slots:
  void drawPicture();

 private slots:
  void readLine();

 private:
  void handleEvents();
  void showSettings();

  Options options_;
  display::FrameDecoder decoder_;
  display::DisplayModel model_;
  display::Renderer renderer_;
  display::TextCodec codec_;
  std::vector<display::DecodeEvent> events_;
  QElapsedTimer elapsed_;
  std::function<display::Millis()> clock_;
  int lineFd_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer idleTimer_;
  QTimer frameTimer_;
  display::LedMatrixWidget* matrix_ = nullptr;
  QScrollArea* matrixArea_ = nullptr;
  QLabel* settings_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  int shownSecond_ = -1;  // the clock's second in the settings text
};

}  // namespace signsim
