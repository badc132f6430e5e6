// The "Configuration" tab: the buttons Refresh, Modify, Recovery, Import,
// Export and Advance above the form of the current module's model. The
// workflow is the core's ConfigPage; this widget is its ConfigUi (message
// boxes in the tab's language, the form's values, the restart offer).
//
// Each action runs on a worker thread while the window's thread keeps
// handling events (the buttons disabled, a busy cursor); the action's
// questions, notices and form accesses are carried to the window's thread
// and waited for. The action's function returns when the action has ended,
// so callers and tests see its outcome as before. stop() ends a running
// action after its current command: questions are then answered Cancel and
// notices dropped.
#pragma once

#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ConfigPage.h"
#include "ParamClient.h"
#include "StoppableParamClient.h"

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

// Carries calls from a worker thread to a QObject's thread and waits for
// them; close() releases every waiter (and refuses later calls) without
// running what is still queued.
class WindowCalls {
 public:
  // Runs `call` on `context`'s thread and waits; false when closed first.
  bool run(QObject* context, const std::function<void()>& call);
  void close();
  void open();

 private:
  struct Pending {
    bool running = false;
    bool done = false;
    bool abandoned = false;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
};

class CConfigPageWnd : public QWidget, private ConfigUi {
  Q_OBJECT
 public:
  // Runs "Modify All" over every module with the edited form and the page's
  // advanced record; set by the main window.
  using BatchRunner = std::function<Outcome(const PageForm& form, const AdvanceConfig& advance)>;

  // `client` carries the parameter operations to the open module (it keeps
  // the reference); `devices` is the list Modify All walks (null: no batch).
  CConfigPageWnd(ParamClient& client, DeviceList* devices, QWidget* parent = nullptr);
  ~CConfigPageWnd() override;

  void setPrompts(ConfigPrompts prompts);
  void setBatchRunner(BatchRunner run) { batchRunner_ = std::move(run); }

  // An action runs (its worker has not ended).
  bool busy() const { return busy_; }
  // Ends a running action after its current command.
  void stop();
  // The form holds values not written to the module: edited since they were
  // last read or written, or imported from a profile.
  bool hasUnsavedEdits() const;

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

 signals:
  // An action started (true) or ended (false).
  void busyChanged(bool busy);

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
  // Runs one action on a worker thread with every button disabled; the
  // window's events are handled until it ends.
  Outcome run(const std::function<Outcome()>& action);
  Outcome modifyAll();
  void setBusy(bool busy);
  // Runs `call` on the window's thread: directly there, carried from a
  // worker. False when the action was stopped first.
  bool onWindowThread(const std::function<void()>& call);
  // The form as read or written last: what "unsaved" compares against.
  void markSaved();

  StoppableParamClient client_;
  ConfigPage core_;
  BatchRunner batchRunner_;
  WindowCalls calls_;
  std::thread worker_;
  bool busy_ = false;
  std::atomic<bool> stopping_{false};
  PageForm saved_;
  bool importPending_ = false;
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
