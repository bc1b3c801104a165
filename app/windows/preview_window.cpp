/*
 * Turns message frames into a moving LED picture and keeps that picture in step with the main
 * window. The follower listens to the editor, its choice boxes and the list's current row, builds
 * a frame from whichever changed last and hands it to the window. The window decodes the frame at
 * once when visible, or keeps it until shown. A timer then asks for the picture belonging to the
 * time elapsed since the load. Width and position changes are saved to the settings as they
 * happen.
 */
#include "preview_window.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include "captions.h"
#include "conversions.h"
#include "glyph_font.h"
#include "led_matrix_widget.h"
#include "main_window.h"
#include "main_window_values.h"
#include "message_frame.h"
#include "message_list_model.h"
#include "preview.h"
#include "settings_dialog.h"

namespace windows {

namespace {

// Gives null when no child has both this name and this type, so callers test the result and simply
// leave an absent control unconnected.
template <typename T>
T* control(QWidget& window, const char* name) {
  return window.findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

// --- The window -------------------------------------------------------------------

PreviewWindow::PreviewWindow(const core::Settings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), settings_(settings) {
  setObjectName(QStringLiteral("Preview"));
  setWindowTitle(settings_.uiLanguage == core::UiLanguage::English ? preview::kCaptionEnglish
                                                                   : preview::kCaptionChinese);
  matrix_ = new display::LedMatrixWidget;
  matrix_->setObjectName(QStringLiteral("PreviewMatrix"));
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The scroll area takes ownership of the matrix, and the layout makes the scroll area a child of
  // this window, so neither needs deleting.
  scroll->setWidget(matrix_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(scroll);

  // Whole milliseconds: 1000 / 30 gives 33.
  timer_.setInterval(1000 / kPicturesPerSecond);
  connect(&timer_, &QTimer::timeout, this, &PreviewWindow::showPicture);
  load();
}

// Once this destructor has run, a hide no longer reaches the override below, so a window still on
// screen saves its position here.
PreviewWindow::~PreviewWindow() {
  if (isVisible()) rememberPosition();
}

// The repeat test needs loaded_ too: a frame kept while hidden has not been decoded yet. Skipping
// a repeat also keeps the animation from jumping back to its start.
void PreviewWindow::showFrame(const QByteArray& frame) {
  if (loaded_ && frame == frame_) return;
  frame_ = frame;
  load();
}

void PreviewWindow::setDisplayWidth(int halfCharacters) {
  if (halfCharacters < 1 || halfCharacters > core::kMaxDisplayWidth ||
      halfCharacters == settings_.displayWidth)
    return;
  settings_.displayWidth = halfCharacters;
  core::saveRunningSettings(settings_);
  load();
}

void PreviewWindow::load() {
  // A hidden preview is brought up to date when it is shown.
  loaded_ = isVisible() || held_.has_value();
  if (!loaded_) {
    // Eight dot columns per half character: a width of 16 blanks a matrix of 128 columns.
    matrix_->setBitmap(display::Bitmap(settings_.displayWidth * 8));
    return;
  }
  if (!preview_)
    preview_ = std::make_unique<display::Preview>(display::defaultFont(),
                                                  settings_.codePage.toStdString());
  preview_->load(std::vector<std::uint8_t>(frame_.begin(), frame_.end()), settings_.displayWidth);
  loop_ = preview_->showDuration();
  // The clock restarts with each load, so offset 0 is the new frame's first picture.
  since_.start();
  showPicture();
}

void PreviewWindow::showPicture() {
  if (!preview_) return;
  display::Millis offset = held_ ? *held_ : since_.elapsed();
  // With a loop of 4000 ms, 9500 ms elapsed shows the picture at 1500. A held offset is not
  // wrapped, and a loop of 0 must not reach the division.
  if (!held_ && loop_ > 0) offset %= loop_;
  matrix_->setBitmap(preview_->pictureAt(offset));
}

void PreviewWindow::open() {
  if (!isVisible() && settings_.previewPosition) {
    // A position on a screen that is gone would put the window out of reach.
    if (QGuiApplication::screenAt(*settings_.previewPosition)) move(*settings_.previewPosition);
  }
  if (!isVisible()) {
    // Room for dots a reader sees at a glance, within the screen.
    const int margins = 2 * 8 + 4;
    QSize want(settings_.displayWidth * 8 * 6 + margins, display::Bitmap::kHeight * 6 + margins);
    if (const QScreen* s = screen()) want = want.boundedTo(s->availableGeometry().size() * 9 / 10);
    // The minimum is applied last, so it wins over the screen bound. A width of 16 asks for 16 * 8
    // * 6 + 20 = 788 pixels.
    resize(want.expandedTo(QSize(240, 80)));
  }
  show();
  raise();
  activateWindow();
}

void PreviewWindow::holdAt(display::Millis offset) {
  // Set before load(), which otherwise refuses to decode for a hidden window.
  held_ = offset;
  timer_.stop();
  if (!loaded_) load();
  showPicture();
}

void PreviewWindow::resume() {
  held_.reset();
  if (isVisible()) {
    timer_.start();
    load();
  }
}

void PreviewWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!loaded_) load();
  if (!held_) timer_.start();
}

void PreviewWindow::hideEvent(QHideEvent* event) {
  timer_.stop();
  rememberPosition();
  QWidget::hideEvent(event);
}

void PreviewWindow::rememberPosition() {
  // An empty remembered position equals no point, so the first hide saves; later ones write only
  // after a move.
  if (settings_.previewPosition == pos()) return;
  settings_.previewPosition = pos();
  core::saveRunningSettings(settings_);
}

// --- Following the main window -----------------------------------------------------

PreviewFollower::PreviewFollower(MainWindow& form1, const core::Settings& settings)
    : QObject(&form1), form1_(form1), codePage_(settings.codePage) {
  window_ = new PreviewWindow(settings, &form1);

  if (auto* button = control<QPushButton>(form1, "PreviewButton"))
    connect(button, &QPushButton::clicked, this, &PreviewFollower::PreviewButtonClick);
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), &form1);
  shortcut->setContext(Qt::WindowShortcut);
  connect(shortcut, &QShortcut::activated, this, &PreviewFollower::PreviewButtonClick);

