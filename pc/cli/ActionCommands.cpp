// Action and status sub-commands: version and model, MAC, scan, join, leave,
// link status, the socket commands, transparent mode, restart; and the two
// listings that need no open link: bridges on USB and modules over the air.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Cli.h"
#include "Numbers.h"
#include "UsbBridge.h"
#include "WirelessLink.h"

namespace torvix::cli {

// Defined in another file of this program; runSearchAir hands it the parsed link options, or a
// default LinkChoice when none were given.
std::shared_ptr<link::WirelessLink> makeWirelessLink(const LinkChoice& choice);

namespace {

// Reads the whole of `text` as a number through text::readDigits, with the limit 9 as passed here.
// Every numeric argument below goes through it, so a refused value always ends in the usage text
// and kUsageError, and nothing is sent.
bool parseNumber(const std::string& text, int& value) { return text::readDigits(text, 9, value); }

// Prints the usage line to the error stream and returns kUsageError. runCli does not add an error
// text for that code, so this line is the only message.
int usage(CliContext& context, const char* text) {
  context.err << "torvix-cli: usage: " << text << "\n";
  return kUsageError;
}

// Takes a trailing "--ap" flag off the arguments.
bool takeApFlag(CliContext& context) {
  // Looks at every argument, not only the last. Only the first "--ap" is taken out, so a second
  // one stays behind and fails the empty-arguments check that follows.
  auto it = std::find(context.args.begin(), context.args.end(), "--ap");
  if (it == context.args.end()) return false;
  context.args.erase(it);
  return true;
}

// Twelve hex digits plus the terminator need 13 chars. For example, bytes 00 1A 2B 3C 4D 5E give
// "001A2B3C4D5E".
std::string hexMac(const unsigned char* mac) {
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

int runVersion(CliContext& context) {
  if (!context.args.empty()) return usage(context, "version");
  char version[link::kVersionCapacity];
  // The version text is filled only on kAtOk. Any other code is returned as the exit status, and
  // nothing goes to out.
  const int result = context.client.staQueryVersion(version);
  if (result != kAtOk) return result;
  context.out << version << "\n"
              << "model " << link::ModelTypeForFirmware(link::FirmwarePart(version)) << "\n"
              << "family " << link::FamilyCodeForVersion(version) << "\n";
  return kAtOk;
}

int runMac(CliContext& context) {
  const bool ap = takeApFlag(context);
  if (!context.args.empty()) return usage(context, "mac [--ap]");
  unsigned char mac[6];
  const int result = ap ? context.client.staQueryApMac(mac) : context.client.staQueryMac(mac);
  if (result == kAtOk) context.out << hexMac(mac) << "\n";
  return result;
}

int runScan(CliContext& context) {
  if (!context.args.empty()) return usage(context, "scan");
  // A nonzero return from staWScan is reported as kAtSendFailed, whatever the value was.
  if (context.client.staWScan() != 0) return kAtSendFailed;
  link::NetworkRecord records[link::kMaxScanRecords];
  const int count = context.client.staWScanResult(records);
  // A failed result arrives as a negated code, so negating it gives the exit status. For example,
  // -201 becomes 201. Zero networks print nothing and still succeed.
  if (count < 0) return -count;
  for (int i = 0; i < count; ++i) context.out << link::FormatNetwork(records[i]) << "\n";
  return kAtOk;
}

int runJoin(CliContext& context) {
  if (!context.args.empty()) return usage(context, "join");
  link::NetworkRecord joined;
  const int result = context.client.staWJoin(&joined);
  if (result == kAtOk) context.out << link::FormatNetwork(joined) << "\n";
  return result;
}

int runLeave(CliContext& context) {
  const bool ap = takeApFlag(context);
  if (!context.args.empty()) return usage(context, "leave [--ap]");
  // staWLeave is given 2 with --ap and 0 without it.
  return context.client.staWLeave(ap ? 2 : 0);
}

int runLink(CliContext& context) {
  const bool ap = takeApFlag(context);
  if (!context.args.empty()) return usage(context, "link [--ap]");
  link::LinkStatusRecord status;
  const int result = ap ? context.client.staApLinkStatus(&status) : context.client.staLinkStatus(&status);
  if (result == kAtOk) {
    // Prints one comma-separated line with the fields in this order: status, address, mask,
    // gateway, dns.
    context.out << status.status << "," << status.address << "," << status.mask << "," << status.gateway << ","
                << status.dns << "\n";
  }
  return result;
}

int runSocketConnect(CliContext& context) {
  const char* text = "skct PROTOCOL MODE HOST|TIMEOUT PORT LOCALPORT";
  if (context.args.size() != 5) return usage(context, text);
  link::SocketRecord record{};
  const std::string& hostOrTimeout = context.args[2];
  // Validates first: all four numbers, plus the length of the third argument. The length check
  // applies even when that argument turns out to be a timeout, and it keeps snprintf below from
  // cutting a host name short.
  if (!parseNumber(context.args[0], record.protocol) || !parseNumber(context.args[1], record.mode) ||
      !parseNumber(context.args[3], record.port) || !parseNumber(context.args[4], record.localPort) ||
      hostOrTimeout.size() >= sizeof record.host) {
    return usage(context, text);
  }
  // A record counts as server-side when protocol is not 1 and mode is not 0. Then the third
  // argument must be a number and is stored as the timeout. For example, "skct 0 1 30 8080 0" sets
  // timeout 30, while "skct 1 1 host 80 0" copies "host" into record.host.
  const bool server = record.protocol != 1 && record.mode != 0;
  if (server && !parseNumber(hostOrTimeout, record.timeout)) return usage(context, text);
  if (!server) std::snprintf(record.host, sizeof record.host, "%s", hostOrTimeout.c_str());
  const int result = context.client.staSkct(&record);
  if (result == kAtOk) context.out << record.protocol << "\n";
  return result;
}

int runSocketSend(CliContext& context) {
  int socket = 0;
  if (context.args.size() != 2 || !parseNumber(context.args[0], socket)) return usage(context, "sksnd SOCKET DATA");
  const std::string& data = context.args[1];
  int sent = 0;
  const int result = context.client.staSksnd(socket, static_cast<int>(data.size()), data.data(), &sent);
  // The count is printed even when the send failed, so a script sees how far it got before the
  // nonzero exit.
  context.out << sent << "\n";
  return result;
}

int runSocketReceive(CliContext& context) {
  int socket = 0, length = 0;
  if (context.args.size() != 2 || !parseNumber(context.args[0], socket) || !parseNumber(context.args[1], length) ||
      length > 65536) {
    return usage(context, "skrcv SOCKET LENGTH");
  }
  // LENGTH is capped at 65536 above, so the buffer stays bounded. The received bytes are written
  // raw, without a newline, so binary data passes through unchanged.
  std::string buffer(static_cast<std::size_t>(length), '\0');
  int received = 0;
  const int result = context.client.staSkrcv(socket, length, buffer.data(), length, &received);
  context.out.write(buffer.data(), received);
  return result;
}

int runSocketStatus(CliContext& context) {
  int socket = 0;
  if (context.args.size() != 1 || !parseNumber(context.args[0], socket)) return usage(context, "skstt SOCKET");
  link::SocketStatusRecord records[link::kMaxSocketStatusRecords];
  int count = 0;
  const int result = context.client.staSkstt(socket, records, &count);
  // The records are printed whatever the result was, as far as the client set count. Each line
  // holds the socket, its status, its address and three values.
  for (int i = 0; i < count; ++i) {
    const link::SocketStatusRecord& r = records[i];
    context.out << r.socket << "," << r.status << "," << r.address << "," << r.values[0] << "," << r.values[1] << ","
                << r.values[2] << "\n";
  }
  return result;
}

int runSocketClose(CliContext& context) {
  int socket = 0;
  if (context.args.size() != 1 || !parseNumber(context.args[0], socket)) return usage(context, "skcls SOCKET");
  return context.client.staSkcls(socket);
}

int runEscape(CliContext& context) {
  if (!context.args.empty()) return usage(context, "escape");
  // staExitTransparent is called with 10. A nonzero return becomes kAtNoResponse.
  return context.client.staExitTransparent(10) == 0 ? kAtOk : kAtNoResponse;
}

int runTransparent(CliContext& context) {
  if (!context.args.empty()) return usage(context, "transparent");
  return context.client.staEnterTransparent() == 0 ? kAtOk : kAtNoResponse;
}

int runRestart(CliContext& context) {
  if (!context.args.empty()) return usage(context, "restart");
  // A nonzero return from staReset is reported as kAtSendFailed.
  return context.client.staReset() == 0 ? kAtOk : kAtSendFailed;
}

int runUsbList(CliContext& context) {
  if (!context.args.empty()) return usage(context, "usb-list");
  // Talks to USB directly through libusb, without any serial link. That is why this command is
  // registered with needsLink false.
  link::UsbBridge bridge(link::usb::MakeLibusbBackend(link::usb::BridgeIds()));
  constexpr int kMaxBridges = 16;
  link::BridgePortRecord records[kMaxBridges];
  int count = 0;
  // Finding no bridges counts as a failure just like an enumeration error. Both print the bridge's
  // own problem text and return kAtInvalidHandle.
  if (bridge.staUsbEnum(records, kMaxBridges, &count) != kAtOk || count == 0) {
    context.err << "torvix-cli: " << bridge.problem() << "\n";
    return kAtInvalidHandle;
  }
  // The min keeps the loop inside the array even if the reported count were larger than
  // kMaxBridges.
  for (int i = 0; i < std::min(count, kMaxBridges); ++i) {
    context.out << records[i].deviceIndex << " " << link::LinkKindLabel(records[i].linkKind) << " " << records[i].name
                << "\n";
  }
  return kAtOk;
}

int runSearchAir(CliContext& context) {
  std::vector<int> channels;
  for (std::size_t i = 0; i < context.args.size(); ++i) {
    int channel = 0;
    // Every argument must be part of a "--channel N" pair, where N is from 1 to 14. The ++i steps
    // past the value. For example, "--channel 1 --channel 6" gives {1, 6}, while "--channel 15" or
    // a stray word prints the usage text.
    if (context.args[i] != "--channel" || i + 1 >= context.args.size() || !parseNumber(context.args[++i], channel) ||
        channel < 1 || channel > 14) {
      return usage(context, "search-air [--channel N]...");
    }
    channels.push_back(channel);
  }
  if (channels.empty()) channels = link::AllAirChannels();
  const LinkChoice none;
  // This command opens no link through runCli, so context.link may be null. A default LinkChoice
  // stands in for it.
  auto wireless = makeWirelessLink(context.link ? *context.link : none);
  int result = wireless->staWirelessOpen();
  if (result == kAtOk) result = wireless->staWirelessEventOpen();
  std::vector<link::WirelessLink::Found> found;
  if (result == kAtOk) {
    const link::air::Mac any = link::air::kAnyMac;
    result = wireless->search(channels, any, found);
  }
  // Closed on every path once opened, including after a failed event open or search, and before
  // the result is checked.
  wireless->close();
  if (result != kAtOk) return result;
  for (const auto& f : found) context.out << link::air::FormatMac(f.mac) << " " << f.channel << "\n";
  return kAtOk;
}

}  // namespace

// The fourth field is needsLink. The last two commands run without runCli opening a link.
void registerActionCommands(Registry& registry) {
  registry.add({"version", "", "print the version text, model type and family code", true, runVersion});
  registry.add({"mac", "[--ap]", "print the module's MAC (or its access point's)", true, runMac});
  registry.add({"scan", "", "list the networks in range (at most 50)", true, runScan});
  registry.add({"join", "", "join the configured network and print it", true, runJoin});
  registry.add({"leave", "[--ap]", "leave the network (or the access point side)", true, runLeave});
  registry.add({"link", "[--ap]", "print the link status and addresses", true, runLink});
  registry.add({"skct", "PROTOCOL MODE HOST|TIMEOUT PORT LOCALPORT", "connect a socket; print its number", true,
                runSocketConnect});
  registry.add({"sksnd", "SOCKET DATA", "send DATA on a socket; print how many bytes went", true, runSocketSend});
  registry.add({"skrcv", "SOCKET LENGTH", "receive up to LENGTH bytes from a socket", true, runSocketReceive});
  registry.add({"skstt", "SOCKET", "print the status of a socket", true, runSocketStatus});
  registry.add({"skcls", "SOCKET", "close a socket", true, runSocketClose});
  registry.add({"escape", "", "bring the module out of transparent mode (+++)", true, runEscape});
  registry.add({"transparent", "", "put the module into transparent mode", true, runTransparent});
  registry.add({"restart", "", "restart the module", true, runRestart});
  registry.add({"usb-list", "", "list the USB bridges and the interface each serves", false, runUsbList});
  registry.add({"search-air", "[--channel N]...", "list the modules answering over the air", false, runSearchAir});
}

}  // namespace torvix::cli
