// Every text of the main window, its settings dialogs and the scan dialog in
// both languages, as one table of {Chinese, English} pairs (UTF-8). Texts
// with a "%d" are printf formats; messages keep their own punctuation,
// blanks and line breaks.
#pragma once

#include <string>

#include "Language.h"

namespace torvix::app {

enum class TextId : int {
  // Main window (captions set by the language switch).
  WindowTitle,
  ChannelLabel,        // 1096
  WirelessGroup,       // 1097
  WirelessSetButton,   // 1049
  ModifyAll,           // 1088
  SearchButton,        // 1043
  LanguageGroup,       // 1100
  EnterTransparent,    // 1000
  ComClose,            // 1009
  ComSelectionGroup,   // 1098
  PortLabel,           // 1211
  PortSetButton,       // 1004
  AutoSearch,          // 1020
  ChineseRadio,        // 1013, the same in both languages
  EnglishRadio,        // 1014, the same in both languages
  ComboClose,          // first entry of the port and channel combos
  ComboAuto,           // second entry of the port and channel combos
  // Device list column headings.
  ColumnNumber,
  ColumnInterface,
  ColumnPort,
  ColumnDeviceId,
  // Tab titles.
  TabConfiguration,
  TabFunctionTest,
  TabSystemInfo,
  TabSmartConfig,
  // Messages and questions of the main window.
  SelectDeviceType,
  NoDeviceFound,
  SwitchQuestion,      // "%d": the row number plus one
  SwitchFailed,
  GetDeviceFailed,
  TransparentQuestion,
  UnsavedEditsQuestion,  // closing the window with edits not written to the module
  // The batch progress of "Modify All": title, columns, buttons.
  BatchTitle,
  BatchColumnPort,
  BatchColumnMac,
  BatchColumnState,
  BatchColumnResult,
  BatchStop,
  BatchClose,
  // Wireless settings dialog.
  WlSetTitle,
  WlSetPassword,
  WlSetFixMac,
  WlSetOk,
  WlSetCancel,
  WlSetPasswordLength,
  WlSetBadMac,
  // Serial settings dialog.
  SeriesSetTitle,
  SeriesSetBaudRate,
  SeriesSetParity,
  SeriesSetDataBit,
  SeriesSetStopBit,
  ParityNone,
  ParityOdd,
  ParityEven,
  SeriesSetOk,
  SeriesSetCancel,
  Count
};

const char* Text(TextId id, Language language);

// A "%d" text with its number filled in (SwitchQuestion).
std::string TextWithNumber(TextId id, Language language, int number);

}  // namespace torvix::app
