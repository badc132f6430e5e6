// Checks and conversions of the socket dialogs without widgets: socket
// numbers, the create dialog's fields, send data as text or hexadecimal
// pairs, the receive request, and the two views of received bytes.
#pragma once

#include <string>
#include <string_view>

#include "Language.h"
#include "staActions.h"

namespace torvix::pages {

constexpr int kMaxSocketNumber = 256;
constexpr std::size_t kMaxSocketData = 500;
constexpr int kMaxConnectTimeout = 10000000;

enum class SocketInputError {
  None,
  SocketNumber,
  Timeout,
  ServerAddress,
  Port,
  TooMuchData,
  NoData,
  NoReceiveCount,
};

const char* SocketInputMessage(SocketInputError error, Language language);

// The create dialog's choices as its lists and edits hold them.
struct SocketForm {
  int protocol = 0;  // 0 TCP, 1 UDP
  int role = 0;      // 0 client, 1 server
  std::string address;
  std::string timeout;
  std::string port;
  std::string localPort;
};

// UDP is always a client.
constexpr int EffectiveRole(int protocol, int role) { return protocol == 1 ? 0 : role; }

// The socket number of an edit: 1..256.
SocketInputError ParseSocketNumber(std::string_view text, int& socket);

// The create dialog's OK: the fields in order, the first fault reported.
SocketInputError CheckSocketForm(const SocketForm& form, link::SocketRecord& record);

// Hexadecimal pairs ("01 02 0a ff"): blanks between pairs skipped, stopping
// at the first other character, a single last digit ignored. At most
// `limit + 1` bytes are produced, so that a caller sees an overlong text.
std::string HexPairsToBytes(std::string_view text, std::size_t limit = kMaxSocketData);

// The send dialog's request: socket number, then the data (hexadecimal or
// text), at most 500 bytes and not empty.
SocketInputError CheckSendForm(std::string_view number, std::string_view data, bool hex, int& socket,
                               std::string& bytes);

// The receive dialog's request: socket number, count 1..500.
SocketInputError CheckReceiveForm(std::string_view number, std::string_view count, int& socket, int& length);

// Received bytes as the receive dialog shows them: each byte as "%02x " or as
// the character itself, "\r\n" after every 20. The view is made from the
// bytes each time, so switching views never loses or adds a byte.
std::string ReceivedView(std::string_view bytes, bool hex);

}  // namespace torvix::pages
