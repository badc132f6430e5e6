// The keys of the parameter profile file, one row per key: its section and
// name, the parameter verb and record field it carries, the model types it
// is written and read for, how it is checked on reading and its message.
// A key that carries one number or one text of a parameter's field with one
// check is the profile part of that parameter's row (ParamTable.cpp): it
// takes the place in this table that names it, or, when none does, comes
// after the table's keys (so a new key goes at the end of its section).
// Writing walks the keys in their order (the order of a new file); reading
// walks them by their reading rank (keys that decide whether others apply
// come first), ties in key order. Keys whose value depends on others, or
// that fill several fields, point to one named function.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Language.h"
#include "ModuleConfig.h"
#include "Verbs.h"

namespace torvix::ini {
class PrivateProfile;
}

namespace torvix::config {

// One message of a read: the key it is about and its text in the language
// of the read.
struct ProfileFault {
  std::string section;
  std::string key;
  std::string message;
};

class ProfileReader;

enum class KeyForm {
  Decimal,  // an int field in decimal
  Hex,      // an int field in lower-case hexadecimal digits
  Text,     // a text field as it stands
};

// ModelTypes and KeyCheck: ParamRowParts.h.

struct ProfileKey {
  const char* section;
  const char* key;  // nullptr: a reading step of its own over other keys, never written
  Verb verb;        // the parameter it carries; Verb::Count for none
  std::size_t offset;    // the field inside ModuleConfig
  std::size_t capacity;  // text fields: bytes, terminator included
  KeyForm form;
  ModelTypes written;
  ModelTypes read;
  int readRank;
  KeyCheck check;
  long low, high;
  // Reading: whether the key applies given what was read before it
  // (nullptr: always); for Text, whether it is required (nullptr: always).
  bool (*applies)(const ModuleConfig& record);
  bool (*required)(const ModuleConfig& record);
  // Writing: the value when it is not the field as it stands (nullptr).
  std::string (*writeValue)(const ModuleConfig& record, ModelType type);
  // Reading a Special key; false refuses the whole file.
  bool (*readSpecial)(ProfileReader& in, const ProfileKey& key, ModuleConfig& record, ModelType type);
  Bilingual message;
};

// Every key: the table's, with the keys the parameter rows give.
std::span<const ProfileKey> profileKeys();

// Writes the keys of `type` for `record` into `file`; `cut` receives the
// keys whose values hold a ';' (reading takes only the text before it).
// False when a value cannot be held by the file.
bool writeProfileKeys(ini::PrivateProfile& file, const ModuleConfig& record, ModelType type,
                      std::vector<std::string>& cut);
// Reads the keys of `type` into `record` (cleared first), each faulty key's
// message added to `faults`. False when the file is refused (another model
// type, or a station's static address without its mask).
bool readProfileKeys(const ini::PrivateProfile& file, ModuleConfig& record, ModelType type, Language language,
                     std::vector<ProfileFault>& faults);

}  // namespace torvix::config
