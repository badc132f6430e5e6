// The "Configuration" tab: the buttons Refresh, Modify, Recovery, Import,
// Export and Advance above the form of the current module's model. The
// workflow is the core's ConfigPage; this widget is its ConfigUi (message
// boxes in the tab's language, the form's values, the restart offer) and
// runs each action on the window's thread, with the buttons disabled while
// it runs.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "ConfigPage.h"
#include "ParamClient.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace torvix::config::ui {

class CAdvanceDlg;
class CConfigForm;

// How the tab asks and tells. The defaults are modal message boxes and file
// dialogs; tests and scripted runs replace them.
struct ConfigPrompts {
  std::function<void(const QString& text)> notice;
  std::function<bool(const QString& text)> question;  // true for OK
  std::function<bool()> offerReset;                   // true for Reset Now
  std::function<QString()> openProfile;               // "" when cancelled
  std::function<QString()> saveProfile;               // "" when cancelled
  std::function<bool(CAdvanceDlg& dialog)> runAdvanced;  // true for OK
};

class CConfigPageWnd : public QWidget, private ConfigUi {
  Q_OBJECT
 public:
  // `client` carries the parameter operations to the open module (it keeps
  // the reference); `devices` is the list Modify All walks (null: no batch).
  CConfigPageWnd(ParamClient& client, DeviceList* devices, QWidget* parent = nullptr);
  ~CConfigPageWnd() override;

  void setPrompts(ConfigPrompts prompts);

  // The module that was opened: its model picks the form.
  void setModule(ModelType type, bool portModeFirmware);
  void setLanguage(Language language);
  void setBatch(bool on) { core_.setBatch(on); }
  // A new search starts: the form shows empty values.
  void resetSearchRecord();

  // --- Actions of the buttons (also driven by tests) -------------------------
  Outcome refresh();
  Outcome modify();
  Outcome recovery();
  Outcome importProfile();
  Outcome exportProfile();
  // Opens the model's advanced dialog; true when it ended with OK.
  bool openAdvanced();

  ConfigPage& core() { return core_; }
  CConfigForm* form() const { return form_; }
  QPushButton* refreshButton() const { return refresh_; }
  QPushButton* modifyButton() const { return modify_; }
  QPushButton* recoveryButton() const { return recovery_; }
  QPushButton* importButton() const { return import_; }
  QPushButton* exportButton() const { return export_; }
  QPushButton* advanceButton() const { return advance_; }

 private:
  // ConfigUi
  bool question(const std::string& text) override;
  void notice(const std::string& text) override;
  bool offerReset() override;
  PageForm pageForm() override;
  void showPage(const PageForm& form) override;
  void wait(std::chrono::milliseconds duration) override;

  void defaultPrompts();
  void applyTexts();
  void showModelPage();
  int pageNetType();
  // Runs one action with every button disabled.
  Outcome run(const std::function<Outcome()>& action);

  ConfigPage core_;
  ConfigPrompts prompts_;
  Language language_ = kChinese;
  CConfigForm* form_;
  QScrollArea* scroll_;
  QLabel* noPage_;
  QPushButton* refresh_;
  QPushButton* modify_;
  QPushButton* recovery_;
  QPushButton* import_;
  QPushButton* export_;
  QPushButton* advance_;
};

}  // namespace torvix::config::ui
