// How torvix-cli chooses and opens its link to a module. Each link kind has
// its own options and its own opener; a new kind adds an entry here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "staCom.h"

namespace torvix::link {
class WirelessLink;
}

namespace torvix::cli {

struct LinkChoice {
  enum class Kind { None, Serial, Usb, Air } kind = Kind::None;
  std::string port;  // serial: device path or name
  std::vector<std::string> ports;  // every --port given, in order (commands over several modules)
  int baud = 115200;
  int usbIndex = 0;            // USB bridge: its index
  bool usbTextFrames = false;  // USB bridge: text frames on SPI and SDIO
  std::string airMac;          // over the air: the module's MAC
  std::string airSocket;       // over the air: the link service ("" = default)
  std::string airPass;         // over the air: the link password ("" = default)
};

// Takes one link option from argv at `index` (advancing past its value).
// Returns false when argv[index] is not a link option; sets `error` when it
// is one but malformed.
bool takeLinkOption(const std::vector<std::string>& argv, std::size_t& index, LinkChoice& choice, std::string& error);

// Options text for --help.
std::string linkOptionsHelp();

// The USB bridge and wireless link options and openers (RemoteLinks.cpp).
bool takeRemoteLinkOption(const std::vector<std::string>& argv, std::size_t& index, LinkChoice& choice,
                          std::string& error);
std::string remoteLinkOptionsHelp();
int openUsbLink(link::staCom& client, const LinkChoice& choice);
int openAirLink(link::staCom& client, const LinkChoice& choice, std::shared_ptr<link::WirelessLink>& wireless);

// Opens the chosen link and starts the client's receive thread: 0, or the
// result code (203 when no link was chosen or it cannot be opened). Over the
// air, `wireless` is the link device (its window frames the parameter passes).
int openLink(link::staCom& client, const LinkChoice& choice, std::shared_ptr<link::WirelessLink>& wireless);

}  // namespace torvix::cli
