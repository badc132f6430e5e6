// The advanced settings dialog on its own, offscreen: the timing sliders and
// their boxes, Enter in a timing box, the focus after a failed timing check,
// the dialog's default size against its content in every family member and
// both languages, and the subnet mask box's default on the work-type page.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QtTest/QTest>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>

#include "CAdvanceDlg.h"
#include "CConfigForm.h"

using torvix::config::AdvanceConfig;
using torvix::config::AdvanceForm;
using torvix::config::AdvanceKind;
using torvix::config::AdvancedDialogSetup;
using torvix::config::Language;
using torvix::config::PageKind;
using torvix::config::ui::CAdvanceDlg;
using torvix::config::ui::CConfigForm;

namespace {

// One offscreen application for the process, never destroyed: key events
// register an input device with it whose destructor must not run after
// Qt's own statics are gone at exit.
QApplication& DialogApplication() {
  static int argc = 1;
  static char name[] = "gui_advance_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

AdvanceConfig sampleAdvance() {
  AdvanceConfig a;
  torvix::config::clearAdvance(a);
  a.channelList = 0x3FFF;
  a.UartType.baud = 115200;
  a.escapeTime = 5000;
  a.framePeriod = 300;
  a.frameLength = 512;
  a.escapeChar = 0x1B;
  a.retry = 255;
  a.web = {1, 80};
  std::memcpy(a.systemPassword, "abc123", 7);
  return a;
}

class AdvanceDlgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { DialogApplication(); }

  // A shown, active dialog whose failure messages are collected.
  std::unique_ptr<CAdvanceDlg> open(AdvanceKind kind = AdvanceKind::CAdvance,
                                    Language language = torvix::config::kEnglish) {
    auto dialog = std::make_unique<CAdvanceDlg>(AdvancedDialogSetup{kind, sampleAdvance(), 0, false}, language);
    dialog->setMessageHandler([this](const QString& text) { messages_.push_back(text.toStdString()); });
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    return dialog;
  }

  std::vector<std::string> messages_;
};

using Box = std::string AdvanceForm::*;

TEST_F(AdvanceDlgTest, SlidersStartAtTheRecordAndWriteTheirBoxWhenMoved) {
  struct Case {
    const char* name;
    Box box;
    int start;     // position for the sample record
    int moveTo;    // a position the user drags to
    const char* shown;
  };
  const Case cases[] = {
      {"escape time", &AdvanceForm::escapeTime, 50, 37, "3700"},
      {"framing period", &AdvanceForm::framePeriod, 6, 200, "10000"},
      {"framing length", &AdvanceForm::frameLength, 512, 33, "33"},
  };
  auto dialog = open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSlider* slider = dialog->slider(c.box);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), c.start);
    slider->setValue(c.moveTo);
    EXPECT_EQ(dialog->edit(c.box)->text().toStdString(), c.shown);
  }
  // Placing the sliders did not round the boxes: 300 is not a multiple the
  // period slider can show exactly, yet the box kept it until moved.
  EXPECT_EQ(dialog->record().framePeriod, 300);
}

