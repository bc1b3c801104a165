/*
 * Puts caption texts on a window's controls by object name and supplies the store choices in
 * either language.
 */
#include "captions.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

namespace windows {

void applyCaptions(QWidget* window, const ControlCaption* captions, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    QWidget* control = window->findChild<QWidget*>(QLatin1String(captions[i].control));
    const QString text = QString::fromUtf8(captions[i].text);
    // An unknown name gives a null control, which both casts pass on as null, so the entry is
    // skipped.
    if (auto* label = qobject_cast<QLabel*>(control)) label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(text);
  }
}

QStringList form1::saveOrNotItems(UiLanguage language) {
  // Both languages keep one order, because storeChoice goes by index.
  if (language == UiLanguage::English)
    return {QStringLiteral("NotSave"), QStringLiteral("Add"), QStringLiteral("Replace")};
  return {QStringLiteral("不保存"), QStringLiteral("添加"), QStringLiteral("覆盖")};
}

}  // namespace windows
