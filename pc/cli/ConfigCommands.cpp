// refresh, modify, modify-all, recovery: the configuration page's actions for
// scripts. Questions are answered yes (the command line is the
// confirmation); messages go to standard error in the chosen language.
#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>

#include "Cli.h"
#include "ConfigPage.h"
#include "PortDeviceList.h"
#include "StaComClient.h"
#include "ValueText.h"

namespace torvix::cli {
namespace {

using namespace torvix::config;

// Stands in for the configuration page's dialogs. Every question is answered yes, and a reset is
// offered only for --reset. The page reads its form from what stageEdits put here, so the form
// must be set before modify.
class CliUi : public ConfigUi {
 public:
  CliUi(std::ostream& err, bool resetNow) : err_(err), resetNow_(resetNow) {}

  bool question(const std::string&) override { return true; }
  void notice(const std::string& text) override { err_ << text << "\n"; }
  bool offerReset() override { return resetNow_; }
  PageForm pageForm() override { return form_; }
  void showPage(const PageForm&) override {}
  // Really sleeps, so waits the page asks for, such as after a restart, delay the command.
  void wait(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

  void setForm(const PageForm& form) { form_ = form; }

 private:
  std::ostream& err_;
  bool resetNow_;
  PageForm form_;
};


// Remembers whether the configuration was saved in flash, so that a failed
// modify can say where its values now stand.
class SaveRecordingClient : public StaComClient {
 public:
  using StaComClient::StaComClient;
  // Records the attempt and its result before passing the result on. reportWhereValuesStand uses
  // them to tell "saved", "save failed" and "never saved" apart.
  int saveParams() override {
    saveTried_ = true;
    saveResult_ = StaComClient::saveParams();
    return saveResult_;
  }
  bool saved() const { return saveTried_ && saveResult_ == 0; }
  bool saveTried() const { return saveTried_; }

