// A full refresh and a one-parameter modify per model against a simulated
// module that paces its output at 115200 baud, next to the wire time of the
// bytes exchanged (10 bits per byte, both directions).
#include <benchmark/benchmark.h>

#include <modsim/Module.h>

#include <memory>
#include <string>

#include "Pages.h"
#include "StaComClient.h"
#include "staCom.h"

namespace {

using namespace torvix::config;

constexpr unsigned kBaud = 115200;

struct Model {
  const char* name;
  const char* version;
};

const Model kModels[] = {
    {"plain", "H1.00.00.0001,F1.01.00"}, {"pppoe", "H1.00.00.0001,F1.03.00"}, {"mesh", "H1.00.00.0001,F1.03.d1"},
    {"wifi", "H1.00.00.0001,F1.03.e3"},  {"ap", "H1.00.00.0001,F1.05.00"},    {"morv", "H1.00.00.0001,F6.20"},
    {"tesk", "H1.00.00.0001,F6.30.00"},  {"morvB", "H1.00.00.0001,G1.02.00"},
};

struct Rig {
  std::unique_ptr<modsim::PtyModule> module;
  torvix::link::staCom com;
  std::unique_ptr<StaComClient> client;
  std::unique_ptr<BaseConfig> page;

  explicit Rig(const Model& model) {
    modsim::Options options;
    options.version = model.version;
    options.baud = kBaud;
    options.echo = false;
    module = std::make_unique<modsim::PtyModule>(options);
    com.staComOpen(module->portPath(), comm_param{static_cast<int>(kBaud), 0, 0, 0});
    com.staEventOpen();
    client = std::make_unique<StaComClient>(com);
    const ModelType type = modelTypeForVersion(model.version);
    page = makePage(modelEntry(type).page);
    page->setModelType(type);
    page->setPortModeFirmware(isPortModeFirmware(model.version));
  }

  // Bytes of the requests the module received and of its answers to them.
  struct Bytes {
    std::size_t requests = 0;
    std::size_t answers = 0;
  };
  Bytes wireBytes() const {
    Bytes bytes;
    for (const std::string& request : module->transcript()) {
      bytes.requests += request.size();
      const std::size_t eq = request.find('=');
      const std::string verb = request.substr(3, (eq == std::string::npos ? request.size() - 1 : eq) - 3);
      const bool query = request.find("=?") != std::string::npos;
      bytes.answers += query ? std::string("+OK=").size() + module->value(verb).size() + 4 : std::string("+OK\r\n\r\n").size();
    }
    return bytes;
  }
};

// wire_ms: both directions at the line rate, as on a real serial line.
// answer_ms: the module's answers alone, the part the simulated module paces
// (requests cross the pseudo-terminal at once).
void report(benchmark::State& state, Rig::Bytes bytes) {
  const auto ms = [](std::size_t n) { return static_cast<double>(n) * 10.0 * 1000.0 / kBaud; };
  state.counters["wire_bytes"] = static_cast<double>(bytes.requests + bytes.answers);
  state.counters["wire_ms"] = ms(bytes.requests + bytes.answers);
  state.counters["answer_ms"] = ms(bytes.answers);
}

void BM_FullRefresh(benchmark::State& state) {
  Rig rig(kModels[state.range(0)]);
  state.SetLabel(kModels[state.range(0)].name);
  Rig::Bytes bytes;
  for (auto _ : state) {
    rig.module->clearTranscript();
    rig.page->setMode(kParamQuery);
    const PassResult r = rig.page->parameterPass(*rig.client);
    if (r.code != 0) state.SkipWithError("read failed");
    bytes = rig.wireBytes();
  }
  report(state, bytes);
}

void BM_OneParameterModify(benchmark::State& state) {
  Rig rig(kModels[state.range(0)]);
  state.SetLabel(kModels[state.range(0)].name);
  rig.page->setMode(kParamQuery);
  rig.page->parameterPass(*rig.client);
  rig.page->advancedCopy() = rig.page->deviceValues().m_advance;  // as Refresh leaves it
  Rig::Bytes bytes;
  int n = 0;
  for (auto _ : state) {
    rig.module->clearTranscript();
    PageForm form = rig.page->showValues();
    form.ssid = "net" + std::to_string(n++ % 2);
    if (rig.page->validateAndCollect(form)) {
      state.SkipWithError("check failed");
      break;
    }
    rig.page->setMode(kParamSet);
    const int code = rig.page->parameterPass(*rig.client).code;
    if (code != 0 || rig.client->saveParams() != 0) {
      state.SkipWithError(("write failed: " + std::to_string(code)).c_str());
      break;
    }
    bytes = rig.wireBytes();
  }
  report(state, bytes);
}

BENCHMARK(BM_FullRefresh)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OneParameterModify)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
