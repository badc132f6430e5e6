// The parts of a parameter row that its readers beyond the command client
// take from it: the profile key, the models whose pass carries the verb, the
// simulated module's view of the verb, and the control a form shows for it.
// Each part may be absent; a verb whose reader keeps its own code for it
// (a key or control with rules between values) leaves that part empty.
#pragma once

#include <climits>
#include <cstddef>

#include "Language.h"

namespace torvix::config {

// The base pages in the order of the configuration sheet.
enum class PageKind { BaseConfig, CBaseConPPPOE, BaseConfigAODV, CBaseConWIFI, BaseConfigAP, CBaseConfigMorv, CBaseConTesk, None };
enum class AdvanceKind { CAdvance, CAdvanceAODV, CAdvanceAP, CAdvanceMorv, CAdvanceMorvB, CAdvanceTesk };

enum class ChoiceList {
  SecurityStandard, SecurityMixed, SecurityWepOnly, SecurityWifiTemplate, KeyFormat, AddressModePppoe,
  Protocol, Role, NetworkType, WorkType, BgMode, BgModeWithN, RateOnlyB, RateBgMixed, RateBgnMixed,
  AutoFixed, Channel, BaudRate, DataBits, DataBitsTesk, Parity, StopBits, AutoRetry, OnOff, CommandMode,
  Gpio1Mode, InterfaceMode, Wps
};

// Model types as a set: bit n stands for model type n (1-10).
constexpr unsigned modelBit(int type) { return type >= 0 && type < 32 ? 1u << type : 0u; }
constexpr unsigned kEveryModel = 0x7FEu;  // types 1-10

// Model types a profile key is written or read for: low <= type <= high.
struct ModelTypes {
  int low;
  int high;
  constexpr bool has(int type) const { return type >= low && type <= high; }
};
inline constexpr ModelTypes kAllModelTypes{INT_MIN, INT_MAX};
inline constexpr ModelTypes kNoModelTypes{1, 0};

// The check a plainly read profile key gets; a missing value fails every check.
enum class KeyCheck {
  None,     // a number taken as it reads
  Present,  // a number; message when missing
  List,     // the text must be one of the numbers low ... high, spelled exactly
  Range,    // the number must lie in low ... high (compared unsigned)
  Text,     // a text; message when required and missing, or when longer than its field
  Special,  // the key's own read function
};

// The sections of the profile file.
namespace section {
inline constexpr const char* kBase = "Base Set";
inline constexpr const char* kWireless = "Wireless Set";
inline constexpr const char* kNet = "Net Set";
inline constexpr const char* kAuto = "Auto Mode";
inline constexpr const char* kUart = "Uart Set";
inline constexpr const char* kAdvWireless = "Advance Wireless Set";
inline constexpr const char* kAodv = "AODV Set";
inline constexpr const char* kAdvSystem = "Advance System Set";
}  // namespace section

// A profile key that carries the row's whole field with one check. Its form
// follows the row: a text as it stands, an int in hexadecimal when the
// verb sends it so, else in decimal.
struct ProfileSpec {
  const char* section = nullptr;
  const char* key = nullptr;  // nullptr: the row has no key of its own
  KeyCheck check = KeyCheck::None;
  long low = 0, high = 0;
  ModelTypes written = kNoModelTypes;
  ModelTypes read = kNoModelTypes;
  int readRank = 0;  // keys that decide whether others apply read first
  Bilingual message{nullptr, nullptr};
};

// The verb as the simulated module holds it: the models that carry it (with
// the further ones carrying it on firmware "F6.20..."), the values it takes
// (numbers within low ... high in the row's wire form; texts of at most
// maxLength bytes, quoted when the wire quotes them) and its factory value.
// models 0: the simulated module keeps the verb in its own code.
struct ModuleSpec {
  unsigned models = 0;
  unsigned modelsWithF620 = 0;
  long low = 0, high = 0;
  std::size_t maxLength = 0;
  const char* factory = nullptr;
  unsigned apModels = 0;  // the access-point variant, with its own factory value
  const char* apFactory = nullptr;
};

// The control a form generates for the row; None when the form lays the
// verb's control out by hand (or shows none).
enum class WidgetKind { None, SpinBox, LineEdit, CheckBox, ChoiceList };
enum class WidgetPlace { BasicPage, AdvanceDialog };
// The groups of the advanced dialogs a generated control can join.
enum class AdvanceGroup { Wireless, Serial, Transparent, Other };

constexpr unsigned pageBit(PageKind kind) { return 1u << static_cast<unsigned>(kind); }
constexpr unsigned dialogBit(AdvanceKind kind) { return 1u << static_cast<unsigned>(kind); }

struct WidgetSpec {
  WidgetKind kind = WidgetKind::None;
  WidgetPlace place = WidgetPlace::AdvanceDialog;
  unsigned forms = 0;  // pageBit() or dialogBit() of each page or dialog showing it
  AdvanceGroup group = AdvanceGroup::Other;
  ChoiceList list = ChoiceList::OnOff;  // kind ChoiceList: position = value
  Bilingual label{nullptr, nullptr};
};

}  // namespace torvix::config
