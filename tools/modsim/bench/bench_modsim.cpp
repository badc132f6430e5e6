// Cost of the module's request handling and accuracy of the output pacing.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "modsim/AtModule.h"
#include "modsim/Module.h"

namespace {

// The queries a configuration refresh of the default model sends.
const char kRefresh[] =
    "AT+SSID=?\rAT+ENCRY=?\rAT+KEY=?\rAT+NIP=?\rAT+ATLT=?\rAT+ATPT=?\rAT+BSSID=?\rAT+CHL=?\r"
    "AT+CHLL=?\rAT+WPRT=?\rAT+WATC=?\rAT+WBGR=?\rAT+WARM=?\rAT+WARC=?\rAT+ATM=?\rAT+ATRM=?\r"
    "AT+ESPC=?\rAT+ESPT=?\rAT+WEBS=?\rAT+IOM=?\rAT+CMDM=?\rAT+UART=?\rAT+PASS=?\r";

void BM_RefreshPass(benchmark::State& state) {
  modsim::AtModule module({"", "ACCF23000001", false, false});
  size_t answered = 0;
  for (auto _ : state) {
    auto exchanges = module.receive(kRefresh);
    answered += exchanges.size();
    benchmark::DoNotOptimize(exchanges);
  }
  state.counters["requests/s"] = benchmark::Counter(static_cast<double>(answered), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RefreshPass);

void BM_SetAndSave(benchmark::State& state) {
  modsim::AtModule module({"", "ACCF23000001", false, false});
  const std::string request =
      "AT+SSID=!\"office-network\"\rAT+KEY=!1,0,\"a-long-passphrase\"\r"
      "AT+NIP=!1,\"192.168.7.20\",\"255.255.255.0\",\"192.168.7.1\",\"192.168.7.1\"\rAT+PMTF\r";
  for (auto _ : state) benchmark::DoNotOptimize(module.receive(request));
}
BENCHMARK(BM_SetAndSave);

// Achieved output rate of a paced module against the nominal rate (10 bits
// a byte): the "rate/nominal" counter should be close to, and not above, 1.
void BM_PacedOutputRate(benchmark::State& state) {
  const unsigned baud = static_cast<unsigned>(state.range(0));
  modsim::Options opts;
  opts.echo = false;
  opts.baud = baud;
  modsim::PtyModule module(opts);
  const int fd = ::open(module.portPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  const int payload = static_cast<int>(baud / 10 / 4);  // about a quarter of a second of line time
  const size_t expected = static_cast<size_t>(payload) + 8;
  double seconds = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    module.inject({modsim::Fault::Oversize, 0, payload, 1});
    [[maybe_unused]] auto w = ::write(fd, "AT+SSID=?\r", 10);
    size_t got = 0;
    const auto start = std::chrono::steady_clock::now();
    while (got < expected) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) got += static_cast<size_t>(n);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bytes += got;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  ::close(fd);
  const double rate = bytes / seconds;
  state.counters["bytes/s"] = rate;
  state.counters["rate/nominal"] = rate / (baud / 10.0);
}
BENCHMARK(BM_PacedOutputRate)->Arg(9600)->Arg(115200)->Arg(921600)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
