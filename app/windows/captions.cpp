#include "captions.h"

namespace windows {

QStringList form1::saveOrNotItems(UiLanguage language) {
  if (language == UiLanguage::English)
    return {QStringLiteral("NotSave"), QStringLiteral("Add"), QStringLiteral("Replace")};
  return {QStringLiteral("不保存"), QStringLiteral("添加"), QStringLiteral("覆盖")};
}

}  // namespace windows
