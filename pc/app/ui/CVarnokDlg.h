// The tool's main window. On its left: the language choice, the port choice,
// the wireless channel choice, "Search" and the device list; on its right the
// property sheet with the pages of the opened module. The pages come from
// page factories (MainWindowPages() in PageFactory.h unless a test gives its
// own); the window knows them only as TabPage.
//
// The window only binds widgets to the application core (app::Discovery,
// app::Settings, the text table). A search runs on the core's worker thread;
// its progress and its end reach the window as queued calls, so nothing on
// that thread touches a widget. While a search, a switch or "Modify All"
// runs, the controls stay disabled; the window keeps painting and shows the
// progress. Closing the window while a page's action runs stops the action
// and closes once it has ended; closing with edits not written to the
// module asks first.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "Discovery.h"
#include "LinkParamClient.h"
#include "ModuleList.h"
#include "PageFactory.h"
#include "Settings.h"
#include "StaComPageClient.h"

class CBatchDlg;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLayout;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QTranslator;
class QTableWidget;

class CVarnokDlg : public QDialog, private torvix::app::SearchObserver, private torvix::ui::WindowHost {
  Q_OBJECT
 public:
  // `pages` are the factories of the property sheet's pages, in tab order.
  explicit CVarnokDlg(torvix::app::DiscoveryEnvironment environment = torvix::app::DiscoveryEnvironment::system(),
                      std::span<const torvix::ui::PageFactory> pages = torvix::ui::MainWindowPages(),
                      QWidget* parent = nullptr);
  ~CVarnokDlg() override;

  // The start-up sequence: logging, pages, settings and language, the port
  // list, the wireless driver probe. Called once before the window is shown.
  void OnInitDialog();

  // Also serves the pages' notices and questions.
  void setMessageSink(MessageSink sink);

  // Every way out of the window ends here; the settings are written. Refused
  // while a search or a switch runs; while a page's action runs, the action
  // is stopped and the window closes when it has ended. Edits not written
  // to the module are asked about first.
  void done(int result) override;

  // --- Actions of the controls (also driven by tests and scripted runs) ------
  void OnBnClickedSearch();
  void setLanguage(torvix::Language language);
  // Double click on a row: asks, then switches to the module of that row.
  void switchToRow(int row);
  void enterTransparent();
  void comClose();
  // A module that hung up (unplugged, powered off) is shown closed, once,
  // with the lost-link message; run by a timer and after every action.
  void checkLink();
  void openWirelessSettings();
  void openSerialSettings();

  bool searching() const { return busy_; }
  // A close is waiting for a running action to end.
  bool closeWaiting() const { return closeWaiting_; }
  const torvix::ui::DeviceRecord& deviceRecord() const { return device_; }
  // The progress of the last "Modify All" (null before the first).
  CBatchDlg* batchDialog() const { return batchDialog_; }
  torvix::Language language() const { return language_; }
  int channel() const { return channel_; }
  const torvix::app::Settings& settings() const { return settings_; }
  torvix::app::Discovery& discovery() { return discovery_; }
  // The found modules as the configuration page's batch list.
  torvix::app::ModuleList& moduleList() { return moduleList_; }
  bool batchModify() const { return batchModify_; }
  int modelType() const { return modelType_; }

  // Widgets, for tests and the screenshot tool.
  QRadioButton* chineseRadio() const { return chineseRadio_; }
  QRadioButton* englishRadio() const { return englishRadio_; }
  QComboBox* portCombo() const { return portCombo_; }
  QComboBox* channelCombo() const { return channelCombo_; }
  QCheckBox* autoSearchCheck() const { return autoSearch_; }
  QCheckBox* modifyAllCheck() const { return modifyAll_; }
  QPushButton* searchButton() const { return search_; }
  QPushButton* transparentButton() const { return transparent_; }
  QPushButton* comCloseButton() const { return comClose_; }
  QPushButton* portSetButton() const { return portSet_; }
  QPushButton* channelSetButton() const { return channelSet_; }
  QTableWidget* deviceList() const { return deviceList_; }
  QTabWidget* sheet() const { return sheet_; }
  QProgressBar* progressBar() const { return progress_; }
  // The first page of the given class, shown or not; null when none.
  template <class Page>
  Page* page() const {
    for (const auto& tab : pages_) {
      if (auto* found = qobject_cast<Page*>(tab->widget())) return found;
    }
    return nullptr;
  }

 signals:
  // A search has ended and its result is shown.
  void searchFinished();
  // A switch between rows has ended.
  void switchFinished();
  // "Modify All" has ended and its result is shown.
  void batchFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // SearchObserver, called on the search thread: forwarded as queued calls.
  void searchProgress(int done, int total) override;
  void deviceFound(const torvix::app::DeviceRow& row, int rowIndex) override;

