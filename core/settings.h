// The operator program's settings: fixed when the program is built and
// overridable by an INI file read at start.
//
// File: $XDG_CONFIG_HOME/signwright/signwright.ini (~/.config/... when the
// variable is unset; on Windows %LOCALAPPDATA%\signwright\signwright.ini),
// section [General]:
//   UiLanguage=1        1 Chinese captions, 2 English captions
//   DefaultPassword=580917
//   CodePage=GBK        any name the Qt string converters know
//   DisplayWidth=8      the displays' width in half characters (1 to 255), as
//                       the settings dialog last sent it; the preview's sign
//   PreviewPosition=x, y  where the preview window was last, on the screen
// A key that is missing keeps the built-in value; a value that is not
// valid keeps it too and leaves a warning. The program writes the last two
// back as they change (saveRunningSettings); the others it only reads.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>

namespace core {

enum class UiLanguage { Chinese = 1, English = 2 };

constexpr int kDefaultDisplayWidth = 8;
constexpr int kMaxDisplayWidth = 255;

struct Settings {
  UiLanguage uiLanguage = UiLanguage::Chinese;
  QString defaultPassword;
  QByteArray codePage = "GBK";  // never empty: a name the system does not know falls back to GBK
  int displayWidth = kDefaultDisplayWidth;  // half characters, 1 to 255
  std::optional<QPoint> previewPosition;    // none: the window system places it
  QString path;  // the INI file these came from and go back to; empty: kept for this run only
};

struct LoadedSettings {
  Settings settings;
  QStringList warnings;  // one line each, for the status line or a log
};

// The values the program was built with (CMake: SIGNWRIGHT_UI_LANGUAGE,
// SIGNWRIGHT_DEFAULT_PASSWORD, SIGNWRIGHT_CODE_PAGE).
Settings builtInSettings();

// Where the program looks for its INI file.
QString defaultSettingsPath();

// Built-in values overridden by the INI file at iniPath. A missing file is
// no fault: the built-in values stand without a warning.
LoadedSettings loadSettings(const QString& iniPath);

// DisplayWidth and PreviewPosition written to settings.path (its folder
// made if need be); the file's other keys stay as they are. False when there
// is no path or the file cannot be written.
bool saveRunningSettings(const Settings& settings);

}  // namespace core
