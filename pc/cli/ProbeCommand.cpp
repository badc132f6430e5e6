// probe: the presence test. An echoing module is switched to no echo.
#include <ostream>

#include "Cli.h"

namespace torvix::cli {

namespace {

// The presence test's own outcomes as result codes: the write failures are
// send failures (204), the missing replies no response (201).
int probeResult(int outcome) {
  switch (outcome) {
    case 0: return kAtOk;
    case 1:
    case 3: return kAtSendFailed;
    default: return kAtNoResponse;
  }
}

int runProbe(CliContext& context) {
  if (!context.args.empty()) {
    context.err << "torvix-cli: probe takes no arguments\n";
    return kUsageError;
  }
  const int result = probeResult(context.client.staProbe());
  if (result == kAtOk) context.out << "module present\n";
  return result;
}

}  // namespace

void registerProbeCommands(Registry& registry) {
  registry.add({"probe", "", "test that a module answers; switch an echoing module to no echo", true, runProbe});
}

}  // namespace torvix::cli
