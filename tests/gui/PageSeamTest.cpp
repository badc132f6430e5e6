// The main window's pages through their seam: the tab sets the registered
// factories give each model type, and, with pages of the test's own, that
// each page is made once, shown for its models in list order, told about the
// language, searches, "Modify All" and opened modules, and reaches the
// opened module through its narrow client.
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "GuiFixture.h"
#include "PageFactory.h"
#include "SystemInfoClient.h"
#include "modsim/Module.h"

using torvix::app::TextId;
using torvix::ui::MainWindowPages;
using torvix::ui::ModelSet;
using torvix::ui::PageContext;
using torvix::ui::PageFactory;
using torvix::ui::TabPage;

namespace {

QStringList titlesFor(std::span<const PageFactory> pages, int modelType, torvix::Language language) {
  QStringList titles;
  for (const PageFactory& page : pages) {
    if (page.models.contains(modelType)) titles << QString::fromUtf8(torvix::app::Text(page.title, language));
  }
  return titles;
}

TEST(PageSeam, RegisteredPagesPerModelType) {
  const QStringList standardZh{"配置参数", "功能测试", "系统信息"};
  const QStringList standardEn{"Configuration", "Function Test", "System Info"};
  for (int model : {0, 1, 2, 3, 8, 10, 255}) {
    EXPECT_EQ(titlesFor(MainWindowPages(), model, torvix::kChinese), standardZh) << "model " << model;
    EXPECT_EQ(titlesFor(MainWindowPages(), model, torvix::kEnglish), standardEn) << "model " << model;
  }
  EXPECT_EQ(titlesFor(MainWindowPages(), 9, torvix::kChinese), QStringList({"一键配置", "系统信息"}));
  EXPECT_EQ(titlesFor(MainWindowPages(), 9, torvix::kEnglish), QStringList({"Smart Config", "System Info"}));
}

// What the test's pages were told, in order, as "<page>:<event>".
std::vector<std::string> g_events;
int g_made = 0;

class RecordingTab final : public TabPage {
 public:
  RecordingTab(const PageContext& context, std::string name)
      : name_(std::move(name)), systemInfo_(context.systemInfo), widget_(new QLabel(context.parent)) {
    ++g_made;
  }
  QWidget* widget() const override { return widget_; }
  void setLanguage(torvix::Language language) override { log("language " + std::to_string(language)); }
  void searchStarted() override { log("search"); }
  void setBatch(bool on) override { log(on ? "batch on" : "batch off"); }
  // Reads the MAC address of the opened module through the page's client.
  void moduleOpened(const torvix::app::OpenResult& opened) override {
    unsigned char mac[6] = {};
    const int code = systemInfo_.staQueryMac(mac);
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    log("model " + std::to_string(opened.modelType) + " mac " + (code == 0 ? text : "failed"));
  }

 private:
  void log(const std::string& event) { g_events.push_back(name_ + ":" + event); }

  std::string name_;
  torvix::pages::SystemInfoClient& systemInfo_;
  QLabel* widget_;
};

template <char Name>
std::unique_ptr<TabPage> makeTab(const PageContext& context) {
  return std::make_unique<RecordingTab>(context, std::string(1, Name));
}

constexpr PageFactory kTestPages[] = {
    {TextId::TabSmartConfig, ModelSet::only(9), makeTab<'S'>},
    {TextId::TabConfiguration, ModelSet::allBut(9), makeTab<'C'>},
    {TextId::TabSystemInfo, ModelSet::all(), makeTab<'I'>},
};

std::unique_ptr<modsim::PtyModule> module(const std::string& mac, const std::string& version = "") {
  modsim::Options options;
  options.mac = mac;
  options.version = version;
  return std::make_unique<modsim::PtyModule>(options);
}

QStringList tabTitles(const QTabWidget* sheet) {
  QStringList texts;
  for (int i = 0; i < sheet->count(); ++i) texts << sheet->tabText(i);
  return texts;
}

::testing::AssertionResult logged(const std::string& event) {
  if (std::find(g_events.begin(), g_events.end(), event) != g_events.end()) return ::testing::AssertionSuccess();
  std::string seen;
  for (const std::string& e : g_events) seen += " [" + e + "]";
  return ::testing::AssertionFailure() << event << " not among" << seen;
}

class PageSeamTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    g_events.clear();
    g_made = 0;
    pages_ = kTestPages;
  }
};

}  // namespace

TEST_F(PageSeamTest, PagesFollowTheOpenedModelAndReachItThroughTheirClient) {
  auto standard = module("ACCF23000001");
  auto smart = module("ACCF23000009", "H1.00.00.0001,G1.01.00");
  CVarnokDlg& dialog = startDialog({standard->portPath(), smart->portPath()});
  EXPECT_EQ(g_made, 3);
  EXPECT_EQ(tabTitles(dialog.sheet()), QStringList({"配置参数", "系统信息"}));
  QWidget* infoPage = dialog.sheet()->widget(1);

  g_events.clear();
  searchAndWait();
  // Every page hears of the search; only the shown ones of the opened module.
  EXPECT_TRUE(logged("S:search") && logged("C:search") && logged("I:search"));
  EXPECT_TRUE(logged("C:model 1 mac ACCF23000001"));
  EXPECT_TRUE(logged("I:model 1 mac ACCF23000001"));
  EXPECT_FALSE(logged("S:model 1 mac ACCF23000001"));

  g_events.clear();
  dialog.modifyAllCheck()->setChecked(true);
  dialog.englishRadio()->click();
  for (const char* page : {"S", "C", "I"}) {
    EXPECT_TRUE(logged(std::string(page) + ":batch on")) << page;
    EXPECT_TRUE(logged(std::string(page) + ":language 1")) << page;
  }

  QSignalSpy switched(&dialog, &CVarnokDlg::switchFinished);
  g_events.clear();
  dialog.switchToRow(1);
  ASSERT_TRUE(switched.wait(20000));
  EXPECT_EQ(tabTitles(dialog.sheet()), QStringList({"Smart Config", "System Info"}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"S:model 9 mac ACCF23000009", "I:model 9 mac ACCF23000009"}));
  // The pages are the same objects: made once, lent to each tab set.
  EXPECT_EQ(dialog.sheet()->widget(1), infoPage);
  EXPECT_EQ(g_made, 3);
}
