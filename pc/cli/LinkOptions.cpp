/*
 * Parses the serial link options and opens the chosen link, passing the USB bridge and wireless
 * kinds to their own parsers and openers. takeLinkOption offers each argument to
 * takeRemoteLinkOption before it checks for --port and --baud. openLink then dispatches on the
 * kind that these options recorded in LinkChoice.
 */
#include <vector>

#include "LinkOptions.h"

namespace torvix::cli {

namespace {

// Accepts only 1 to 9 decimal digits, which keeps the value below 10^9 so it cannot overflow int.
// "0" and "000" give 0 and are refused, and on any failure `value` keeps what it held.
bool parsePositive(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v <= 0) return false;
  value = v;
  return true;
}

int openSerial(link::staCom& client, const LinkChoice& choice) {
  // 8 data bits, 1 stop bit, no parity: what the modules use.
  return client.staComOpen(choice.port, comm_param{choice.baud, 0, 0, 0});
}

}  // namespace

// Each --port both replaces `port` and appends to `ports`, so "--port a --port b" leaves port "b"
// and ports {a, b}.
bool takeLinkOption(const std::vector<std::string>& argv, std::size_t& index, LinkChoice& choice, std::string& error) {
  if (takeRemoteLinkOption(argv, index, choice, error)) return true;
  const std::string& option = argv[index];
  if (option != "--port" && option != "--baud") return false;
  // A final option with no value still returns true, with `error` set, so the caller reports it
  // rather than treating it as an unknown argument.
  if (index + 1 >= argv.size()) {
    error = option + " needs a value";
    return true;
  }
  const std::string& value = argv[++index];
  if (option == "--port") {
    choice.kind = LinkChoice::Kind::Serial;
    choice.port = value;
    choice.ports.push_back(value);
  } else if (!parsePositive(value, choice.baud)) {
    error = "--baud needs a positive number";
  }
  return true;
}

std::string linkOptionsHelp() {
  return "  --port PATH       serial port or pseudo-terminal of the module; repeated\n"
         "                    or a pattern ('/dev/ttyUSB*'): the command runs on\n"
         "                    every port at once, with a summary table\n"
         "  --baud N          baud rate of the serial port (default 115200)\n" +
         remoteLinkOptionsHelp();
}

int openLink(link::staCom& client, const LinkChoice& choice, std::shared_ptr<link::WirelessLink>& wireless) {
  int opened = kAtInvalidHandle;
  switch (choice.kind) {
    case LinkChoice::Kind::Serial: opened = openSerial(client, choice); break;
    // These start the receive thread themselves (the bridge sets its frame
    // mode after it).
    case LinkChoice::Kind::Usb: return openUsbLink(client, choice);
    case LinkChoice::Kind::Air: return openAirLink(client, choice, wireless);
    case LinkChoice::Kind::None: return kAtInvalidHandle;
  }
  // The client's event channel is opened only after the serial port opened; a failed open returns
  // its own code and starts nothing.
  if (opened != kAtOk) return opened;
  return client.staEventOpen();
}

}  // namespace torvix::cli
