// Cost of the action answer decoders and of one query over the USB bridge
// (fake SDIO bridge, binary frames) and over the wireless link (simulated
// link service in the same process): what a page waits per command beyond
// the module's own time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "AirProtocol.h"
#include "UsbBridge.h"
#include "WirelessLink.h"
#include "modsim/AirService.h"
#include "modsim/BridgeModule.h"
#include "staCom.h"

using namespace torvix::link;

namespace {

// There are 60 scan lines, each with a MAC-like field ending in 10 to 69 and a numbered name, and
// a blank line ends the payload. The record array holds kMaxScanRecords entries.
void BM_DecodeScanOfSixty(benchmark::State& state) {
  std::string payload;
  for (int i = 0; i < 60; ++i) payload += "ACCF230100" + std::to_string(10 + i) + ",0,6,3,\"network " + std::to_string(i) + "\",50\r\n";
  payload += "\r\n";
  NetworkRecord records[kMaxScanRecords];
  for (auto _ : state) benchmark::DoNotOptimize(DecodeScanPayload(payload, false, records, kMaxScanRecords));
}
BENCHMARK(BM_DecodeScanOfSixty);

void BM_ParseSearchResultOf84(benchmark::State& state) {
  // The explicit length 8 keeps the embedded zero bytes, which constructing from a plain literal
  // would stop at. Each appended entry is 6 bytes and differs only in its last byte, i + 1.
  std::string message = std::string("\x01\x00\x00\x00\x54\x00\x00\x00", 8);
  for (int i = 0; i < 84; ++i) message += std::string("\xAC\xCF\x23\x00\x00", 5) + static_cast<char>(i + 1);
  for (auto _ : state) benchmark::DoNotOptimize(air::ParseSearchResult(message));
}
BENCHMARK(BM_ParseSearchResultOf84);

// This forwards both bulk directions to a simulated module on the SDIO interface, so binary frames
// travel through the fake backend in the same process.
struct Bridge : usb::FakeBridgeDevice {
  modsim::BridgeModule module{modsim::BridgeInterface::Sdio};
  bool bulkOut(std::string_view b) override { return module.bulkOut(b); }
  std::string bulkIn(std::size_t max, std::chrono::milliseconds t) override { return module.bulkIn(max, t); }
};

void BM_QueryOverTheBridge(benchmark::State& state) {
  auto backend = std::make_shared<usb::FakeBackend>();
  auto device = std::make_shared<Bridge>();
  // The canned answer for 0x43 is registered before the device is opened. The length 5 keeps its
  // zero bytes.
  device->module.setBinaryAnswer(0x43, std::string("\x01\x43\x00\x00\x03", 5));
  backend->add(device, "bench");
  UsbBridge bridge(backend);
  staCom client;
  // Device 0 is opened and the client attached. Either call returning nonzero ends the benchmark
  // before any timing.
  if (bridge.staUsbOpen(0) != 0 || bridge.attachTo(client, true) != 0) {
    state.SkipWithError("bridge not opened");
    return;
  }
  int value = 0;
  for (auto _ : state) {
    // Each iteration is one full query round trip. A failure marks the run as errored but does not
    // leave the loop.
    if (client.staSetEncry(kParamQuery, &value) != 0) state.SkipWithError("query failed");
  }
}
BENCHMARK(BM_QueryOverTheBridge)->Unit(benchmark::kMicrosecond);

void BM_QueryOverTheAir(benchmark::State& state) {
  // The process id in the socket path keeps concurrent runs from sharing a socket.
  const std::string path = "/tmp/torvix-bench-air-" + std::to_string(::getpid()) + ".sock";
  modsim::AirService service(path);
  service.addModule("ACCF23000001", 6, "123456");
  auto link = std::make_shared<WirelessLink>(path);
  // The link password equals the one the simulated module was given. The MAC bytes and channel 6
  // passed below match the module added above.
  link->staSetLinkPass({'1', '2', '3', '4', '5', '6'});
  staCom client;
  if (OpenAirModule(client, link, {0xAC, 0xCF, 0x23, 0x00, 0x00, 0x01}, {6}) != 0) {
    state.SkipWithError("module not reached");
    return;
  }
  int value = 0;
  for (auto _ : state) {
    if (client.staSetEncry(kParamQuery, &value) != 0) state.SkipWithError("query failed");
  }
}
BENCHMARK(BM_QueryOverTheAir)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
