// The LED matrix: draws a display::Bitmap as round dots. The picture is
// composed from one small image per LED colour, and only when the dots
// change, so an animated matrix costs little.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>

#include "renderer.h"

namespace signsim {

class LedMatrixWidget : public QWidget {
  Q_OBJECT
 public:
  explicit LedMatrixWidget(QWidget* parent = nullptr);

  // Repaints only when the dots differ from the ones shown.
  void setBitmap(const display::Bitmap& bitmap);
  const display::Bitmap& bitmap() const { return bitmap_; }
  int compositions() const { return compositions_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void compose();

  static constexpr int kCell = 6;  // pixels per dot
  display::Bitmap bitmap_;
  QImage image_;
  std::array<QImage, 4> sprites_;
  int compositions_ = 0;
};

}  // namespace signsim
