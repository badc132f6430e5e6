// export, import: the configuration page's profile file actions for scripts.
// Both read the module first, as the page would have done. Questions are
// answered yes (the command line is the confirmation); messages go to
// standard error in the chosen language.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <thread>

#include "AtProtocol.h"
#include "Cli.h"
#include "ConfigPage.h"
#include "StaComClient.h"

namespace torvix::cli {
namespace {

using namespace torvix::config;

// The page's controls are whatever was last shown on them: after a refresh
// the module's values, after an import the file's.
class ProfileUi : public ConfigUi {
 public:
  explicit ProfileUi(std::ostream& err) : err_(err) {}

  bool question(const std::string&) override { return true; }
  void notice(const std::string& text) override { err_ << text << "\n"; }
  bool offerReset() override { return false; }
  PageForm pageForm() override { return shown_; }
  void showPage(const PageForm& form) override { shown_ = form; }
  void wait(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

 private:
  std::ostream& err_;
  PageForm shown_;
};


// Exit status of an action: 0 when done (or nothing to do), kUsageError
// when a check refused the values, else the first failed command's result
// code, or kFileError when no command failed: the file itself was refused
// or not written (the page has said why).
int outcomeCode(Outcome outcome, const ConfigPage& page, CliContext& context) {
  switch (outcome) {
    case Outcome::Done:
    case Outcome::Nothing: return 0;
    case Outcome::Cancelled:
    case Outcome::CheckFailed: return kUsageError;
    case Outcome::Failed:
      if (page.lastCode() != 0) return page.lastCode();
      context.errorReported = true;
      return kFileError;
  }
  return kFileError;
}

// Exit status of reading or writing the profile itself: its only failures
// are the file's (not read, not written, another model's profile), which the
// page has reported.
int fileOutcomeCode(Outcome outcome, const ConfigPage& page, CliContext& context) {
  if (outcome != Outcome::Failed) return outcomeCode(outcome, page, context);
  context.errorReported = true;
  return kFileError;
}

// Reads the module's model and every parameter of it into the page.
int readModule(StaComClient& client, ConfigPage& page, CliContext& context) {
  std::string version;
  if (const int code = client.queryVersion(version)) return code;
  page.setModelType(modelTypeForVersion(version));
  page.setPortModeFirmware(isPortModeFirmware(version));
  if (!page.currentPage()) {
    context.err << "torvix-cli: model " << page.modelType() << " has no parameter page\n";
    return kUsageError;
  }
  return outcomeCode(page.refresh(), page, context);
}

// Writes what the page's pass sends (after an import: every basic parameter
// and the advanced ones that differ from the module's), without saving it
// in flash.
int writeWithoutSaving(ConfigPage& page, ParamClient& client, ProfileUi& ui, CliContext& context) {
  const Language language = context.language;
  BaseConfig& p = *page.currentPage();
  if (auto msg = p.validateAndCollect(ui.pageForm())) {
    context.err << messageText(*msg, language) << "\n";
    return kUsageError;
  }
  p.setMode(kParamSet);
  const PassResult result = p.parameterPass(client);
  if (result.precheck || result.refusal) {
    context.err << refusalText(result, language) << "\n";
    return kUsageError;
  }
  if (result.code != 0) {
    std::string message = messageText(Msg::SetError, language);
    if (const std::size_t at = message.find("%s"); at != std::string::npos)
      message.replace(at, 2, paramName(result.failedParamId, language));
    context.err << message << ErrorCodeText(result.code, language) << "\n";
    if (const std::string written = writtenText(result, false, language); !written.empty())
      context.err << written << "\n";
  }
  return result.code;
}

int parseFileArgument(const CliContext& context, const char* command, bool allowSave, std::string& path,
                      bool& save) {
  save = false;
  for (const std::string& arg : context.args) {
    if (allowSave && arg == "--save") {
      save = true;
    } else if (path.empty() && !arg.empty() && arg[0] != '-') {
      path = arg;
    } else {
      context.err << "torvix-cli: unexpected argument to " << command << ": " << arg << "\n";
      return kUsageError;
    }
  }
  if (path.empty()) {
    context.err << "torvix-cli: " << command << " needs a FILE\n";
    return kUsageError;
  }
  return 0;
}

int runExport(CliContext& context) {
  std::string path;
  bool save = false;
  if (const int code = parseFileArgument(context, "export", false, path, save)) return code;
  StaComClient client(context.client, context.linkWindow);
  ProfileUi ui(context.err);
  ConfigPage page(client, ui);
  page.setLanguage(context.language);
  if (const int code = readModule(client, page, context)) return code;
  return fileOutcomeCode(page.exportProfile(path), page, context);
}

int runImport(CliContext& context) {
  std::string path;
  bool save = false;
  if (const int code = parseFileArgument(context, "import", true, path, save)) return code;
  if (const int code = CheckReadableFile(context, path)) return code;
  StaComClient client(context.client, context.linkWindow);
  ProfileUi ui(context.err);
  ConfigPage page(client, ui);
  page.setLanguage(context.language);
  if (const int code = readModule(client, page, context)) return code;
  // A profile with faulty keys is refused whole (each key's message is out).
  const Outcome read = page.importProfile(path);
  if (read == Outcome::CheckFailed) {
    context.err << "torvix-cli: the profile has faulty keys; nothing was written\n";
    return kUsageError;
  }
  if (read != Outcome::Done) return fileOutcomeCode(read, page, context);
  // The advanced settings pass the model's advanced dialog checks, as if
  // the user had confirmed them there.
  AdvanceConfig confirmed;
  if (auto msg = checkAdvance(modelEntry(page.modelType()).advance, page.exchangeRecord().workType,
                              page.currentPage()->portModeFirmware(), page.advancedRecord(), confirmed)) {
    context.err << messageText(*msg, context.language) << "\n";
    return kUsageError;
  }
  if (save) return outcomeCode(page.modify(), page, context);
  return writeWithoutSaving(page, client, ui, context);
}

}  // namespace

int CheckReadableFile(CliContext& context, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  int error = fd < 0 ? errno : ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (fd >= 0) ::close(fd);
  if (error == 0 && !S_ISREG(st.st_mode)) {
    context.err << path << ": not a regular file\n";
  } else if (error != 0) {
    context.err << path << ": " << std::strerror(error) << "\n";
  } else {
    return 0;
  }
  context.errorReported = true;
  return kFileError;
}

void registerProfileCommands(Registry& registry) {
  registry.add({"export", "FILE", "read every parameter of the module and write them to a profile file", true,
                runExport});
  registry.add({"import", "FILE [--save]",
                "read a profile file, check it and write it to the module: every basic parameter, and the advanced "
                "ones that differ (--save: and save in flash)",
                true, runImport});
}

}  // namespace torvix::cli
