// Start-up of the main window with and without its files in the current
// directory, the settings written at exit, and the language switch: every
// caption of the window in both languages, exactly.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

#include <log4cplus/appender.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "GuiFixture.h"
#include "Log.h"
#include "StartLogging.h"

namespace {

QStringList comboItems(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

QStringList headings(const QTableWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->columnCount(); ++i) texts << list->horizontalHeaderItem(i)->text();
  return texts;
}

QStringList tabTitles(const QTabWidget* sheet) {
  QStringList texts;
  for (int i = 0; i < sheet->count(); ++i) texts << sheet->tabText(i);
  return texts;
}

// Every text the window shows in one language, written down from the
// window's description, not from the program's table.
struct WindowTexts {
  const char* title;
  QStringList groups;        // language, port selection, wireless
  QStringList buttons;       // search, port Set, channel Set, Com Close, transparent
  QStringList checks;        // Modify All, Auto Search
  QStringList labels;        // port, channel
  QStringList comboHead;     // first two entries of both combos
  QStringList columns;
  QStringList tabs;
};

const WindowTexts kChineseTexts{
    "Torvix 配置管理程序 V1.0.11",
    {"语言选择", "端口选择", "无线连接"},
    {"搜索模块", "设置", "设置", "关闭串口", "进入透传模式"},
    {"批量修改", "自动搜索"},
    {"端口:", "信道:"},
    {"关闭", "自动"},
    {"序号", "接口", "端口", "设备ID"},
    {"配置参数", "功能测试", "系统信息"},
};

const WindowTexts kEnglishTexts{
    "Torvix Configuration  V1.0.09",
    {"Language", "Com Selection", "Wireless"},
    {"Search", "Set", "Set", "Com Close", "Enter to Transparent"},
    {"Modify All", "Auto Search"},
    {"Port:", "Channel:"},
    {"Close", "Auto"},
    {"No.", "IF", "Port", "Device ID"},
    {"Configuration", "Function Test", "System Info"},
};

QStringList labelTexts(const CVarnokDlg& dialog) {
  QStringList texts;
  // The window's own column; the configuration tab's texts have their own tests.
  for (const QLabel* label : dialog.findChild<QWidget*>("leftColumn")->findChildren<QLabel*>()) {
    if (label->parentWidget() && label->parentWidget()->inherits("QGroupBox")) texts << label->text();
  }
  return texts;
}

void expectTexts(const CVarnokDlg& dialog, const WindowTexts& want) {
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(want.title));
  QStringList groups;
  for (const QGroupBox* group : dialog.findChild<QWidget*>("leftColumn")->findChildren<QGroupBox*>())
    groups << group->title();
  EXPECT_EQ(groups, want.groups);
  const QStringList buttons{dialog.searchButton()->text(), dialog.portSetButton()->text(),
                            dialog.channelSetButton()->text(), dialog.comCloseButton()->text(),
                            dialog.transparentButton()->text()};
  EXPECT_EQ(buttons, want.buttons);
  EXPECT_EQ(QStringList({dialog.modifyAllCheck()->text(), dialog.autoSearchCheck()->text()}), want.checks);
  EXPECT_EQ(labelTexts(dialog), want.labels);
  EXPECT_EQ(comboItems(dialog.portCombo()).mid(0, 2), want.comboHead);
  EXPECT_EQ(comboItems(dialog.channelCombo()).mid(0, 2), want.comboHead);
  EXPECT_EQ(headings(dialog.deviceList()), want.columns);
  EXPECT_EQ(tabTitles(dialog.sheet()), want.tabs);
  // The radio pair keeps its own texts in both languages.
  EXPECT_EQ(dialog.chineseRadio()->text(), QString::fromUtf8("中文"));
  EXPECT_EQ(dialog.englishRadio()->text(), "English");
}

}  // namespace

