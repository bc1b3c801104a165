/*
 * Runs the main window: it reads the controls into plain values, keeps the record list and its
 * grid in step, and passes display commands to a LineSession. A command's click handler gathers
 * readValues(), builds a request and hands it to line_; results return as signals that set texts,
 * captions and enabled states. The grid shows list_ through model_, and rowHeights_ follows the
 * model's change signals. Set-up order matters: the line and the model exist before
 * connectHandlers, and FormCreate comes after it, so the first values already pass through the
 * handlers.
 */
#include "main_window.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImageReader>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTextCursor>

#include "settings_dialog.h"
#include "notice_window.h"
#include "preview_window.h"
#include "beside_files.h"
#include "cell_delegate.h"
#include "conversions.h"
#include "devices.h"
#include "editor_text.h"
#include "fonts.h"
#include "main_window_values.h"
#include "captions.h"
#include "list_file.h"
#include "message_list_model.h"
#include "qt_prompter.h"
#include "rules.h"
#include "texts.h"
#include "ui_main_window.h"

namespace windows {

using core::UiLanguage;

namespace {

// The build date as the caption shows it: "Jan  4 2013".
const char kBuildDate[] = __DATE__;

// The send button's small picture: a display with a text running into it.
QIcon sendIcon() {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(20, 20, 20));
  p.setPen(QPen(QColor(0, 0, 160), 1.5));
  p.drawRoundedRect(QRectF(2, 5, 20, 14), 2, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 60, 40));
  // Four columns (x = 5, 9, 13, 17) by three rows (y = 8, 11, 14) put twelve dots inside the
  // frame.
  for (int x = 5; x <= 17; x += 4)
    for (int y = 8; y <= 14; y += 3) p.drawEllipse(QPointF(x, y), 1.1, 1.1);
  return QIcon(pixmap);
}

void setTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  // Different kinds of widget draw their text with different roles; setting all three lets one
  // helper serve combo boxes and buttons alike.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    palette.setColor(role, colour);
  widget->setPalette(palette);
}

// An editable combo box's chosen item: the item whose text the box shows,
// -1 when the typed text is none of them.
int chosenIndex(const QComboBox* box) {
  // The current index of an editable box can still name the last picked item after other text was
  // typed over it, so the shown text is looked up instead.
  return box->isEditable() ? box->findText(box->currentText(), Qt::MatchExactly)
                           : box->currentIndex();
}

void replaceItems(QComboBox* box, const QStringList& items, int chosen) {
  box->clear();
  box->addItems(items);
  // Filling an empty box makes item 0 current by itself, so the wanted item is set after the items
  // are in.
  box->setCurrentIndex(chosen);
}

}  // namespace

