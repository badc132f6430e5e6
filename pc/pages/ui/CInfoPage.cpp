/*
 * Shows the module's identity in four read-only fields and reads it again whenever the page is
 * shown. refresh rejects reentry and honours the busy query. readModule then runs the query on a
 * thread while a local event loop keeps the window's events going, copies the result into info_
 * and shows it.
 */
#include "CInfoPage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QEventLoop>
#include <QMetaObject>
#include <QVBoxLayout>

using torvix::pages::RefreshSystemInfo;
using torvix::pages::SystemInfoLabel;

namespace {
// The fields are wide enough for a release time with its hour.
constexpr int kFieldMinimumWidth = 260;
}  // namespace

CInfoPage::CInfoPage(torvix::pages::SystemInfoClient& client, QWidget* parent) : QWidget(parent), client_(client) {
  setObjectName("CInfoPage");
  auto* grid = new QGridLayout;
  for (int i = 0; i < 4; ++i) {
    labels_[i] = new QLabel(this);
    fields_[i] = new QLineEdit(this);
    fields_[i]->setReadOnly(true);
    fields_[i]->setMinimumWidth(kFieldMinimumWidth);
    labels_[i]->setBuddy(fields_[i]);
    grid->addWidget(labels_[i], i, 0);
    grid->addWidget(fields_[i], i, 1);
  }
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addStretch();
  applyLabels();
}

CInfoPage::~CInfoPage() {
  // Stopping the client first ends a query in progress, so the join does not wait for it.
  client_.stop();
  if (worker_.joinable()) worker_.join();
}

void CInfoPage::setLanguage(torvix::Language language) {
  language_ = language;
  applyLabels();
}

int CInfoPage::refresh() {
  // loop.exec lets events run during a read, so a second refresh (from another show, for example)
  // can arrive meanwhile; it is refused with -1.
  if (refreshing_) return -1;
  int result = -1;
  // When the page is busy the result stays -1, yet the labels are applied and refreshed(-1) is
  // still emitted.
  if (!busy_ || !busy_()) result = readModule();
  applyLabels();
  emit refreshed(result);
  return result;
}

int CInfoPage::readModule() {
  setRefreshing(true);
  // The worker fills a copy: the fields belong to the window's thread.
  torvix::pages::SystemInfo read = info_;
  int result = 0;
  QEventLoop loop;
  // The thread writes result and read by reference; both live until the join below.
  worker_ = std::thread([&] {
    result = RefreshSystemInfo(client_, read);
    // The quit is queued so that it reaches the loop only once the loop runs, even if the query
    // ends at once.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker_.join();
  info_ = read;
  showInfo();
  // The next refresh finds a client that works again.
  client_.resume();
  setRefreshing(false);
  return result;
}

void CInfoPage::stop() {
  if (refreshing_) client_.stop();
}

void CInfoPage::setRefreshing(bool refreshing) {
  refreshing_ = refreshing;
  emit busyChanged(refreshing);
}

void CInfoPage::clear() {
  info_ = {};
  showInfo();
}

void CInfoPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // From the event loop, not inside the tab change that showed the page.
  QMetaObject::invokeMethod(
      this, [this] { if (isVisible()) refresh(); }, Qt::QueuedConnection);
}

void CInfoPage::applyLabels() {
  for (int i = 0; i < 4; ++i) labels_[i]->setText(QString::fromUtf8(SystemInfoLabel(i, language_)));
}

void CInfoPage::showInfo() {
  const std::string* texts[4] = {&info_.mac, &info_.hardwareVersion, &info_.firmwareVersion, &info_.releaseTime};
  for (int i = 0; i < 4; ++i) fields_[i]->setText(QString::fromStdString(*texts[i]));
}
