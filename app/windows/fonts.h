// The typefaces the windows name ("MS Sans Serif", "宋体") are rarely on a
// Linux machine. Each named font carries a CJK fallback after it, so Chinese
// text renders wherever the fallback is installed (scripts/install-deps puts
// it there) and the pixel sizes stay those the windows were laid out for.
#pragma once

#include <QFont>
#include <QString>

namespace windows {

inline const QString kCjkFallbackFamily = QStringLiteral("WenQuanYi Micro Hei");

// `family` first, then the CJK fallback; size in pixels.
QFont windowFont(const QString& family, int pixelSize);

}  // namespace windows