MainWindow::MainWindow(MainWindowSetup setup, QWidget* parent)
    : QWidget(parent),
      ui(new Ui::MainWindow),
      setup_(std::move(setup)),
      settings_(setup_.settings),
      codePage_(settings_.codePage),
      list_(settings_.uiLanguage, codePage_) {
  ui->setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(855, 600);

  // LineSession keeps a reference to the prompter and may show an error through it, so the
  // prompter has to be in place before line_ is made.
  if (!setup_.prompter) ownPrompter_ = std::make_unique<QtPrompter>(this);
  prompter_ = setup_.prompter ? setup_.prompter : ownPrompter_.get();
  // Port 1's drain starts with the window, before anything can open the port.
  line_ = std::make_unique<LineSession>(setup_.line, *prompter_, codePage_);
  connect(line_.get(), &LineSession::status, this, &MainWindow::showStatus);
  connect(line_.get(), &LineSession::busyChanged, this, &MainWindow::setLineBusy);
  connect(line_.get(), &LineSession::portHoldChanged, this, &MainWindow::showHoldResult);
  connect(line_.get(), &LineSession::listSendEnded, this, &MainWindow::listSendEnded);

  QTableView* grid = ui->StringGrid1;
  model_ = new MessageListModel(list_, codePage_, this);
  grid->setModel(model_);
  // The delegate and the row heights are children of the grid and go with it. The model is a child
  // of this window and is deleted by hand in the destructor, because it must go before list_ does.
  delegate_ = new CellDelegate(grid);
  grid->setItemDelegate(delegate_);
  rowHeights_ = new RowHeights(grid);
  grid->verticalHeader()->hide();
  // Fixed sections keep the user from dragging a row to another height; setRowHeight, which
  // RowHeights uses, still works.
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* captions = grid->horizontalHeader();
  captions->setSectionResizeMode(QHeaderView::Fixed);
  captions->setMinimumSectionSize(1);
  captions->setSectionsClickable(false);
  captions->setHighlightSections(false);
  captions->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  // Without tracking, Qt reports moves only while a button is down, and the hand pointer would not
  // follow the mouse. The filter below sits on the viewport because that is the widget that
  // receives the grid's mouse events.
  grid->setMouseTracking(true);
  grid->viewport()->setMouseTracking(true);
  grid->viewport()->setCursor(Qt::ArrowCursor);
  grid->viewport()->installEventFilter(this);

  for (QComboBox* box : {ui->SelAddress, ui->SelRecNum, ui->DelMesNum, ui->SelComNum})
    box->setCompleter(nullptr);  // the text stays exactly as typed

  // Fonts come before FormCreate, because sizeGridColumns measures the captions with the font the
  // grid has by then.
  applyFonts();
  connectHandlers();
  FormCreate();
  // After FormCreate: the controls hold their first values before it follows them.
  preview_ = new windows::PreviewFollower(*this, settings_);

  // The window's own centre is taken off the screen's. On a 1920 by 1080 area starting at 0, 0
  // that is (959, 539) - (427, 299), so the top left corner goes to (532, 240).
  if (QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow() {
  // The running operation ends (a list send after the frame being written)
  // while the library, the port layer and the logic it uses still exist.
  line_.reset();
  // The controls outlive this class's members (QWidget deletes them later):
  // their last signals must not reach a handler, and the model must leave
  // the list while the list still exists.
  for (QObject* child : findChildren<QObject*>()) child->blockSignals(true);
  ui->StringGrid1->setModel(nullptr);
  delete model_;
  model_ = nullptr;
}

// Either pointer may be null: SetLEDScrClick and helpClick test theirs before use, and the wiring
// below is skipped without the settings dialog.
void MainWindow::setForms(SettingsDialog* form2, NoticeWindow* form3) {
  form2_ = form2;
  form3_ = form3;
  if (!form2_) return;
  // The settings dialog sends to the port chosen here, read at each send.
  form2_->setPortText([this] { return ui->SelComNum->currentText(); });
  preview_->followSettingsSends(form2_);
}

void MainWindow::applyFonts() {
  setFont(windowFont(QStringLiteral("MS Sans Serif"), 11));
  setTextColour(ui->SaveOrNot, Qt::red);

  // A copy of the window's font, so it has to be taken after setFont above; otherwise the button
  // would keep the earlier family and size.
  QFont bold = font();
  bold.setBold(true);
  ui->SendNotSave->setFont(bold);
  setTextColour(ui->SendNotSave, Qt::blue);
  ui->SendNotSave->setIcon(sendIcon());
  ui->SendNotSave->setIconSize(QSize(24, 24));

  ui->DelMessage->setFont(windowFont(QStringLiteral("宋体"), 14));
  setTextColour(ui->DelMessage, Qt::red);

  ui->AllState->setFont(windowFont(QStringLiteral("MS Sans Serif"), 13));
  QPalette status = ui->AllState->palette();
  status.setColor(QPalette::Base, status.color(QPalette::Midlight));  // the 3D light colour
  status.setColor(QPalette::Text, Qt::blue);
  ui->AllState->setPalette(status);
}

void MainWindow::connectHandlers() {
  // editTextChanged fires for typed text as well as for a picked item, so one handler covers both.
  connect(ui->SelAddress, &QComboBox::editTextChanged, this, &MainWindow::SelAddressChange);
  connect(ui->SaveOrNot, &QComboBox::currentIndexChanged, this, &MainWindow::SaveOrNotChange);
  connect(ui->PartitionDisplay, &QCheckBox::toggled, this, &MainWindow::PartitionDisplayClick);
  connect(ui->RecContext, &QPlainTextEdit::textChanged, this, &MainWindow::RecContextChange);
  connect(ui->RecBack, &QLineEdit::textChanged, this, &MainWindow::RecBackChange);
  // This and the next connection tie the box and the list's submit position together in both
  // directions. The round trip ends in syncSubmitPosition, which writes only a text that differs.
  connect(ui->SelRecNum, &QComboBox::editTextChanged, this,
          [this](const QString& text) { list_.setSubmitPosition(text); });
  connect(model_, &MessageListModel::listCountersChanged, this, &MainWindow::syncSubmitPosition);

  connect(ui->Button2, &QPushButton::clicked, this, &MainWindow::Button2Click);
  connect(ui->OpenFile, &QPushButton::clicked, this, &MainWindow::OpenFileClick);
  connect(ui->SaveFile, &QPushButton::clicked, this, &MainWindow::SaveFileClick);
  connect(ui->OpenCom, &QPushButton::clicked, this, &MainWindow::OpenComClick);
  connect(ui->SetLEDScr, &QPushButton::clicked, this, &MainWindow::SetLEDScrClick);
  connect(ui->help, &QPushButton::clicked, this, &MainWindow::helpClick);

  connect(ui->SendNotSave, &QPushButton::clicked, this, &MainWindow::SendNotSaveClick);
  connect(ui->DelMessage, &QPushButton::clicked, this, &MainWindow::DelMessageClick);
  connect(ui->Button1, &QPushButton::clicked, this, &MainWindow::Button1Click);
  connect(ui->Button3, &QPushButton::clicked, this, &MainWindow::Button3Click);
  connect(ui->Button4, &QPushButton::clicked, this, &MainWindow::Button4Click);
  connect(ui->Button5, &QPushButton::clicked, this, &MainWindow::Button5Click);
  connect(ui->Button6, &QPushButton::clicked, this, &MainWindow::Button6Click);
  connect(ui->ClrAllRec, &QPushButton::clicked, this, &MainWindow::ClrAllRecClick);

  // Row heights follow the data and the content column's width.
  connect(model_, &QAbstractItemModel::dataChanged, rowHeights_,
          [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            // Only the rows that changed are measured again, since wrapping text is the costly
            // part; a model reset measures them all.
            rowHeights_->updateRows(topLeft.row(), bottomRight.row());
          });
  connect(model_, &QAbstractItemModel::modelReset, rowHeights_, &RowHeights::updateAll);
  connect(ui->StringGrid1->horizontalHeader(), &QHeaderView::sectionResized, rowHeights_,
          [this](int column) {
            // Heights depend on the content column alone, so a change in another column's width
            // needs no new layout.
            if (column == core::kContentColumn) rowHeights_->updateAll();
          });
}

void MainWindow::FormCreate() {
  setWindowTitle(form1::kDesignCaption + QLatin1Char(' ') + QString::fromLatin1(kBuildDate));
  loadHeadPicture();
  // The Chinese text is the starting value in either language; applyEnglishCaptions replaces it
  // further down.
  ui->RecContext->setPlainText(form1::kRecContextChinese);
  showStatus(core::status::kReady);
  // CurrentAddress starts at the broadcast address in the logic.
  ui->SelAddress->setCurrentIndex(0);  // "广播"

  // The list holds its captions, in the caption language, and its numbers
  // from the start; PortIsOpen starts false in the logic.
  if (settings_.uiLanguage == UiLanguage::English) applyEnglishCaptions();
  sizeGridColumns();
  // sizeGridColumns already triggers this through sectionResized when the content column's width
  // changes. The direct call covers a width that happened to stay the same.
  rowHeights_->updateAll();
}

void MainWindow::loadHeadPicture() {
  // The working directory first, then the data folders the program was given.
  const QString path = core::besideFilePath(QString::fromLatin1(core::kHeadPictureName),
                                            QStringList{QString()} + setup_.dataFolders);
  QImageReader reader(path);
  const QImage picture = reader.read();
  // A picture that cannot be read is reported in a box and leaves the label empty; the window
  // still opens.
  if (picture.isNull()) {
    ui->Image1->clear();
    prompter_->error(core::pictureLoadErrorText(path, reader.errorString()));
    return;
  }
  ui->Image1->setPixmap(QPixmap::fromImage(picture));
}

void MainWindow::applyEnglishCaptions() {
  {
    // Without the blocker, SelAddressChange would run and pass this passing text on to
    // chooseAddress.
    const QSignalBlocker quiet(ui->SelAddress);  // replaced again below
    ui->SelAddress->setEditText(form1::kSelAddressEnglishFirst);
  }
  applyCaptions(this, form1::kEnglishCaptions);
  ui->RecBack->setText(form1::kRecBackEnglish);
  ui->RecContext->setPlainText(form1::kRecContextEnglish);

  QStringList effects, colours;
  for (const QByteArray& item : core::effectItems(UiLanguage::English, codePage_))
    effects << codePage_.decode(item);
  for (const QByteArray& item : core::colourItems(UiLanguage::English, codePage_))
    colours << codePage_.decode(item);
  replaceItems(ui->SelEffect, effects, 0);
  replaceItems(ui->LEDcolor, colours, 0);
  // Refilling the box changes its index, so SaveOrNotChange runs as well and sets SelRecNum's
  // enabled state for item 1.
  replaceItems(ui->SaveOrNot, form1::saveOrNotItems(UiLanguage::English), 1);
  ui->DelMesNum->setItemText(0,
                             codePage_.decode(core::deleteAllItem(UiLanguage::English, codePage_)));
  ui->DelMesNum->setCurrentIndex(0);
  ui->DelMesNum->setEditText(ui->DelMesNum->itemText(0));
  // Signals are live again here, so a change in the box's text goes through SelAddressChange to
  // chooseAddress.
  ui->SelAddress->setItemText(0, QString::fromLatin1(core::kBroadcastWordEnglish));
  ui->SelAddress->setCurrentIndex(0);
  ui->SelAddress->setEditText(ui->SelAddress->itemText(0));
  ui->SelAddress->lineEdit()->home(false);
  ui->PartitionDisplay->setVisible(false);
}

void MainWindow::sizeGridColumns() {
  QTableView* grid = ui->StringGrid1;
  const QFontMetrics fm(grid->font());
  grid->horizontalHeader()->setFixedHeight(fm.height() * 3 / 2);
  grid->verticalHeader()->setDefaultSectionSize(fm.height() * 3 / 2);
  auto captionWidth = [&](int c) {
    // Row 0 of the list holds the captions.
    return fm.horizontalAdvance(codePage_.decode(list_.cell(c, 0)));
  };
  // A caption 24 pixels wide gives a column of 36; column 1 takes three times its caption, which
  // would be 72.
  for (int c : {0, 2, 3, 6, 7}) grid->setColumnWidth(c, captionWidth(c) * 3 / 2);
  grid->setColumnWidth(1, captionWidth(1) * 3);
  grid->setColumnWidth(5, 48);
  int others = 0;
  for (int c = 0; c < core::kListColumns; ++c)
    if (c != core::kContentColumn) others += grid->columnWidth(c);
  // Comes last, because the content column gets what the others leave: in a grid 800 wide with 300
  // taken, 800 - 300 - 16 = 484.
  grid->setColumnWidth(core::kContentColumn, grid->width() - others - 16);
}

void MainWindow::syncSubmitPosition() {
  // An equal text is left alone. Writing it again would move the caret to the end while the user
  // is typing in the box.
  if (ui->SelRecNum->currentText() != list_.submitPosition())
    ui->SelRecNum->setEditText(list_.submitPosition());
}

// Keeps the bytes and drops the report of characters the code page cannot hold. A handler that has
// to warn about those calls encode itself, as RecBackChange does.
QByteArray MainWindow::bytesOf(const QString& text) const { return codePage_.encode(text).bytes; }

int MainWindow::CurrentAddress() const { return line_->address(); }
bool MainWindow::PortIsOpen() const { return line_->portHeld(); }

// Copies the controls on the window's thread, so that requests built from the result can go to the
// line without the worker ever reading a widget.
MainWindowValues MainWindow::readValues() const {
  MainWindowValues v;
  v.SelComNum = bytesOf(ui->SelComNum->currentText());
  v.PartitionDisplay = ui->PartitionDisplay->isChecked();
  v.SelEffect = ui->SelEffect->currentIndex();
  v.SelEffectText = bytesOf(ui->SelEffect->currentText());
  // The list is emptied before it is filled, so that it ends up with exactly the box's items, in
  // the box's order; the colours below go the same way.
  v.SelEffectItems.clear();
  for (int i = 0; i < ui->SelEffect->count(); ++i)
    v.SelEffectItems << bytesOf(ui->SelEffect->itemText(i));
  v.FontStyle = ui->FontStyle->currentIndex();
  v.LEDcolor = ui->LEDcolor->currentIndex();
  v.LEDcolorItems.clear();
  for (int i = 0; i < ui->LEDcolor->count(); ++i)
    v.LEDcolorItems << bytesOf(ui->LEDcolor->itemText(i));
  v.SaveOrNot = ui->SaveOrNot->currentIndex();
  v.SelRecNum = bytesOf(ui->SelRecNum->currentText());
  v.SelTimes = bytesOf(ui->SelTimes->currentText());
  v.RecContext = core::editorBytes(ui->RecContext->toPlainText(), codePage_);
  // This is -1 when the typed text matches no item, which is why the text itself travels along in
  // the next field.
  v.DelMesNum = chosenIndex(ui->DelMesNum);
  v.DelMesNumText = bytesOf(ui->DelMesNum->currentText());
  v.ListDelay = bytesOf(ui->ListDelay->currentText());
  return v;
}

void MainWindow::showStatus(const QString& text) {
  ui->AllState->setPlainText(text);
  ui->AllState->repaint();  // seen at once, even before a wait
}

// Only the buttons that need the line are switched. Editing the list and opening or saving a file
// stay possible while an operation runs.
void MainWindow::setLineBusy(bool busy) {
  for (QWidget* w :
       std::initializer_list<QWidget*>{ui->SendNotSave, ui->DelMessage, ui->Button1, ui->Button3,
                                       ui->Button5, ui->Button6, ui->ClrAllRec, ui->OpenCom})
    w->setEnabled(!busy);
  // During a list send Button1 is the stop button, so it comes back on after the loop has disabled
  // it.
  if (busy && line_->listSending()) ui->Button1->setEnabled(true);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // This only asks; closing does not wait here. The wait for the line to become quiet is in the
  // destructor, where line_ is reset.
  line_->stop();
  QWidget::closeEvent(event);
}

bool MainWindow::cellAt(const QPoint& viewportPos, int& col, int& row) const {
  const QModelIndex index = ui->StringGrid1->indexAt(viewportPos);
  // The outputs stay untouched when no cell is hit, so a caller must look at the return value
  // first.
  if (!index.isValid()) return false;
  col = index.column();
  // The handlers and list_ count rows the list's way, so the view's row is converted here, once
  // for both mouse events.
  row = MessageListModel::listRow(index.row());
  return true;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->StringGrid1->viewport()) {
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
      const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
      int col = -1, row = -1;
      const bool inCell = cellAt(pos, col, row);
      if (event->type() == QEvent::MouseMove) {
        // A move outside the cells is passed on as -1, -1, so the pointer's shape is decided again
        // there instead of staying as the last cell left it. A press outside the cells is ignored.
        StringGrid1MouseMove(inCell ? col : -1, inCell ? row : -1);
      } else if (inCell) {
        StringGrid1MouseDown(col, row);
      }
    }
  }
  // The base class returns false, so the grid still handles the event itself.
  return QWidget::eventFilter(watched, event);
}

