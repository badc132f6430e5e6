// What a module sends during a paced download, as hostile bytes: answers to
// the announcements, words on blocks (within the pause, late, never, or
// more than asked for), junk, pieces, in chunks of a size taken from the
// input. The transfer must end (finished, failed or with the link gone)
// without a crash, and never report a block it did not send.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "../link/ReplayTransport.h"
#include "FwDownloadPaced.h"
#include "StaComClient.h"
#include "StaComPageClient.h"
#include "staCom.h"

using namespace torvix;
using namespace torvix::pages;

namespace {

struct CountingObserver : UpdateObserver {
  void step() override { ++steps; }
  int steps = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t count = 1 + data[0] % 6;
  const std::size_t chunk = 1 + data[1] % 32 * 16;
  static link::staCom com;
  com.attachLink(std::make_unique<link::ReplayTransport>(
                     std::string(reinterpret_cast<const char*>(data + 2), size - 2), chunk),
                 link::kLinkSerial);
  if (com.staEventOpen() != 0) return 0;
  config::StaComClient params(com);
  StaComPageClient client(com, params);
  CountingObserver observer;
  std::atomic<bool> stop{false};
  auto source = [count](std::uint32_t number, PacedTransfer::Block& block) {
    if (number >= count) std::abort();
    BuildBlock(block, static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(count), nullptr, 0);
    return true;
  };
  const UpdateOutcome out = PacedTransfer(client, count, source, observer, stop, std::chrono::milliseconds{0}).run();
  if (observer.steps > static_cast<int>(count)) std::abort();
  if (out.end == UpdateEnd::Failed && (out.block < 0 || out.block >= static_cast<int>(count))) std::abort();
  com.staClose();
  return 0;
}
