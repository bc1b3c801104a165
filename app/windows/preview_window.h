// The preview: the sign as it would show the operator's message, before any
// byte goes out. The frame comes from the same core function the send uses
// and is shown by the virtual display's decoder, model and renderer, so the
// preview and a sign on the line cannot disagree.
//
// PreviewWindow is the window (object name "Preview"): an LED matrix
// ("PreviewMatrix") animated about 30 times a second, looping over the
// message's showing. PreviewFollower ties it to the main window: the
// "PreviewButton" and Ctrl+P open it; the editor and its choices, or the
// list row last selected, are what it shows.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "codepage.h"
#include "display_model.h"
#include "renderer.h"
#include "settings.h"

namespace display {
class LedMatrixWidget;
class Preview;
}  // namespace display

namespace windows {

class MainWindow;
class SettingsDialog;

class PreviewWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPicturesPerSecond = 30;

  // The width and the last position come from `settings`; both are written
  // back to its file (core::saveRunningSettings) when they change.
  explicit PreviewWindow(const core::Settings& settings, QWidget* parent = nullptr);
  ~PreviewWindow() override;

  // The sign after `frame` arrived (empty: a sign that was sent nothing),
  // from the start of its showing. The same frame again changes nothing.
  void showFrame(const QByteArray& frame);
  QByteArray frame() const { return frame_; }

  int displayWidth() const { return settings_.displayWidth; }
  // 1 to 255 half characters; any other value is ignored.
  void setDisplayWidth(int halfCharacters);

  // Shows the window at its remembered position, in front.
  void open();

  // The picture `offset` ms after the frame arrived, held there until
  // resume(): for pictures and for comparing with a sign.
  void holdAt(display::Millis offset);
  void resume();

  display::LedMatrixWidget* matrix() const { return matrix_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void load();
  void showPicture();
  void rememberPosition();

  core::Settings settings_;
  std::unique_ptr<display::Preview> preview_;  // made at the first frame: the font is read then
  QByteArray frame_;
  bool loaded_ = false;
  display::Millis loop_ = 0;  // the showing's length; 0: the sign runs on by itself
  std::optional<display::Millis> held_;
  QElapsedTimer since_;
  QTimer timer_;
  display::LedMatrixWidget* matrix_ = nullptr;
};

// Keeps the preview showing what the main window would send: the editor
// with its effect, colour, repeat, font, partition and storing choices as
// they change, or a list row once one is selected, as the list send would
// send it. Nothing is built while the window is hidden.
class PreviewFollower : public QObject {
  Q_OBJECT

 public:
  PreviewFollower(MainWindow& form1, const core::Settings& settings);

  PreviewWindow& window() const { return *window_; }
  // A full settings send that went out sets the preview's width.
  void followSettingsSends(SettingsDialog* form2);

 public slots:
  void PreviewButtonClick();

 private:
  void followEditor();
  void followRow(int listRow);
  void refresh();
  QByteArray editorFrame() const;
  QByteArray rowFrame(int listRow) const;

  MainWindow& form1_;
  core::CodePage codePage_;
  QPointer<PreviewWindow> window_;
  int row_ = 0;  // the list row shown; 0: the editor
};

}  // namespace windows
