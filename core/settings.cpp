/*
 * Builds the program's settings in layers: the values fixed at build time come first, then each
 * key present in the INI file replaces one of them if it passes its check. A refused value leaves
 * the earlier one in place and adds a warning, so loading ends with a usable set of settings and
 * does not fail. The file's path travels inside the settings, which is how saveRunningSettings
 * later finds the file to write the running values back to.
 */
#include "settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QVariant>

#include "conversions.h"

#ifndef SIGNWRIGHT_UI_LANGUAGE
// This value and the two after it stand only when the build defines none of its own.
#define SIGNWRIGHT_UI_LANGUAGE 1
#endif
#ifndef SIGNWRIGHT_DEFAULT_PASSWORD
#define SIGNWRIGHT_DEFAULT_PASSWORD "580917"
#endif
#ifndef SIGNWRIGHT_CODE_PAGE
#define SIGNWRIGHT_CODE_PAGE "GBK"
#endif

// builtInSettings casts this number to UiLanguage without a test, so a wrong one has to stop the
// build here.
static_assert(SIGNWRIGHT_UI_LANGUAGE == 1 || SIGNWRIGHT_UI_LANGUAGE == 2,
              "SIGNWRIGHT_UI_LANGUAGE must be 1 (Chinese) or 2 (English)");

