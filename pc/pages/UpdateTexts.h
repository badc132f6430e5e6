// The firmware page's texts in both languages.
#pragma once

#include <string>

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
};

// The text in the language (0 Chinese, 1 English).
const char* UpdateTextFor(UpdateText id, int language);

}  // namespace torvix::pages