// --- Address, port, the other windows -----------------------------------------

void MainWindow::SelAddressChange() {
  const std::optional<QByteArray> after =
      line_->chooseAddress(bytesOf(ui->SelAddress->currentText()));
  // A returned text replaces what the box shows, which can run this handler again. With nothing
  // returned, the text and the caret stay as typed.
  if (after) {
    ui->SelAddress->setEditText(codePage_.decode(*after));
    ui->SelAddress->lineEdit()->home(false);  // a text wider than the box shows its start
  }
}

// The port number is read at the click, but whether to hold or release is decided on the line.
void MainWindow::OpenComClick() { line_->holdOrReleasePort(heldPortNumber(readValues())); }

void MainWindow::showHoldResult(core::HoldResult result) {
  switch (result) {
    case core::HoldResult::Held:
      ui->ComState->setText(caption::kComStateOk);
      ui->OpenCom->setText(caption::kClosePort);
      ui->SelComNum->setEnabled(false);  // the held port's number may not change under it
      return;
    // After a refusal the button's caption and the port box stay as they are, so another port can
    // be chosen and tried.
    case core::HoldResult::Refused: ui->ComState->setText(caption::kComStateError); return;
    case core::HoldResult::Released:
      ui->ComState->setText(caption::kComStateClosed);
      ui->OpenCom->setText(caption::kOpenPort);
      ui->SelComNum->setEnabled(true);
      return;
  }
}

