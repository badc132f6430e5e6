#include "ConfigPage.h"

#include <cstdio>
#include <filesystem>

#include "AtProtocol.h"
#include "Log.h"
#include "ModifyModule.h"

namespace torvix::config {

ConfigPage::ConfigPage(ParamClient& client, ConfigUi& ui, DeviceList* devices)
    : client_(client), ui_(ui), devices_(devices) {
  for (int i = 0; i < 7; ++i) pages_[static_cast<std::size_t>(i)] = makePage(static_cast<PageKind>(i));
  clearConfig(search_);
  clearConfig(exchange_);
  clearAdvance(advance_);
}

void ConfigPage::setModelType(ModelType type) {
  modelType_ = type;
  if (BaseConfig* p = currentPage()) p->setModelType(type);
}

void ConfigPage::setPortModeFirmware(bool on) {
  for (auto& p : pages_) p->setPortModeFirmware(on);
}

BaseConfig* ConfigPage::currentPage() {
  const PageKind kind = modelEntry(modelType_).page;
  if (kind == PageKind::None) return nullptr;
  BaseConfig* p = pages_[static_cast<std::size_t>(kind)].get();
  p->setModelType(modelType_);
  p->setLanguage(language_);
  return p;
}

void ConfigPage::resetSearchRecord() {
  setUnknown(search_);
  if (BaseConfig* p = currentPage()) {
    p->deviceValues() = search_;
    ui_.showPage(p->showValues());
  }
}

void ConfigPage::acceptAdvanced(const AdvanceConfig& advance) {
  advance_ = advance;
  if (BaseConfig* p = currentPage()) p->advancedCopy() = advance;
}

AdvancedDialogSetup ConfigPage::openAdvanced() {
  AdvancedDialogSetup setup{modelEntry(modelType_).advance, advance_, 0, false};
  if (BaseConfig* p = currentPage()) {
    setup.workType = ui_.pageForm().workType;
    setup.portModeFirmware = p->portModeFirmware();
    if (setup.dialog == AdvanceKind::CAdvanceMorvB) setup.record.ssidBroadcast = p->advancedCopy().ssidBroadcast;
  }
  return setup;
}

bool ConfigPage::closeAdvanced(const AdvancedDialogSetup& dialog, bool ok) {
  const bool plainDialog = dialog.dialog == AdvanceKind::CAdvance;
  const bool pageTakesIt = !plainDialog || modelType_ == 1 || modelType_ == 2 || modelType_ == 5;
  if (ok) {
    advance_ = dialog.record;
    if (BaseConfig* p = currentPage(); p && pageTakesIt) p->advancedCopy() = dialog.record;
  }
  return dialog.dialog == AdvanceKind::CAdvanceAODV || (ok && plainDialog && pageTakesIt);
}

void ConfigPage::notify(const std::string& text) {
  TLOG_INFO(text);  // every message shown is also logged
  ui_.notice(text);
}

std::string ConfigPage::withCode(const std::string& message, int code) const {
  return message + ErrorCodeText(code, language_);
}

std::string ConfigPage::formatName(Msg msg, const std::string& name) const {
  char buf[512];
  std::snprintf(buf, sizeof buf, messageText(msg, language_), name.c_str());
  return buf;
}

void ConfigPage::showPassFailure(const std::string& head, const PassResult& result) {
  std::string message = withCode(head, result.code);
  if (result.failures.size() > 1) message += "\r\n" + CBaseConTesk::failureList(result, language_);
  notify(message);
}

void ConfigPage::afterRead(BaseConfig& page) {
  advance_ = page.deviceValues().m_advance;
  page.advancedCopy() = advance_;
  page.setLanguage(language_);
  ui_.showPage(page.showValues());
}

Outcome ConfigPage::refresh() {
  lastCode_ = 0;
  if (modelType_ == 9) return Outcome::Nothing;
  Outcome outcome = Outcome::Done;
  if (BaseConfig* page = currentPage()) {
    page->setMode(kParamQuery);
    const ModuleConfig shownBefore = page->deviceValues();
    lastPass_ = page->parameterPass(client_);
    if (lastPass_.code != 0) {
      showPassFailure(formatName(Msg::GetError, nameOf(lastPass_.failedParamId)), lastPass_);
      noteFailure(lastPass_.code);
      // A failed read shows what it did read and keeps the rest of what the
      // page showed (and compares against), rather than blanking it.
      ModuleConfig merged = shownBefore;
      for (Verb verb : lastPass_.written) copyField(verb, page->deviceValues(), merged);
      page->deviceValues() = merged;
      outcome = Outcome::Failed;
    }
    afterRead(*page);
  }
  search_.m_advance = advance_;
  exchange_.m_advance = advance_;
  return outcome;
}

Outcome ConfigPage::modify() {
  lastCode_ = 0;
  if (batch_ && !ui_.question(text(Msg::ConfirmModifyAll))) return Outcome::Cancelled;
  TLOG_INFO("allfix:" << (batch_ ? 1 : 0));
  return batch_ && devices_ ? modifyAll() : modifySingle();
}

Outcome ConfigPage::modifySingle() {
  BaseConfig* page = currentPage();
  bool failed = false;
  bool checkFailed = false;
  changed_ = false;
  lastPass_ = PassResult{};
  if (page) {
    if (auto msg = page->validateAndCollect(ui_.pageForm())) {
      notify(text(*msg));
      checkFailed = true;
      noteFailure(1);
    } else {
      page->setMode(kParamSet);
      lastPass_ = page->parameterPass(client_);
      if (lastPass_.precheck || lastPass_.refusal) {
        notify(refusalText(lastPass_, language_));
        checkFailed = true;
        noteFailure(1);
      } else if (lastPass_.code != 0) {
        showPassFailure(formatName(Msg::SetError, nameOf(lastPass_.failedParamId)), lastPass_);
        failed = true;
        noteFailure(lastPass_.code);
      }
      changed_ = page->changed();
    }
  }
  TLOG_INFO("single:" << (changed_ ? 1 : 0));
  if (checkFailed) return Outcome::CheckFailed;
  if (!changed_) {
    if (failed) return Outcome::Failed;
    notify(text(Msg::NothingToModify));
    return Outcome::Nothing;
  }
  // What a failed pass wrote before its failure is saved all the same; the
  // user is told which values those were.
  const int saved = client_.saveParams();
  if (failed) notify(writtenText(lastPass_, saved == 0, language_));
  if (saved != 0) {
    notify(withCode(text(Msg::FlashError), saved));
    noteFailure(saved);
    return Outcome::Failed;
  }
  if (failed) return Outcome::Failed;
  if (ui_.offerReset()) resetNow();
  return Outcome::Done;
}

void ConfigPage::resetNow() {
  const int opened = client_.wlWorkEnable(251);
  if (opened != 0) {
    notify(withCode(text(Msg::WirelessErrorEnable), opened));
    noteFailure(opened);
    return;
  }
  client_.restart();
  ui_.wait(std::chrono::milliseconds(500));
  ui_.wait(std::chrono::milliseconds(500));
  const int closed = client_.wlWorkDisable();
  if (closed != 0) {
    notify(withCode(text(Msg::WirelessErrorDisable), closed));
    noteFailure(closed);
  }
}

Outcome ConfigPage::modifyAll() {
  const int count = devices_->moduleCount();
  const int before = devices_->currentIndex();
  const PageForm form = ui_.pageForm();
  std::vector<int> failedModules;
  for (int i = 0; i < count; ++i) {
    const int number = i + 1;
    if (const int code = devices_->reopenDevice(i); code != 0) {
      notify(text(Msg::SwitchDeviceError));
      noteFailure(code);
      return Outcome::Failed;
    }
    changed_ = false;
    BaseConfig* page = currentPage();
    if (!page) {
      notify(batchMessage(Msg::BatchNothingToModify, language_, "", number));
      continue;
    }
    if (!sameModel(number)) {
      failedModules.push_back(number);
      continue;
    }
    page->setPortModeFirmware(devices_->currentPortModeFirmware());
    const ModuleModification done = ModifyModule(client_, *page, form, language_, number);
    lastPass_ = done.pass;
    changed_ = done.result == ModuleModification::Result::Saved;
    if (!done.message.empty()) notify(done.message);
    if (done.result != ModuleModification::Result::Failed) continue;
    noteFailure(done.code);
    // A module that cannot save stops the batch: the modules after it are
    // left as they were rather than written to a flash that may be failing.
    if (done.step == ModifyStep::Saving) return Outcome::Failed;
    failedModules.push_back(number);
  }
  return finishBatch(before, failedModules);
}

bool ConfigPage::sameModel(int number) {
  // The edited page belongs to one model; another model's module would
  // get parameters it does not carry.
  if (devices_->currentModelType() == modelType_) return true;
  notify(batchMessage(Msg::BatchModelMismatch, language_, "", number));
  noteFailure(1);
  return false;
}

Outcome ConfigPage::finishBatch(int before, const std::vector<int>& failedModules) {
  if (const int code = devices_->reopenDevice(before); code != 0) {
    notify(text(Msg::SwitchDeviceError));
    noteFailure(code);
    return Outcome::Failed;
  }
  // The page now holds the last module's values; show the current one's.
  if (BaseConfig* page = currentPage()) {
    page->setPortModeFirmware(devices_->currentPortModeFirmware());
    page->setMode(kParamQuery);
    const PassResult reread = page->parameterPass(client_);
    if (reread.code != 0)
      showPassFailure(formatName(Msg::GetError, nameOf(reread.failedParamId)), reread);
    afterRead(*page);
  }
  if (failedModules.empty()) {
    notify(text(Msg::ModifyComplete));
    return Outcome::Done;
  }
  std::string list;
  for (int n : failedModules) list += (list.empty() ? "" : ",") + std::to_string(n);
  char buf[512];
  std::snprintf(buf, sizeof buf, messageText(Msg::BatchFailedModules, language_), list.c_str());
  notify(buf);
  return Outcome::Failed;
}

Outcome ConfigPage::recovery() {
  lastCode_ = 0;
  if (!ui_.question(text(Msg::ConfirmRecovery))) return Outcome::Cancelled;
  const int code = client_.factoryReset();
  if (code != 0) {
    notify(withCode(text(Msg::RecoveryFailed), code));
    noteFailure(code);
    return Outcome::Failed;
  }
  ui_.wait(std::chrono::milliseconds(500));
  client_.restart();
  ui_.wait(std::chrono::milliseconds(500));
  ui_.wait(std::chrono::milliseconds(500));
  notify(text(Msg::RecoverySucceeded));
  return Outcome::Done;
}

namespace {

std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// A profile text with the file's name in place of its %s (names of any
// length, so no fixed buffer).
std::string withFileName(const char* format, const std::string& path) {
  std::string text = format;
  if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, fileNameOf(path));
  return text;
}

}  // namespace

