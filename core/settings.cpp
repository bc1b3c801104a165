#include "settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QVariant>

#include "conversions.h"

#ifndef SIGNWRIGHT_UI_LANGUAGE
#define SIGNWRIGHT_UI_LANGUAGE 1
#endif
#ifndef SIGNWRIGHT_DEFAULT_PASSWORD
#define SIGNWRIGHT_DEFAULT_PASSWORD "580917"
#endif
#ifndef SIGNWRIGHT_CODE_PAGE
#define SIGNWRIGHT_CODE_PAGE "GBK"
#endif

static_assert(SIGNWRIGHT_UI_LANGUAGE == 1 || SIGNWRIGHT_UI_LANGUAGE == 2,
              "SIGNWRIGHT_UI_LANGUAGE must be 1 (Chinese) or 2 (English)");

namespace core {

namespace {

// The converters read the name up to its first zero byte, so a name that
// holds one would be checked as one name and stored as another.
bool knownCodePage(const QByteArray& name) {
  return !name.isEmpty() && !name.contains('\0') && QStringEncoder(name.constData()).isValid();
}

// QSettings reads "a,b" as a list; a password may well hold a comma.
QString plainText(const QVariant& value) {
  if (value.userType() == QMetaType::QStringList) return value.toStringList().join(QLatin1Char(','));
  return value.toString();
}

}  // namespace

Settings builtInSettings() {
  Settings s;
  s.uiLanguage = static_cast<UiLanguage>(SIGNWRIGHT_UI_LANGUAGE);
  s.defaultPassword = QString::fromUtf8(SIGNWRIGHT_DEFAULT_PASSWORD);
  s.codePage = QByteArrayLiteral(SIGNWRIGHT_CODE_PAGE);
  return s;
}

QString defaultSettingsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/signwright/signwright.ini");
}

LoadedSettings loadSettings(const QString& iniPath) {
  LoadedSettings out;
  out.settings = builtInSettings();
  if (!knownCodePage(out.settings.codePage)) {
    out.warnings << QStringLiteral("Built-in code page \"%1\" is unknown; using GBK")
                        .arg(QString::fromLatin1(out.settings.codePage));
    out.settings.codePage = QByteArrayLiteral("GBK");
  }
  if (iniPath.isEmpty() || !QFileInfo::exists(iniPath)) return out;

  QSettings ini(iniPath, QSettings::IniFormat);
  if (ini.status() != QSettings::NoError) {
    out.warnings << QStringLiteral("%1: cannot be read; built-in settings used").arg(iniPath);
    return out;
  }

  if (ini.contains(QStringLiteral("UiLanguage"))) {
    const QString text = plainText(ini.value(QStringLiteral("UiLanguage"))).trimmed();
    int value = 0;
    try {
      value = strictToInt(text);
    } catch (const ConversionError&) {
      value = 0;
    }
    if (value == 1 || value == 2) {
      out.settings.uiLanguage = static_cast<UiLanguage>(value);
    } else {
      out.warnings << QStringLiteral("%1: UiLanguage \"%2\" is not 1 or 2; using %3")
                          .arg(iniPath, text)
                          .arg(static_cast<int>(out.settings.uiLanguage));
    }
  }

  if (ini.contains(QStringLiteral("DefaultPassword")))
    out.settings.defaultPassword = plainText(ini.value(QStringLiteral("DefaultPassword")));

  if (ini.contains(QStringLiteral("CodePage"))) {
    const QByteArray name = plainText(ini.value(QStringLiteral("CodePage"))).trimmed().toLatin1();
    if (knownCodePage(name)) {
      out.settings.codePage = name;
    } else {
      out.warnings << QStringLiteral("%1: CodePage \"%2\" is unknown; using %3")
                          .arg(iniPath, QString::fromLatin1(name), QString::fromLatin1(out.settings.codePage));
    }
  }
  return out;
}

}  // namespace core
