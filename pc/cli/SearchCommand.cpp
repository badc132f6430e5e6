// search: what is on each serial port (port, baud, mode, MAC, model,
// version), every port probed at once; as a table or, with --json, as one
// JSON array for scripts.
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Cli.h"
#include "ProductionLine.h"

namespace torvix::cli {

namespace {

// Where USB serial adapters appear when no --port is given.
const std::vector<std::string> kDefaultPorts = {"/dev/ttyUSB*", "/dev/ttyACM*"};
// Rates tried in this order on each port; the first that answers is reported.
const std::vector<int> kDefaultBauds = {115200, 57600, 38400, 19200, 9600, 230400, 460800};

// A row of the output. baud 0, model -1 and an empty mac or version mean "not found" and print as
// "-" (table) or null (JSON).
struct Found {
  std::string port;
  int baud = 0;
  std::string mode = "none";  // "command", "transparent" or "none" (nothing answered)
  std::string mac;
  int model = -1;
  std::string version;
};

std::string macText(const unsigned char mac[6]) {
  // Twelve hex digits and the terminating NUL.
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

// Reads what identifies the module on an open, answering link.
void identify(link::staCom& client, Found& found) {
  // Each query is independent: one that fails leaves only its own field at the default.
  unsigned char mac[6] = {};
  if (client.staQueryMac(mac) == kAtOk) found.mac = macText(mac);
  char version[link::kVersionCapacity] = {};
  if (client.staQueryVersion(version) == kAtOk) found.version = version;
  int family = 0;
  int model = 0;
  if (client.staGetModel(&family, &model) == kAtOk) found.model = model;
}

// Tries each rate until a module answers, in command mode or (after "+++")
// in transparent mode; a module found in transparent mode is put back there.
Found probePort(const std::string& port, const std::vector<int>& bauds) {
  Found found;
  found.port = port;
  for (int baud : bauds) {
    link::staCom client;
    // A port that cannot be opened is not tried at other rates; its row keeps baud 0 and mode
    // "none".
    if (client.staComOpen(port, comm_param{baud, 0, 0, 0}) != kAtOk) return found;
    if (client.staEventOpen() != kAtOk) return found;
    bool transparent = false;
    // A non-zero probe result means no answer in command mode; the module is then asked to leave
    // transparent mode and probed once more, and the next rate is tried if that fails too.
    if (client.staProbe() != 0) {
      if (client.staExitTransparent(1) != 0 || client.staProbe() != 0) {
        client.staClose();
        continue;
      }
      transparent = true;
    }
    found.baud = baud;
    found.mode = transparent ? "transparent" : "command";
    identify(client, found);
    if (transparent) client.staEnterTransparent();
    client.staClose();
    return found;
  }
  return found;
}

std::string jsonText(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      quoted += escaped;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

void printJson(const std::vector<Found>& rows, std::ostream& out) {
  out << "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Found& f = rows[i];
    // The first row is preceded by a newline and the others by a comma and newline; an empty list
    // prints "[]".
    out << (i ? ",\n " : "\n ") << "{\"port\": " << jsonText(f.port) << ", \"baud\": " << f.baud
        << ", \"mode\": " << jsonText(f.mode) << ", \"mac\": " << (f.mac.empty() ? "null" : jsonText(f.mac))
        << ", \"model\": " << (f.model < 0 ? "null" : std::to_string(f.model))
        << ", \"version\": " << (f.version.empty() ? "null" : jsonText(f.version)) << "}";
  }
  out << (rows.empty() ? "]\n" : "\n]\n");
}

void printTable(const std::vector<Found>& rows, std::ostream& out) {
  // At least the width of the "PORT" heading. pad only lengthens, so a longer value widens its own
  // line rather than being cut.
  std::size_t width = 4;
  for (const Found& f : rows) width = std::max(width, f.port.size());
  auto pad = [](std::string text, std::size_t size) {
    if (text.size() < size) text.resize(size, ' ');
    return text;
  };
  out << pad("PORT", width) << "  " << pad("BAUD", 6) << "  " << pad("MODE", 11) << "  " << pad("MAC", 12)
      << "  MODEL  VERSION\n";
  for (const Found& f : rows) {
    out << pad(f.port, width) << "  " << pad(f.baud ? std::to_string(f.baud) : "-", 6) << "  " << pad(f.mode, 11)
        << "  " << pad(f.mac.empty() ? "-" : f.mac, 12) << "  "
        << pad(f.model < 0 ? "-" : std::to_string(f.model), 5) << "  " << (f.version.empty() ? "-" : f.version)
        << "\n";
  }
}

// Splits on commas: "115200,9600" gives {115200, 9600}. An empty item (leading, doubled or
// trailing comma, or empty text), a non-digit or more than seven digits fails, which also keeps
// std::stoi within int. Zero is refused.
bool parseBauds(const std::string& text, std::vector<int>& bauds) {
  bauds.clear();
  std::size_t from = 0;
  // Going past the last item sets `from` to size()+1, which ends the loop.
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string item = text.substr(from, comma - from);
    if (item.empty() || item.size() > 7 || item.find_first_not_of("0123456789") != std::string::npos) return false;
    bauds.push_back(std::stoi(item));
    if (bauds.back() <= 0) return false;
    from = comma + 1;
  }
  return !bauds.empty();
}

int runSearch(CliContext& context) {
  bool json = false;
  std::vector<int> bauds = kDefaultBauds;
  for (std::size_t i = 0; i < context.args.size(); ++i) {
    if (context.args[i] == "--json") {
      json = true;
    } else if (context.args[i] == "--bauds" && i + 1 < context.args.size() && parseBauds(context.args[i + 1], bauds)) {
      ++i;
    } else {
      context.err << "torvix-cli: usage: search [--bauds N,N...] [--json]\n";
      return kUsageError;
    }
  }
  const bool portsGiven = context.link && !context.link->ports.empty();
  const std::vector<std::string> ports = ExpandPorts(portsGiven ? context.link->ports : kDefaultPorts);
  // Sized before any thread starts, so each worker writes only its own row and no row moves while
  // they run.
  std::vector<Found> rows(ports.size());
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < ports.size(); ++i)
    workers.emplace_back([&rows, &ports, &bauds, i] { rows[i] = probePort(ports[i], bauds); });
  for (std::thread& worker : workers) worker.join();
  // A pattern of the default list that matched nothing is no port.
  if (!portsGiven) std::erase_if(rows, [](const Found& f) { return f.port.find('*') != std::string::npos; });
  json ? printJson(rows, context.out) : printTable(rows, context.out);
  return kAtOk;
}

}  // namespace

void registerSearchCommands(Registry& registry) {
  registry.add({"search", "[--bauds N,N...] [--json]",
                "list the module on each --port (default /dev/ttyUSB*, /dev/ttyACM*): port, baud, mode, MAC, model, "
                "version",
                false, runSearch});
}

}  // namespace torvix::cli