TEST_F(GuiTest, StartsWithoutFilesOnDefaultsAndWritesSettingsAtExit) {
  CVarnokDlg& dialog = startDialog({"/dev/null-port-a", "/dev/null-port-b"});
  EXPECT_EQ(dialog.language(), 0);
  EXPECT_TRUE(dialog.chineseRadio()->isChecked());
  expectTexts(dialog, kChineseTexts);
  // "Close", "Auto", then the ports in order; "Auto" by default.
  EXPECT_EQ(comboItems(dialog.portCombo()),
            QStringList({"关闭", "自动", "/dev/null-port-a", "/dev/null-port-b"}));
  EXPECT_EQ(dialog.portCombo()->currentIndex(), 1);
  EXPECT_TRUE(dialog.portCombo()->isEnabled());
  EXPECT_TRUE(dialog.portSetButton()->isEnabled());
  // Channels "1" to "14" follow; without the link service the channel
  // controls are off and the wireless search unavailable.
  EXPECT_EQ(dialog.channelCombo()->count(), 16);
  EXPECT_EQ(dialog.channelCombo()->itemText(15), "14");
  EXPECT_EQ(dialog.channelCombo()->currentIndex(), 0);
  EXPECT_FALSE(dialog.channelCombo()->isEnabled());
  EXPECT_FALSE(dialog.channelSetButton()->isEnabled());
  EXPECT_EQ(dialog.channel(), -2);
  // Nothing opened yet.
  EXPECT_FALSE(dialog.sheet()->isEnabled());
  EXPECT_FALSE(dialog.transparentButton()->isEnabled());
  EXPECT_FALSE(dialog.modifyAllCheck()->isEnabled());
  EXPECT_EQ(dialog.deviceList()->rowCount(), 0);
  EXPECT_FALSE(QFile::exists("user.ini"));

  dialog.done(0);
  const QByteArray ini = readFile("user.ini");
  for (const char* line : {"[NormalSet]\r\nLanguage=0\r\n", "AutoSearch=0\r\n", "ComEn=1\r\n", "BaudRate=115200\r\n",
                           "DataBit=0\r\n", "StopBit=0\r\n", "Parity=0\r\n", "Channel=-1\r\n", "Pass=000000\r\n",
                           "Mac=0"}) {
    EXPECT_TRUE(ini.contains(line)) << line << " in\n" << ini.toStdString();
  }
  EXPECT_FALSE(ini.contains("Fw Down"));
  EXPECT_FALSE(ini.contains("BaudRateRange"));
}

TEST_F(GuiTest, StartsFromItsFilesLogsAndKeepsTheUsersChoices) {
  writeFile("log4cplus.properties",
            "log4cplus.rootLogger=DEBUG, F\n"
            "log4cplus.appender.F=log4cplus::FileAppender\n"
            "log4cplus.appender.F.File=" + dir_.filePath("torvix.log").toUtf8() + "\n"
            "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
            "log4cplus.appender.F.layout.ConversionPattern=%p|%c|%m|%b|%M%n\n");
  writeFile("user.ini",
            "; kept by the user\r\n[NormalSet]\r\nLanguage=1\r\n[ComSet]\r\nAutoSearch=1\r\nComEn=3\r\n"
            "BaudRate=230400\r\nBaudRateRange=115200,9600\r\nExtra=kept\r\n[WireLessSet]\r\nChannel=15\r\n"
            "Pass=12345\r\nMac=ACCF23000009\r\n");
  CVarnokDlg& dialog = startDialog({"/dev/null-port-a"});

  EXPECT_EQ(dialog.language(), 1);
  EXPECT_TRUE(dialog.englishRadio()->isChecked());
  expectTexts(dialog, kEnglishTexts);
  // ComEn=3 is past the three entries: "Auto". Auto Search locks the port choice.
  EXPECT_EQ(dialog.portCombo()->currentIndex(), 1);
  EXPECT_TRUE(dialog.autoSearchCheck()->isChecked());
  EXPECT_FALSE(dialog.portCombo()->isEnabled());
  EXPECT_FALSE(dialog.portSetButton()->isEnabled());
  EXPECT_EQ(dialog.settings().serial.baud, 115200);
  EXPECT_EQ(dialog.settings().baudRateRange, "115200,9600");
  EXPECT_EQ(dialog.settings().linkPassword, torvix::app::kDefaultLinkPassword);
  const torvix::app::MacBytes fixed{0xAC, 0xCF, 0x23, 0x00, 0x00, 0x09};
  EXPECT_EQ(dialog.settings().fixedMac, fixed);

  // The start-up line at DEBUG with its source file and function.
  const QByteArray log = readFile("torvix.log");
  EXPECT_TRUE(log.contains("DEBUG|CVarnokDlg|test...|StartLogging.cpp|")) << log.toStdString();
  EXPECT_TRUE(log.contains("torvix::ui::StartLogging(")) << log.toStdString();
  EXPECT_FALSE(log.contains("FATAL"));

  dialog.done(0);
  const QByteArray ini = readFile("user.ini");
  EXPECT_TRUE(ini.startsWith("; kept by the user\r\n"));
  EXPECT_TRUE(ini.contains("Language=1\r\n"));
  EXPECT_TRUE(ini.contains("AutoSearch=1\r\n"));
  EXPECT_TRUE(ini.contains("ComEn=1\r\n"));
  EXPECT_TRUE(ini.contains("BaudRate=115200\r\n"));
  EXPECT_TRUE(ini.contains("BaudRateRange=115200,9600\r\n"));
  EXPECT_TRUE(ini.contains("Extra=kept\r\n"));
  EXPECT_TRUE(ini.contains("Mac=ACCF23000009"));
}

