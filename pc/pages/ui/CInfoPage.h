// The "System Info" page: MAC address, hardware version, firmware version and
// release time of the open module, read again each time the page is shown.
// The firmware page shows the same block above its update controls.
//
// The queries run on a worker thread while the window's thread keeps
// handling events, as the configuration tab's actions do: on a slow line
// the window does not freeze. stop() ends a running refresh after the
// query on the line (closing the window); the fields then keep what was
// read so far.
#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <thread>

#include "Language.h"
#include "SystemInfo.h"
#include "StoppablePageClients.h"
#include "SystemInfoClient.h"

class QLabel;
class QLineEdit;

class CInfoPage : public QWidget {
  Q_OBJECT
 public:
  CInfoPage(torvix::pages::SystemInfoClient& client, QWidget* parent = nullptr);
  ~CInfoPage() override;

  // While it answers true (a firmware download runs) a refresh reads nothing
  // and the fields keep their texts.
  void setBusyQuery(std::function<bool()> busy) { busy_ = std::move(busy); }
  void setLanguage(torvix::Language language);

  // Reads the module's identity into the fields (the fields a failed query
  // would have filled keep their texts) and applies the labels. Returns
  // when the reading has ended, the window having handled its events
  // meanwhile. The result is 0, a result code, or -1 when skipped while
  // busy or while a refresh runs already.
  int refresh();
  // A refresh is reading the module.
  bool refreshing() const { return refreshing_; }
  // Ends a running refresh after the query on the line.
  void stop();
  // Empties the fields: what they show belongs to a module no longer open.
  void clear();

  const torvix::pages::SystemInfo& info() const { return info_; }
  QLineEdit* field(int index) const { return fields_[index]; }
  QLabel* label(int index) const { return labels_[index]; }

 signals:
  // A refresh read the module (result 0) or stopped at a failing step.
  void refreshed(int result);
  // A refresh started reading the module (true) or has ended.
  void busyChanged(bool busy);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void applyLabels();
  void showInfo();
  // The queries on a worker thread; the window's events are handled until
  // they have ended.
  int readModule();
  void setRefreshing(bool refreshing);

  torvix::pages::StoppableSystemInfoClient client_;
  std::thread worker_;
  bool refreshing_ = false;
  std::function<bool()> busy_;
  torvix::Language language_ = torvix::kChinese;
  torvix::pages::SystemInfo info_;
  std::array<QLabel*, 4> labels_{};
  std::array<QLineEdit*, 4> fields_{};
};
