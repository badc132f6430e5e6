// Parameter values typed on the command line: the first byte picks the verb,
// the rest is the value text. Parsing must refuse or accept without touching
// memory outside the record; an accepted value must print again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ValueText.h"

using namespace torvix::config;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Verb verb = static_cast<Verb>(data[0] % static_cast<unsigned>(Verb::Count));
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  ModuleConfig config;
  setUnknown(config);
  if (parseValue(verb, text, config)) {
    const std::string shown = formatValue(verb, config);
    ModuleConfig again;
    clearConfig(again);
    parseValue(verb, shown, again);
  }
  return 0;
}
