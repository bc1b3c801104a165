/*
 * Builds a pixel-sized font that tries the given family before the fallback.
 */
#include "fonts.h"

#include <QStringList>

namespace windows {

QFont windowFont(const QString& family, int pixelSize) {
  QFont font(family);
  font.setFamilies({family, kCjkFallbackFamily});
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace windows