namespace core {

namespace {

// The converters read the name up to its first zero byte, so a name that
// holds one would be checked as one name and stored as another.
bool knownCodePage(const QByteArray& name) {
  // The encoder is made only to learn whether the converters know the name, and is dropped at
  // once.
  return !name.isEmpty() && !name.contains('\0') && QStringEncoder(name.constData()).isValid();
}

// QSettings reads "a,b" as a list; a password may well hold a comma.
QString plainText(const QVariant& value) {
  // The value a,b arrives as two entries and is joined to "a,b" again; toString on a list of
  // several entries would give an empty text.
  if (value.userType() == QMetaType::QStringList)
    return value.toStringList().join(QLatin1Char(','));
  return value.toString();
}

// A whole number from first to last, or none.
std::optional<int> intIn(const QString& text, int first, int last) {
  // A text that is no number and a number out of range end alike, as no value, so callers need a
  // single test and see no exception.
  try {
    const int value = strictToInt(text);
    if (value >= first && value <= last) return value;
  } catch (const ConversionError&) {
  }
  return std::nullopt;
}

}  // namespace

Settings builtInSettings() {
  Settings s;
  s.uiLanguage = static_cast<UiLanguage>(SIGNWRIGHT_UI_LANGUAGE);
  s.defaultPassword = QString::fromUtf8(SIGNWRIGHT_DEFAULT_PASSWORD);
  // The macro has to be a string literal, because QByteArrayLiteral takes its length at compile
  // time.
  s.codePage = QByteArrayLiteral(SIGNWRIGHT_CODE_PAGE);
  return s;
}

QString defaultSettingsPath() {
  // The generic location does not include a program folder, so it is added here.
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/signwright/signwright.ini");
}

LoadedSettings loadSettings(const QString& iniPath) {
  LoadedSettings out;
  out.settings = builtInSettings();
  // The built-in name is checked before the file is read because it is what a bad CodePage key
  // falls back to further down.
  if (!knownCodePage(out.settings.codePage)) {
    out.warnings << QStringLiteral("Built-in code page \"%1\" is unknown; using GBK")
                        .arg(QString::fromLatin1(out.settings.codePage));
    out.settings.codePage = QByteArrayLiteral("GBK");
  }
  // Set before the early returns, so that a first save can create the file even when none was
  // there to load.
  out.settings.path = iniPath;
  if (iniPath.isEmpty() || !QFileInfo::exists(iniPath)) return out;

  QSettings ini(iniPath, QSettings::IniFormat);
  // Asked before the first key is read: a file with a format error contributes nothing, instead of
  // a mix of its values and the built-in ones.
  if (ini.status() != QSettings::NoError) {
    out.warnings << QStringLiteral("%1: cannot be read; built-in settings used").arg(iniPath);
    return out;
  }

  if (ini.contains(QStringLiteral("UiLanguage"))) {
    const QString text = plainText(ini.value(QStringLiteral("UiLanguage"))).trimmed();
    if (const std::optional<int> value = intIn(text, 1, 2)) {
      out.settings.uiLanguage = static_cast<UiLanguage>(*value);
    } else {
      out.warnings << QStringLiteral("%1: UiLanguage \"%2\" is not 1 or 2; using %3")
                          .arg(iniPath, text)
                          .arg(static_cast<int>(out.settings.uiLanguage));
    }
  }

  // Not trimmed, unlike the language and the code page: blanks that QSettings hands over belong to
  // the password.
  if (ini.contains(QStringLiteral("DefaultPassword")))
    out.settings.defaultPassword = plainText(ini.value(QStringLiteral("DefaultPassword")));

  if (ini.contains(QStringLiteral("CodePage"))) {
    const QByteArray name = plainText(ini.value(QStringLiteral("CodePage"))).trimmed().toLatin1();
    if (knownCodePage(name)) {
      out.settings.codePage = name;
    } else {
      // The three texts go in with one call, so a percent sign and digit inside the path or the
      // name are not taken for a placeholder.
      out.warnings << QStringLiteral("%1: CodePage \"%2\" is unknown; using %3")
                          .arg(iniPath, QString::fromLatin1(name),
                               QString::fromLatin1(out.settings.codePage));
    }
  }

  if (ini.contains(QStringLiteral("DisplayWidth"))) {
    const QString text = plainText(ini.value(QStringLiteral("DisplayWidth"))).trimmed();
    const std::optional<int> width = intIn(text, 1, kMaxDisplayWidth);
    if (width) {
      out.settings.displayWidth = *width;
    } else {
      out.warnings << QStringLiteral("%1: DisplayWidth \"%2\" is not 1 to %3; using %4")
                          .arg(iniPath, text)
                          .arg(kMaxDisplayWidth)
                          .arg(out.settings.displayWidth);
    }
  }

  if (ini.contains(QStringLiteral("PreviewPosition"))) {
    // QSettings hands the pair over as a list; plainText joins it with a comma, and the split then
    // takes the same way for a quoted text.
    const QString text = plainText(ini.value(QStringLiteral("PreviewPosition")));
    const QStringList parts = text.split(QLatin1Char(','));
    const int far = 1 << 20;  // any desktop; a number beyond is no position
    // The count is tested first, since parts[0] and parts[1] need not exist. Negative numbers are
    // accepted: "-1920, 40" gives the point (-1920, 40).
    const std::optional<int> x =
        parts.size() == 2 ? intIn(parts[0].trimmed(), -far, far) : std::nullopt;
    const std::optional<int> y =
        parts.size() == 2 ? intIn(parts[1].trimmed(), -far, far) : std::nullopt;
    // One bad coordinate drops both, so a position is never half taken over.
    if (x && y) {
      out.settings.previewPosition = QPoint(*x, *y);
    } else {
      out.warnings << QStringLiteral("%1: PreviewPosition \"%2\" is not two numbers x, y; ignored")
                          .arg(iniPath, text);
    }
  }
  return out;
}

bool saveRunningSettings(const Settings& settings) {
  if (settings.path.isEmpty()) return false;
  QSettings ini(settings.path, QSettings::IniFormat);
  ini.setValue(QStringLiteral("DisplayWidth"), settings.displayWidth);
  if (settings.previewPosition) {
    ini.setValue(QStringLiteral("PreviewPosition"),
                 QStringList{QString::number(settings.previewPosition->x()),
                             QString::number(settings.previewPosition->y())});
  } else {
    // Without the removal, a position saved earlier would come back at the next start.
    ini.remove(QStringLiteral("PreviewPosition"));
  }
  // Writes now, so that the status below tells whether the file took the values; otherwise the
  // write would wait until after the result is settled.
  ini.sync();
  return ini.status() == QSettings::NoError;
}

}  // namespace core
