// The links of torvix-cli that are not serial ports: a USB bridge chosen by
// its index (--usb N) and a module reached over the air by its MAC
// (--air MAC, through the wireless link service), with their options.
#include <cstdlib>
#include <memory>

#include "LinkOptions.h"
#include "Numbers.h"
#include "UsbBridge.h"
#include "WirelessLink.h"

namespace torvix::cli {

namespace {

// A bridge index: up to four digits.
bool parseIndex(const std::string& text, int& value) { return text::readDigits(text, 4, value); }

}  // namespace

// Takes the option at argv[index] if it is a remote-link option and returns true, with `error` set
// when its value is missing or bad; returns false for any other option so the caller can try its
// own. Only "--usb-text" takes no value.
bool takeRemoteLinkOption(const std::vector<std::string>& argv, std::size_t& index, LinkChoice& choice,
                          std::string& error) {
  const std::string& option = argv[index];
  if (option == "--usb-text") {
    choice.usbTextFrames = true;
    return true;
  }
  if (option != "--usb" && option != "--air" && option != "--air-socket" && option != "--air-pass") return false;
  // A missing value still returns true, so the caller reports this error instead of treating the
  // option as unknown.
  if (index + 1 >= argv.size()) {
    error = option + " needs a value";
    return true;
  }
  // Leaves `index` on the value, so the value is not read again as an option.
  const std::string& value = argv[++index];
  if (option == "--usb") {
    choice.kind = LinkChoice::Kind::Usb;
    // At most four digits and no sign, so 0 to 9999; "12345" and "-1" are refused.
    if (!parseIndex(value, choice.usbIndex)) error = "--usb needs a bridge index (0, 1, ...)";
  } else if (option == "--air") {
    choice.kind = LinkChoice::Kind::Air;
    link::air::Mac mac;
    // The MAC is parsed here only to check it. The text is what gets stored, and openAirLink
    // parses it again.
    if (!link::air::ParseMac(value, mac)) error = "--air needs a MAC of 12 hexadecimal digits";
    choice.airMac = value;
  } else if (option == "--air-socket") {
    choice.airSocket = value;
  } else if (value.size() != 6) {
    error = "--air-pass needs six characters";
  } else {
    choice.airPass = value;
  }
  return true;
}

std::string remoteLinkOptionsHelp() {
  return "  --usb INDEX       USB bridge number INDEX (see usb-list)\n"
         "  --usb-text        text frames on an SPI or SDIO bridge (default binary)\n"
         "  --air MAC         module reached over the air by its MAC\n"
         "  --air-socket PATH wireless link service (default $TORVIX_AIR_SOCKET or\n"
         "                    /run/torvix/air.sock)\n"
         "  --air-pass TEXT   six-character link password (default $TORVIX_AIR_PASS\n"
         "                    or 000000, as the desktop tool)\n";
}

// The socket path is --air-socket or the default path. The password is --air-pass, else
// TORVIX_AIR_PASS when it is exactly six characters, else "000000"; for example, a five-character
// TORVIX_AIR_PASS of "12345" gives "000000".
std::shared_ptr<link::WirelessLink> makeWirelessLink(const LinkChoice& choice) {
  auto wireless = std::make_shared<link::WirelessLink>(choice.airSocket.empty() ? link::DefaultAirSocketPath()
                                                                                : choice.airSocket);
  std::string password = choice.airPass;
  if (password.empty()) {
    const char* configured = std::getenv("TORVIX_AIR_PASS");
    password = configured && std::string(configured).size() == 6 ? configured : "000000";
  }
  link::air::Password bytes;
  // Each source above gives six characters: the option is length-checked when parsed, and the
  // environment value is checked here.
  std::copy_n(password.begin(), 6, bytes.begin());
  wireless->staSetLinkPass(bytes);
  return wireless;
}

int openUsbLink(link::staCom& client, const LinkChoice& choice) {
  link::UsbBridge bridge(link::usb::MakeLibusbBackend(link::usb::BridgeIds()));
  const int opened = bridge.staUsbOpen(choice.usbIndex);
  if (opened != kAtOk) return opened;
  // Binary frames unless --usb-text was given; a failed open returns its code without attaching.
  return bridge.attachTo(client, !choice.usbTextFrames);
}

int openAirLink(link::staCom& client, const LinkChoice& choice, std::shared_ptr<link::WirelessLink>& wireless) {
  link::air::Mac mac;
  // A bad MAC gives kAtInvalidHandle before any link service is made. On success `wireless` hands
  // the link to the caller.
  if (!link::air::ParseMac(choice.airMac, mac)) return kAtInvalidHandle;
  wireless = makeWirelessLink(choice);
  return link::OpenAirModule(client, wireless, mac);
}

}  // namespace torvix::cli
