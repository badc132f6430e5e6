// The wireless and serial settings dialogs and the scan progress dialog:
// captions in both languages, what OK stores, what it refuses and says.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include "CScan.h"
#include "CSeriesSet.h"
#include "CWlSet.h"
#include "GuiFixture.h"

namespace {

// The all-0xFF MAC is the record the dialog shows as no fixed MAC: the box is unchecked and the
// edit empty. kSomeMac is shown as ACCF2301020A.
const CWlSet::Password kPassword{'1', '2', '3', '4', '5', '6'};
const CWlSet::Mac kNoMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const CWlSet::Mac kSomeMac{0xAC, 0xCF, 0x23, 0x01, 0x02, 0x0A};

// Texts in the order given. Used with findChildren, so the expected lists rely on the order in
// which findChildren returns the dialog's children.
QStringList texts(const QList<QLabel*>& labels) {
  QStringList out;
  for (const QLabel* label : labels) out << label->text();
  return out;
}
QStringList texts(const QList<QPushButton*>& buttons) {
  QStringList out;
  for (const QPushButton* button : buttons) out << button->text();
  return out;
}
// Combo entries by index, so the lists also fix which index selects which value.
QStringList items(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

class WlSetDialog : public GuiTest {
 protected:
  // Runs OK on a dialog: the messages it shows, and whether it closed.
  bool pressOk(CWlSet& dialog) {
    // The sink takes the place of a message box, so each refusal text is recorded without blocking
    // the test.
    dialog.setMessageSink([this](const QString& text) { messages_ << text; });
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    // accept() runs the dialog's checks. A refused OK emits no accepted signal, so the count stays
    // 0.
    dialog.accept();
    return accepted.count() == 1;
  }
  QStringList messages_;
};

}  // namespace

TEST_F(WlSetDialog, CaptionsInBothLanguages) {
  struct Case {
    int language;
    QStringList want;  // title, password label, check box, OK, Cancel
  };
  for (const Case& c : {Case{0, {"无线设置", "系统密码", "指定Mac地址", "确定", "取消"}},
                        Case{1, {"Wireless Setting", "Password:", "Fix MAC Address", "OK", "Cancel"}}}) {
    // Built fresh per language, since captions are set when the dialog is made.
    CWlSet dialog(torvix::languageFromFlag(c.language), kPassword, kNoMac);
    // The expected list has exactly one label and two buttons, so any extra QLabel or QPushButton
    // child breaks the comparison.
    const QStringList got = QStringList{dialog.windowTitle()} + texts(dialog.findChildren<QLabel*>()) +
                            QStringList{dialog.fixMacCheck()->text()} + texts(dialog.findChildren<QPushButton*>());
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(WlSetDialog, OpensFromTheStoredRecord) {
  CWlSet unset(torvix::kChinese, kPassword, kNoMac);
  EXPECT_EQ(unset.passwordEdit()->text(), "123456");
  // The limits match six password characters and twelve hex digits of a MAC.
  EXPECT_EQ(unset.passwordEdit()->maxLength(), 6);
  EXPECT_EQ(unset.macEdit()->maxLength(), 12);
  EXPECT_FALSE(unset.fixMacCheck()->isChecked());
  EXPECT_FALSE(unset.macEdit()->isEnabled());
  EXPECT_TRUE(unset.macEdit()->text().isEmpty());

  CWlSet fixed(torvix::kChinese, kPassword, kSomeMac);
  EXPECT_TRUE(fixed.fixMacCheck()->isChecked());
  EXPECT_TRUE(fixed.macEdit()->isEnabled());
  // A fixed MAC is shown as twelve uppercase hex digits without separators.
  EXPECT_EQ(fixed.macEdit()->text(), "ACCF2301020A");
  fixed.fixMacCheck()->setChecked(false);
  EXPECT_FALSE(fixed.macEdit()->isEnabled());
}

TEST_F(WlSetDialog, OkRefusesBadTextsWithTheirMessage) {
  const QString passwordMessage[2] = {QString::fromUtf8("系统密钥长度不为6！"), "The system password length must be 6!"};
  const QString macMessage[2] = {QString::fromUtf8("请输入正确的MAC地址！"), "Please enter the right mac address"};
  struct Case {
    const char* password;
    bool fixMac;
    const char* mac;
    int message;  // 0 password, 1 MAC
  };
  const Case cases[] = {
      {"12345", false, "", 0},              // five characters
      {"", false, "", 0},                   // empty
      {"密码密码密码", false, "", 0},       // six characters, not six bytes
      {"123456", true, "ACCF2301020G", 1},  // a G among twelve
      {"123456", true, "ACCF2301020", 1},   // eleven digits
      {"123456", true, "", 1},
      {"12345", true, "bad", 0},            // the password is checked first
  };
  // Every case runs on a new dialog in each language, so no state carries over between cases.
  for (int language : {0, 1}) {
    for (const Case& c : cases) {
      CWlSet dialog(torvix::languageFromFlag(language), kPassword, kNoMac);
      dialog.passwordEdit()->setText(QString::fromUtf8(c.password));
      dialog.fixMacCheck()->setChecked(c.fixMac);
      dialog.macEdit()->setText(c.mac);
      messages_.clear();
      EXPECT_FALSE(pressOk(dialog)) << c.password << " " << c.mac;
      // Each refusal gives exactly one message, in the dialog's language.
      EXPECT_EQ(messages_, QStringList{c.message == 0 ? passwordMessage[language] : macMessage[language]})
          << c.password << " " << c.mac;
      // A refused OK leaves the record as it was.
      EXPECT_EQ(dialog.password(), kPassword);
      EXPECT_EQ(dialog.mac(), kNoMac);
    }
  }
}

TEST_F(WlSetDialog, OkStoresPasswordAndMac) {
  CWlSet dialog(torvix::kEnglish, kPassword, kNoMac);
  dialog.passwordEdit()->setText("abcdef");
  dialog.fixMacCheck()->setChecked(true);
  // Lower-case hex is accepted and stored as the same bytes as kSomeMac.
  dialog.macEdit()->setText("accf2301020a");
  EXPECT_TRUE(pressOk(dialog));
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_EQ(dialog.password(), (CWlSet::Password{'a', 'b', 'c', 'd', 'e', 'f'}));
  EXPECT_EQ(dialog.mac(), kSomeMac);

  // Clearing the check box forgets the fixed MAC, whatever the edit holds.
  CWlSet clearing(torvix::kEnglish, kPassword, kSomeMac);
  clearing.fixMacCheck()->setChecked(false);
  clearing.macEdit()->setText("nonsense");
  EXPECT_TRUE(pressOk(clearing));
  EXPECT_EQ(clearing.mac(), kNoMac);
}

TEST_F(GuiTest, SerialSettingsDialogCaptionsListsAndRecord) {
  struct Case {
    int language;
    QStringList labels;
    QStringList parity;
    QStringList buttons;
    const char* title;
  };
  for (const Case& c : {Case{0, {"波特率:", "校验位:", "数据位:", "停止位:"}, {"无校验", "奇校验", "偶校验"},
                             {"确认", "取消"}, "串口设置"},
                        Case{1, {"Baud Rate:", "Parity Bit:", "Data Bit:", "Stop Bit:"}, {"None", "Odd", "Even"},
                             {"OK", "Cancel"}, "Serial Setting"}}) {
    // Going by the checks below, the record's stop bit and parity are combo indices: stop bit 1
    // selects "2" and parity 2 selects the third entry.
    CSeriesSet dialog(torvix::languageFromFlag(c.language), comm_param{9600, 0, 1, 2});
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(texts(dialog.findChildren<QLabel*>()), c.labels);
    EXPECT_EQ(items(dialog.parityCombo()), c.parity);
    EXPECT_EQ(texts(dialog.findChildren<QPushButton*>()), c.buttons);
    // Baud rates run from fastest to slowest, so index 7 is 1200, which the next test uses.
    EXPECT_EQ(items(dialog.baudCombo()),
              QStringList({"115200", "57600", "38400", "19200", "9600", "4800", "2400", "1200"}));
    EXPECT_EQ(items(dialog.dataBitCombo()), QStringList{"8"});
    EXPECT_EQ(items(dialog.stopBitCombo()), QStringList({"1", "2"}));
    EXPECT_EQ(dialog.baudCombo()->currentText(), "9600");
    EXPECT_EQ(dialog.stopBitCombo()->currentIndex(), 1);
    EXPECT_EQ(dialog.parityCombo()->currentIndex(), 2);
  }
}

TEST_F(GuiTest, SerialSettingsDialogStoresOnOkOnly) {
  // 14400 is not offered: the dialog opens at 115200.
  CSeriesSet odd(torvix::kChinese, comm_param{14400, 0, 0, 0});
  // The fallback is the first entry, 115200.
  EXPECT_EQ(odd.baudCombo()->currentText(), "115200");

  CSeriesSet dialog(torvix::kChinese, comm_param{115200, 0, 0, 0});
  // Index 7 is 1200, stop-bit index 1 is "2", and parity index 1 is the odd entry.
  dialog.baudCombo()->setCurrentIndex(7);
  dialog.stopBitCombo()->setCurrentIndex(1);
  dialog.parityCombo()->setCurrentIndex(1);
  // Reject keeps the record. The later accept on the same object stores what the combos hold.
  dialog.reject();
  EXPECT_EQ(dialog.settings().baud, 115200);
  EXPECT_EQ(dialog.settings().parity, 0);
  dialog.accept();
  EXPECT_EQ(dialog.settings().baud, 1200);
  // 0 is the index of the only data-bit entry, "8".
  EXPECT_EQ(dialog.settings().databit, 0);
  EXPECT_EQ(dialog.settings().stopbit, 1);
  EXPECT_EQ(dialog.settings().parity, 1);
}

TEST_F(GuiTest, ScanDialogFillsItsBarAndClosesItself) {
  CScan scan(torvix::kChinese);
  EXPECT_TRUE(scan.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(scan.progressBar()->minimum(), 0);
  EXPECT_EQ(scan.progressBar()->maximum(), 10);
  QList<int> positions;
  QObject::connect(scan.progressBar(), &QProgressBar::valueChanged, [&](int value) { positions << value; });
  // A stuck dialog would hang the test: give up after 10 s.
  QTimer::singleShot(10000, &scan, &QDialog::reject);
  // The dialog accepts on its own once the bar is full. The timer only fires if it never does,
  // making exec return Rejected and fail.
  EXPECT_EQ(scan.exec(), QDialog::Accepted);
  // Every step from 1 to 10 is seen exactly once, in order.
  EXPECT_EQ(positions, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(GuiTest, ScanDialogClosedEarlyStopsItsWorker) {
  // Held on the heap so the test can destroy it at a chosen moment.
  auto scan = std::make_unique<CScan>(torvix::kEnglish);
  // Rejected after 300 ms, before the bar can reach 10.
  QTimer::singleShot(300, scan.get(), &QDialog::reject);
  EXPECT_EQ(scan->exec(), QDialog::Rejected);
  EXPECT_LT(scan->progressBar()->value(), 10);
  scan.reset();  // joins the worker; nothing is posted to the gone dialog
  // Runs any events still queued after the dialog is gone. Returning without a crash is what this
  // test checks.
  QCoreApplication::processEvents();
}
