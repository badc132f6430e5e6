// The wireless side of the window against the simulated link service: the
// channel combo decides which channels are searched, modules over the air get
// their rows beside the port modules, the wireless settings dialog's password
// reaches the link, and an air row can be switched to. The serial settings
// dialog's choice reaches the open port.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "CSeriesSet.h"
#include "CWlSet.h"
#include "GuiFixture.h"
#include "modsim/AirService.h"
#include "modsim/Module.h"
#include "staCom.h"

namespace {

constexpr std::uint32_t kSearchFrame = 0xFF04;

QStringList rowTexts(const QTableWidget* list, int row) {
  QStringList texts;
  for (int column = 0; column < list->columnCount(); ++column) texts << list->item(row, column)->text();
  return texts;
}

void chooseEntry(QComboBox* combo, int entry) {
  combo->setCurrentIndex(entry);
  emit combo->activated(entry);
}

// Runs `edit` on the modal dialog of type T as soon as it is shown.
template <typename T>
void whenShown(std::function<void(T&)> edit) {
  QTimer::singleShot(0, [edit] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) edit(*dialog);
  });
}

}  // namespace

class WirelessWindow : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    air_ = std::make_unique<modsim::AirService>(pathOf("air.sock"));
  }
  void TearDown() override {
    GuiTest::TearDown();
    air_.reset();
  }
  std::unique_ptr<modsim::AirService> air_;
};

TEST_F(WirelessWindow, ChannelChoiceDecidesTheChannelsSearched) {
  air_->addModule("ACCF2300C006", 6, "000000");
  auto onPort = std::make_unique<modsim::PtyModule>();
  CVarnokDlg& dialog = startDialog({onPort->portPath()}, pathOf("air.sock"));
  // The link service is there: the channel controls are offered, off by default.
  EXPECT_TRUE(dialog.channelCombo()->isEnabled());
  EXPECT_EQ(dialog.channelCombo()->currentIndex(), 0);
  EXPECT_FALSE(dialog.channelSetButton()->isEnabled());

  chooseEntry(dialog.channelCombo(), 7);  // channel 6
  EXPECT_TRUE(dialog.channelSetButton()->isEnabled());
  air_->clearDatagrams();
  searchAndWait();
  EXPECT_EQ(air_->frameCount(kSearchFrame), 1);
  ASSERT_EQ(dialog.deviceList()->rowCount(), 2);
  EXPECT_EQ(rowTexts(dialog.deviceList(), 0).mid(0, 2), QStringList({"1 ", "UART"}));
  EXPECT_EQ(rowTexts(dialog.deviceList(), 1), QStringList({"2 ", "-", "CHL6", "ACCF2300C006"}));
  EXPECT_TRUE(dialog.modifyAllCheck()->isEnabled());

  // "Auto": every channel from 1 to 14.
  chooseEntry(dialog.channelCombo(), 1);
  air_->clearDatagrams();
  searchAndWait();
  EXPECT_EQ(air_->frameCount(kSearchFrame), 14);
  EXPECT_EQ(dialog.deviceList()->rowCount(), 2);

  // "Close": the air is not searched.
  chooseEntry(dialog.channelCombo(), 0);
  EXPECT_FALSE(dialog.channelSetButton()->isEnabled());
  air_->clearDatagrams();
  searchAndWait();
  EXPECT_EQ(air_->frameCount(kSearchFrame), 0);
  EXPECT_EQ(dialog.deviceList()->rowCount(), 1);

  // The channel entry is saved as entry - 1.
  chooseEntry(dialog.channelCombo(), 7);
  dialog.done(0);
  EXPECT_TRUE(readFile("user.ini").contains("Channel=6\r\n"));
}

TEST_F(WirelessWindow, AirModuleAloneIsOpenedAndSwitchedTo) {
  air_->addModule("ACCF2300C003", 3, "000000");
  air_->addModule("ACCF2300C004", 3, "000000");
  CVarnokDlg& dialog = startDialog({}, pathOf("air.sock"));
  chooseEntry(dialog.portCombo(), 0);
  chooseEntry(dialog.channelCombo(), 4);  // channel 3
  searchAndWait();
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
  ASSERT_EQ(dialog.deviceList()->rowCount(), 2);
  EXPECT_EQ(rowTexts(dialog.deviceList(), 0), QStringList({"1 ", "-", "CHL3", "ACCF2300C003"}));
  EXPECT_TRUE(dialog.sheet()->isEnabled());

  QSignalSpy switched(&dialog, &CVarnokDlg::switchFinished);
  dialog.switchToRow(1);
  ASSERT_TRUE(switched.wait(30000));
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
  EXPECT_EQ(dialog.discovery().openedRow(), 1);
}

TEST_F(WirelessWindow, PasswordFromTheSettingsDialogReachesTheLink) {
  air_->addModule("ACCF2300C00B", 11, "654321");
  CVarnokDlg& dialog = startDialog({}, pathOf("air.sock"));
  chooseEntry(dialog.portCombo(), 0);
  chooseEntry(dialog.channelCombo(), 12);  // channel 11
  // The default password does not reach this module.
  searchAndWait();
  EXPECT_EQ(dialog.deviceList()->rowCount(), 0);

  whenShown<CWlSet>([](CWlSet& settings) {
    settings.passwordEdit()->setText("654321");
    settings.accept();
  });
  dialog.channelSetButton()->click();
  EXPECT_EQ(dialog.settings().linkPassword, (torvix::app::LinkPassword{'6', '5', '4', '3', '2', '1'}));
  notices_.clear();
  searchAndWait();
  EXPECT_EQ(dialog.deviceList()->rowCount(), 1);

  // A fixed MAC from the dialog is kept and written at exit.
  whenShown<CWlSet>([](CWlSet& settings) {
    settings.fixMacCheck()->setChecked(true);
    settings.macEdit()->setText("ACCF2300C00B");
    settings.accept();
  });
  dialog.channelSetButton()->click();
  dialog.done(0);
  const QByteArray ini = readFile("user.ini");
  EXPECT_TRUE(ini.contains("Pass=654321\r\n"));
  EXPECT_TRUE(ini.contains("Mac=ACCF2300C00B"));
}

TEST_F(GuiTest, SerialSettingsChosenInTheDialogReachTheOpenPort) {
  auto only = std::make_unique<modsim::PtyModule>();
  CVarnokDlg& dialog = startDialog({only->portPath()});
  searchAndWait();
  ASSERT_TRUE(dialog.discovery().client().linkOpen());

  whenShown<CSeriesSet>([](CSeriesSet& settings) { settings.reject(); });
  dialog.portSetButton()->click();
  EXPECT_EQ(dialog.settings().serial.baud, 115200);

  whenShown<CSeriesSet>([](CSeriesSet& settings) {
    settings.baudCombo()->setCurrentIndex(4);  // 9600
    settings.stopBitCombo()->setCurrentIndex(1);
    settings.accept();
  });
  dialog.portSetButton()->click();
  EXPECT_EQ(dialog.settings().serial.baud, 9600);
  comm_param line{};
  ASSERT_EQ(dialog.discovery().client().staGetComState(&line), 0);
  EXPECT_EQ(line.baud, 9600);
  EXPECT_EQ(line.stopbit, 2);  // read back as the stop-bit value: two stop bits

  dialog.done(0);
  const QByteArray ini = readFile("user.ini");
  EXPECT_TRUE(ini.contains("BaudRate=9600\r\n"));
  EXPECT_TRUE(ini.contains("StopBit=1\r\n"));
}
