/*
 * Maps each verb to its parameter-table row to format or parse value text. A verb counts as
 * advanced by where its field lies in ModuleConfig.
 */
#include "ValueText.h"

#include <cstddef>

#include "ParamTable.h"

namespace torvix::config {

bool isAdvancedVerb(Verb verb) {
  const std::size_t begin = offsetof(ModuleConfig, m_advance);
  const std::size_t offset = verbInfo(verb).offset;
  // The row's offset must fall in the byte range [begin, begin + sizeof(AdvanceConfig)) that
  // m_advance takes up.
  return offset >= begin && offset < begin + sizeof(AdvanceConfig);
}

std::string formatValue(Verb verb, const ModuleConfig& config) {
  if (verb == Verb::Count) return {};
  return formatRowValue(paramRow(verb), config);
}

bool parseValue(Verb verb, std::string_view text, ModuleConfig& config) {
  if (verb == Verb::Count) return false;
  return parseRowValue(paramRow(verb), text, config);
}

}  // namespace torvix::config
