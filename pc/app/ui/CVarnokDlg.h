// The tool's main window. On its left: the language choice, the port choice,
// the wireless channel choice, "Search" and the device list; on its right the
// property sheet with the pages of the opened module.
//
// The window only binds widgets to the application core (app::Discovery,
// app::Settings, the text table). A search runs on the core's worker thread;
// its progress and its end reach the window as queued calls, so nothing on
// that thread touches a widget. While a search or a switch runs, the
// controls stay disabled and the close command is refused; the window keeps
// painting and shows the progress.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Discovery.h"
#include "ModuleList.h"
#include "Settings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;

namespace torvix::config::ui {
class CConfigPageWnd;
}

// How the window shows messages and asks questions. The default uses modal
// message boxes; tests and scripted runs replace it.
struct MessageSink {
  std::function<void(const QString& text)> notice;
  std::function<bool(const QString& text)> question;  // true for Yes
};

class CVarnokDlg : public QDialog, private torvix::app::SearchObserver {
  Q_OBJECT
 public:
  explicit CVarnokDlg(torvix::app::DiscoveryEnvironment environment = torvix::app::DiscoveryEnvironment::system(),
                      QWidget* parent = nullptr);
  ~CVarnokDlg() override;

  // The start-up sequence: logging, pages, settings and language, the port
  // list, the wireless driver probe. Called once before the window is shown.
  void OnInitDialog();

  // Also serves the configuration tab's notices and questions.
  void setMessageSink(MessageSink sink);

  // Every way out of the window ends here; the settings are written. Refused
  // while a search or a switch runs.
  void done(int result) override;

  // --- Actions of the controls (also driven by tests and scripted runs) ------
  void OnBnClickedSearch();
  void setLanguage(torvix::Language language);
  // Double click on a row: asks, then switches to the module of that row.
  void switchToRow(int row);
  void enterTransparent();
  void comClose();
  void openWirelessSettings();
  void openSerialSettings();

  bool searching() const { return busy_; }
  torvix::Language language() const { return language_; }
  int channel() const { return channel_; }
  const torvix::app::Settings& settings() const { return settings_; }
  torvix::app::Discovery& discovery() { return discovery_; }
  // The found modules as the configuration page's batch list.
  torvix::app::ModuleList& moduleList() { return moduleList_; }
  bool batchModify() const { return batchModify_; }
  int modelType() const { return modelType_; }
  torvix::app::TabSet tabSet() const { return tabSet_; }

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
  torvix::config::ui::CConfigPageWnd* configPage() const { return configPage_; }

 signals:
  // A search has ended and its result is shown.
  void searchFinished();
  // A switch between rows has ended.
  void switchFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // SearchObserver, called on the search thread: forwarded as queued calls.
  void searchProgress(int done, int total) override;
  void deviceFound(const torvix::app::DeviceRow& row, int rowIndex) override;

  void buildControls();
  void loadSettings();
  void fillPortCombo();
  void applyAutoSearchState();
  void probeWirelessDriver();
  void applyTexts();
  void fillChannelCombo();
  void setColumnHeadings();
  void sizeColumns();
  void showTabSet(torvix::app::TabSet tabs);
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

  torvix::app::Discovery discovery_;
  torvix::app::SearchWorker worker_;
  torvix::app::ModuleList moduleList_;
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
  torvix::app::TabSet tabSet_ = torvix::app::TabSet::None;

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
  // The configuration tab lives as long as the window; tab sets borrow it.
  torvix::config::ui::CConfigPageWnd* configPage_ = nullptr;
};
