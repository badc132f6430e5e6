// Record equality for tests. Records are compared by what the module would be
// sent for every verb: a byte compare would also compare structure padding
// and the bytes after a text's terminator, which assignments leave undefined
// (and which differ in sanitizer builds).
#pragma once

#include "Catalogue.h"
#include "ModuleConfig.h"
#include "ValueText.h"

namespace torvix::config::testing {

inline bool sameConfig(const ModuleConfig& a, const ModuleConfig& b) {
  for (int i = 0; i < static_cast<int>(Verb::Count); ++i) {
    const Verb verb = static_cast<Verb>(i);
    if (formatValue(verb, a) != formatValue(verb, b)) return false;
  }
  return true;
}

inline bool sameAdvance(const AdvanceConfig& a, const AdvanceConfig& b) {
  ModuleConfig ra, rb;
  clearConfig(ra);
  clearConfig(rb);
  ra.m_advance = a;
  rb.m_advance = b;
  return sameConfig(ra, rb);
}

}  // namespace torvix::config::testing
