// The Smart Config page against a Wi-Fi service stand-in: what it shows with
// and without an adapter, its checks, and a whole pass reported on the
// window's thread. With TORVIX_SCREENSHOT_DIR set it also writes pictures of
// the page in both languages, with and without an adapter.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "CSmartConfigDlg.h"
#include "GuiFixture.h"

namespace {

using namespace torvix::smartcfg;
using torvix::ui::CSmartConfigDlg;

// Wi-Fi backend for the page's session: it always lists the interfaces it was built with and
// records the text of each probe it is asked to send, never failing.
class StandInWifi : public WifiBackend {
 public:
  explicit StandInWifi(std::vector<WifiInterface> interfaces) : interfaces_(std::move(interfaces)) {}
  std::string name() const override { return "stand-in"; }
  bool listInterfaces(std::vector<WifiInterface>& out, std::string&) override {
    out = interfaces_;
    return true;
  }
  // Each probe appends one entry, so the size of scans counts the probes a pass sent; the pass
  // test below expects six.
  bool requestScan(const WifiInterface&, const ProbeRecord& record, std::string&) override {
    scans->push_back(std::string(record.text()));
    return true;
  }
  // Shared so that pageWith can hand the list to the test before the backend itself moves into the
  // session.
  std::shared_ptr<std::vector<std::string>> scans = std::make_shared<std::vector<std::string>>();

 private:
  std::vector<WifiInterface> interfaces_;
};

class NoPause : public Pause {
 public:
  // Returns at once, so a pass runs without real delays; it reports false only when a stop was
  // already requested.
  bool wait(std::chrono::milliseconds, const std::atomic<bool>& stop) override { return !stop.load(); }
};

// An adapter that is already connected to "plant-net"; its six address bytes are expected on the
// page as "A0:B1:C2:D3:E4:F5".
const WifiInterface kConnected{"wlp3s0", "/dev/1", true, "plant-net", {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}};

std::unique_ptr<CSmartConfigDlg> pageWith(std::vector<WifiInterface> interfaces,
                                          std::shared_ptr<std::vector<std::string>>* scans = nullptr) {
  TestApplication();
  auto backend = std::make_unique<StandInWifi>(std::move(interfaces));
  // This must run before the backend moves into the session, because the unique_ptr is empty
  // afterwards.
  if (scans) *scans = backend->scans;
  auto session = std::make_unique<SmartConfigSession>(std::move(backend), std::make_unique<NoPause>());
  auto page = std::make_unique<CSmartConfigDlg>(std::move(session));
  page->resize(520, 360);
  return page;
}

void saveScreenshot(CSmartConfigDlg& page, const char* name) {
  const QByteArray dir = qgetenv("TORVIX_SCREENSHOT_DIR");
  // Without the variable nothing is shown or written, so a normal run stays headless.
  if (dir.isEmpty()) return;
  page.show();
  // Lets pending layout and paint events run first, so the picture shows the page as laid out at
  // 520x360.
  QCoreApplication::processEvents();
  page.grab().save(QString::fromUtf8(dir) + "/" + name);
}

TEST(SmartConfigPage, WithoutAnAdapterTheButtonStaysDisabled) {
  auto page = pageWith({});
  page->setLanguage(torvix::kEnglish);
  EXPECT_FALSE(page->configureButton()->isEnabled());
  EXPECT_TRUE(page->messageArea()->toPlainText().startsWith("Your manchine has no wireless network card."));
  saveScreenshot(*page, "smart-config-no-adapter-en.png");
  page->setLanguage(torvix::kChinese);
  EXPECT_EQ(page->configureButton()->text(), QString::fromUtf8("配置"));
  saveScreenshot(*page, "smart-config-no-adapter-zh.png");
}

TEST(SmartConfigPage, ConnectedAdapterFillsTheNetworkName) {
  auto page = pageWith({kConnected});
  page->setLanguage(torvix::kEnglish);
  EXPECT_TRUE(page->configureButton()->isEnabled());
  EXPECT_EQ(page->ssidEdit()->text(), "plant-net");
  EXPECT_TRUE(page->messageArea()->toPlainText().contains("A0:B1:C2:D3:E4:F5"));
  EXPECT_EQ(page->keyEdit()->echoMode(), QLineEdit::Password);
}

TEST(SmartConfigPage, EmptyNetworkNameIsRefusedBeforeAnyProbe) {
  std::shared_ptr<std::vector<std::string>> scans;
  auto page = pageWith({kConnected}, &scans);
  page->setLanguage(torvix::kEnglish);
  QStringList notices;
  // Notices go to this list instead of a dialog, so the test can read them without a window
  // waiting for a click.
  page->setNotice([&](const QString& text) { notices << text; });
  page->ssidEdit()->clear();
  page->configureButton()->click();
  EXPECT_EQ(notices, QStringList{"The SSID can not be empty!"});
  // The refusal comes before any probe: the backend recorded nothing, and the button was never
  // disabled.
  EXPECT_TRUE(scans->empty());
  EXPECT_TRUE(page->configureButton()->isEnabled());
}

TEST(SmartConfigPage, PassRunsToTheEndAndEnablesTheButtonAgain) {
  std::shared_ptr<std::vector<std::string>> scans;
  auto page = pageWith({kConnected}, &scans);
  page->setLanguage(torvix::kEnglish);
  page->keyEdit()->setText("a key of twenty chars");
  page->configureButton()->click();
  // The report arrives through the window's event loop.
  QTRY_VERIFY_WITH_TIMEOUT(page->configureButton()->isEnabled(), 60000);
  EXPECT_EQ(scans->size(), 6u);
  // The bar's value matches the six recorded probes.
  EXPECT_EQ(page->progressBar()->value(), 6);
  EXPECT_TRUE(page->messageArea()->toPlainText().contains("Done: 6 probes sent."));
  page->refreshConnection();  // the connection did not change: the report stays
  EXPECT_TRUE(page->messageArea()->toPlainText().contains("Done: 6 probes sent."));
  saveScreenshot(*page, "smart-config-en.png");
  page->setLanguage(torvix::kChinese);
  saveScreenshot(*page, "smart-config-zh.png");
}

}  // namespace