 private:
  bool saveTried_ = false;
  int saveResult_ = 0;
};

// For model types 6, 7, 8 and 10, a WPRT edit is applied to WorkType instead. stageEdits and
// runModify map it the same way.
bool hasWorkType(ModelType type) { return type == 6 || type == 7 || type == 8 || type == 10; }

// Reads the model of the module on the open link into the page.
int learnModel(StaComClient& client, ConfigPage& page, CliContext& context) {
  std::string version;
  const int code = client.queryVersion(version);
  if (code != 0) return code;
  page.setModelType(modelTypeForVersion(version));
  page.setPortModeFirmware(isPortModeFirmware(version));
  // A model with no parameter page stops here with kUsageError, before any parameter is read or
  // written.
  if (!page.currentPage()) {
    context.err << "torvix-cli: model " << page.modelType() << " has no parameter page\n";
    return kUsageError;
  }
  return 0;
}

int outcomeCode(Outcome outcome, const ConfigPage& page) {
  switch (outcome) {
    case Outcome::Done:
    case Outcome::Nothing: return 0;
    case Outcome::Cancelled: return kUsageError;
    case Outcome::CheckFailed: return kUsageError;
    // A failure that left no code from the module still exits with 1, never 0.
    case Outcome::Failed: return page.lastCode() != 0 ? page.lastCode() : 1;
  }
  return 1;
}

// Prints "NAME: value" for every parameter the pass read. One it did not read
// (its read failed, or the pass stopped before it) gets "NAME (not read)"
// instead: no value a script could take for the module's.
void printParameters(const BaseConfig& page, const PassResult& pass, Language language, std::ostream& out) {
  const ModuleConfig& values = page.deviceValues();
  const bool accessPoint = page.kind() == PageKind::CBaseConfigMorv && values.workType == 2;
  bool afterStop = false;
  std::size_t failuresSeen = 0;
  for (Verb verb : page.passVerbs()) {
    const VerbInfo& info = verbInfo(verb);
    std::string name = accessPoint && info.apText ? info.apText : displayName(verb, language);
    const bool failed = std::find(pass.failures.begin(), pass.failures.end(), verb) != pass.failures.end();
    // The last failure of a pass that stopped early is where it stopped, so that verb and every
    // verb after it in pass order print as not read. For example, with passVerbs A B C D, failures
    // {B, C} and an early stop, B and C fail and D is marked afterStop.
    if (failed && ++failuresSeen == pass.failures.size() && pass.stoppedEarly) afterStop = true;
    if (failed || afterStop) {
      out << name << " (not read)\n";
    } else {
      out << name << ": " << formatValue(verb, values) << "\n";
    }
  }
}

struct Edits {
  std::vector<std::pair<Verb, std::string>> values;
  bool resetNow = false;
};

// NAME=VALUE arguments (verbs, the access-point names allowed) and --reset.
bool parseEdits(const std::vector<std::string>& args, bool allowReset, Edits& edits, std::ostream& err) {
  for (const std::string& arg : args) {
    // "--reset" is recognised only for modify. In modify-all it fails as a malformed NAME=VALUE.
    if (allowReset && arg == "--reset") {
      edits.resetNow = true;
      continue;
    }
    // Splits at the first '=', so a value may itself contain '=' and "NAME=" passes an empty value
    // on to parseValue.
    const std::size_t eq = arg.find('=');
    Verb verb;
    if (eq == std::string::npos || !findVerb(arg.substr(0, eq), verb)) {
      err << "torvix-cli: expected NAME=VALUE with a parameter verb, got " << arg << "\n";
      return false;
    }
    // Repeated names are all kept. They are applied in order, so the last value wins.
    edits.values.emplace_back(verb, arg.substr(eq + 1));
  }
  if (edits.values.empty()) {
    err << "torvix-cli: nothing to modify; give NAME=VALUE\n";
    return false;
  }
  return true;
}

// Applies the edits to a copy of the page's device values and hands the
// result to the page's controls and, when advanced settings changed, through
// the advanced dialog's checks to its advanced copy. Returns 0 or kUsageError.
int stageEdits(ConfigPage& page, CliUi& ui, const Edits& edits, CliContext& context) {
  BaseConfig& p = *page.currentPage();
  const Language language = context.language;
  // Edits a copy of the values the refresh just read. This is why runModify and runModifyAll
  // refresh successfully before staging.
  ModuleConfig edited = p.deviceValues();
  bool advanced = false;
  for (const auto& [verb, text] : edits.values) {
    const Verb target = verb == Verb::WPRT && hasWorkType(page.modelType()) ? Verb::WorkType : verb;
    if (!parseValue(target, text, edited)) {
      context.err << "torvix-cli: not a value of " << verbInfo(verb).text << ": " << text << "\n";
      return kUsageError;
    }
    advanced = advanced || isAdvancedVerb(target);
  }
  if (advanced) {
    AdvanceConfig confirmed;
    // A message from the check refuses the whole edit before anything is written. Otherwise only
    // the confirmed advanced values reach the page.
    if (auto msg = checkAdvance(modelEntry(page.modelType()).advance, edited.workType, p.portModeFirmware(),
                                edited.m_advance, confirmed)) {
      context.err << messageText(*msg, language) << "\n";
      return kUsageError;
    }
    page.acceptAdvanced(confirmed);
  }
  ui.setForm(pageFormFrom(p.kind(), edited));
  return 0;
}

int runRefresh(CliContext& context) {
  if (!context.args.empty()) {
    context.err << "torvix-cli: refresh takes no arguments\n";
    return kUsageError;
  }
  StaComClient client(context.client, context.linkWindow);
  CliUi ui(context.err, false);
  ConfigPage page(client, ui);
  page.setLanguage(context.language);
  if (const int code = learnModel(client, page, context)) return code;
  const Outcome outcome = page.refresh();
  // Runs even when the refresh failed, so a partial read still prints, with "(not read)" markers.
  printParameters(*page.currentPage(), page.lastPass(), context.language, context.out);
  return outcomeCode(outcome, page);
}

std::string joinNames(const std::vector<Verb>& verbs) {
  std::string names;
  for (Verb verb : verbs) names += (names.empty() ? "" : ", ") + std::string(verbInfo(verb).text);
  return names.empty() ? "none" : names;
}

// After a failed modify: which of the requested values the module now runs
// with, whether they are in flash too, which it refused (it keeps its own),
// which were not sent, and which got no answer (the module may have taken
// them: their state is unknown).
void reportWhereValuesStand(const std::vector<Verb>& requested, const BaseConfig& page, const PassResult& pass,
                            const SaveRecordingClient& client, std::ostream& err) {
  std::vector<Verb> live, refused, unanswered, unsent;
  std::size_t failuresSeen = 0;
  bool afterStop = false;
  for (Verb verb : page.passVerbs()) {
    const bool wanted = std::find(requested.begin(), requested.end(), verb) != requested.end();
    const bool failed = std::find(pass.failures.begin(), pass.failures.end(), verb) != pass.failures.end();
    const bool stopper = failed && ++failuresSeen == pass.failures.size() && pass.stoppedEarly;
    if (!wanted) {
      // A verb that was not requested still sets afterStop, so requested verbs after the stop are
      // reported as unsent.
      afterStop = afterStop || stopper;
      continue;
    }
    if (afterStop) {
      unsent.push_back(verb);
    } else if (stopper && pass.failures.size() == 1 && linkLost(pass.code)) {
      unanswered.push_back(verb);
    } else {
      (failed ? refused : live).push_back(verb);
    }
    afterStop = afterStop || stopper;
  }
  err << "live now: " << joinNames(live) << "\n";
  err << (client.saved()       ? "in flash too: the live values (saved after the failure)\n"
          : client.saveTried() ? "not in flash: the live values are lost at a restart\n"
                               : "not in flash: nothing was saved\n");
  if (!refused.empty()) err << "refused, the module keeps its own value: " << joinNames(refused) << "\n";
  if (!unanswered.empty()) err << "no answer, the module may have taken it: " << joinNames(unanswered) << "\n";
  if (!unsent.empty()) err << "not sent, the module keeps its own value: " << joinNames(unsent) << "\n";
}

int runModify(CliContext& context) {
  Edits edits;
  if (!parseEdits(context.args, true, edits, context.err)) return kUsageError;
  SaveRecordingClient client(context.client, context.linkWindow);
  CliUi ui(context.err, edits.resetNow);
  ConfigPage page(client, ui);
  page.setLanguage(context.language);
  if (const int code = learnModel(client, page, context)) return code;
  // Any refresh that does not end Done is reported through the Failed mapping, including a
  // cancelled one.
  if (page.refresh() != Outcome::Done) return outcomeCode(Outcome::Failed, page);
  if (const int code = stageEdits(page, ui, edits, context)) return code;
  const Outcome outcome = page.modify();
  if (outcome == Outcome::Failed) {
    std::vector<Verb> requested;
    for (const auto& [verb, text] : edits.values)
      requested.push_back(verb == Verb::WPRT && hasWorkType(page.modelType()) ? Verb::WorkType : verb);
    reportWhereValuesStand(requested, *page.currentPage(), page.lastPass(), client, context.err);
  }
  return outcomeCode(outcome, page);
}

int runModifyAll(CliContext& context) {
  Edits edits;
  if (!parseEdits(context.args, false, edits, context.err)) return kUsageError;
  // Registered with needsLink false, so runCli opened nothing. PortDeviceList opens the given
  // ports itself, starting with the first at index 0.
  if (!context.link || context.link->ports.empty()) {
    context.err << "torvix-cli: modify-all needs --port for each module\n";
    return kUsageError;
  }
  StaComClient client(context.client, context.linkWindow);
  PortDeviceList devices(context.client, client, context.link->ports, context.link->baud);
  CliUi ui(context.err, false);
  ConfigPage page(client, ui, &devices);
  page.setLanguage(context.language);
  if (const int code = devices.reopenDevice(0)) return code;
  page.setModelType(devices.currentModelType());
  page.setPortModeFirmware(devices.currentPortModeFirmware());
  if (!page.currentPage()) {
    context.err << "torvix-cli: model " << page.modelType() << " has no parameter page\n";
    return kUsageError;
  }
  if (page.refresh() != Outcome::Done) return outcomeCode(Outcome::Failed, page);
  if (const int code = stageEdits(page, ui, edits, context)) return code;
  // Batch mode is set only after the first module's values are staged, so that modify covers every
  // listed port.
  page.setBatch(true);
  return outcomeCode(page.modify(), page);
}

int runRecovery(CliContext& context) {
  if (!context.args.empty()) {
    context.err << "torvix-cli: recovery takes no arguments\n";
    return kUsageError;
  }
  StaComClient client(context.client, context.linkWindow);
  CliUi ui(context.err, false);
  ConfigPage page(client, ui);
  page.setLanguage(context.language);
  // Runs without learnModel, so no version query precedes the restore.
  const Outcome outcome = page.recovery();
  return outcomeCode(outcome, page);
}

}  // namespace

void registerConfigCommands(Registry& registry) {
  registry.add({"refresh", "", "read every parameter of the module's model and print them", true, runRefresh});
  registry.add({"modify", "NAME=VALUE... [--reset]",
                "write the changed parameters, save them in flash (--reset: restart the module)", true, runModify});
  registry.add({"modify-all", "NAME=VALUE...",
                "modify every module given by --port (several times), each checked for the same model", false,
                runModifyAll});
  registry.add({"recovery", "", "restore the factory settings and restart the module", true, runRecovery});
}

}  // namespace torvix::cli
