// The firmware page's texts in both languages.
#pragma once

#include <string>

#include "Language.h"

namespace torvix::pages {

enum class UpdateText : int {
  CannotOpen,
  WrongFile,
  CrcError,
  ModeNotRight,
  ModeSetFailed,
  Finished,
  Stopped,
  ErrorAt,  // printf form with the block number
  FactoryFinished,
  FactoryStopped,
  FactoryError,
  // Why a mode check failed when the module answered: it runs the wrong
  // firmware for taking blocks.
  NotInBootLoader,
};

const char* UpdateTextFor(UpdateText id, Language language);

}  // namespace torvix::pages
