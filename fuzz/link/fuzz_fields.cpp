// Payload fields of an answer: cutting into small destinations never writes
// past them, splitting yields views inside the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "AtProtocol.h"

using namespace torvix::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto terminator = (data[0] & 1) != 0 ? FieldTerminator::DriverLink : FieldTerminator::Text;
  const std::size_t capacity = 1 + (data[0] >> 1) % 40;
  const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);

  // A heap destination of exactly `capacity` bytes: any overrun is caught.
  char* destination = static_cast<char*>(std::malloc(capacity));
  if (CutField(payload, destination, capacity, terminator) == kAtOk) {
    if (std::strlen(destination) >= capacity) std::abort();
  } else if (destination[0] != '\0') {
    std::abort();
  }
  std::free(destination);

  std::vector<std::string_view> fields;
  if (SplitFields(payload, fields, terminator)) {
    for (std::string_view field : fields) {
      if (field.data() < payload.data() || field.data() + field.size() > payload.data() + payload.size()) std::abort();
      std::string_view value;
      UnquoteField(field, value);
    }
  }
  return 0;
}
