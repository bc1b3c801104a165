// The settings file on any bytes. Whatever it holds, the loaded settings are
// usable: a caption language of 1 or 2 and a code page the converters know,
// under the very name that was checked.
#include <QStringEncoder>
#include <cstdint>
#include <cstdlib>

#include "scratch.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = scratchFolder() + "/signwright.ini";
  writeScratchFile(path, data, size);
  const core::LoadedSettings loaded = core::loadSettings(QString::fromStdString(path));
  const core::Settings& s = loaded.settings;
  if (s.uiLanguage != core::UiLanguage::Chinese && s.uiLanguage != core::UiLanguage::English)
    std::abort();
  if (s.codePage.isEmpty() || s.codePage.contains('\0')) std::abort();
  if (!QStringEncoder(s.codePage.constData()).isValid()) std::abort();
  return 0;
}
