// The operator program's settings: fixed when the program is built and
// overridable by an INI file read at start.
//
// File: $XDG_CONFIG_HOME/signwright/signwright.ini (~/.config/... when the
// variable is unset; on Windows %LOCALAPPDATA%\signwright\signwright.ini),
// section [General]:
//   UiLanguage=1        1 Chinese captions, 2 English captions
//   DefaultPassword=580917
//   CodePage=GBK        any name the Qt string converters know
// A key that is missing keeps the built-in value; a value that is not
// valid keeps it too and leaves a warning.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace core {

enum class UiLanguage { Chinese = 1, English = 2 };

struct Settings {
  UiLanguage uiLanguage = UiLanguage::Chinese;
  QString defaultPassword;
  QByteArray codePage = "GBK";  // never empty: a name the system does not know falls back to GBK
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

}  // namespace core
