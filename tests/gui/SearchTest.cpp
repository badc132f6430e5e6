// Searches through the window against simulated modules on pseudo-terminals:
// the rows, the opened module and its tab set, the state of the controls
// during and after the search, the messages, switching between rows, the
// serial settings applied to the open port, and transparent mode.
#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>

#include "GuiFixture.h"
#include "modsim/Module.h"
#include "staCom.h"

namespace {

// Builds a simulated module on a pseudo-terminal with the given MAC and version text and hands it
// to the caller, who owns it. Its portPath() is what startDialog receives, so it must outlive the
// dialog's use of that port. Unlike the InfoPageTest helper, the version defaults to empty.
std::unique_ptr<modsim::PtyModule> module(const std::string& mac, const std::string& version = "") {
  modsim::Options options;
  options.mac = mac;
  options.version = version;
  return std::make_unique<modsim::PtyModule>(options);
}

// Collects the cell texts of one row from left to right. item(row, column) is dereferenced without
// a check, so every cell of the row must hold an item. The tests below expect four columns: row
// number, link type, port path and MAC.
QStringList rowTexts(const QTableWidget* list, int row) {
  QStringList texts;
  for (int column = 0; column < list->columnCount(); ++column) texts << list->item(row, column)->text();
  return texts;
}

// Tab captions in sheet order. Comparing the whole list checks the count, the order and the
// language of the tabs at once.
QStringList tabTitles(const QTabWidget* sheet) {
  QStringList texts;
  for (int i = 0; i < sheet->count(); ++i) texts << sheet->tabText(i);
  return texts;
}

}  // namespace

TEST_F(GuiTest, SearchFindsEveryModuleAndOpensTheFirst) {
  auto first = module("ACCF23000001");
  auto second = module("ACCF230000A2");
  CVarnokDlg& dialog = startDialog({first->portPath(), second->portPath()});

  // The spy exists before the click, so wait() catches searchFinished whenever it is emitted after
  // the search starts.
  QSignalSpy finished(&dialog, &CVarnokDlg::searchFinished);
  dialog.OnBnClickedSearch();
  // While the search runs the controls are off and the progress shows.
  EXPECT_TRUE(dialog.searching());
  EXPECT_FALSE(dialog.searchButton()->isEnabled());
  EXPECT_FALSE(dialog.portCombo()->isEnabled());
  EXPECT_FALSE(dialog.chineseRadio()->isEnabled());
  EXPECT_FALSE(dialog.sheet()->isEnabled());
  EXPECT_TRUE(dialog.progressBar()->isVisible());
  // The close command is refused meanwhile.
  dialog.close();
  EXPECT_TRUE(dialog.isVisible());
  // The refused close must not have ended the dialog, or the spy would never fire; 30 s is the
  // upper bound for two modules.
  ASSERT_TRUE(finished.wait(30000));

  // Joining the notices puts any unexpected message into the failure text.
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
  QTableWidget* list = dialog.deviceList();
  ASSERT_EQ(list->rowCount(), 2);
  // Rows follow the order in which the ports were given to startDialog, and the number cell
  // carries a trailing space.
  EXPECT_EQ(rowTexts(list, 0),
            QStringList({"1 ", "UART", QString::fromStdString(first->portPath()), "ACCF23000001"}));
  EXPECT_EQ(rowTexts(list, 1),
            QStringList({"2 ", "UART", QString::fromStdString(second->portPath()), "ACCF230000A2"}));
  EXPECT_EQ(list->currentRow(), 0);
  // openedRow matching currentRow 0 shows that the first row found is the module the window
  // opened.
  EXPECT_EQ(dialog.discovery().openedRow(), 0);

  EXPECT_FALSE(dialog.searching());
  EXPECT_FALSE(dialog.progressBar()->isVisible());
  EXPECT_TRUE(dialog.searchButton()->isEnabled());
  EXPECT_TRUE(dialog.sheet()->isEnabled());
  EXPECT_EQ(dialog.sheet()->currentIndex(), 0);
  // No language was chosen, so the captions are in Chinese, and the standard model gets all three
  // tabs.
  EXPECT_EQ(tabTitles(dialog.sheet()), QStringList({"配置参数", "功能测试", "系统信息"}));
  EXPECT_TRUE(dialog.transparentButton()->isEnabled());
  // Two modules: Modify All is offered, unchecked; the batch list holds both.
  EXPECT_TRUE(dialog.modifyAllCheck()->isEnabled());
  EXPECT_FALSE(dialog.modifyAllCheck()->isChecked());
  EXPECT_EQ(dialog.moduleList().moduleCount(), 2);
  // Enabling the box alone left batchModify off. Only checking it turns batch mode on.
  dialog.modifyAllCheck()->setChecked(true);
  EXPECT_TRUE(dialog.batchModify());
  // The opened module's link is live: it answers on the window's client.
  int family = 0;
  int model = 0;
  // Clearing the transcript first means the non-empty check below sees only traffic caused by
  // staGetModel, so it shows the port is still open to the first module.
  first->clearTranscript();
  EXPECT_EQ(dialog.discovery().client().staGetModel(&family, &model), 0);
  EXPECT_FALSE(first->transcript().empty());

  // A second search starts from an empty list and unchecks Modify All.
  searchAndWait();
  // Still two rows, not four: the list was rebuilt, not appended to.
  EXPECT_EQ(list->rowCount(), 2);
  EXPECT_FALSE(dialog.modifyAllCheck()->isChecked());
  EXPECT_FALSE(dialog.batchModify());
}

