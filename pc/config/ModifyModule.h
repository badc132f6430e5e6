// One module of a "Modify All": read its values into the edited page, check
// the form against them, write what differs and save it to flash. The
// configuration core (sequential, CLI and tests) and the window's parallel
// batch both run a module through this one function, so they read, check,
// write, save and word their messages alike.
#pragma once

#include <functional>
#include <string>

#include "Forms.h"
#include "Language.h"
#include "Pages.h"
#include "ParamClient.h"

namespace torvix::config {

// The steps of one module, announced before each begins.
enum class ModifyStep { Reading, Writing, Saving };

struct ModuleModification {
  enum class Result {
    Saved,      // something differed; written and saved
    Unchanged,  // nothing differed; nothing written
    Failed,     // see code and message
  };
  Result result = Result::Failed;
  ModifyStep step = ModifyStep::Reading;  // the last step begun
  int code = 0;         // the failing command's result code, 1 for a refused check
  std::string message;  // what went wrong, or that nothing differed, in the given language
  PassResult pass;      // the last parameter pass (its failures and what it wrote)
};

// Runs module `number` (1-based, as the messages count) through `page`,
// which the caller has set up for the module's model and firmware. A module
// whose write fails is not saved: what reached it lasts until it restarts.
ModuleModification ModifyModule(ParamClient& client, BaseConfig& page, const PageForm& form, Language language,
                                int number, const std::function<void(ModifyStep)>& step = {});

}  // namespace torvix::config
