// A byte stream from the bridge, scanned frame by frame as the receive loop
// does: every scan makes progress or waits, every frame lies inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AtProtocol.h"

using namespace torvix::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const BridgeScan scan = ScanBridgeFrame(rest);
    if (scan.consumed > rest.size()) std::abort();
    if (scan.status == BridgeScanStatus::Frame) {
      const char* begin = scan.frame.data.data();
      if (!scan.frame.data.empty() &&
          (begin < rest.data() || begin + scan.frame.data.size() > rest.data() + rest.size())) {
        std::abort();
      }
      const BridgeMessage message = InterpretBridgeFrame(scan.frame);
      if (message.answer.payload.size() > kMaxPayload || message.socketData.size() > kMaxSocketData) std::abort();
    }
    if (scan.status == BridgeScanStatus::NeedMore) break;
    if (scan.consumed == 0) std::abort();  // a frame or a corrupt one always moves on
    rest.remove_prefix(scan.consumed);
  }
  return 0;
}