TEST_F(GuiTest, SearchOfOneModuleLeavesModifyAllOff) {
  auto only = module("ACCF23000003");
  CVarnokDlg& dialog = startDialog({only->portPath()});
  // Chosen before the search, so the tab set is built with English captions.
  dialog.englishRadio()->click();
  searchAndWait();
  ASSERT_EQ(dialog.deviceList()->rowCount(), 1);
  EXPECT_FALSE(dialog.modifyAllCheck()->isEnabled());
  EXPECT_EQ(tabTitles(dialog.sheet()), QStringList({"Configuration", "Function Test", "System Info"}));
  // Chosen port only: port entry 2 is the first port record.
  dialog.portCombo()->setCurrentIndex(2);
  // setCurrentIndex does not emit activated in Qt, so the signal is raised by hand to run the
  // window's port-choice handler.
  emit dialog.portCombo()->activated(2);
  searchAndWait();
  // The search limited to that one port finds the same single module.
  EXPECT_EQ(dialog.deviceList()->rowCount(), 1);
}

TEST_F(GuiTest, SmartConfigModelGetsItsTwoTabs) {
  // With this version text the window reads model type 9, which selects the two-tab set checked
  // below.
  auto smart = module("ACCF23000009", "H1.00.00.0001,G1.01.00");
  CVarnokDlg& dialog = startDialog({smart->portPath()});
  searchAndWait();
  EXPECT_EQ(dialog.modelType(), 9);
  EXPECT_EQ(tabTitles(dialog.sheet()), QStringList({"一键配置", "系统信息"}));
  dialog.englishRadio()->click();
  EXPECT_EQ(tabTitles(dialog.sheet()), QStringList({"Smart Config", "System Info"}));
}

TEST_F(GuiTest, SearchMessagesWhenNothingIsChosenOrFound) {
  // No ports at all: the search finds nothing and raises exactly one notice. The sheet and Modify
  // All stay disabled.
  CVarnokDlg& dialog = startDialog({});
  searchAndWait();
  ASSERT_EQ(notices_.size(), 1);
  // Compared verbatim, padding spaces and \r\n included, so any change to the message text fails
  // here.
  EXPECT_EQ(notices_[0], QString::fromUtf8("没有搜索到设备!\t可能原因如下:\r\n1.串口被占用;                  \r\n"
                                           "2.设备没有连接;                  \r\n3.尝试退出透传模式              "));
  EXPECT_EQ(dialog.deviceList()->rowCount(), 0);
  EXPECT_FALSE(dialog.sheet()->isEnabled());
  EXPECT_FALSE(dialog.modifyAllCheck()->isEnabled());

  // Port "Close", no wireless search, no Auto Search.
  dialog.englishRadio()->click();
  // With nothing to search, the notice differs from the empty-result one above. The search button
  // is enabled again afterwards.
  dialog.portCombo()->setCurrentIndex(0);
  emit dialog.portCombo()->activated(0);
  notices_.clear();
  searchAndWait();
  EXPECT_EQ(notices_, QStringList{QString::fromUtf8("Plesase select the device type, com setting or wireless setting！")});
  EXPECT_TRUE(dialog.searchButton()->isEnabled());
}

TEST_F(GuiTest, DoubleClickSwitchesRowsAfterAsking) {
  auto first = module("ACCF23000001");
  auto second = module("ACCF23000002", "H1.00.00.0001,G1.01.00");
  CVarnokDlg& dialog = startDialog({first->portPath(), second->portPath()});
  searchAndWait();
  ASSERT_EQ(dialog.deviceList()->rowCount(), 2);

  // The opened row: nothing happens, not even the question.
  dialog.switchToRow(0);
  EXPECT_TRUE(questions_.isEmpty());

  // No keeps the current module.
  answerYes_ = false;
  dialog.switchToRow(1);
  // Row index 1 is named as device 2 in the question.
  EXPECT_EQ(questions_, QStringList{QString::fromUtf8("确定切换到设备2 ?")});
  EXPECT_EQ(dialog.discovery().openedRow(), 0);

  answerYes_ = true;
  dialog.englishRadio()->click();
  QSignalSpy switched(&dialog, &CVarnokDlg::switchFinished);
  // Emitting the double-click signal directly leads to the same question as switchToRow, now in
  // English with its two spaces.
  emit dialog.deviceList()->cellDoubleClicked(1, 2);
  EXPECT_EQ(questions_.last(), "Switch to the device  2?");
  EXPECT_FALSE(dialog.searchButton()->isEnabled());  // controls off during the switch
  // The switch runs asynchronously: the controls are off right after the click, and switchFinished
  // marks its end.
  ASSERT_TRUE(switched.wait(20000));
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
  EXPECT_EQ(dialog.discovery().openedRow(), 1);
  EXPECT_EQ(dialog.modelType(), 9);
  EXPECT_EQ(tabTitles(dialog.sheet()), QStringList({"Smart Config", "System Info"}));
  EXPECT_TRUE(dialog.sheet()->isEnabled());
  EXPECT_TRUE(dialog.searchButton()->isEnabled());

  // And back to the first.
  dialog.switchToRow(0);
  // The same spy is reused; wait() waits for a new emission, not the one already counted.
  ASSERT_TRUE(switched.wait(20000));
  EXPECT_EQ(dialog.discovery().openedRow(), 0);
  EXPECT_EQ(tabTitles(dialog.sheet()), QStringList({"Configuration", "Function Test", "System Info"}));
}

