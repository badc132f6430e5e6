// One descriptor per parameter verb: its AT names and command identifiers,
// the record field it carries, its name in both languages, the kind of its
// value with bounds and wire form, and for the verbs whose value has several
// fields the named functions that handle them. Beside these, a row may hold
// its profile key, the models whose pass carries it, the simulated module's
// view of it and the control a form generates for it (ParamRowParts.h).
// The command client, the value texts, the catalogue, the passes, the
// profile file, the forms, the CLI and the simulated module read these rows;
// a parameter whose value is one integer or one text needs its Verb, its
// record field and its row, nothing more.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "Language.h"
#include "ModuleConfig.h"
#include "ParamRowParts.h"
#include "Verbs.h"
#include "staParams.h"

namespace torvix::link {
class staCom;
}

namespace torvix::config {

// The mode of a parameter operation, as the command client takes it.
using link::kParamQuery;
using link::kParamSet;
using link::kParamSetAndSave;
using link::ParamMode;

enum class ValueKind {
  Int,      // one int field: decimal or hexadecimal, inside [low, high]
  Text,     // one text field, bare or in double quotes
  Special,  // several fields: the row's SpecialOps handle it
};

struct IntRule {
  long low;
  long high;
  link::IntWire wire;
  link::IntWire apWire;  // identifier 0: no access-point variant
};

struct TextRule {
  std::size_t capacity;  // the record's text field, terminator included
  link::TextWire wire;
  link::TextWire apWire;  // identifier 0: no access-point variant
};

// What a verb with a value of several fields does at each point. Each
// pointer is one named function of that verb (SpecialParams.cpp).
struct SpecialOps {
  // One operation with the module over the verb's fields of `config`.
  int (*exchange)(link::staCom& com, bool accessPoint, ParamMode mode, ModuleConfig& config, int force);
  // The value as the verb's argument text, and back (false: not a value of
  // the verb; `config` may then be partly changed, the caller works on a copy).
  std::string (*format)(const ModuleConfig& config);
  bool (*parse)(std::string_view text, ModuleConfig& config);
  // 0 when the module can be sent the value as it stands, else the result
  // code sending would give (a quote, CR, LF or NUL in a text, a comma in a
  // text that stands between fields).
  int (*check)(const ModuleConfig& config);
};

struct ParamRow {
  Verb verb;
  const char* text;       // the verb as sent after "AT+"
  const char* apText;     // access-point variant, nullptr when none
  int paramId;            // command identifier
  int apParamId;          // identifier of the access-point variant, 0 when none
  std::size_t offset;     // field (or sub-record) inside ModuleConfig
  std::size_t size;       // bytes copied and cleared
  Bilingual name;         // in failure messages; {nullptr, nullptr}: none
  Bilingual failureLine;  // its line in the failure list of model 8's page; none: {nullptr, nullptr}
  ValueKind kind;
  IntRule intRule;            // kind Int
  TextRule textRule;          // kind Text
  const SpecialOps* special;  // kind Special
  ProfileSpec profile{};      // key nullptr: no key of its own (or one kept by the key table)
  unsigned passModels = 0;    // models whose pass takes the verb after the hand-ordered verbs
  ModuleSpec module{};
  WidgetSpec widget{};

  // The row with one of its optional parts set, for the table's rows.
  constexpr ParamRow withProfile(const ProfileSpec& spec) const {
    ParamRow row = *this;
    row.profile = spec;
    return row;
  }
  constexpr ParamRow inPasses(unsigned models) const {
    ParamRow row = *this;
    row.passModels = models;
    return row;
  }
  constexpr ParamRow withModule(const ModuleSpec& spec) const {
    ParamRow row = *this;
    row.module = spec;
    return row;
  }
  constexpr ParamRow withWidget(const WidgetSpec& spec) const {
    ParamRow row = *this;
    row.widget = spec;
    return row;
  }
};

// A row of one int or one text value: the readers handle it from the row alone.
constexpr bool isPlain(const ParamRow& row) { return row.kind != ValueKind::Special; }

// The row of a verb (every Verb below Count has one).
const ParamRow& paramRow(Verb verb);
// Whether the verb carries a basic parameter (a field of the page itself),
// as opposed to one of the advanced settings.
bool isBasicVerb(Verb verb);
std::span<const ParamRow> paramRows();

// The int field of a row of kind Int.
int intValue(const ParamRow& row, const ModuleConfig& config);
void setIntValue(const ParamRow& row, ModuleConfig& config, int value);

// The operations every reader of the table uses, by the row's kind.
int exchangeValue(const ParamRow& row, link::staCom& com, bool accessPoint, ParamMode mode, ModuleConfig& config,
                  int force);
std::string formatRowValue(const ParamRow& row, const ModuleConfig& config);
bool parseRowValue(const ParamRow& row, std::string_view text, ModuleConfig& config);

// Whether the verb's value in `config` can be sent as it stands: 0, or the
// result code the command client would give without sending anything.
int checkValue(Verb verb, const ModuleConfig& config);

}  // namespace torvix::config