Outcome ConfigPage::importProfile(const std::string& path) {
  lastCode_ = 0;
  if (!ui_.question(withFileName(profileText(ProfileText::ConfirmImport, language_), path)))
    return Outcome::Cancelled;
  ModuleConfig imported;
  const bool read = profile_.ReadProfile(imported, modelType_, language_, path);
  for (const ProfileFault& fault : profile_.faults()) notify(fault.message);
  // A profile with faulty keys is taken as a whole or not at all: a faulty
  // value shown on the page would go out on the next Modify.
  // A profile that could not be read (the file, another model's profile)
  // fails; one read with faulty keys is refused by its checks.
  if (!read) {
    noteFailure(1);
    return Outcome::Failed;
  }
  if (!profile_.faults().empty()) {
    notify(profileText(ProfileText::ImportRefused, language_));
    noteFailure(1);
    return Outcome::CheckFailed;
  }
  keepSettingsNotInProfile(modelType_, advance_, imported.m_advance);
  exchange_ = imported;
  advance_ = exchange_.m_advance;
  if (BaseConfig* page = currentPage()) {
    page->advancedCopy() = advance_;
    // What the next Modify compares against: the basic part cleared as at
    // the start of a search, the advanced part as the module has it (read,
    // or written since). So every basic parameter of the profile goes out,
    // and each advanced one that differs from the module's.
    ModuleConfig compareWith;
    setUnknown(compareWith);
    compareWith.m_advance = page->deviceValues().m_advance;
    page->deviceValues() = exchange_;
    ui_.showPage(page->showValues());
    page->deviceValues() = compareWith;
    page->writeEveryBasicOnce();
  }
  notify(profileText(ProfileText::ImportComplete, language_));
  return Outcome::Done;
}

Outcome ConfigPage::exportProfile(const std::string& path) {
  lastCode_ = 0;
  if (BaseConfig* page = currentPage()) {
    if (auto msg = page->validateAndCollect(ui_.pageForm())) {
      notify(text(*msg));
      noteFailure(1);
      return Outcome::CheckFailed;
    }
    exchange_ = page->editedValues();
  }
  if (!profile_.WriteProfile(exchange_, modelType_, language_, path)) {
    notify(withFileName(profileText(ProfileText::ExportFailed, language_), path));
    noteFailure(1);
    return Outcome::Failed;
  }
  if (!profile_.keysCutOnReading().empty()) {
    std::string keys;
    for (const std::string& key : profile_.keysCutOnReading()) keys += (keys.empty() ? "" : ", ") + key;
    std::string message = profileText(ProfileText::CutOnImport, language_);
    message.replace(message.find("%s"), 2, keys);
    notify(message);
  }
  notify(withFileName(profileText(ProfileText::ExportComplete, language_), path));
  return Outcome::Done;
}

}  // namespace torvix::config
