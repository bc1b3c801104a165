// The LED matrix: draws a display::Bitmap as round dots, the whole sign
// across the widget's width. The pitch (pixels from one dot to the next,
// the same both ways) is the largest that fits the widget, and at least
// kMinPitch: a sign wider than that allows asks for more room through its
// minimum size, so a scroll area around it scrolls instead of hiding dots.
//
// The picture is composed from one small image per LED colour, only when
// the dots or the pitch change, so an animated matrix costs little.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>

#include "renderer.h"

namespace display {

class LedMatrixWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinPitch = 2;

  explicit LedMatrixWidget(QWidget* parent = nullptr);

  // Repaints only when the dots differ from the ones shown.
  void setBitmap(const Bitmap& bitmap);
  const Bitmap& bitmap() const { return bitmap_; }
  // Pixels from one dot to the next, as last laid out.
  int pitch() const { return pitch_; }
  // Where the dots are drawn, in the widget's coordinates.
  QRect matrixRect() const;
  int compositions() const { return compositions_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int pitchFor(const QSize& size) const;
  void compose();

  Bitmap bitmap_;
  int pitch_ = 6;
  QImage image_;
  std::array<QImage, 4> sprites_;
  int compositions_ = 0;
};

}  // namespace display
