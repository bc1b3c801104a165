/*
 * Turns a bitmap of LED states into one cached picture and paints that picture centred in the
 * widget. A new bitmap or a resize first settles the pitch, then compose() copies a ready-made
 * sprite per dot into image_; paintEvent() only blits the result. The pitch must therefore be
 * current before compose() runs, since sprites and image size both derive from it.
 */
#include "led_matrix_widget.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

namespace display {

namespace {

const QColor kBackground(12, 12, 12);

// One dot in a pitch x pitch cell. The gap between dots grows with the
// pitch; at the smallest pitches a dot is a square, which reads better
// than a blurred disc.
QImage sprite(const QColor& colour, int pitch) {
  QImage img(pitch, pitch, QImage::Format_RGB32);
  img.fill(kBackground);
  QPainter p(&img);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // Pitch 12 gives a gap of 2 and a disc 10 wide, inset by 1 on each side; pitch 4 gives a gap of
  // 1 and a 3 pixel square.
  const int gap = std::max(1, pitch / 6);
  const int d = pitch - gap;
  if (pitch <= 4) {
    p.fillRect(QRect(0, 0, d, d), colour);
  } else {
    p.setRenderHint(QPainter::Antialiasing);
    p.drawEllipse(QRectF(gap / 2.0, gap / 2.0, d, d));
  }
  return img;
}

}  // namespace

LedMatrixWidget::LedMatrixWidget(QWidget* parent) : QWidget(parent), bitmap_(64) {
  // Qt no longer clears the background, so paintEvent() has to cover the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  compose();
}

void LedMatrixWidget::setBitmap(const Bitmap& bitmap) {
  if (bitmap.width == bitmap_.width && bitmap.dots == bitmap_.dots) return;
  const bool resized = bitmap.width != bitmap_.width;
  bitmap_ = bitmap;
  // Both the pitch and the size hints depend on the column count, so a new width must update them
  // before composing.
  if (resized) {
    pitch_ = pitchFor(size());
    updateGeometry();
  }
  compose();
  update();
}

int LedMatrixWidget::pitchFor(const QSize& size) const {
  const int w = std::max(1, bitmap_.width);
  // With 64 columns, 400 pixels of width allow a pitch of 6; the height may lower it further.
  return std::max(kMinPitch, std::min(size.width() / w, size.height() / Bitmap::kHeight));
}

void LedMatrixWidget::resizeEvent(QResizeEvent*) {
  const int pitch = pitchFor(size());
  if (pitch == pitch_) return;
  pitch_ = pitch;
  compose();
}

void LedMatrixWidget::compose() {
  ++compositions_;
  static const std::array<QColor, 4> colours = {QColor(45, 30, 30), QColor(255, 48, 32),
                                                QColor(48, 240, 64), QColor(255, 210, 32)};
  // Default-constructed sprites have width 0, so the first call builds them; later calls do so
  // only after a pitch change.
  if (sprites_[0].width() != pitch_) {
    sprites_[kLedOff] = sprite(colours[kLedOff], pitch_);
    sprites_[kLedRed] = sprite(colours[kLedRed], pitch_);
    sprites_[kLedGreen] = sprite(colours[kLedGreen], pitch_);
    sprites_[kLedYellow] = sprite(colours[kLedYellow], pitch_);
  }
  const int w = bitmap_.width;
  const QSize size(w * pitch_, Bitmap::kHeight * pitch_);
  if (image_.size() != size) image_ = QImage(size, QImage::Format_RGB32);
  for (int y = 0; y < Bitmap::kHeight; ++y) {
    for (int py = 0; py < pitch_; ++py) {
      auto* line = reinterpret_cast<std::uint32_t*>(image_.scanLine(y * pitch_ + py));
      for (int x = 0; x < w; ++x) {
        // The mask keeps the index inside the four sprites.
        const QImage& s = sprites_[bitmap_.at(x, y) & 3];
        std::memcpy(line + x * pitch_, s.constScanLine(py),
                    static_cast<std::size_t>(pitch_) * sizeof(std::uint32_t));
      }
    }
  }
}

QRect LedMatrixWidget::matrixRect() const {
  const QSize s = image_.size();
  // Clamped at 0 so that a picture larger than the widget keeps its top left corner visible.
  return QRect(std::max(0, (width() - s.width()) / 2), std::max(0, (height() - s.height()) / 2),
               s.width(), s.height());
}

QSize LedMatrixWidget::sizeHint() const { return QSize(bitmap_.width * 6, Bitmap::kHeight * 6); }

QSize LedMatrixWidget::minimumSizeHint() const {
  return QSize(bitmap_.width * kMinPitch, Bitmap::kHeight * kMinPitch);
}

void LedMatrixWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kBackground);
  p.drawImage(matrixRect().topLeft(), image_);
}

}  // namespace display
