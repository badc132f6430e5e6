// A simulated wireless link service: the PC side's door to modules reached
// over the air. It listens on a Unix SOCK_SEQPACKET socket and hosts several
// simulated modules, each on a channel with its MAC and six-character link
// password.
//
// Datagrams from the tool are control frames (32-bit little-endian type
// first): 0xFF01 command or raw data for a module (16-bit length n + 7, MAC,
// password, flag, n bytes), 0xFF02 answer request (16-bit 0, MAC), 0xFF03
// poll, 0xFF04 search (32-bit channel, password, target MAC or six 0xFF),
// 0xFF05 stop the search, 0xFF06 work state (value byte), 0xFF07 leave it,
// 0xF000 set the channel (16-bit channel, 2 zero bytes); or a 4-byte code:
// 0x222028 / 0x222018 register for the message and cancel notifications
// (answered with the code and a 32-bit status, 0 accepted), 0x222010 read a
// message (answered with the code, a 32-bit length L and the message; L = 0
// when nothing waits). Notifications are the bare 4-byte codes.
//
// Messages: a module's answer ends with "\n\n" and a NUL instead of the
// serial link's "\r\n\r\n"; a search result is the word 1, a count and the
// MACs (6 bytes each) of the modules that answered on the searched channel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modsim/AtModule.h"

namespace modsim {

class AirService {
 public:
  explicit AirService(std::string socketPath);  // listens at once; throws when it cannot
  ~AirService();
  AirService(const AirService&) = delete;
  AirService& operator=(const AirService&) = delete;

  const std::string& path() const;

  // A module on `channel`, reached with `mac` (12 hex digits) and `password`.
  void addModule(const std::string& mac, int channel, const std::string& password,
                 ModuleSettings settings = ModuleSettings{});

  // The next `count` answers (-1: all) are handed over only after this many
  // polls (0xFF03) since their command arrived.
  void delayAnswers(int polls, int count = -1);
  // The next `count` answers (-1: all) are never handed over.
  void dropAnswers(int count = -1);
  void clearFaults();
  // Refuses notification registrations (status 1).
  void refuseRegistrations(bool refuse);
  // Tells every registered tool that the link is cancelled.
  void cancelLink();

  // Every datagram received, in order, and how many control frames of a type.
  std::vector<std::string> datagrams() const;
  int frameCount(std::uint32_t type) const;
  void clearDatagrams();
  // Requests a module received as commands (flag 0), raw data apart.
  std::vector<std::string> transcript(const std::string& mac) const;
  void withModule(const std::string& mac, const std::function<void(AtModule&)>& edit);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace modsim
