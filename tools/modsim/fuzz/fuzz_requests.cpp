// Arbitrary bytes from the port into the module's request parser: it must
// never crash, and every exchange it reports must be well formed.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modsim/AtModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the model so that every parameter set is reached.
  static const char* kVersions[] = {"", "H1,F1.03.00", "H1,F1.03.d1", "H1,F1.03.e3", "H1,F1.05.00",
                                    "H1,F6.20.ab", "H1,F6.30.00", "H1,G1.01", "H1,G1.05"};
  modsim::AtModule module({kVersions[data[0] % 9], "ACCF23000001", (data[0] & 0x10) != 0, (data[0] & 0x20) != 0});
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Feed in two pieces to exercise requests split across reads.
  const size_t cut = input.size() / 2;
  for (std::string_view part : {input.substr(0, cut), input.substr(cut)}) {
    for (const modsim::Exchange& ex : module.receive(part)) {
      if (ex.request.empty()) std::abort();
      if (!ex.answer.empty() && ex.answer.rfind("\r\n\r\n") != ex.answer.size() - 4) std::abort();
    }
  }
  return 0;
}
