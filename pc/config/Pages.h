// The model pages without widgets: each keeps the values last read from the
// module (device values), the values collected from its controls (edited
// values) and the advanced settings to send with them, and runs the model's
// parameter pass: a read of every parameter, or a write of those that differ
// from the device values, in the model's order and with its skip rules.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Forms.h"
#include "Messages.h"
#include "ModuleConfig.h"
#include "ParamClient.h"
#include "SendChecks.h"

namespace torvix::config {

struct PassResult {
  int code = 0;                  // 0, or the result code of the first failed command
  int failedParamId = 0;         // identifier of that command (names it in messages)
  std::optional<Msg> precheck;   // a check that stopped the pass before anything was sent
  std::vector<Verb> failures;    // every verb that failed, in pass order
  bool stoppedEarly = false;     // the pass ended at the last failure; later verbs were not sent
  std::optional<SendRefusal> refusal;  // a value that cannot be sent stopped the pass before anything was sent
  std::vector<Verb> written;     // the values read, or written and accepted, in pass order
};

// The message of a pass stopped before sending (precheck or refusal).
std::string refusalText(const PassResult& result, Language language);
// Which values reached the module before a write failed, and whether they
// were saved; empty when none did.
std::string writtenText(const PassResult& result, bool saved, Language language);

// Result codes after which a pass does not go on: the link is gone.
bool linkLost(int code);

class BaseConfigInterface {
 public:
  virtual ~BaseConfigInterface() = default;

  // Reads the controls into the edited values with the page's checks and
  // adds the advanced copy. The first failing check's message, or nothing.
  virtual std::optional<Msg> validateAndCollect(const PageForm& form) = 0;
  // Runs the pass of the current mode.
  virtual PassResult parameterPass(ParamClient& client) = 0;
  // The controls as they show the device values.
  virtual PageForm showValues() const = 0;
  virtual void setLanguage(Language language) = 0;
};

class BaseConfig : public BaseConfigInterface {
 public:
  explicit BaseConfig(PageKind kind = PageKind::BaseConfig);

  std::optional<Msg> validateAndCollect(const PageForm& form) override;
  PassResult parameterPass(ParamClient& client) override;
  PageForm showValues() const override;
  void setLanguage(Language language) override { language_ = language; }

  PageKind kind() const { return kind_; }
  void setMode(ParamMode mode) { mode_ = mode; }
  ParamMode mode() const { return mode_; }
  void setModelType(ModelType type) { modelType_ = type; }
  ModelType modelType() const { return modelType_; }
  // The module's firmware is exactly "F6.20" (carries the interface mode).
  void setPortModeFirmware(bool on) { portModeFirmware_ = on; }
  bool portModeFirmware() const { return portModeFirmware_; }
  bool changed() const { return changed_; }
  Language language() const { return language_; }
  // The next write pass sends every basic parameter the model's pass
  // reaches, whether or not it differs (after an import the module gets
  // the whole profile). A read, or a write that completes, ends it.
  void writeEveryBasicOnce() { everyBasic_ = true; }
  bool writesEveryBasic() const { return everyBasic_; }

  ModuleConfig& deviceValues() { return device_; }
  const ModuleConfig& deviceValues() const { return device_; }
  ModuleConfig& editedValues() { return edited_; }
  const ModuleConfig& editedValues() const { return edited_; }
  AdvanceConfig& advancedCopy() { return advance_; }
  const AdvanceConfig& advancedCopy() const { return advance_; }

  // The verbs the current model walks, in order.
  std::vector<Verb> passVerbs() const { return modelVerbs(modelType_, portModeFirmware_); }

 protected:
  // How the pass treats one verb at its turn.
  enum class Action { Send, Skip, SkipAndClearDevice };
  struct Decision {
    Action action = Action::Send;
    bool accessPoint = false;  // send the access-point variant
    bool always = false;       // send even when it does not differ
    int force = 0;             // address verb: send the addresses
  };
  virtual Decision decide(Verb verb) const;
  // A check made before a write pass sends anything.
  virtual std::optional<Msg> precheck() const { return std::nullopt; }
  // Whether a failed command lets the pass go on with the next verb.
  virtual bool continuesAfterFailure() const { return false; }

  bool differs(Verb verb, int force) const;
  // The first value a write pass would send that must not go out.
  std::optional<SendRefusal> refuseBeforeSending() const;

  PageKind kind_;
  ModelType modelType_ = 0;
  bool portModeFirmware_ = false;
  ParamMode mode_ = kParamQuery;
  bool changed_ = false;
  bool everyBasic_ = false;
  Language language_ = kChinese;
  int workTypeBeforePass_ = 0;
  ModuleConfig device_{};
  ModuleConfig edited_{};
  AdvanceConfig advance_{};
};

class CBaseConWIFI : public BaseConfig {
 public:
  CBaseConWIFI() : BaseConfig(PageKind::CBaseConWIFI) {}
};

class BaseConfigAODV : public BaseConfig {
 public:
  BaseConfigAODV() : BaseConfig(PageKind::BaseConfigAODV) {}
};

class CBaseConPPPOE : public BaseConfig {
 public:
  CBaseConPPPOE() : BaseConfig(PageKind::CBaseConPPPOE) {}

 protected:
  Decision decide(Verb verb) const override;
  std::optional<Msg> precheck() const override;
};

class BaseConfigAP : public BaseConfig {
 public:
  BaseConfigAP() : BaseConfig(PageKind::BaseConfigAP) {}

 protected:
  explicit BaseConfigAP(PageKind kind) : BaseConfig(kind) {}
  Decision decide(Verb verb) const override;
};

class CBaseConfigMorv : public BaseConfigAP {
 public:
  CBaseConfigMorv() : BaseConfigAP(PageKind::CBaseConfigMorv) {}

 protected:
  Decision decide(Verb verb) const override;
};

// Goes on after a failed command (except when the link is gone), so one
// refused value does not keep the rest from being written; failed verbs keep
// their old device values and are tried again on the next write.
class CBaseConTesk : public BaseConfigAP {
 public:
  CBaseConTesk() : BaseConfigAP(PageKind::CBaseConTesk) {}

  // The list of failed parameters the user should check, headed and ended
  // as the page shows it.
  static std::string failureList(const PassResult& result, Language language);

 protected:
  Decision decide(Verb verb) const override;
  bool continuesAfterFailure() const override { return true; }
};

// The page object for a sheet position.
std::unique_ptr<BaseConfig> makePage(PageKind kind);

}  // namespace torvix::config
