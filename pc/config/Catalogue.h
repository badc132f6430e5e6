// The parameter catalogue: model types and the page and dialog serving each,
// the parameter verbs with their identifiers, names and record fields, the
// choice lists and the key-length rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Language.h"
#include "ModuleConfig.h"
#include "ParamTable.h"

namespace torvix::config {

using torvix::kChinese;
using torvix::kEnglish;
using torvix::Language;

// Model type obtained from the firmware version; 255 before it is known.
using ModelType = int;
inline constexpr ModelType kModelUnknown = 255;

// Model type of the module that reports `version` (the command client's
// version-to-model table).
ModelType modelTypeForVersion(std::string_view version);
// The firmware is exactly "F6.20": the only firmware of models 7 and 10 that
// carries the interface mode.
bool isPortModeFirmware(std::string_view version);

struct ModelEntry {
  PageKind page;
  int pageTemplate;       // 0 when there is no page
  const char* caption;    // nullptr when there is no page
  AdvanceKind advance;
  int advanceTemplate;
};

// The page and advanced dialog of a model type; every type outside 1-10
// is served like type 1.
ModelEntry modelEntry(ModelType type);
// Sheet index selected for a type; -1 for type 9 (nothing is selected).
int sheetIndex(ModelType type);
const char* pageClassName(PageKind page);
const char* advanceClassName(AdvanceKind advance);

// The descriptor of each verb is its row in the parameter table.
using VerbInfo = ParamRow;

const VerbInfo& verbInfo(Verb verb);
// Looks a verb up by its text (case-insensitive); also accepts the
// access-point variants, setting *accessPoint. Returns false when unknown.
bool findVerb(std::string_view text, Verb& verb, bool* accessPoint = nullptr);

// Byte-wise field operations on the part of a record a verb carries.
bool fieldDiffers(Verb verb, const ModuleConfig& a, const ModuleConfig& b);
void copyField(Verb verb, const ModuleConfig& from, ModuleConfig& to);
void clearField(Verb verb, ModuleConfig& config);

// Name of a parameter identifier in a language, as used in error messages;
// "" for identifiers without a name.
std::string paramName(int paramId, Language language);

// Display name of a verb for listings: the mapped name, or the verb text
// when the identifier has no name.
std::string displayName(Verb verb, Language language);

// The verbs a model reads and writes, in the order of its page's pass (the
// conditions of the pass aside), then the rows whose pass models name the
// model, in the order of Verb. `portModeFirmware`: firmware is exactly
// "F6.20".
std::vector<Verb> modelVerbs(ModelType type, bool portModeFirmware);

// ---- choice lists (ChoiceList: ParamRowParts.h)

std::vector<std::string> choices(ChoiceList list, Language language);

// Security modes (positions in the security lists).
enum Security : int { kOpen = 0, kWep64 = 1, kWep128 = 2, kWpaTkip = 3, kWpaCcmp = 4, kWpa2Tkip = 5, kWpa2Ccmp = 6,
                      kWpaMixed = 7, kWpa2Mixed = 8 };
enum KeyFormat : int { kHex = 0, kAscii = 1 };

// The security list a page offers.
ChoiceList securityList(PageKind page, int workType, int netType);

// Key length for a security mode and format; 64 when the mode is not one
// of the list (no selection). OPEN has no key: 0.
int keyLengthLimit(int security, int format);
// The key as the key box holds it: cut to the limit of the mode and format.
std::string limitKey(std::string_view key, int security, int format);
// True when every character is a HEX digit after upper-casing.
bool isHexKey(std::string_view key);

// Baud list: position of a rate (any other rate shows as position 0,
// 115200) and the rate at a position.
int baudPosition(int baud);
int baudAt(int position);
// Stop-bits list: position 1 stores 2, position 0 stores 0.
int stopBitsAt(int position);
int stopBitsPosition(int stopBits);

}  // namespace torvix::config
