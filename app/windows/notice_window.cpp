/*
 * Builds a fixed-size dialog and fills it once, during construction, with a picture and a text
 * looked up through the given folders. Load errors go to the prompter then, before the window is
 * shown; later calls only show or hide it.
 */
#include "notice_window.h"

#include <QImageReader>
#include <QPixmap>

#include "beside_files.h"
#include "fonts.h"
#include "texts.h"
#include "ui_notice_window.h"

namespace windows {

NoticeWindow::NoticeWindow(core::Prompter& prompter, const core::CodePage& codePage,
                           const QStringList& folders, QWidget* parent)
    : QDialog(parent), ui(new Ui::NoticeWindow), prompter_(prompter), codePage_(codePage) {
  ui->setupUi(this);
  // A fixed dialog: no resizing, no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(489, 349);
  setFont(windowFont(QStringLiteral("MS Sans Serif"), 11));
  ui->Memo1->setFont(windowFont(QStringLiteral("宋体"), 14));
  connect(ui->Button1, &QPushButton::clicked, this, &NoticeWindow::Button1Click);
  // Comes after setupUi, which creates the Image1 and Memo1 that it fills.
  FormCreate(folders);
}

NoticeWindow::~NoticeWindow() = default;

void NoticeWindow::FormCreate(const QStringList& folders) {
  const QString picturePath =
      core::besideFilePath(QString::fromLatin1(core::kNoticePictureName), folders);
  QImageReader reader(picturePath);
  const QImage picture = reader.read();
  // A picture that fails to load is reported and the text is still read, so one bad file doesn't
  // cost the other.
  if (picture.isNull())
    prompter_.error(core::pictureLoadErrorText(picturePath, reader.errorString()));
  else ui->Image1->setPixmap(QPixmap::fromImage(picture));

  const core::NoticeTextRead text = core::readNoticeText(
      core::besideFilePath(QString::fromLatin1(core::kNoticeTextName), folders));
  if (!text.ok) {
    prompter_.error(text.error);
    return;
  }
  ui->Memo1->setPlainText(codePage_.decode(text.bytes));
}

void NoticeWindow::showNotice() {
  // When the window is already open, show changes nothing; raise and activateWindow bring it
  // forward from behind others.
  show();
  raise();
  activateWindow();
}

// Closing this window only hides it; it lives until the program ends.
void NoticeWindow::Button1Click() { hide(); }

}  // namespace windows