void MainWindow::SetLEDScrClick() {
  if (form2_) form2_->showForSettings();
}

void MainWindow::helpClick() {
  if (form3_) form3_->showNotice();
}

// --- The editor and the list ----------------------------------------------------

void MainWindow::RecContextChange() {
  QPlainTextEdit* editor = ui->RecContext;
  const core::EditorCheck check = core::checkEditorText(editor->toPlainText(), codePage_);
  // This ends the recursion: the replacement set below comes back through this handler and needs
  // no further change.
  if (!check.changed()) return;
  if (!check.unencodable.isEmpty())
    prompter_->warning(core::unencodableWarningText(check.unencodable),
                       QString::fromUtf8(core::kContentTooLongCaption));
  if (check.overLimit)
    prompter_->warning(QString::fromUtf8(core::kContentTooLongText),
                       QString::fromUtf8(core::kContentTooLongCaption));
  // Read before setPlainText, which sends the caret back to the start.
  const int position = editor->textCursor().position();
  editor->setPlainText(check.replacement);  // runs this handler again, which finds nothing to do
  QTextCursor cursor = editor->textCursor();
  // characterCount includes the closing paragraph separator: "abc" counts 4, so 3 is the last
  // position the caret can take. A caret beyond a shortened text lands there.
  cursor.setPosition(qMin(position, static_cast<int>(editor->document()->characterCount()) - 1));
  editor->setTextCursor(cursor);
}

