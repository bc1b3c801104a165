/*
 * Paints the matrix from an off-screen image. setBitmap calls compose only for changed dots,
 * compose copies ready-made dot sprites into image_ row by row, and paintEvent just draws that
 * image, so repainting an unchanged picture composes nothing.
 */
#include "led_matrix_widget.h"

#include <QPainter>
#include <cstring>

namespace signsim {

namespace {

// The side must equal kCell and the format must match image_, since compose copies raw rows of
// 32-bit pixels.
QImage sprite(const QColor& colour) {
  QImage img(6, 6, QImage::Format_RGB32);
  img.fill(QColor(12, 12, 12));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(QRectF(0.5, 0.5, 5, 5));
  return img;
}

}  // namespace

LedMatrixWidget::LedMatrixWidget(QWidget* parent) : QWidget(parent), bitmap_(8) {
  sprites_[display::kLedOff] = sprite(QColor(45, 30, 30));
  sprites_[display::kLedRed] = sprite(QColor(255, 48, 32));
  sprites_[display::kLedGreen] = sprite(QColor(48, 240, 64));
  sprites_[display::kLedYellow] = sprite(QColor(255, 210, 32));
  // Qt then does not erase the background, so paintEvent has to fill the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  compose();
}

void LedMatrixWidget::setBitmap(const display::Bitmap& bitmap) {
  if (bitmap.width == bitmap_.width && bitmap.dots == bitmap_.dots) return;
  // Must be worked out before bitmap_ is overwritten.
  const bool resized = bitmap.width != bitmap_.width;
  bitmap_ = bitmap;
  compose();
  if (resized) updateGeometry();
  update();
}

void LedMatrixWidget::compose() {
  ++compositions_;
  const int w = bitmap_.width;
  if (image_.width() != w * kCell) image_ = QImage(w * kCell, display::Bitmap::kHeight * kCell, QImage::Format_RGB32);
  for (int y = 0; y < display::Bitmap::kHeight; ++y) {
    for (int py = 0; py < kCell; ++py) {
      auto* line = reinterpret_cast<std::uint32_t*>(image_.scanLine(y * kCell + py));
      for (int x = 0; x < w; ++x) {
        // The mask keeps the index within the four sprites.
        const QImage& s = sprites_[bitmap_.at(x, y) & 3];
        std::memcpy(line + x * kCell, s.constScanLine(py), kCell * sizeof(std::uint32_t));
      }
    }
  }
}

QSize LedMatrixWidget::sizeHint() const { return QSize(bitmap_.width * kCell, display::Bitmap::kHeight * kCell); }

void LedMatrixWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(12, 12, 12));
  p.drawImage(0, 0, image_);
}

}  // namespace signsim