  // Every choice the send reads.
  if (auto* editor = control<QPlainTextEdit>(form1, "RecContext"))
    connect(editor, &QPlainTextEdit::textChanged, this, &PreviewFollower::followEditor);
  for (const char* name :
       {"SelEffect", "LEDcolor", "SelTimes", "FontStyle", "SaveOrNot", "SelRecNum"}) {
    if (auto* box = control<QComboBox>(form1, name)) {
      // One pick in an editable box can raise both signals; showFrame() drops the second when the
      // frame is the same.
      connect(box, &QComboBox::currentIndexChanged, this, &PreviewFollower::followEditor);
      connect(box, &QComboBox::editTextChanged, this, &PreviewFollower::followEditor);
    }
  }
  if (auto* partition = control<QCheckBox>(form1, "PartitionDisplay"))
    connect(partition, &QCheckBox::toggled, this, &PreviewFollower::followEditor);

  if (auto* grid = control<QTableView>(form1, "StringGrid1")) {
    if (QItemSelectionModel* selection = grid->selectionModel())
      connect(selection, &QItemSelectionModel::currentChanged, this,
              [this](const QModelIndex& current) {
                if (current.isValid()) followRow(MessageListModel::listRow(current.row()));
              });
  }
}

void PreviewFollower::followSettingsSends(SettingsDialog* form2) {
  if (form2)
    connect(form2, &SettingsDialog::displayWidthSent, window_.data(),
            &PreviewWindow::setDisplayWidth);
}

void PreviewFollower::PreviewButtonClick() {
  // Opening comes first because refresh() does nothing while the window is hidden.
  window_->open();
  refresh();
}

void PreviewFollower::followEditor() {
  row_ = 0;
  refresh();
}

void PreviewFollower::followRow(int listRow) {
  if (listRow < 1) return;  // the captions' row
  row_ = listRow;
  refresh();
}

void PreviewFollower::refresh() {
  if (!window_ || !window_->isVisible()) return;
  window_->showFrame(row_ > 0 ? rowFrame(row_) : editorFrame());
}

// A choice the send could not read (a repeat that is not a number) sends
// nothing, and so the sign shows nothing new.
QByteArray PreviewFollower::editorFrame() const {
  try {
    return core::messageFrame(core::messageCall(messageRequest(form1_.readValues())),
                              form1_.CurrentAddress());
  } catch (const core::ConversionError&) {
    return QByteArray();
  }
}

QByteArray PreviewFollower::rowFrame(int listRow) const {
  const core::MessageList& list = form1_.list();
  if (listRow > list.lastRecord())
    return QByteArray();  // past the last record: the list send stops before it
  try {
    const core::ListSendRequest request = listSendRequest(form1_.readValues());
    return core::messageFrame(core::listRowCall(core::listRowOf(list, listRow), request, codePage_),
                              form1_.CurrentAddress());
  } catch (const core::ConversionError&) {
    return QByteArray();
  }
}

}  // namespace windows