void MainWindow::RecBackChange() {
  QLineEdit* note = ui->RecBack;
  const core::CodePage::Encoded encoded = codePage_.encode(note->text());
  // Also ends the recursion, since setText below runs this handler again with text decoded from
  // the code page's own bytes.
  if (encoded.ok()) return;
  prompter_->warning(core::unencodableWarningText(encoded.unencodable),
                     QString::fromUtf8(core::kContentTooLongCaption));
  const int position = note->cursorPosition();
  note->setText(codePage_.decode(encoded.bytes));
  // The new text may be shorter than the old one: a caret at 5 in a text now 4 long goes to 4.
  note->setCursorPosition(qMin(position, static_cast<int>(note->text().size())));
}

void MainWindow::SaveOrNotChange() {
  ui->SelRecNum->setEnabled(core::slotChoiceEnabled(ui->SaveOrNot->currentIndex()));
}

void MainWindow::PartitionDisplayClick() {
  const bool checked = ui->PartitionDisplay->isChecked();
  ui->SelTimes->setEnabled(core::repeatChoiceEnabled(checked));
  ui->SelEffect->setEnabled(core::effectChoiceEnabled(checked));
}

void MainWindow::Button2Click() {
  core::RecordEditorTexts texts;
  texts.effect = ui->SelEffect->currentText();
  texts.colour = ui->LEDcolor->currentText();
  texts.repeat = ui->SelTimes->currentText();
  texts.content = ui->RecContext->toPlainText();
  texts.note = ui->RecBack->text();
  texts.partition = ui->PartitionDisplay->isChecked();
  const core::EncodedRecord record = core::encodeRecord(texts, codePage_);
  // Characters that cannot be encoded bring a warning only; the record is submitted all the same.
  if (!record.unencodable.isEmpty())
    prompter_->warning(core::unencodableWarningText(record.unencodable),
                       QString::fromUtf8(core::kContentTooLongCaption));
  // Handed over again just before the submit, so the record goes to the position the box shows
  // now.
  list_.setSubmitPosition(ui->SelRecNum->currentText());
  const core::SubmitResult result = list_.submit(record.values);
  const QString text = core::submitStatusText(result, settings_.uiLanguage);
  // A result with no text of its own leaves the previous status standing.
  if (!text.isEmpty()) showStatus(text);
}

