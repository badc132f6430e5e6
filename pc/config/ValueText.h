// Parameter values as text, in the form of the verb's argument: what
// torvix-cli prints for a parameter and what it takes in NAME=VALUE.
// Numbers are decimal (the channel list and the escape character
// hexadecimal), texts bare or in double quotes, fields separated by ",".
#pragma once

#include <string>
#include <string_view>

#include "Catalogue.h"
#include "ModuleConfig.h"

namespace torvix::config {

std::string formatValue(Verb verb, const ModuleConfig& config);

// Parses `text` into the verb's fields of `config`. Returns false, leaving
// `config` unchanged, when the text does not fit the verb's form or its
// fields (too long, not a number, out of the field's range).
bool parseValue(Verb verb, std::string_view text, ModuleConfig& config);

// True when the verb's fields belong to the advanced settings.
bool isAdvancedVerb(Verb verb);

}  // namespace torvix::config