TEST_F(GuiTest, SwitchToAModuleThatIsGoneSaysSoAndSearchesAgain) {
  auto first = module("ACCF23000001");
  auto second = module("ACCF23000002");
  CVarnokDlg& dialog = startDialog({first->portPath(), second->portPath()});
  searchAndWait();
  ASSERT_EQ(dialog.deviceList()->rowCount(), 2);
  // The second module stops answering only after it has been listed, so the window still tries to
  // switch to it.
  second->inject({modsim::Fault::Silence});

  // A failed switch ends in a fresh search, so the test waits for searchFinished rather than
  // switchFinished. The 60 s must cover the failing switch attempt and the search together.
  QSignalSpy searched(&dialog, &CVarnokDlg::searchFinished);
  dialog.switchToRow(1);
  ASSERT_TRUE(searched.wait(60000));
  EXPECT_EQ(notices_.value(0), QString::fromUtf8("切换失败，请重新搜索设备！"));
  // The new search finds only the module that still answers.
  EXPECT_EQ(dialog.deviceList()->rowCount(), 1);
  EXPECT_EQ(dialog.deviceList()->item(0, 3)->text(), "ACCF23000001");
}

TEST_F(GuiTest, ComCloseAndPortCloseEndTheLink) {
  auto only = module("ACCF23000001");
  CVarnokDlg& dialog = startDialog({only->portPath()});
  searchAndWait();
  ASSERT_TRUE(dialog.discovery().client().linkOpen());
  // Closing the port drops the link and disables the sheet, so no page can talk to a closed port.
  dialog.comCloseButton()->click();
  EXPECT_FALSE(dialog.discovery().client().linkOpen());
  EXPECT_FALSE(dialog.sheet()->isEnabled());

  searchAndWait();
  ASSERT_TRUE(dialog.discovery().client().linkOpen());
  // Choosing entry 0 also ends the link, and the serial-settings button goes off with it.
  dialog.portCombo()->setCurrentIndex(0);
  emit dialog.portCombo()->activated(0);
  EXPECT_FALSE(dialog.discovery().client().linkOpen());
  EXPECT_FALSE(dialog.portSetButton()->isEnabled());
}

TEST_F(GuiTest, EnterTransparentAsksThenLeavesTheModuleTransparentAndCloses) {
  auto only = module("ACCF23000001");
  CVarnokDlg& dialog = startDialog({only->portPath()});
  searchAndWait();
  ASSERT_TRUE(dialog.transparentButton()->isEnabled());

  answerYes_ = false;
  dialog.transparentButton()->click();
  // Answering No leaves the module out of transparent mode and the window open.
  EXPECT_EQ(questions_, QStringList{QString::fromUtf8("设备进入透传模式，程序将退出，是否确定？")});
  EXPECT_FALSE(only->inTransparentMode());
  EXPECT_TRUE(dialog.isVisible());

  answerYes_ = true;
  dialog.transparentButton()->click();
  EXPECT_TRUE(only->inTransparentMode());
  EXPECT_FALSE(dialog.isVisible());
  // Language=0 is saved because the language was never changed from Chinese.
  EXPECT_TRUE(readFile("user.ini").contains("Language=0"));  // closing saved the settings
}

TEST_F(GuiTest, ModuleOfTheFamilyWithoutPagesKeepsTheTabSet) {
  auto smart = module("ACCF23000009", "H1.00.00.0001,G1.01.00");
  auto plain = module("ACCF2300000B", "HB1.00.00,F1.03.00");  // family 2
  CVarnokDlg& dialog = startDialog({smart->portPath(), plain->portPath()});
  searchAndWait();
  ASSERT_EQ(dialog.deviceList()->rowCount(), 2);
  ASSERT_EQ(tabTitles(dialog.sheet()), QStringList({"一键配置", "系统信息"}));

  QSignalSpy switched(&dialog, &CVarnokDlg::switchFinished);
  dialog.switchToRow(1);
  ASSERT_TRUE(switched.wait(20000));
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
  EXPECT_EQ(dialog.modelType(), 2);
  // The switch succeeds without a notice, yet the tabs from the model-9 module stay in place.
  EXPECT_EQ(tabTitles(dialog.sheet()), QStringList({"一键配置", "系统信息"}));
  EXPECT_TRUE(dialog.sheet()->isEnabled());
}
