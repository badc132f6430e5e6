/*
 * Runs one module through reading, checking, writing and saving. It stops at the first step that
 * fails and packs the step, the result code, a worded message and the last parameter pass into a
 * ModuleModification. Failure texts name the failed parameter and the module number, and they end
 * with the code's own text.
 */
#include "ModifyModule.h"

#include "AtProtocol.h"
#include "Catalogue.h"
#include "Messages.h"

namespace torvix::config {

namespace {

using Result = ModuleModification::Result;

ModuleModification failed(ModifyStep step, PassResult pass, int code, std::string message) {
  return {Result::Failed, step, code, std::move(message), std::move(pass)};
}

std::string withCode(const std::string& message, int code, Language language) {
  return message + ErrorCodeText(code, language);
}

std::string stepFailure(Msg msg, const PassResult& pass, Language language, int number) {
  return withCode(batchMessage(msg, language, paramName(pass.failedParamId, language), number), pass.code, language);
}

std::string writeFailure(const PassResult& pass, Language language, int number) {
  std::string message = stepFailure(Msg::BatchSetError, pass, language, number);
  // The failure list is added only when more than one verb failed, since the first one is already
  // named.
  if (pass.failures.size() > 1) message += "\r\n" + CBaseConTesk::failureList(pass, language);
  // Lists the values that did reach the module, marked as not saved, because a failed write is
  // never followed by a save.
  if (const std::string written = writtenText(pass, false, language); !written.empty()) message += "\r\n" + written;
  return message;
}

}  // namespace

ModuleModification ModifyModule(ParamClient& client, BaseConfig& page, const PageForm& form, Language language,
                                int number, const std::function<void(ModifyStep)>& step) {
  auto announce = [&step](ModifyStep s) {
    if (step) step(s);
  };
  announce(ModifyStep::Reading);
  page.setMode(kParamQuery);
  PassResult read = page.parameterPass(client);
  if (read.code != 0) {
    const int code = read.code;
    std::string message = stepFailure(Msg::BatchGetError, read, language, number);
    return failed(ModifyStep::Reading, std::move(read), code, std::move(message));
  }
  // A refused form returns code 1 with the check's message, and nothing has been written yet.
  if (auto msg = page.validateAndCollect(form)) return failed(ModifyStep::Reading, std::move(read), 1, messageText(*msg, language));

  announce(ModifyStep::Writing);
  page.setMode(kParamSet);
  PassResult written = page.parameterPass(client);
  // Pre-checks and send refusals stop the pass before any verb goes out, so their own text
  // replaces the code-based one.
  if (written.precheck || written.refusal) {
    std::string message = refusalText(written, language);
    return failed(ModifyStep::Writing, std::move(written), 1, std::move(message));
  }
  if (written.code != 0) {
    const int code = written.code;
    std::string message = writeFailure(written, language, number);
    return failed(ModifyStep::Writing, std::move(written), code, std::move(message));
  }
  // A write pass that sent nothing leaves changed() false, so flash is left untouched.
  if (!page.changed())
    return {Result::Unchanged, ModifyStep::Writing, 0, batchMessage(Msg::BatchNothingToModify, language, "", number), std::move(written)};

  announce(ModifyStep::Saving);
  // The save runs only after every differing verb has reached the module.
  if (const int saved = client.saveParams(); saved != 0)
    return failed(ModifyStep::Saving, std::move(written), saved, withCode(batchMessage(Msg::BatchFlashError, language, "", number), saved, language));
  return {Result::Saved, ModifyStep::Saving, 0, {}, std::move(written)};
}

}  // namespace torvix::config