  // WindowHost: "Modify All" over every module, with its progress dialog;
  // the lock around a page's action.
  torvix::config::Outcome runBatch(const torvix::app::BatchRequest& request) override;
  void pageActionRunning(bool running) override;
  void reportBatch(const std::vector<torvix::app::BatchReport>& reports, bool stopped);

  void buildControls();
  QWidget* buildLanguageGroup();
  QWidget* buildPortGroup();
  QWidget* buildWirelessGroup();
  QLayout* buildSearchRow();
  QWidget* buildDeviceList();
  QWidget* buildProgressBar();
  void buildLayout();
  void loadSettings();
  void fillPortCombo();
  void applyAutoSearchState();
  void probeWirelessDriver();
  void applyTexts();
  void fillChannelCombo();
  void setColumnHeadings();
  void sizeColumns();
  void createPages();
  // Shows the pages whose factories take `modelType`, in list order.
  void showPagesFor(int modelType);
  void setTabTitles();
  void addRow(const torvix::app::DeviceRow& row, int rowIndex);
  void setControlsEnabled(bool enabled);
  void finishSearch(const torvix::app::SearchResult& result);
  void showOpened(const torvix::app::OpenResult& opened);
  void onPortComboChanged(int index);
  void onChannelComboChanged(int index);
  torvix::app::SearchRequest searchRequest() const;
  void saveSettings();
  void notice(torvix::app::TextId id);
  bool ask(const QString& text);
  // Runs `work` off the window's thread with the controls disabled, then
  // `done` on the window's thread.
  void runInBackground(std::function<void()> work, std::function<void()> done);
  // Whether the window may close now; stops the pages' actions (and closes
  // later) or asks about unsaved edits.
  bool mayClose();
  // Stops the running actions and closes the window once they have ended.
  void closeWhenIdle();
  bool pageBusy() const;

  torvix::app::Discovery discovery_;
  torvix::app::SearchWorker worker_;
  torvix::app::ModuleList moduleList_;
  // The pages' clients over the one command client of the open link.
  torvix::config::LinkParamClient paramClient_;
  torvix::pages::StaComPageClient pageClient_;
  torvix::ui::DeviceRecord device_;
  std::thread background_;
  torvix::app::Settings settings_;
  MessageSink messages_;

  torvix::Language language_ = torvix::kChinese;
  int channel_ = -1;             // -2 no driver, -1 off, 0 all channels, 1..14
  bool channelEnabled_ = false;
  bool portEnabled_ = true;
  int selectedPort_ = 0;         // 0 every port, n > 0 port record n - 1
  int modelType_ = 0;
  bool batchModify_ = false;
  bool busy_ = false;
  bool initialised_ = false;
  bool modifyAllBeforeLock_ = false;
  bool transparentBeforeLock_ = false;
  bool closeWaiting_ = false;  // a close waits for the running actions to end
  bool closeAsked_ = false;    // the close was let through; done() asks no more
  torvix::app::BatchModify* runningBatch_ = nullptr;

  QGroupBox* languageGroup_ = nullptr;
  QRadioButton* chineseRadio_ = nullptr;
  QRadioButton* englishRadio_ = nullptr;
  QGroupBox* portGroup_ = nullptr;
  QLabel* portLabel_ = nullptr;
  QComboBox* portCombo_ = nullptr;
  QPushButton* portSet_ = nullptr;
  QCheckBox* autoSearch_ = nullptr;
  QGroupBox* wirelessGroup_ = nullptr;
  QLabel* channelLabel_ = nullptr;
  QComboBox* channelCombo_ = nullptr;
  QPushButton* channelSet_ = nullptr;
  QPushButton* search_ = nullptr;
  QCheckBox* modifyAll_ = nullptr;
  QPushButton* comClose_ = nullptr;
  QPushButton* transparent_ = nullptr;
  QTableWidget* deviceList_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTabWidget* sheet_ = nullptr;
  QWidget* leftColumn_ = nullptr;
  // One page per factory, living as long as the window; `shown_` holds the
  // indices of the pages on the sheet, in tab order.
  std::span<const torvix::ui::PageFactory> factories_;
  std::vector<std::unique_ptr<torvix::ui::TabPage>> pages_;
  std::vector<std::size_t> shown_;
  bool pagesShown_ = false;
  QTimer* linkWatch_ = nullptr;
  CBatchDlg* batchDialog_ = nullptr;
  // Qt's own texts (standard buttons of message boxes) in Chinese; installed
  // while the window speaks Chinese.
  QTranslator* qtTexts_ = nullptr;
  void applyQtTexts();
};
