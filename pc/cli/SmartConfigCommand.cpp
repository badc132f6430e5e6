// smartconfig KEY: hands a network key and the address of the PC's access
// point to unconfigured modules by making the PC's Wi-Fi adapter send probe
// requests with specially named SSIDs. --dry-run only lists the records.
#include <atomic>
#include <charconv>
#include <chrono>
#include <ostream>

#include "Cli.h"
#include "ProbeSender.h"
#include "WifiBackend.h"

namespace torvix::cli {

namespace {

using namespace torvix::smartcfg;

// keyGiven tells an empty KEY ("") from no KEY. With bssidGiven, the access point address comes
// from --bssid instead of the Wi-Fi backend.
struct SmartConfigOptions {
  std::string key;
  bool keyGiven = false;
  bool dryRun = false;
  bool bssidGiven = false;
  MacAddress bssid{};
  BackendChoice backend = BackendChoice::Auto;
  std::chrono::milliseconds spacing = kScanSpacing;
};

// Language 0 picks the Chinese text; any other value picks English.
const char* text(int language, const char* chinese, const char* english) { return language == 0 ? chinese : english; }

bool parseOptions(const std::vector<std::string>& args, SmartConfigOptions& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option whose value is missing falls through to the key test; since it starts with '-', it
    // is reported as unexpected.
    const bool hasValue = i + 1 < args.size();
    if (arg == "--dry-run") {
      options.dryRun = true;
    } else if (arg == "--bssid" && hasValue) {
      options.bssidGiven = parseMac(args[++i], options.bssid);
      if (!options.bssidGiven) error = "--bssid takes an address like 00:11:22:33:44:55";
    } else if (arg == "--backend" && hasValue) {
      if (!parseBackendChoice(args[++i], options.backend)) error = "--backend takes auto, nm or nl80211";
    } else if (arg == "--interval" && hasValue) {
      unsigned milliseconds = 0;
      const std::string& value = args[++i];
      // Only plain decimal digits are accepted: "250" gives 250 ms, while "-5" and "10ms" set the
      // error.
      const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), milliseconds);
      if (failure != std::errc() || end != value.data() + value.size()) error = "--interval takes milliseconds";
      options.spacing = std::chrono::milliseconds(milliseconds);
    } else if (!options.keyGiven && (arg.empty() || arg[0] != '-')) {
      options.key = arg;
      options.keyGiven = true;
    } else {
      error = "smartconfig: unexpected argument " + arg;
    }
    // Stops at the first error, so only one reason is reported.
    if (!error.empty()) return false;
  }
  if (!options.keyGiven) error = "smartconfig takes the network KEY (\"\" for none)";
  return error.empty();
}

// The access point the PC is connected to, as the backend sees it.
bool currentAccessPoint(WifiBackend& backend, MacAddress& bssid, std::string& ssid, std::string& error) {
  std::vector<WifiInterface> interfaces;
  if (!backend.listInterfaces(interfaces, error)) return false;
  const WifiInterface* chosen = chooseInterface(interfaces);
  if (!chosen) {
    error = "Your manchine has no wireless network card. \r\nThe configration tool can not work.";
    return false;
  }
  bssid = chosen->bssid;
  ssid = chosen->ssid;
  return true;
}

// Any PassError other than KeyTooLong is reported as the PC having no access point address.
int reportPassError(CliContext& context, PassError error) {
  if (error == PassError::KeyTooLong) {
    context.err << text(context.language, "密码太长：最多 ", "The key is too long: at most ")
                << maxKeyLength(kApiLevelDirectedScan)
                << text(context.language, " 个字符。\n", " characters.\n");
    return kUsageError;
  }
  context.err << text(context.language, "本机没有连接到无线路由器，无法得到它的地址（请先连接，或用 --bssid 指定）。\n",
                      "This PC is not connected to an access point, so its address is unknown (connect first, or "
                      "give --bssid).\n");
  return kAtInvalidHandle;
}

int sendRecords(CliContext& context, WifiBackend& backend, const std::vector<ProbeRecord>& records,
                std::chrono::milliseconds spacing) {
  SteadyPause pause;
  ProbeSender sender(backend, pause, spacing);
  // Never set, so the pass always runs through every record.
  const std::atomic<bool> stop{false};
  const PassReport report = sender.sendPass(
      records,
      [&](std::size_t done, std::size_t total) { context.out << "probe " << done << "/" << total << "\n" << std::flush; },
      stop);
  for (const std::string& line : report.errors) context.err << line << "\n";
  context.out << report.sent << " of " << records.size() << " probes sent through " << backend.name() << "\n";
  if (report.ok()) return kAtOk;
  context.err << report.failed << text(context.language, " 个探测请求发送失败。\n", " probes could not be sent.\n");
  // kAtInvalidHandle only when no adapter was found and nothing at all went out; any other partial
  // failure is kAtSendFailed.
  return report.noAdapter && report.sent == 0 ? kAtInvalidHandle : kAtSendFailed;
}

int smartConfig(CliContext& context) {
  SmartConfigOptions options;
  std::string error;
  if (!parseOptions(context.args, options, error)) {
    context.err << "torvix-cli: " << error << "\n";
    return kUsageError;
  }
  std::unique_ptr<WifiBackend> backend;
  // The backend is skipped only for a dry run with --bssid. Every other case needs it, either to
  // send or to read the current access point.
  if (!options.dryRun || !options.bssidGiven) {
    backend = makeWifiBackend(options.backend, error);
    if (!backend) {
      context.err << error << "\n";
      return kAtInvalidHandle;
    }
  }
  MacAddress bssid = options.bssid;
  std::string ssid;
  // Dereferenced only when --bssid is absent, and then the backend was created above.
  if (!options.bssidGiven && !currentAccessPoint(*backend, bssid, ssid, error)) {
    context.err << error << "\n";
    return kAtInvalidHandle;
  }
  std::vector<ProbeRecord> records;
  // The key and address are checked and turned into records before anything is sent, so a too-long
  // key fails with nothing sent.
  const PassError passError = buildPass(options.key, bssid, kApiLevelDirectedScan, records);
  if (passError != PassError::None) return reportPassError(context, passError);
  if (options.dryRun) {
    // A dry run prints each record's text and sends nothing.
    for (const ProbeRecord& record : records) context.out << record.text() << "\n";
    return kAtOk;
  }
  // The SSID is shown only when it came from the backend; with --bssid it stays empty.
  context.out << "access point " << formatMac(bssid) << (ssid.empty() ? "" : " (" + ssid + ")") << ", "
              << records.size() << " probes\n";
  return sendRecords(context, *backend, records, options.spacing);
}

// Every failure above printed its own reason; the module result texts do not apply.
int runSmartConfig(CliContext& context) {
  context.errorReported = true;
  return smartConfig(context);
}

}  // namespace

void registerSmartConfigCommands(Registry& registry) {
  registry.add({"smartconfig", "KEY [--dry-run] [--bssid MAC] [--backend auto|nm|nl80211] [--interval MS]",
                "hand KEY and the access point's address to unconfigured modules over Wi-Fi probes", false,
                runSmartConfig});
}

}  // namespace torvix::cli