void MainWindow::RecDell(int row) { list_.deleteRow(row); }

void MainWindow::StringGrid1MouseDown(int col, int row) {
  switch (list_.clickAction(col, row)) {
    case core::ClickAction::ConfirmDelete:
      // The row goes only after a Yes; any other answer leaves the list as it is.
      if (prompter_->askYesNo(QString::fromUtf8(core::kDeleteQuestionText),
                              QString::fromUtf8(core::kDeleteQuestionCaption)))
        RecDell(row);
      return;
    case core::ClickAction::Modify: {
      const core::RecordLoad load = list_.loadForModify(row);
      ui->RecBack->setText(codePage_.decode(load.note));
      // The full cell: the editor's own limit warns and cuts an overlong one.
      ui->RecContext->setPlainText(
          core::editorText(list_.cell(core::kContentColumn, row), codePage_));
      auto choose = [this](QComboBox* box, const QByteArray& cell) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        // Finds the item that stands for the cell's bytes. When none does, the index is negative
        // and the box keeps its present choice.
        const int index = core::itemIndexForCell(items, cell, codePage_);
        if (index >= 0) box->setCurrentIndex(index);
      };
      choose(ui->SelTimes, load.repeat);
      choose(ui->LEDcolor, load.colour);
      choose(ui->SelEffect, load.effect);
      return;
    }
    case core::ClickAction::None: return;
  }
}