TEST_F(GuiTest, LanguageRadiosSwitchEveryTextAtOnce) {
  CVarnokDlg& dialog = startDialog({"/dev/null-port-a"});
  dialog.portCombo()->setCurrentIndex(2);
  dialog.englishRadio()->click();
  expectTexts(dialog, kEnglishTexts);
  // The chosen port and channel entries survive the switch.
  EXPECT_EQ(dialog.portCombo()->currentIndex(), 2);
  EXPECT_EQ(dialog.portCombo()->itemText(2), "/dev/null-port-a");
  EXPECT_EQ(dialog.channelCombo()->currentIndex(), 0);
  dialog.chineseRadio()->click();
  expectTexts(dialog, kChineseTexts);
  EXPECT_EQ(dialog.language(), 0);
}

TEST_F(GuiTest, PortComboAndAutoSearchEnableThePortSetButton) {
  CVarnokDlg& dialog = startDialog({"/dev/null-port-a"});
  QComboBox* combo = dialog.portCombo();
  struct Case {
    int entry;
    bool setEnabled;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{0, false}}) {
    combo->setCurrentIndex(c.entry);
    emit combo->activated(c.entry);
    EXPECT_EQ(dialog.portSetButton()->isEnabled(), c.setEnabled) << "entry " << c.entry;
  }
  dialog.autoSearchCheck()->setChecked(true);
  EXPECT_FALSE(combo->isEnabled());
  EXPECT_FALSE(dialog.portSetButton()->isEnabled());
  dialog.autoSearchCheck()->setChecked(false);
  EXPECT_TRUE(combo->isEnabled());
  EXPECT_FALSE(dialog.portSetButton()->isEnabled());  // still on "Close"
}

namespace {

// Keeps every event the program's logger passes on.
class CapturingAppender : public log4cplus::Appender {
 public:
  struct Event {
    int level;
    std::string message;
  };
  explicit CapturingAppender(std::vector<Event>& events) : events_(events) {}
  ~CapturingAppender() override { destructorImpl(); }
  void close() override {}

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    events_.push_back({event.getLogLevel(), event.getMessage()});
  }

 private:
  std::vector<Event>& events_;
};

}  // namespace

TEST_F(GuiTest, LoggingSetUpThatThrowsIsLoggedAsFatalAndStartUpGoesOn) {
  std::vector<CapturingAppender::Event> events;
  torvix::log::logger().addAppender(log4cplus::SharedAppenderPtr(new CapturingAppender(events)));
  bool configured = false;
  torvix::ui::StartLogging([&] {
    configured = true;
    throw std::runtime_error("broken configuration");
  });
  EXPECT_TRUE(configured);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log4cplus::FATAL_LOG_LEVEL);
  EXPECT_EQ(events[0].message, "Exception occured...");

  events.clear();
  torvix::ui::StartLogging([] {});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log4cplus::DEBUG_LOG_LEVEL);
  EXPECT_EQ(events[0].message, "test...");
  torvix::log::logger().removeAllAppenders();
}

namespace {

// Sends what the process writes to standard output and standard error to a
// file while it lives; the file is the test's own.
class CapturedOutput {
 public:
  explicit CapturedOutput(const std::string& path) {
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = ::dup(1);
    savedErr_ = ::dup(2);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 1);
    ::dup2(file, 2);
    ::close(file);
  }
  ~CapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut_, 1);
    ::dup2(savedErr_, 2);
    ::close(savedOut_);
    ::close(savedErr_);
  }

 private:
  int savedOut_;
  int savedErr_;
};

}  // namespace

// Without log4cplus.properties the window starts without a word from
// log4cplus, and what the program logs afterwards goes nowhere quietly.
TEST_F(GuiTest, StartsQuietlyWithoutALogConfiguration) {
  log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
  {
    CapturedOutput captured(pathOf("output.txt"));
    CVarnokDlg& dialog = startDialog({"/dev/null-port-a"});
    TLOG_INFO("a line after start-up");
    dialog.done(0);
  }
  const QByteArray output = readFile("output.txt");
  EXPECT_FALSE(output.contains("log4cplus:ERROR")) << output.toStdString();
  EXPECT_FALSE(output.contains("log4cplus:WARN")) << output.toStdString();
}
