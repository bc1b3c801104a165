// What the window tests share: controls reached by object name, as the
// operators' documentation names them (never through a window's generated
// form), and clicks and typing as a person makes them. Boxes and dialogs
// are answered by testing_ops::ScriptedPrompter.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "scripted_prompter.h"

namespace window_testing {

// The child control `name` of `window`; a missing one fails the test.
template <typename T>
T* child(const QObject* window, const char* name) {
  T* control = window->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

inline void click(const QObject* window, const char* button) {
  QTest::mouseClick(child<QAbstractButton>(window, button), Qt::LeftButton);
}

// Types into an editable list as the operator does; characters beyond ASCII
// arrive as an input method commits them.
inline void type(QComboBox* box, const QString& text) {
  box->lineEdit()->clear();
  for (const QChar c : text) {
    if (c.unicode() < 0x80) QTest::keyClicks(box->lineEdit(), QString(c));
    else box->lineEdit()->insert(QString(c));
  }
}

// The settings dialog's controls the tests read and set.
struct Form2Controls {
  explicit Form2Controls(const QObject* form) : form(form) {}
  const QObject* form;
  QPushButton* Button1 = child<QPushButton>(form, "Button1");
  QPushButton* Button2 = child<QPushButton>(form, "Button2");
  QCheckBox* CheckBox1 = child<QCheckBox>(form, "CheckBox1");
  QCheckBox* CheckBox2 = child<QCheckBox>(form, "CheckBox2");
  QComboBox* ComboBox2 = child<QComboBox>(form, "ComboBox2");
  QLineEdit* Edit1 = child<QLineEdit>(form, "Edit1");
  QComboBox* FontS = child<QComboBox>(form, "FontS");
  QGroupBox* GroupBox1 = child<QGroupBox>(form, "GroupBox1");
  QComboBox* LEDAddress = child<QComboBox>(form, "LEDAddress");
  QComboBox* LEDNewAdd = child<QComboBox>(form, "LEDNewAdd");
  QComboBox* LED_OE = child<QComboBox>(form, "LED_OE");
  QComboBox* LEDsize = child<QComboBox>(form, "LEDsize");
  QComboBox* LEDspeed = child<QComboBox>(form, "LEDspeed");
  QComboBox* LEDtime = child<QComboBox>(form, "LEDtime");
  QLabel* Label17 = child<QLabel>(form, "Label17");
  QLabel* Label18 = child<QLabel>(form, "Label18");
  QLabel* Label2 = child<QLabel>(form, "Label2");
  QLabel* Label5 = child<QLabel>(form, "Label5");
  QLabel* Label9 = child<QLabel>(form, "Label9");
  QComboBox* Scan = child<QComboBox>(form, "Scan");
  QComboBox* SetPartitionSize = child<QComboBox>(form, "SetPartitionSize");
};

// The notice window's controls.
struct Form3Controls {
  explicit Form3Controls(const QObject* form) : form(form) {}
  const QObject* form;
  QPushButton* Button1 = child<QPushButton>(form, "Button1");
  QLabel* Image1 = child<QLabel>(form, "Image1");
  QPlainTextEdit* Memo1 = child<QPlainTextEdit>(form, "Memo1");
};

}  // namespace window_testing
