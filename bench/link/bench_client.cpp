// Round trips of the command client against a simulated module that paces
// its output at 115200 baud (10 bits a byte), next to the wire time of the
// bytes themselves. Counters (per command): wire_ms is the answer's own wire
// time at 115200 baud (the simulated module paces what it sends; the request
// crosses the pseudo-terminal at once), overhead_ms what the client and the
// operating system add beyond it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "modsim/Module.h"
#include "staCom.h"

using namespace torvix::link;

namespace {

constexpr unsigned kBaud = 115200;

double wireMs(std::size_t bytes) { return bytes * 10.0 * 1000.0 / kBaud; }

struct Bench {
  modsim::PtyModule module;
  staCom client;
  Bench() : module(options()) {
    client.staComOpen(module.portPath(), comm_param{static_cast<int>(kBaud), 0, 0, 0});
    client.staEventOpen();
  }
  static modsim::Options options() {
    modsim::Options o;
    o.baud = kBaud;
    o.echo = false;
    return o;
  }
  // "+OK=" and the payload (which ends with the terminator) as received.
  std::size_t lastAnswerBytes() const { return 4 + client.answer().payload.size(); }
};

struct Query {
  const char* verb;
  std::function<int(staCom&)> run;
};

std::vector<Query> parameterQueries() {
  auto integer = [](int (staCom::*op)(int, int*)) {
    return [op](staCom& c) { int v; return (c.*op)(kParamQuery, &v); };
  };
  return {
      {"SSID", [](staCom& c) { char v[33]; return c.staSetSsid(kParamQuery, v); }},
      {"ENCRY", integer(&staCom::staSetEncry)},
      {"KEY", [](staCom& c) { KeyValue v; return c.staSetKey(kParamQuery, &v); }},
      {"NIP", [](staCom& c) { NetAddressValue v; return c.staSetNip(kParamQuery, &v); }},
      {"ATM", integer(&staCom::staSetAtm)},
      {"ATRM", [](staCom& c) { AutoLinkValue v; return c.staSetAtrm(kParamQuery, &v); }},
      {"BSSID", [](staCom& c) { BssidValue v; return c.staSetBssid(kParamQuery, &v); }},
      {"CHL", [](staCom& c) { ChannelValue v; return c.staSetChl(kParamQuery, &v); }},
      {"CHLL", integer(&staCom::staSetChll)},
      {"WPRT", integer(&staCom::staSetWprt)},
      {"WATC", integer(&staCom::staSetWatc)},
      {"WBGR", [](staCom& c) { RateValue v; return c.staSetWbgr(kParamQuery, &v); }},
      {"UART", [](staCom& c) { UART_SQ v; return c.staSetUart(kParamQuery, &v); }},
      {"ATPT", integer(&staCom::staSetAtpt)},
      {"ATLT", integer(&staCom::staSetAtlt)},
      {"ESPC", integer(&staCom::staSetEspc)},
      {"ESPT", integer(&staCom::staSetEspt)},
      {"WEBS", [](staCom& c) { WebServerValue v; return c.staSetWebs(kParamQuery, &v); }},
      {"IOM", integer(&staCom::staSetIom)},
      {"CMDM", integer(&staCom::staSetCmdm)},
      {"WARM", integer(&staCom::staSetWarm)},
      {"WARC", integer(&staCom::staSetWarc)},
      {"PASS", [](staCom& c) { char v[7]; return c.staSetPass(kParamQuery, v); }},
  };
}

void BM_QueryRoundTrip(benchmark::State& state) {
  Bench bench;
  double wire = 0;
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int value = 0;
    if (bench.client.staSetEncry(kParamQuery, &value) != 0) state.SkipWithError("query failed");
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    wire = wireMs(bench.lastAnswerBytes());
  }
  const double perCommand = totalMs / static_cast<double>(state.iterations());
  state.counters["wire_ms"] = wire;
  state.counters["overhead_ms"] = perCommand - wire;
}
BENCHMARK(BM_QueryRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Every parameter query of the default model, one refresh.
void BM_AllQueriesOfModel(benchmark::State& state) {
  Bench bench;
  std::vector<Query> queries;
  for (Query& q : parameterQueries()) {
    if (!bench.module.value(q.verb).empty()) queries.push_back(std::move(q));
  }
  double totalMs = 0;
  double wire = 0;
  for (auto _ : state) {
    double answersMs = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Query& q : queries) {
      if (q.run(bench.client) != 0) state.SkipWithError(q.verb);
      answersMs += wireMs(bench.lastAnswerBytes());
    }
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    wire = answersMs;
  }
  const double perCommand = totalMs / static_cast<double>(state.iterations()) / static_cast<double>(queries.size());
  state.counters["commands"] = static_cast<double>(queries.size());
  state.counters["wire_ms"] = wire;
  state.counters["overhead_ms_per_command"] = perCommand - wire / static_cast<double>(queries.size());
}
BENCHMARK(BM_AllQueriesOfModel)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
