/*
 * The main window: a left column with language, port, wireless and search controls over the device
 * list, and a tab sheet of pages built from `factories_`. A search runs on `worker_`; its progress
 * and found rows come back to the UI thread as queued calls, and `finishSearch` rebuilds the list
 * from the final result. Switching to another row runs on a background thread through
 * `runInBackground`, and "Modify All" runs on a worker thread while a local event loop keeps the
 * window alive. The flags `busy_`, `runningBatch_`, `closeAsked_` and `closeWaiting_`, together
 * with the pages' own busy state, decide when controls are greyed and when the window may close.
 * `OnInitDialog` must run before settings are saved, because `done` writes them only once
 * `initialised_` is set.
 */
#include "CVarnokDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <QLibraryInfo>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "CBatchDlg.h"
#include "CSeriesSet.h"
#include "CWlSet.h"
#include "Log.h"
#include "StartLogging.h"
#include "UiText.h"
#include "AtProtocol.h"
#include "Messages.h"
#include "staCom.h"

using namespace torvix::app;
using torvix::ui::uiText;

namespace {

// The property sheet starts at this x; the left column fills the rest. Wide
// enough for a full MAC address in the device list at common font sizes.
constexpr int kSheetX = 300;
// How extra width is shared between the left column and the sheet.
constexpr int kLeftShare = 2;
// These are stretch factors, so extra width is split about 2:3. For example, 100 extra pixels give
// roughly 40 to the left column and 60 to the sheet.
constexpr int kSheetShare = 3;
// The channel combo lists Close, Auto, then 1 to 14, so `channel_` is the combo index minus one:
// -1 is Close, 0 is Auto and 14 is index 15.
constexpr int kChannelCount = 14;

// The window icon: drawn once, so the tool needs no image files at run time.
QIcon makeWindowIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1f, 0x5f, 0xa8));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(1, 1, 30, 30, 6, 6);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(22);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, "T");
  return QIcon(pixmap);
}

}  // namespace