void MainWindow::StringGrid1MouseMove(int col, int row) {
  const bool hand = list_.pointerShape(col, row) == core::PointerShape::Hand;
  ui->StringGrid1->viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// --- The list file ----------------------------------------------------------------

namespace {

// The part that opening and saving share; SaveFileClick adds a first name and the overwrite
// question to its own copy.
core::FileDialogRequest listFileDialog() {
  core::FileDialogRequest request;
  request.filterName = form1::kListFileFilterName;
  request.filterPattern = form1::kListFileFilterPattern;
  request.defaultSuffix = form1::kListFileSuffix;
  request.directory = QDir::currentPath();
  return request;
}

}  // namespace

void MainWindow::SaveFileClick() {
  core::FileDialogRequest request = listFileDialog();  // SaveDialog1
  request.initialName = form1::kListFileInitialName;
  request.confirmOverwrite = true;
  const QString name = prompter_->askSaveFileName(request);
  // An empty name means the dialog was cancelled, which is not an error and shows nothing.
  if (name.isEmpty()) return;
  const core::ListFileResult result = core::saveListFile(list_, name);
  if (!result.ok()) prompter_->error(result.message);
}

void MainWindow::OpenFileClick() {
  const QString name = prompter_->askOpenFileName(listFileDialog());  // OpenDialog1
  if (name.isEmpty()) return;
  const core::ListFileResult result = core::openListFile(list_, name);
  if (!result.ok()) {
    prompter_->error(result.message);
    return;
  }
  // From here on the file counts as opened. Warnings do not undo that; they are gathered into one
  // box, a line each, under the button's own caption.
  if (result.warnings.isEmpty()) return;
  QStringList lines;
  for (const core::ListFileWarning& warning : result.warnings) lines << warning.text;
  prompter_->warning(lines.join(QLatin1Char('\n')), ui->OpenFile->text());
}

// --- The display operations, on the line ---------------------------------------

void MainWindow::SendNotSaveClick() { line_->sendMessageNow(messageRequest(readValues())); }
// The controls are read at the click, so later edits do not alter an operation already queued.
void MainWindow::DelMessageClick() { line_->deleteStored(deleteRequest(readValues())); }
void MainWindow::Button3Click() { line_->setClocks(clockRequest(readValues(), codePage_)); }
void MainWindow::Button5Click() { line_->resetControllers(messageRequest(readValues())); }
void MainWindow::Button6Click() { line_->writeClockDirect(heldPortNumber(readValues())); }
void MainWindow::ClrAllRecClick() { line_->clearAllStored(); }

// The list as it is now goes; editing, saving and opening files go on while
// it does. A click while it runs stops it between rows.
void MainWindow::Button1Click() {
  if (line_->listSending()) {
    line_->stop();
    return;
  }
  // Kept before the stop caption replaces it, so that listSendEnded can put back the wording of
  // either language.
  button1Caption_ = ui->Button1->text();
  line_->clearAndSendList(listSendRequest(readValues()), core::snapshotOf(list_));
  // busyChanged(true) is emitted only when the pending count goes from 0 to 1. From 1 to 2 no
  // signal comes, so setLineBusy would not turn the button on.
  ui->Button1->setEnabled(true);  // also behind another operation still on the line
  ui->Button1->setText(settings_.uiLanguage == UiLanguage::English ? form1::kStopSendingEnglish
                                                                   : form1::kStopSendingChinese);
}

void MainWindow::listSendEnded() {
  ui->Button1->setText(button1Caption_);
  // The worker posts taskEnded after the send's result, so busy() is normally still true here and
  // the button stays off until busyChanged(false) arrives. If an error box came first and let
  // taskEnded run meanwhile, the button is enabled right here.
  ui->Button1->setEnabled(!line_->busy());
}

void MainWindow::Button4Click() {
  // Runs on this thread without waiting for the line. Setting the text then passes through
  // RecContextChange, so the lengthened content meets the same limit as typed text.
  const core::ContentWithPlaceholder result = line_->appendTimePlaceholder(readValues().RecContext);
  ui->RecContext->setPlainText(core::editorText(result.content, codePage_));
}

}  // namespace windows