TEST_F(AdvanceDlgTest, ABoxThatLosesTheFocusMovesItsSliderWhenItsValueFits) {
  struct Case {
    Box box;
    const char* typed;
    int slider;  // -1: stays where it was
  };
  const Case cases[] = {
      {&AdvanceForm::escapeTime, "99", -1},      {&AdvanceForm::escapeTime, "100", 1},
      {&AdvanceForm::escapeTime, "250", 2},      {&AdvanceForm::escapeTime, "10000", 100},
      {&AdvanceForm::escapeTime, "10001", -1},   {&AdvanceForm::escapeTime, "abc", -1},
      {&AdvanceForm::framePeriod, "10000", 200}, {&AdvanceForm::framePeriod, "10001", -1},
      {&AdvanceForm::framePeriod, "120", 2},     {&AdvanceForm::frameLength, "31", -1},
      {&AdvanceForm::frameLength, "32", 32},     {&AdvanceForm::frameLength, "1024", 1024},
      {&AdvanceForm::frameLength, "1025", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto dialog = open();
    QLineEdit* box = dialog->edit(c.box);
    QSlider* slider = dialog->slider(c.box);
    const int before = slider->value();
    box->setFocus();
    ASSERT_TRUE(box->hasFocus());
    box->setText(c.typed);
    dialog->edit(&AdvanceForm::password)->setFocus();
    EXPECT_EQ(slider->value(), c.slider < 0 ? before : c.slider);
    EXPECT_EQ(box->text(), c.typed);  // the box keeps what was typed
  }
}

TEST_F(AdvanceDlgTest, FocusGoingToCancelLeavesTheSlider) {
  auto dialog = open();
  QLineEdit* box = dialog->edit(&AdvanceForm::escapeTime);
  box->setFocus();
  box->setText("100");
  dialog->cancelButton()->setFocus();
  EXPECT_EQ(dialog->slider(&AdvanceForm::escapeTime)->value(), 50);
}

TEST_F(AdvanceDlgTest, EnterInATimingBoxMovesToOkAndASecondEnterRunsTheChecks) {
  for (Box box : {&AdvanceForm::escapeTime, &AdvanceForm::framePeriod, &AdvanceForm::frameLength}) {
    auto dialog = open();
    QLineEdit* edit = dialog->edit(box);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_TRUE(dialog->okButton()->hasFocus());
    EXPECT_TRUE(messages_.empty());
    QTest::keyClick(dialog->okButton(), Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
  }
}

TEST_F(AdvanceDlgTest, EnterInAnotherBoxRunsTheChecksAtOnce) {
  auto dialog = open();
  QLineEdit* password = dialog->edit(&AdvanceForm::password);
  password->setFocus();
  QTest::keyClick(password, Qt::Key_Return);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(AdvanceDlgTest, AFailedTimingCheckPutsTheFocusIntoItsBox) {
  struct Case {
    Box box;
    const char* value;
    Box focused;
  };
  const Case cases[] = {
      {&AdvanceForm::escapeTime, "99", &AdvanceForm::escapeTime},
      {&AdvanceForm::framePeriod, "10001", &AdvanceForm::framePeriod},
      {&AdvanceForm::framePeriod, "5000", &AdvanceForm::framePeriod},  // not below the escape time
      {&AdvanceForm::frameLength, "31", &AdvanceForm::frameLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    messages_.clear();
    auto dialog = open();
    dialog->edit(c.box)->setText(c.value);
    dialog->okButton()->click();
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->edit(c.focused)->hasFocus());
  }
}

// Every control of the dialog shows whole at its default size, nothing to
// scroll, in each family member and both languages: no row is squeezed
// below the height it needs, none lies outside the dialog.
TEST_F(AdvanceDlgTest, EveryRowFitsAtTheDefaultSize) {
  const AdvanceKind kinds[] = {AdvanceKind::CAdvance,     AdvanceKind::CAdvanceAODV,  AdvanceKind::CAdvanceAP,
                               AdvanceKind::CAdvanceMorv, AdvanceKind::CAdvanceMorvB, AdvanceKind::CAdvanceTesk};
  for (AdvanceKind kind : kinds) {
    for (Language language : {torvix::config::kChinese, torvix::config::kEnglish}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << " language " << static_cast<int>(language));
      auto dialog = open(kind, language);
      EXPECT_TRUE(dialog->findChildren<QScrollArea*>().isEmpty());
      const QRect inside = dialog->rect();
      for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (!w->isVisible() || (!qobject_cast<QComboBox*>(w) && !qobject_cast<QLineEdit*>(w) &&
                                !qobject_cast<QAbstractButton*>(w) && !qobject_cast<QSlider*>(w)))
          continue;
        const QRect r(w->mapTo(dialog.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(inside.contains(r)) << w->metaObject()->className() << " at " << r.y();
        EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->metaObject()->className();
      }
      QComboBox* stopBits = dialog->combo(&AdvanceForm::stopBitsPosition);
      ASSERT_NE(stopBits, nullptr);
      EXPECT_GE(stopBits->height(), stopBits->sizeHint().height());
    }
  }
}

// A plain list parameter gets its list from its row: shown at the
// record's value, collected back on OK, absent where its row says so.
TEST_F(AdvanceDlgTest, PlainListParameterIsShownAndCollectedFromItsRow) {
  auto dialog = open();
  QComboBox* gpio = dialog->plainCombo(torvix::config::Verb::IOM);
  ASSERT_NE(gpio, nullptr);
  EXPECT_EQ(gpio->currentIndex(), 0);
  EXPECT_EQ(gpio->count(), 3);
  gpio->setCurrentIndex(2);
  dialog->okButton()->click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(dialog->record().gpio1Mode, 2);
  EXPECT_EQ(open(AdvanceKind::CAdvanceTesk)->plainCombo(torvix::config::Verb::IOM), nullptr);
}

TEST_F(AdvanceDlgTest, MaskBoxOffersTheUsualMaskOnTheWorkTypePage) {
  struct Case {
    PageKind page;
    const char* shown;
    const char* afterFocus;
  };
  const Case cases[] = {
      {PageKind::CBaseConfigMorv, "0.0.0.0", "255.255.255.0"},
      {PageKind::CBaseConfigMorv, "255.255.0.0", "255.255.0.0"},
      {PageKind::CBaseConfigMorv, "", ""},
      {PageKind::BaseConfig, "0.0.0.0", "0.0.0.0"},
      {PageKind::CBaseConTesk, "0.0.0.0", "0.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    CConfigForm form;
    form.setPage(c.page, 0);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QLineEdit* mask = form.maskEdit();
    mask->setEnabled(true);
    mask->setText(c.shown);
    mask->setFocus();
    EXPECT_EQ(mask->text().toStdString(), c.afterFocus);
  }
}

}  // namespace