// `worker_`, `moduleList_` and both clients are built on `discovery_`, and `pageClient_` is also
// built on `paramClient_`.
CVarnokDlg::CVarnokDlg(DiscoveryEnvironment environment, std::span<const torvix::ui::PageFactory> pages,
                       QWidget* parent)
    : QDialog(parent),
      discovery_(std::move(environment)),
      worker_(discovery_),
      moduleList_(discovery_),
      paramClient_(discovery_.client(), &discovery_.wireless()),
      pageClient_(discovery_.client(), paramClient_),
      factories_(pages) {
  setObjectName("CVarnokDlg");
  // Notices and questions carry the "Notes" caption of the language, as the
  // pages' message boxes do, not the window's title.
  auto caption = [this] { return QString::fromUtf8(torvix::config::messageText(torvix::config::Msg::NotesCaption, language_)); };
  // These message-box defaults can be replaced as a whole by `setMessageSink`.
  messages_.notice = [this, caption](const QString& text) { QMessageBox::information(this, caption(), text); };
  messages_.question = [this, caption](const QString& text) {
    return QMessageBox::question(this, caption(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  // Adds the minimize and maximize buttons that a dialog lacks by default.
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  buildControls();
  // The receive thread notices a hang-up during any exchange; the window
  // looks at it between actions.
  linkWatch_ = new QTimer(this);
  // Every 500 ms, `checkLink` looks for a lost link.
  linkWatch_->setInterval(500);
  connect(linkWatch_, &QTimer::timeout, this, &CVarnokDlg::checkLink);
  linkWatch_->start();
}

CVarnokDlg::~CVarnokDlg() {
  // A running search or switch uses the core; let it end before the core goes.
  worker_.stop();
  worker_.wait();
  if (background_.joinable()) background_.join();
  // The pages use the clients of their context, which are members of this
  // window: they go first, not with the window's children after the members.
  for (const auto& page : pages_) delete page->widget();
  pages_.clear();
}

// The left column is created first because every group is parented to it. The sheet starts
// disabled and is enabled only when a module is opened; `buildLayout` comes last, once both halves
// exist.
void CVarnokDlg::buildControls() {
  setWindowIcon(makeWindowIcon());
  leftColumn_ = new QWidget(this);
  leftColumn_->setObjectName("leftColumn");
  auto* left = new QVBoxLayout(leftColumn_);
  left->setContentsMargins(8, 4, 4, 4);
  left->addWidget(buildLanguageGroup());
  left->addWidget(buildPortGroup());
  left->addWidget(buildWirelessGroup());
  left->addLayout(buildSearchRow());
  left->addWidget(buildDeviceList(), 1);
  left->addWidget(buildProgressBar());
  transparent_ = new QPushButton(leftColumn_);
  // Stays disabled until `showOpened` enables it for a module that allows it.
  transparent_->setEnabled(false);
  connect(transparent_, &QPushButton::clicked, this, &CVarnokDlg::enterTransparent);
  left->addWidget(transparent_);

  sheet_ = new QTabWidget(this);
  sheet_->setObjectName("propertySheet");
  sheet_->setEnabled(false);
  createPages();
  buildLayout();
}

QWidget* CVarnokDlg::buildLanguageGroup() {
  languageGroup_ = new QGroupBox(leftColumn_);
  chineseRadio_ = new QRadioButton(languageGroup_);
  englishRadio_ = new QRadioButton(languageGroup_);
  // Each radio takes its caption in its own language, and `applyTexts` never retitles them.
  chineseRadio_->setText(uiText(TextId::ChineseRadio, kChinese));
  englishRadio_->setText(uiText(TextId::EnglishRadio, kEnglish));
  auto* languageButtons = new QButtonGroup(this);
  // The button ids are the language values, and `idClicked` turns them back into a language
  // through `languageFromFlag`.
  languageButtons->addButton(chineseRadio_, kChinese);
  languageButtons->addButton(englishRadio_, kEnglish);
  auto* languageLayout = new QHBoxLayout(languageGroup_);
  languageLayout->addWidget(chineseRadio_);
  languageLayout->addWidget(englishRadio_);
  connect(languageButtons, &QButtonGroup::idClicked, this, [this](int id) { setLanguage(torvix::languageFromFlag(id)); });
  return languageGroup_;
}

QWidget* CVarnokDlg::buildPortGroup() {
  portGroup_ = new QGroupBox(leftColumn_);
  portLabel_ = new QLabel(portGroup_);
  portCombo_ = new QComboBox(portGroup_);
  portCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  portCombo_->setMinimumContentsLength(8);
  portSet_ = new QPushButton(portGroup_);
  autoSearch_ = new QCheckBox(portGroup_);
  comClose_ = new QPushButton(portGroup_);
  auto* portLayout = new QGridLayout(portGroup_);
  portLayout->addWidget(portLabel_, 0, 0);
  portLayout->addWidget(portCombo_, 0, 1);
  portLayout->addWidget(portSet_, 0, 2);
  portLayout->addWidget(autoSearch_, 1, 0, 1, 2);
  portLayout->addWidget(comClose_, 1, 2);
  portLayout->setColumnStretch(1, 1);
  // `activated` fires only on a user's choice, not on `setCurrentIndex`, so refilling the combo in
  // code never closes the link or changes the selected port.
  connect(portCombo_, &QComboBox::activated, this, &CVarnokDlg::onPortComboChanged);
  connect(portSet_, &QPushButton::clicked, this, &CVarnokDlg::openSerialSettings);
  // Besides greying controls, this records the box's state in `settings_`.
  connect(autoSearch_, &QCheckBox::toggled, this, [this] { applyAutoSearchState(); });
  connect(comClose_, &QPushButton::clicked, this, &CVarnokDlg::comClose);
  return portGroup_;
}

QWidget* CVarnokDlg::buildWirelessGroup() {
  wirelessGroup_ = new QGroupBox(leftColumn_);
  channelLabel_ = new QLabel(wirelessGroup_);
  channelCombo_ = new QComboBox(wirelessGroup_);
  channelSet_ = new QPushButton(wirelessGroup_);
  auto* wirelessLayout = new QHBoxLayout(wirelessGroup_);
  wirelessLayout->addWidget(channelLabel_);
  wirelessLayout->addWidget(channelCombo_, 1);
  wirelessLayout->addWidget(channelSet_);
  connect(channelCombo_, &QComboBox::activated, this, &CVarnokDlg::onChannelComboChanged);
  connect(channelSet_, &QPushButton::clicked, this, &CVarnokDlg::openWirelessSettings);
  return wirelessGroup_;
}

QLayout* CVarnokDlg::buildSearchRow() {
  search_ = new QPushButton(leftColumn_);
  modifyAll_ = new QCheckBox(leftColumn_);
  // Disabled until a search result allows it; `finishSearch` decides.
  modifyAll_->setEnabled(false);
  connect(search_, &QPushButton::clicked, this, &CVarnokDlg::OnBnClickedSearch);
  // The flag is handed to every page, whether or not its tab is shown.
  connect(modifyAll_, &QCheckBox::toggled, this, [this](bool on) {
    batchModify_ = on;
    for (const auto& page : pages_) page->setBatch(on);
  });
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(search_);
  searchRow->addWidget(modifyAll_);
  return searchRow;
}

QWidget* CVarnokDlg::buildDeviceList() {
  deviceList_ = new QTableWidget(0, 4, leftColumn_);
  deviceList_->setObjectName("deviceList");
  deviceList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  deviceList_->setSelectionMode(QAbstractItemView::SingleSelection);
  deviceList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  deviceList_->setShowGrid(true);
  deviceList_->verticalHeader()->hide();
  deviceList_->verticalHeader()->setDefaultSectionSize(20);
  deviceList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  deviceList_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  deviceList_->setIconSize(QSize(16, 16));
  // Port paths are long; their end tells them apart.
  deviceList_->setTextElideMode(Qt::ElideLeft);
  deviceList_->setWordWrap(false);
  // Resize events of the list's viewport reach `eventFilter`, which sizes the columns again.
  deviceList_->viewport()->installEventFilter(this);
  connect(deviceList_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { switchToRow(row); });
  return deviceList_;
}

QWidget* CVarnokDlg::buildProgressBar() {
  progress_ = new QProgressBar(leftColumn_);
  // A range of 0 to 1 at value 0 shows an empty bar; `pageActionRunning` sets 0 to 0 to show a
  // busy bar with no steps.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(10);
  progress_->setVisible(false);
  return progress_;
}

// The left column starts kSheetX wide and takes a share of every extra width,
// so the device list grows with the window in both directions.
void CVarnokDlg::buildLayout() {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 4, 8, 4);
  layout->setSpacing(0);
  // The left column never shrinks below `kSheetX`, even when the window is narrow.
  leftColumn_->setMinimumWidth(kSheetX);
  layout->addWidget(leftColumn_, kLeftShare);
  layout->addWidget(sheet_, kSheetShare);
  resize(760, 560);
}

void CVarnokDlg::OnInitDialog() {
  // Later calls do nothing. `initialised_` also gates `saveSettings` in `done`, so a window closed
  // before this runs writes no settings.
  if (initialised_) return;
  initialised_ = true;
  torvix::ui::StartLogging();
  // Before any module is opened the sheet shows the pages of model type 0:
  // configuration, function test, system information.
  showPagesFor(0);
  // The first call always builds the tabs, because `pagesShown_` is still false.
  deviceList_->setRowCount(0);
  modelType_ = 0;
  // `loadSettings` runs `setLanguage`, which fills the channel combo with its 16 entries, so the
  // index set just below exists. For example, a stored channel of -1 selects index 0 (Close).
  loadSettings();
  sheet_->setEnabled(false);
  transparent_->setEnabled(false);
  discovery_.setLinkPassword(settings_.linkPassword);
  channelCombo_->setCurrentIndex(channel_ + 1);
  // The Set button is usable unless the channel is Close (-1).
  channelSet_->setEnabled(channel_ != -1);
  // Runs after `loadSettings` because it reads `settings_.portSelection`.
  fillPortCombo();
  setColumnHeadings();
  applyAutoSearchState();
  // Runs last: a missing driver overrides the channel shown from the settings with -2 and greys
  // the whole wireless row.
  probeWirelessDriver();
}

void CVarnokDlg::loadSettings() {
  settings_ = LoadSettings(kSettingsFile);
  channel_ = settings_.channel;
  channelEnabled_ = settings_.channelEnabled;
  autoSearch_->setChecked(settings_.autoSearch);
  // The language handler runs once either way: it fills the combos.
  setLanguage(settings_.language);
}

void CVarnokDlg::fillPortCombo() {
  discovery_.initComSel();
  const int wanted = settings_.portSelection;
  portCombo_->clear();
  for (const std::string& entry : discovery_.portComboEntries(language_)) {
    portCombo_->addItem(QString::fromStdString(entry));
  }
  // A stored index outside the new list falls back to 1 (Auto). For example, a stored 5 with three
  // entries gives 1, index 0 turns the port off, and index 3 gives `selectedPort_` 2.
  const int selection = wanted >= 0 && wanted < portCombo_->count() ? wanted : 1;
  portCombo_->setCurrentIndex(selection);
  portEnabled_ = selection != 0;
  selectedPort_ = selection > 0 ? selection - 1 : 0;
  settings_.portSelection = selection;
}

void CVarnokDlg::applyAutoSearchState() {
  settings_.autoSearch = autoSearch_->isChecked();
  // While busy, the setting is still recorded, but the controls stay greyed;
  // `setControlsEnabled(true)` runs this again once `busy_` is cleared.
  if (busy_) return;
  portCombo_->setEnabled(!settings_.autoSearch);
  // The Set button needs a real port (index above 0) and auto search off.
  portSet_->setEnabled(!settings_.autoSearch && portCombo_->currentIndex() > 0);
}

void CVarnokDlg::probeWirelessDriver() {
  // When the probe succeeds, the channel controls stay as the settings left them.
  if (discovery_.probeWirelessDriver()) return;
  channelCombo_->setCurrentIndex(0);
  channelCombo_->setEnabled(false);
  channelSet_->setEnabled(false);
  channelLabel_->setEnabled(false);
  // -2 marks a missing driver; `saveSettings` passes it on as `channelComboForced`.
  channel_ = -2;
  channelEnabled_ = false;
}

void CVarnokDlg::setLanguage(torvix::Language language) {
  language_ = language;
  settings_.language = language_;
  (language_ == kEnglish ? englishRadio_ : chineseRadio_)->setChecked(true);
  for (const auto& page : pages_) page->setLanguage(language_);
  applyQtTexts();
  applyTexts();
}

void CVarnokDlg::applyQtTexts() {
  // The translator is made and loaded once. If loading fails, it stays empty, and every call
  // returns at the `isEmpty` check.
  if (!qtTexts_) {
    qtTexts_ = new QTranslator(this);
    if (!qtTexts_->load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      TLOG_INFO("Qt's Chinese texts (qtbase_zh_CN) not found; standard buttons stay in English");
  }
  if (qtTexts_->isEmpty()) return;
  // Qt's own texts, such as standard buttons, are Chinese only while the Chinese translator is
  // installed.
  if (language_ == kChinese)
    QCoreApplication::installTranslator(qtTexts_);
  else
    QCoreApplication::removeTranslator(qtTexts_);
}

void CVarnokDlg::applyTexts() {
  setTabTitles();
  setColumnHeadings();
  setWindowTitle(uiText(TextId::WindowTitle, language_));
  channelLabel_->setText(uiText(TextId::ChannelLabel, language_));
  wirelessGroup_->setTitle(uiText(TextId::WirelessGroup, language_));
  channelSet_->setText(uiText(TextId::WirelessSetButton, language_));
  modifyAll_->setText(uiText(TextId::ModifyAll, language_));
  search_->setText(uiText(TextId::SearchButton, language_));
  languageGroup_->setTitle(uiText(TextId::LanguageGroup, language_));
  transparent_->setText(uiText(TextId::EnterTransparent, language_));
  comClose_->setText(uiText(TextId::ComClose, language_));
  portGroup_->setTitle(uiText(TextId::ComSelectionGroup, language_));
  portLabel_->setText(uiText(TextId::PortLabel, language_));
  portSet_->setText(uiText(TextId::PortSetButton, language_));
  autoSearch_->setText(uiText(TextId::AutoSearch, language_));
  fillChannelCombo();
  // The port combo keeps its ports; only "Close" and "Auto" change language.
  if (portCombo_->count() >= 2) {
    portCombo_->setItemText(0, uiText(TextId::ComboClose, language_));
    portCombo_->setItemText(1, uiText(TextId::ComboAuto, language_));
  }
}

void CVarnokDlg::fillChannelCombo() {
  // `clear` resets the index, so it is saved first. The refill always has 16 entries, so any index
  // that was valid stays valid, and an initial -1 is restored as -1.
  const int selection = channelCombo_->currentIndex();
  channelCombo_->clear();
  channelCombo_->addItem(uiText(TextId::ComboClose, language_));
  channelCombo_->addItem(uiText(TextId::ComboAuto, language_));
  for (int channel = 1; channel <= kChannelCount; ++channel) channelCombo_->addItem(QString::number(channel));
  channelCombo_->setCurrentIndex(selection);
}

void CVarnokDlg::setColumnHeadings() {
  deviceList_->setHorizontalHeaderLabels({uiText(TextId::ColumnNumber, language_),
                                          uiText(TextId::ColumnInterface, language_),
                                          uiText(TextId::ColumnPort, language_),
                                          uiText(TextId::ColumnDeviceId, language_)});
  sizeColumns();
}

void CVarnokDlg::sizeColumns() {
  // Each of the first three columns gets a quarter of the viewport minus 12 pixels, and never less
  // than 24; the device ID column gets a quarter plus 33. For example, a width of 400 gives 88,
  // 88, 88 and 133.
  const int quarter = deviceList_->viewport()->width() / 4;
  for (int column = 0; column < 3; ++column) deviceList_->setColumnWidth(column, std::max(quarter - 12, 24));
  deviceList_->setColumnWidth(3, quarter + 33);
}

bool CVarnokDlg::eventFilter(QObject* watched, QEvent* event) {
  // The column widths follow the list's own width.
  if (watched == deviceList_->viewport() && event->type() == QEvent::Resize) sizeColumns();
  return QDialog::eventFilter(watched, event);
}

void CVarnokDlg::createPages() {
  for (const torvix::ui::PageFactory& factory : factories_) {
    // Every page gets the same clients, `device_` and this window. `pageClient_` fills three roles
    // of the context.
    const torvix::ui::PageContext context{factory.title, paramClient_, moduleList_, pageClient_, pageClient_,
                                          pageClient_,   device_,      *this,       this};
    // `pages_[i]` belongs to `factories_[i]`; `showPagesFor` and `setTabTitles` rely on that
    // indexing.
    pages_.push_back(factory.create(context));
  }
}

void CVarnokDlg::showPagesFor(int modelType) {
  std::vector<std::size_t> wanted;
  // Collects the indexes of the factories whose models include this type, in factory order.
  for (std::size_t i = 0; i < factories_.size(); ++i) {
    if (factories_[i].models.contains(modelType)) wanted.push_back(i);
  }
  // The same set as before keeps the tabs and the current tab. `pagesShown_` forces the first
  // build even when both sets are empty.
  if (pagesShown_ && wanted == shown_) return;
  pagesShown_ = true;
  while (sheet_->count() > 0) {
    QWidget* page = sheet_->widget(0);
    sheet_->removeTab(0);
    // The page stays the window's, hidden, for a later tab set.
    page->setParent(this);
    page->hide();
  }
  shown_ = std::move(wanted);
  // Tabs are added untitled; `setTabTitles` then names them in the current language.
  for (std::size_t index : shown_) sheet_->addTab(pages_[index]->widget(), QString());
  setTabTitles();
}

void CVarnokDlg::setTabTitles() {
  // Only tabs that both exist in the sheet and have an entry in `shown_` get a title.
  for (int tab = 0; tab < sheet_->count() && tab < static_cast<int>(shown_.size()); ++tab) {
    sheet_->setTabText(tab, uiText(factories_[shown_[static_cast<std::size_t>(tab)]].title, language_));
  }
}

void CVarnokDlg::onPortComboChanged(int index) {
  settings_.portSelection = index;
  portSet_->setEnabled(index != 0 && !autoSearch_->isChecked());
  // Index 0 (Close) closes the link at once; any other index only takes effect at the next search.
  if (index == 0) {
    portEnabled_ = false;
    comClose();
    return;
  }
  portEnabled_ = true;
  // For example, index 1 (Auto) gives `selectedPort_` 0, and index 2 gives 1.
  selectedPort_ = index - 1;
}

void CVarnokDlg::onChannelComboChanged(int index) {
  if (index == 0) {
    channelSet_->setEnabled(false);
    channelEnabled_ = false;
    // -1 means Close. For example, index 1 (Auto) gives channel 0, and index 3 gives channel 2.
    channel_ = -1;
    return;
  }
  channel_ = index - 1;
  channelEnabled_ = true;
  channelSet_->setEnabled(true);
}

// A copy of the UI state, taken on the UI thread before the search thread starts, so the thread
// never reads the widgets.
SearchRequest CVarnokDlg::searchRequest() const {
  SearchRequest request;
  request.portEnabled = portEnabled_;
  request.selectedPort = selectedPort_;
  request.autoSearch = autoSearch_->isChecked();
  request.baudRateRange = settings_.baudRateRange;
  request.serial = settings_.serial;
  request.channel = channel_;
  request.channelEnabled = channelEnabled_;
  request.fixedMac = settings_.fixedMac;
  return request;
}

void CVarnokDlg::pageActionRunning(bool running) {
  // The language stays free: it only changes texts.
  portGroup_->setEnabled(!running);
  wirelessGroup_->setEnabled(!running);
  search_->setEnabled(!running);
  deviceList_->setEnabled(!running);
  // The two buttons that depend on the module come back as they were.
  if (running) {
    // The enabled states are saved at the lock and restored at the unlock, so buttons that were
    // off stay off.
    modifyAllBeforeLock_ = modifyAll_->isEnabled();
    transparentBeforeLock_ = transparent_->isEnabled();
  }
  modifyAll_->setEnabled(!running && modifyAllBeforeLock_);
  transparent_->setEnabled(!running && transparentBeforeLock_);
  sheet_->tabBar()->setEnabled(!running);
  // A page's action has no count of steps: the bar only shows that it goes.
  progress_->setRange(0, running ? 0 : 1);
  progress_->setVisible(running);
  // Enabling the port group alone would re-enable the combo and Set button even with auto search
  // on; this applies that rule again.
  if (!running) applyAutoSearchState();
}

void CVarnokDlg::setControlsEnabled(bool enabled) {
  // `busy_` is read by search, switch, transparent mode, `runBatch`, `checkLink` and `mayClose`.
  // It is cleared before `applyTexts`-style updates run, since `applyAutoSearchState` returns
  // early while it is set.
  busy_ = !enabled;
  languageGroup_->setEnabled(enabled);
  portGroup_->setEnabled(enabled);
  wirelessGroup_->setEnabled(enabled);
  search_->setEnabled(enabled);
  deviceList_->setEnabled(enabled);
  if (enabled) applyAutoSearchState();
  progress_->setVisible(!enabled);
}

void CVarnokDlg::OnBnClickedSearch() {
  // A click during a search, a switch or a batch does nothing.
  if (busy_ || worker_.running()) return;
  for (const auto& page : pages_) page->searchStarted();
  sheet_->setEnabled(false);
  transparent_->setEnabled(false);
  modifyAll_->setEnabled(false);
  deviceList_->setRowCount(0);
  progress_->setRange(0, 1);
  progress_->setValue(0);
  setControlsEnabled(false);
  TLOG_INFO("search start");
  // The callback runs on the search thread. It copies the result into a lambda queued to the UI
  // thread, where `finishSearch` runs.
  const bool started = worker_.start(searchRequest(), this, [this](const SearchResult& result) {
    QMetaObject::invokeMethod(this, [this, result] { finishSearch(result); }, Qt::QueuedConnection);
  });
  // If the worker refuses to start, the controls are unlocked again at once.
  if (!started) setControlsEnabled(true);
}

// Called from the search thread. `max(total, 1)` avoids a 0-to-0 range, which would show a busy
// bar, and `done` is clamped to the range. For example, total 0 and done 0 give range 0 to 1 at
// value 0.
void CVarnokDlg::searchProgress(int done, int total) {
  QMetaObject::invokeMethod(
      this,
      [this, done, total] {
        progress_->setRange(0, std::max(total, 1));
        progress_->setValue(std::min(done, std::max(total, 1)));
      },
      Qt::QueuedConnection);
}

void CVarnokDlg::deviceFound(const DeviceRow& row, int rowIndex) {
  QMetaObject::invokeMethod(this, [this, row, rowIndex] { addRow(row, rowIndex); }, Qt::QueuedConnection);
}

void CVarnokDlg::addRow(const DeviceRow& row, int rowIndex) {
  // The table grows when a row index beyond its end arrives, so rows may come in any order.
  if (deviceList_->rowCount() <= rowIndex) deviceList_->setRowCount(rowIndex + 1);
  const std::array<std::string, 4> columns = RowColumns(row, rowIndex);
  for (int column = 0; column < 4; ++column) {
    auto* item = new QTableWidgetItem(QString::fromStdString(columns[static_cast<std::size_t>(column)]));
    if (column == 0) item->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    item->setToolTip(item->text());
    deviceList_->setItem(rowIndex, column, item);
  }
}

void CVarnokDlg::finishSearch(const SearchResult& result) {
  // Waits for the search thread to end before reading the core's rows and port table.
  worker_.wait();
  // The rows of the result are the list: rows announced during the search
  // are replaced, so the list always matches what the core holds.
  deviceList_->setRowCount(0);
  for (std::size_t i = 0; i < result.rows.size(); ++i) addRow(result.rows[i], static_cast<int>(i));
  // The search may have refilled the port table ("Auto"): show its ports.
  const int portSelection = portCombo_->currentIndex();
  portCombo_->clear();
  for (const std::string& entry : discovery_.portComboEntries(language_)) {
    portCombo_->addItem(QString::fromStdString(entry));
  }
  portCombo_->setCurrentIndex(portSelection >= 0 && portSelection < portCombo_->count() ? portSelection : 1);
  setControlsEnabled(true);
  // `TextId::Count` in the result means there is no message to show.
  if (result.message != TextId::Count) notice(result.message);
  if (result.outcome == SearchOutcome::Opened) showOpened(result.opened);
  // Each search starts with "Modify All" off; the result decides whether it may be used.
  modifyAll_->setChecked(false);
  batchModify_ = false;
  modifyAll_->setEnabled(result.modifyAllEnabled);
  if (sheet_->count() > 0) sheet_->setCurrentIndex(0);
  TLOG_INFO("search end: " << result.rows.size() << " module(s)");
  emit searchFinished();
}

void CVarnokDlg::showOpened(const OpenResult& opened) {
  // Selects the opened row only if the list holds it.
  if (opened.row >= 0 && opened.row < deviceList_->rowCount()) deviceList_->selectRow(opened.row);
  // `modelType_` changes only when the model result is 0.
  if (opened.modelResult == 0) modelType_ = opened.modelType;
  // Only when the result asks for pages are the tabs rebuilt for its model and every shown page
  // told of the opened module.
  if (opened.showPages) {
    showPagesFor(opened.modelType);
    sheet_->setCurrentIndex(0);
  }
  sheet_->setEnabled(true);
  if (opened.showPages) {
    for (std::size_t index : shown_) pages_[index]->moduleOpened(opened);
  }
  transparent_->setEnabled(opened.transparentEnabled);
}

void CVarnokDlg::runInBackground(std::function<void()> work, std::function<void()> done) {
  // A finished thread from the previous run is joined first; assigning to a joinable `std::thread`
  // would end the program.
  if (background_.joinable()) background_.join();
  setControlsEnabled(false);
  sheet_->setEnabled(false);
  background_ = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
    work();
    QMetaObject::invokeMethod(
        this,
        [this, done = std::move(done)] {
          // Runs on the UI thread after `work` has returned; the thread ends right after posting
          // this, so the join waits only briefly. Controls are unlocked before `done` runs.
          background_.join();
          setControlsEnabled(true);
          done();
        },
        Qt::QueuedConnection);
  });
}

void CVarnokDlg::switchToRow(int row) {
  // Ignored while busy, for a row the core does not hold, or for the module already open.
  if (busy_ || row < 0 || row >= static_cast<int>(discovery_.rows().size()) || row == discovery_.openedRow()) return;
  // Rows are shown counted from 1, so row 0 asks about module 1.
  if (!ask(QString::fromStdString(TextWithNumber(TextId::SwitchQuestion, language_, row + 1)))) return;
  // Shared so the background thread can write the result and the completion lambda can read it
  // afterwards.
  auto result = std::make_shared<SwitchResult>();
  // Recorded before `runInBackground` disables the sheet, so an ignored or failed switch can
  // restore it.
  const bool sheetWasEnabled = sheet_->isEnabled();
  runInBackground([this, row, result] { *result = discovery_.switchTo(row); },
                  [this, result, sheetWasEnabled] {
                    switch (result->outcome) {
                      case SwitchOutcome::Switched:
                        showOpened(result->opened);
                        break;
                      case SwitchOutcome::Ignored:
                        sheet_->setEnabled(sheetWasEnabled);
                        break;
                      case SwitchOutcome::Failed:
                        sheet_->setEnabled(sheetWasEnabled);
                        notice(TextId::SwitchFailed);
                        break;
                      case SwitchOutcome::FailedSearchAgain:
                        notice(TextId::SwitchFailed);
                        emit switchFinished();
                        // A fresh search follows the failure; `switchFinished` is emitted before
                        // it, and the return keeps it from being emitted twice.
                        OnBnClickedSearch();
                        return;
                    }
                    emit switchFinished();
                  });
}

void CVarnokDlg::enterTransparent() {
  if (busy_ || !ask(uiText(TextId::TransparentQuestion, language_))) return;
  // `closeAsked_` below lets `closeEvent` and `done` pass without `mayClose`, so the user is not
  // asked again.
  discovery_.enterTransparent();
  // The user has agreed to quit: no further question.
  closeAsked_ = true;
  close();
}

void CVarnokDlg::comClose() {
  discovery_.closeLink();
  sheet_->setEnabled(false);
  transparent_->setEnabled(false);
}

void CVarnokDlg::checkLink() {
  // A running action owns the link until it ends; it meets the loss itself.
  if (busy_ || runningBatch_ || pageBusy()) return;
  // A loss is reported only while a module is open. `comClose` disables the sheet, so each loss
  // gives one notice.
  if (!discovery_.client().linkLost() || !sheet_->isEnabled()) return;
  comClose();
  messages_.notice(QString::fromStdString(ErrorCodeText(kAtLinkLost, language_)));
}

void CVarnokDlg::openWirelessSettings() {
  // The dialog starts from the current values; only an accepted dialog changes them.
  CWlSet dialog(language_, settings_.linkPassword, settings_.fixedMac, this);
  if (dialog.exec() != QDialog::Accepted) return;
  settings_.linkPassword = dialog.password();
  settings_.fixedMac = dialog.mac();
  discovery_.setLinkPassword(settings_.linkPassword);
}

void CVarnokDlg::openSerialSettings() {
  CSeriesSet dialog(language_, settings_.serial, this);
  if (dialog.exec() != QDialog::Accepted) return;
  settings_.serial = dialog.settings();
  torvix::link::staCom& client = discovery_.client();
  // An open serial link takes the new settings at once; otherwise they reach the next search
  // through `searchRequest`.
  if (client.linkOpen() && client.linkKind() == torvix::link::kLinkSerial) client.staComUart(settings_.serial);
}

void CVarnokDlg::setMessageSink(MessageSink sink) {
  messages_ = std::move(sink);
  // The pages share the window's sink, so a replacement affects every message box.
  for (const auto& page : pages_) page->setMessageSink(messages_);
}

void CVarnokDlg::notice(TextId id) { messages_.notice(uiText(id, language_)); }

bool CVarnokDlg::ask(const QString& text) { return messages_.question(text); }

void CVarnokDlg::saveSettings() {
  SettingsAtClose state;
  state.portComboIndex = portCombo_->currentIndex();
  state.channelComboIndex = channelCombo_->currentIndex();
  // A channel of -2 (no wireless driver) is saved as forced rather than as a user choice.
  state.channelComboForced = channel_ == -2;
  settings_.autoSearch = autoSearch_->isChecked();
  settings_.language = language_;
  // A failed write is only logged; the window still closes.
  if (!SaveSettings(settings_, state, kSettingsFile)) TLOG_INFO("user.ini could not be written");
}

bool CVarnokDlg::pageBusy() const {
  return std::any_of(pages_.begin(), pages_.end(), [](const auto& page) { return page->busy(); });
}

bool CVarnokDlg::mayClose() {
  // With a batch or a page action running, the close is deferred: `closeWhenIdle` stops them and
  // closes later, and this close is refused for now.
  if (runningBatch_ || pageBusy()) {
    closeWhenIdle();
    return false;
  }
  // During a search or a switch, the close is simply refused.
  if (busy_) return false;
  const bool unsaved = std::any_of(pages_.begin(), pages_.end(), [](const auto& page) { return page->hasUnsavedEdits(); });
  // The user is asked only when some page holds unsaved edits.
  return !unsaved || ask(uiText(TextId::UnsavedEditsQuestion, language_));
}

void CVarnokDlg::closeWhenIdle() {
  // A second request while waiting adds no second timer.
  if (closeWaiting_) return;
  // The running actions end after their current command; the window closes
  // then, without asking again.
  closeWaiting_ = true;
  if (runningBatch_) runningBatch_->stop();
  for (const auto& page : pages_) page->stop();
  auto* idle = new QTimer(this);
  idle->setInterval(50);
  // Polls every 50 ms. Once nothing runs, it removes itself and sets `closeAsked_`, so `done`
  // skips the question and closes with result 0.
  connect(idle, &QTimer::timeout, this, [this, idle] {
    if (runningBatch_ || pageBusy()) return;
    idle->deleteLater();
    closeWaiting_ = false;
    closeAsked_ = true;
    done(0);
  });
  idle->start();
}

void CVarnokDlg::closeEvent(QCloseEvent* event) {
  // The close command is greyed while a search or a switch runs.
  if (closeWaiting_ || (!closeAsked_ && !mayClose())) {
    event->ignore();
    return;
  }
  // `QDialog::closeEvent` ends in `reject`, and thus in `done`; the flag lets that call pass
  // without asking again.
  closeAsked_ = true;
  QDialog::closeEvent(event);
  closeAsked_ = false;
}

void CVarnokDlg::done(int result) {
  // Every way out of the window (close command, Escape, transparent mode)
  // passes here; the settings are written on the way. A close that was let
  // through has asked already.
  if (closeWaiting_) return;
  // A way out that did not pass `closeEvent`, such as Escape, is checked here.
  if (!closeAsked_ && !mayClose()) return;
  closeAsked_ = false;
  if (initialised_) saveSettings();
  // The progress of the last "Modify All" goes with the window.
  if (batchDialog_) batchDialog_->close();
  QDialog::done(result);
}

torvix::config::Outcome CVarnokDlg::runBatch(const BatchRequest& request) {
  // Refused during a search or a switch.
  if (busy_) return torvix::config::Outcome::Nothing;
  // The module open before the batch, which is reopened after it; -1 or below means none was open.
  const int before = discovery_.openedRow();
  // One progress dialog is made and then reused for every batch.
  if (!batchDialog_) batchDialog_ = new CBatchDlg(this);
  BatchModify batch(discovery_);
  batchDialog_->start(batch.waitingReports(), language_, [&batch] { batch.stop(); });
  // `runningBatch_` points at this local batch and is cleared before returning; `closeWhenIdle`
  // and `checkLink` read it meanwhile.
  runningBatch_ = &batch;
  batchDialog_->show();
  setControlsEnabled(false);

  // The modules' reports reach the dialog as queued calls.
  struct Forward : BatchObserver {
    // A guarded pointer, so reports queued for a dialog that is gone are dropped.
    QPointer<CBatchDlg> dialog;
    void moduleChanged(const BatchReport& report) override {
      QMetaObject::invokeMethod(dialog.data(), [d = dialog, report] { if (d) d->update(report); }, Qt::QueuedConnection);
    }
  } forward;
  forward.dialog = batchDialog_;
  std::vector<BatchReport> reports;
  QEventLoop loop;
  // The batch and the reopening run on this thread, while `loop.exec` keeps the Stop button and
  // the timers working. The loop ends when the thread queues `quit`.
  std::thread worker([&] {
    reports = batch.run(request, &forward);
    // Back to the module shown before the batch.
    if (before >= 0) discovery_.reopenDevice(before);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  // Delivers reports still queued for the dialog, so none of them lands after the final reports
  // below.
  QCoreApplication::sendPostedEvents(batchDialog_);
  for (const BatchReport& report : reports) batchDialog_->update(report);
  batchDialog_->finish();
  setControlsEnabled(true);
  runningBatch_ = nullptr;
  // A stopped module makes the outcome Cancelled, even if others failed.
  const bool stopped = std::any_of(reports.begin(), reports.end(),
                                   [](const BatchReport& r) { return r.state == BatchState::Stopped; });
  reportBatch(reports, stopped);
  emit batchFinished();
  if (stopped) return torvix::config::Outcome::Cancelled;
  const bool failed = std::any_of(reports.begin(), reports.end(),
                                  [](const BatchReport& r) { return r.state == BatchState::Failed; });
  return failed ? torvix::config::Outcome::Failed : torvix::config::Outcome::Done;
}

void CVarnokDlg::reportBatch(const std::vector<BatchReport>& reports, bool stopped) {
  using torvix::config::Msg;
  // No message after a stop, or when the window is waiting to close.
  if (stopped || closeWaiting_) return;
  std::string failed;
  for (const BatchReport& report : reports) {
    // Failed rows are listed counted from 1. For example, rows 0 and 2 give "1,3".
    if (report.state == BatchState::Failed) failed += (failed.empty() ? "" : ",") + std::to_string(report.row + 1);
  }
  if (failed.empty()) {
    messages_.notice(QString::fromUtf8(torvix::config::messageText(Msg::ModifyComplete, language_)));
    return;
  }
  char text[512];
  // The list goes into the language's message format; snprintf cuts a result longer than the 511
  // characters that fit.
  std::snprintf(text, sizeof text, torvix::config::messageText(Msg::BatchFailedModules, language_), failed.c_str());
  messages_.notice(QString::fromUtf8(text));
}
