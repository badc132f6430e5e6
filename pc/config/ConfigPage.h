// The configuration page's work without widgets: Refresh, Modify (one module
// or every module found), Recovery, Import and Export of profiles. Questions and messages go through
// ConfigUi, module switching through DeviceList, commands through
// ParamClient. The GUI implements ConfigUi and DeviceList; the CLI and the
// tests script them. An action runs wholly on the calling thread (a worker
// thread in the GUI), and so do its ConfigUi calls: a GUI hands them to its
// own thread and waits for the answer.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Forms.h"
#include "Messages.h"
#include "Pages.h"
#include "ParamClient.h"
#include "ProfileFile.h"

namespace torvix::config {

class ConfigUi {
 public:
  virtual ~ConfigUi() = default;
  // A question with OK and Cancel; true for OK.
  virtual bool question(const std::string& text) = 0;
  // A notice with one OK button.
  virtual void notice(const std::string& text) = 0;
  // The modification-complete dialog; true for Reset Now.
  virtual bool offerReset() = 0;
  // The controls of the current page.
  virtual PageForm pageForm() = 0;
  // Fills the controls of the current page.
  virtual void showPage(const PageForm& form) = 0;
  virtual void wait(std::chrono::milliseconds duration) = 0;
};

// The modules the main dialog found and the switch between them.
class DeviceList {
 public:
  virtual ~DeviceList() = default;
  virtual int moduleCount() = 0;
  // Makes module `index` the current one (re-opens its link); 0 on success.
  virtual int reopenDevice(int index) = 0;
  virtual int currentIndex() = 0;
  // Model type of the current module, and whether its firmware is exactly
  // "F6.20"; asked after each switch.
  virtual ModelType currentModelType() = 0;
  virtual bool currentPortModeFirmware() = 0;
};

// What the advanced settings dialog of the current model is opened with.
struct AdvancedDialogSetup {
  AdvanceKind dialog;
  AdvanceConfig record;   // a copy; the dialog edits it
  int workType;           // dialogs with a work type: the page's current one
  bool portModeFirmware;  // the module's firmware is exactly "F6.20"
};

enum class Outcome {
  Done,         // the action completed
  Cancelled,    // the user answered Cancel
  CheckFailed,  // a check of the page refused the values
  Failed,       // a command failed (its message was shown)
  Nothing,      // nothing to do (no page, or nothing differed)
};

class ConfigPage {
 public:
  ConfigPage(ParamClient& client, ConfigUi& ui, DeviceList* devices = nullptr);

  void setModelType(ModelType type);
  ModelType modelType() const { return modelType_; }
  void setLanguage(Language language) { language_ = language; }
  Language language() const { return language_; }
  void setBatch(bool on) { batch_ = on; }
  bool batch() const { return batch_; }
  // The current module's firmware is exactly "F6.20".
  void setPortModeFirmware(bool on);

  // The page serving the model type; nullptr for the types without one.
  BaseConfig* currentPage();
  BaseConfig& page(PageKind kind) { return *pages_[static_cast<std::size_t>(kind)]; }

  // Start of a module search: the search record is reset to unknown.
  void resetSearchRecord();
  const ModuleConfig& searchRecord() const { return search_; }
  const ModuleConfig& exchangeRecord() const { return exchange_; }
  AdvanceConfig& advancedRecord() { return advance_; }
  // Sets the advanced record and the page's advanced copy at once.
  void acceptAdvanced(const AdvanceConfig& advance);
  // Opening the advanced settings dialog (button 1063) and its end: OK
  // replaces the advanced record (and, where the model's page takes it, the
  // page's copy); Cancel discards the dialog's record. Returns true when the
  // page must rebuild its security list from the network type.
  AdvancedDialogSetup openAdvanced();
  bool closeAdvanced(const AdvancedDialogSetup& dialog, bool ok);

  Outcome refresh();
  Outcome modify();
  Outcome recovery();
  // Import (button 1061) from a chosen file: asks, reads the profile into
  // the exchange record (each faulty key's message shown), and shows the
  // values on the page. The next Modify writes every basic parameter of the
  // profile and the advanced ones that differ from the module's, so the
  // module ends up with exactly the profile.
  Outcome importProfile(const std::string& path);
  // Export (button 1062) to a chosen file: the page's checked values (or
  // the exchange record when the model has no page) written as a profile.
  Outcome exportProfile(const std::string& path);
  // The messages of the last profile read, in order.
  const std::vector<ProfileFault>& profileFaults() const { return profile_.faults(); }

  // The last pass's failure and what "changed" held after Modify.
  const PassResult& lastPass() const { return lastPass_; }
  // Result code of the last action's first failed command (0 when none
  // failed; 1 when a check refused the values).
  int lastCode() const { return lastCode_; }
  bool changed() const { return changed_; }

 private:
  std::string text(Msg msg) const { return messageText(msg, language_); }
  void notify(const std::string& text);
  std::string withCode(const std::string& message, int code) const;
  std::string nameOf(int paramId) const { return paramName(paramId, language_); }
  std::string formatName(Msg msg, const std::string& name) const;
  void showPassFailure(const std::string& head, const PassResult& result);
  Outcome modifySingle();
  Outcome modifyAll();
  // The current module is of the edited page's model; else the message
  // is out and the failure noted.
  bool sameModel(int number);
  // Back to the module shown before the batch, and the closing message.
  Outcome finishBatch(int before, const std::vector<int>& failedModules);
  void noteFailure(int code) {
    if (lastCode_ == 0) lastCode_ = code;
  }
  void resetNow();
  void afterRead(BaseConfig& page);

  ParamClient& client_;
  ConfigUi& ui_;
  DeviceList* devices_;
  ModelType modelType_ = 0;
  Language language_ = kChinese;
  bool batch_ = false;
  bool changed_ = false;
  int lastCode_ = 0;
  ModuleConfig search_{};
  ModuleConfig exchange_{};
  AdvanceConfig advance_{};
  PassResult lastPass_;
  ProfileFile profile_;
  std::array<std::unique_ptr<BaseConfig>, 7> pages_;
};

}  // namespace torvix::config
