#include "settings_dialog.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include "beside_files.h"
#include "captions.h"
#include "line_session.h"
#include "operations.h"
#include "param_frame.h"
#include "password.h"
#include "texts.h"
#include "ui_settings_dialog.h"

namespace windows {

namespace {

void centreOnScreen(QWidget* window) {
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    window->move(screen->availableGeometry().center() - window->rect().center());
}

// Index of the item the text selects; -1 for a typed text that selects none.
int selectedIndex(const QComboBox* box) {
  return box->findText(box->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
}

}  // namespace

SettingsDialog::SettingsDialog(const core::Settings& settings, LineSession& line,
                               core::Prompter& prompter, QWidget* parent)
    : QDialog(parent),
      ui(new Ui::SettingsDialog),
      settings_(settings),
      codePage_(settings.codePage),
      line_(line),
      prompter_(prompter),
      selComNumText_([] { return QStringLiteral("1"); }) {
  ui->setupUi(this);
  // A dialog border without title-bar buttons: Button1 is the only way out.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(525, 367);
  ui->Edit1->setText(settings_.defaultPassword);

  connect(ui->Button1, &QPushButton::clicked, this, &SettingsDialog::Button1Click);
  connect(ui->Button2, &QPushButton::clicked, this, &SettingsDialog::Button2Click);
  connect(ui->CheckBox1, &QCheckBox::clicked, this, &SettingsDialog::CheckBox1Click);
  ui->CheckBox1->installEventFilter(this);
  connect(&line_, &LineSession::busyChanged, this, &SettingsDialog::setLineBusy);
  connect(&line_, &LineSession::settingsSent, this, &SettingsDialog::showSendOutcome);
  lineBusy_ = line_.busy();

  FormCreate();
  centreOnScreen(this);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::FormCreate() {
  if (settings_.uiLanguage != core::UiLanguage::English) return;
  setWindowTitle(form2::kEnglishWindowCaption);
  ui->LEDAddress->setEditText(QString::fromLatin1(core::kBroadcastWordEnglish));  // the items stay
  applyCaptions(this, form2::kEnglishCaptions);
}

void SettingsDialog::setLineBusy(bool busy) {
  lineBusy_ = busy;
  updateButton2();
}

void SettingsDialog::setPortText(std::function<QString()> selComNumText) {
  selComNumText_ = std::move(selComNumText);
}

void SettingsDialog::setFileFolders(const QStringList& folders) { folders_ = folders; }

void SettingsDialog::showForSettings() {
  show();
  raise();
  activateWindow();
  ui->Edit1->setText(settings_.defaultPassword);
  ui->CheckBox1->setChecked(true);
}

core::SettingsTexts SettingsDialog::values() const {
  core::SettingsTexts v;
  v.address = core::controlBytes(ui->LEDAddress->currentText(), codePage_);
  v.size = core::controlBytes(ui->LEDsize->currentText(), codePage_);
  v.speed = core::controlBytes(ui->LEDspeed->currentText(), codePage_);
  v.pause = core::controlBytes(ui->LEDtime->currentText(), codePage_);
  v.newAddress = core::controlBytes(ui->LEDNewAdd->currentText(), codePage_);
  v.oeLevel = ui->LED_OE->currentIndex();
  v.driver = selectedIndex(ui->ComboBox2);
  v.check = ui->CheckBox2->isChecked();
  v.partitionSize = ui->SetPartitionSize->currentIndex();
  v.partitionSide = ui->ComboBox1->currentIndex();
  v.scan = ui->Scan->currentIndex();
  v.font = ui->FontS->currentIndex();
  v.fullFrame = ui->CheckBox1->isChecked();
  v.port = core::controlBytes(selComNumText_(), codePage_);
  return v;
}

void SettingsDialog::Button1Click() { hide(); }

void SettingsDialog::Button2Click() {
  if (sending_ || lineBusy_) return;
  // The texts are read into numbers before anything goes: one that is not a
  // number stops the send with its error box.
  core::SettingsSend send;
  try {
    send = core::readSettingsSend(values(), codePage_);
  } catch (const core::ConversionError& error) {
    prompter_.error(core::conversionErrorText(error, codePage_));
    emit sendFinished();
    return;
  }
  sending_ = true;
  updateButton2();
  pendingSend_ = send;
  line_.sendSettings(send);
}

void SettingsDialog::showSendOutcome(core::SettingsSendOutcome outcome) {
  if (!sending_) return;
  const core::SettingsSend send = pendingSend_;
  if (const std::optional<QString> text = core::statusText(outcome)) ui->Label9->setText(*text);
  sending_ = false;
  updateButton2();
  // Only the full frame carries the width; the short form leaves it as it was.
  if (outcome == core::SettingsSendOutcome::Sent && send.fullFrame)
    emit displayWidthSent(send.parameters.size);
  emit sendFinished();
}

// The path is read from the box when sending; a click changes nothing else.
void SettingsDialog::CheckBox1Click() {}

void SettingsDialog::CheckBox1MouseDown() {
  const QString folder =
      core::besideFileFolder(QString::fromLatin1(core::kPasswordFileName), folders_);
  const core::PasswordLockOutcome outcome =
      core::unlockSettings(core::controlBytes(ui->Edit1->text(), codePage_), prompter_, folder);
  if (outcome.fullFrameChosen) ui->CheckBox1->setChecked(*outcome.fullFrameChosen);
  if (outcome.listsEnabled) {
    for (QWidget* list : {static_cast<QWidget*>(ui->LEDsize), static_cast<QWidget*>(ui->LED_OE),
                          static_cast<QWidget*>(ui->Scan), static_cast<QWidget*>(ui->FontS)})
      list->setEnabled(*outcome.listsEnabled);
  }
}

bool SettingsDialog::eventFilter(QObject* watched, QEvent* event) {
  // The lock decides the box's state itself, so the press never reaches the
  // box (it would toggle it again on release).
  if (watched == ui->CheckBox1 &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    CheckBox1MouseDown();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Only Button1 hides the dialog: the window manager's close and Escape do not.
void SettingsDialog::closeEvent(QCloseEvent* event) {
  if (event->spontaneous()) event->ignore();
  else QDialog::closeEvent(event);
}

void SettingsDialog::reject() {}

void SettingsDialog::updateButton2() { ui->Button2->setEnabled(!lineBusy_ && !sending_); }

}  // namespace windows
