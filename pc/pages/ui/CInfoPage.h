// The "System Info" page: MAC address, hardware version, firmware version and
// release time of the open module, read again each time the page is shown.
// The firmware page shows the same block above its update controls.
#pragma once

#include <QWidget>

#include <array>
#include <functional>

#include "Language.h"
#include "SystemInfo.h"
#include "SystemInfoClient.h"

class QLabel;
class QLineEdit;

class CInfoPage : public QWidget {
  Q_OBJECT
 public:
  CInfoPage(torvix::pages::SystemInfoClient& client, QWidget* parent = nullptr);

  // While it answers true (a firmware download runs) a refresh reads nothing
  // and the fields keep their texts.
  void setBusyQuery(std::function<bool()> busy) { busy_ = std::move(busy); }
  void setLanguage(torvix::Language language);

  // Reads the module's identity into the fields (the fields a failed query
  // would have filled keep their texts) and applies the labels. The result
  // is 0, a result code, or -1 when skipped while busy.
  int refresh();
  // Empties the fields: what they show belongs to a module no longer open.
  void clear();

  const torvix::pages::SystemInfo& info() const { return info_; }
  QLineEdit* field(int index) const { return fields_[index]; }
  QLabel* label(int index) const { return labels_[index]; }

 signals:
  // A refresh read the module (result 0) or stopped at a failing step.
  void refreshed(int result);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void applyLabels();
  void showInfo();

  torvix::pages::SystemInfoClient& client_;
  std::function<bool()> busy_;
  torvix::Language language_ = torvix::kChinese;
  torvix::pages::SystemInfo info_;
  std::array<QLabel*, 4> labels_{};
  std::array<QLineEdit*, 4> fields_{};
};
