/*
 * Shows a picture and a text read from files beside the program. The constructor builds the
 * fixed-size dialog and then loads both once, reporting a failed load through the prompter;
 * showNotice and Button1Click afterwards only show and hide what was loaded.
 */
#include "Unit3.h"

#include <QImageReader>
#include <QPixmap>

#include "beside_files.h"
#include "fonts.h"
#include "texts.h"
#include "ui_Unit3.h"

TForm3::TForm3(core::Prompter& prompter, const core::CodePage& codePage, const QStringList& folders,
               QWidget* parent)
    : QDialog(parent), ui(new Ui::TForm3), prompter_(prompter), codePage_(codePage) {
  ui->setupUi(this);
  // A fixed dialog: no resizing, no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(489, 349);
  setFont(windows::windowFont(QStringLiteral("MS Sans Serif"), 11));
  ui->Memo1->setFont(windows::windowFont(QStringLiteral("宋体"), 14));
  connect(ui->Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
  // Comes after setupUi, since it fills Image1 and Memo1.
  FormCreate(folders);
}

TForm3::~TForm3() { delete ui; }

void TForm3::FormCreate(const QStringList& folders) {
  const QString picturePath =
      core::besideFilePath(QString::fromLatin1(core::kNoticePictureName), folders);
  QImageReader reader(picturePath);
  const QImage picture = reader.read();
  // A missing picture is reported but does not stop the text from loading.
  if (picture.isNull())
    prompter_.error(core::pictureLoadErrorText(picturePath, reader.errorString()));
  else
    ui->Image1->setPixmap(QPixmap::fromImage(picture));

  const core::NoticeTextRead text =
      core::readNoticeText(core::besideFilePath(QString::fromLatin1(core::kNoticeTextName), folders));
  if (!text.ok) {
    prompter_.error(text.error);
    return;
  }
  // The file's bytes are in the display's code page and need decoding first.
  ui->Memo1->setPlainText(codePage_.decode(text.bytes));
}

void TForm3::showNotice() {
  // On a window already open, the next two calls bring it to the front.
  show();
  raise();
  activateWindow();
}

// Closing this window only hides it; it lives until the program ends.
void TForm3::Button1Click() { hide(); }
