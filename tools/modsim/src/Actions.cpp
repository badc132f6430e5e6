/*
 * Simulates the module's network actions for AT requests: scanning from a test-supplied list,
 * joining by SSID, and up to eight numbered sockets. Execute sends each verb to a handler that
 * parses the comma-separated argument and returns the full answer text. It also sets rawBytes when
 * raw data is to follow the answer, which the caller then passes to receiveSocketData. A
 * connection in mode 0 to a 127.x host opens a real loopback socket, so data sent goes out on it
 * and data arriving is drained into the socket's pending bytes. Every other socket only collects
 * data in memory.
 */
#include "modsim/Actions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "modsim/AtModule.h"
#include "modsim/ParamStore.h"
#include "Numbers.h"

namespace modsim {
namespace {

constexpr int kMaxSockets = 8;
constexpr int kErrJoinFailed = 10;
constexpr int kErrNoSocket = 11;
constexpr int kErrBadSocket = 12;

// Always returns at least one field: "" gives one empty field, and "a,,b" gives "a", "", "b".
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t comma = text.find(',');
    out.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

// Takes unsigned decimals only, with no sign or spaces; the nine-digit cap keeps v below 10^9,
// within int.
bool number(std::string_view text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

std::string unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return std::string(s);
}

std::string networkLine(const ScanEntry& n) {
  return n.bssid + "," + std::to_string(n.type) + "," + std::to_string(n.channel) + "," +
         std::to_string(n.encryption) + "," + n.ssid + "," + std::to_string(n.signal);
}

}  // namespace

// The last field is the signal and the SSID is everything between the fourth comma and the last
// one, so an SSID may contain commas. On a bad line, badLine is its 1-based number (blank and '#'
// lines count too) and networks is left unchanged.
bool ParseScanList(std::string_view text, std::vector<ScanEntry>& networks, int& badLine) {
  std::vector<ScanEntry> parsed;
  int lineNumber = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const auto f = split(line);
    ScanEntry n;
    bool ok = f.size() >= 6 && f[0].size() == 12 && torvix::text::isHexText(f[0]) &&
              number(f[1], n.type) && number(f[2], n.channel) && number(f[3], n.encryption);
    int signal = 0;
    const std::string_view last = f.back();
    const bool negative = !last.empty() && last.front() == '-';
    ok = ok && number(negative ? last.substr(1) : last, signal);
    if (!ok) {
      badLine = lineNumber;
      return false;
    }
    n.bssid = std::string(f[0]);
    n.signal = negative ? -signal : signal;
    // Everything between the encryption and the signal is the SSID.
    const size_t ssidStart = f[0].size() + f[1].size() + f[2].size() + f[3].size() + 4;
    n.ssid = std::string(line.substr(ssidStart, line.size() - ssidStart - last.size() - 1));
    parsed.push_back(std::move(n));
  }
  networks = std::move(parsed);
  return true;
}

bool ActionModel::handles(std::string_view verb) {
  static constexpr std::array<std::string_view, 9> kVerbs = {"WJOIN", "WLEAV", "WSCAN", "SKCT", "SKSND",
                                                             "SKRCV", "SKSTT", "SKCLS", "WPSST"};
  return std::find(kVerbs.begin(), kVerbs.end(), verb) != kVerbs.end();
}

std::string ActionModel::execute(const std::string& verb, bool hasOperator, std::string_view argument,
                                 std::string_view ssid, std::size_t& rawBytes) {
  rawBytes = 0;
  // WSCAN, WJOIN and WPSST only accept the plain form; the socket verbs only accept the operator
  // form with an argument.
  const bool plain = !hasOperator;
  if (verb == "WSCAN") return plain ? scanAnswer() : errorAnswer(kErrBadOperator);
  if (verb == "WJOIN") return plain ? join(ssid) : errorAnswer(kErrBadOperator);
  if (verb == "WLEAV") {
    if (!plain && argument != "2") return errorAnswer(kErrBadArgument);
    // Only the plain form forgets the joined network; "=2" is answered +OK and leaves it.
    if (plain) joinedSsid_.clear();
    return okAnswer();
  }
  if (verb == "WPSST") {
    if (!plain) return errorAnswer(kErrBadOperator);
    ++wpsStarts_;
    return okAnswer();
  }
  if (plain || argument.empty()) return errorAnswer(kErrBadOperator);
  if (verb == "SKCT") return connect(argument);
  if (verb == "SKSND") return send(argument, rawBytes);
  if (verb == "SKRCV") return receive(argument);
  if (verb == "SKSTT") return status(argument);
  // handles admits nine verbs and eight are tested above, so this is SKCLS.
  return close(argument);
}

std::string ActionModel::scanAnswer() const {
  std::string payload;
  for (const ScanEntry& n : networks_) payload += networkLine(n) + "\r\n";
  // Each network on its own line; an empty line ends the list.
  return payload.empty() ? okAnswer("") : "+OK=" + payload + "\r\n";
}

// Quotes around the SSID are dropped, and the first listed network with that exact SSID is joined.
std::string ActionModel::join(std::string_view ssid) {
  const std::string wanted = unquote(ssid);
  for (const ScanEntry& n : networks_) {
    if (n.ssid == wanted) {
      joinedSsid_ = wanted;
      return okAnswer(networkLine(n));
    }
  }
  return errorAnswer(kErrJoinFailed);
}

namespace {

// A connected socket to host:port on loopback, bound to `localPort` when not
// 0; -1 when the host is not a loopback address or the connect fails.
int ConnectLoopback(const SimSocket& s) {
  in_addr address{};
  // Only a dotted IPv4 address whose first byte is 127 gets a real socket; protocol 1 is UDP and
  // anything else is TCP.
  if (inet_pton(AF_INET, s.host.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127) return -1;
  const int fd = ::socket(AF_INET, s.protocol == 1 ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr = address;
  peer.sin_port = htons(static_cast<std::uint16_t>(s.port));
  if (s.localPort != 0) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(static_cast<std::uint16_t>(s.localPort));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return -1;
    }
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A text prefix test only; a host such as "127.x" passes here, fails inet_pton in ConnectLoopback,
// and is answered kErrNoSocket.
bool IsLoopback(const std::string& host) { return host.rfind("127.", 0) == 0; }

}  // namespace

SocketFd& SocketFd::operator=(SocketFd&& other) noexcept {
  if (this != &other) {
    // The descriptor already held is closed before the other's is taken, and the source is left at
    // -1 so only one owner closes it.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

SocketFd::~SocketFd() {
  if (fd_ >= 0) ::close(fd_);
}

void ActionModel::drainRealSockets() {
  for (auto& [n, s] : sockets_) {
    if (s.fd() < 0) continue;
    char buffer[4096];
    for (;;) {
      // Non-blocking reads until nothing is waiting (or the peer closed), so the caller never
      // blocks on a quiet socket.
      const ssize_t got = ::recv(s.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) break;
      s.pending.append(buffer, static_cast<std::size_t>(got));
    }
  }
}

namespace {

void SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // Partial sends are resumed; an error stops the send silently, and MSG_NOSIGNAL keeps a closed
    // peer from raising SIGPIPE.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// The argument is protocol,mode,host,port,localPort. A real socket opened here is released with s
// if no slot is free.
std::string ActionModel::connect(std::string_view argument) {
  const auto f = split(argument);
  SimSocket s;
  if (f.size() != 5 || !number(f[0], s.protocol) || !number(f[1], s.mode) || !number(f[3], s.port) ||
      !number(f[4], s.localPort) || s.port > 65535 || s.localPort > 65535) {
    return errorAnswer(kErrBadArgument);
  }
  s.host = std::string(f[2]);
  if (s.host.empty()) return errorAnswer(kErrBadArgument);
  if (s.mode == 0 && IsLoopback(s.host)) {
    s.real = std::make_shared<SocketFd>(ConnectLoopback(s));
    if (s.fd() < 0) return errorAnswer(kErrNoSocket);
  }
  // Gives the lowest free number from 1 to 8, so a closed socket's number is reused.
  for (int n = 1; n <= kMaxSockets; ++n) {
    if (!sockets_.count(n)) {
      sockets_[n] = std::move(s);
      return okAnswer(std::to_string(n));
    }
  }
  return errorAnswer(kErrNoSocket);
}

std::string ActionModel::send(std::string_view argument, std::size_t& rawBytes) {
  const auto f = split(argument);
  int socket = 0, length = 0;
  if (f.size() != 2 || !number(f[0], socket) || !number(f[1], length)) return errorAnswer(kErrBadArgument);
  if (!sockets_.count(socket)) return errorAnswer(kErrBadSocket);
  // For length 1000 with a window of 256, rawBytes is 256 and the answer reports 256, unless
  // sendOverride_ makes the answer report another count.
  std::size_t take = static_cast<std::size_t>(length);
  if (sendWindow_ > 0) take = std::min(take, sendWindow_);
  rawBytes = take;
  sendSocket_ = socket;
  const std::size_t told = sendOverride_ >= 0 ? static_cast<std::size_t>(sendOverride_) : take;
  return okAnswer(std::to_string(told));
}

// Goes to the socket named by the last SKSND; if that socket was closed in between, the data is
// dropped.
void ActionModel::receiveSocketData(std::string_view data) { receiveSocketDataOn(sendSocket_, data); }

void ActionModel::receiveSocketDataOn(int socket, std::string_view data) {
  auto it = sockets_.find(socket);
  if (it == sockets_.end()) return;
  it->second.sent.append(data);
  if (it->second.fd() >= 0) SendAll(it->second.fd(), data);
}

std::string ActionModel::receive(std::string_view argument) {
  const auto f = split(argument);
  int socket = 0, length = 0;
  if (f.size() != 2 || !number(f[0], socket) || !number(f[1], length)) return errorAnswer(kErrBadArgument);
  drainRealSockets();
  auto it = sockets_.find(socket);
  if (it == sockets_.end()) return errorAnswer(kErrBadSocket);
  std::string& pending = it->second.pending;
  // For 10 pending bytes and length 4, the answer is the count 4 followed directly by the first 4
  // bytes, and 6 stay pending.
  const std::size_t n = std::min(pending.size(), static_cast<std::size_t>(length));
  std::string answer = okAnswer(std::to_string(n)) + pending.substr(0, n);
  pending.erase(0, n);
  return answer;
}

std::string ActionModel::status(std::string_view argument) {
  drainRealSockets();
  int socket = 0;
  if (!number(argument, socket)) return errorAnswer(kErrBadArgument);
  std::string payload;
  for (const auto& [n, s] : sockets_) {
    // Socket 0 lists every open socket, one line each; an unknown socket, or no sockets at all,
    // gives kErrBadSocket.
    if (socket != 0 && n != socket) continue;
    payload += std::to_string(n) + ",1," + s.host + "," + std::to_string(s.port) + "," + std::to_string(s.localPort) +
               "," + std::to_string(s.pending.size()) + "\r\n";
  }
  if (payload.empty()) return errorAnswer(kErrBadSocket);
  return "+OK=" + payload + "\r\n";
}

std::string ActionModel::close(std::string_view argument) {
  int socket = 0;
  // erase returns 0 for an unknown socket; dropping the entry releases its share of the real
  // descriptor.
  if (!number(argument, socket) || !sockets_.erase(socket)) return errorAnswer(kErrBadSocket);
  return okAnswer();
}

void ActionModel::pushSocketData(int socket, std::string data) {
  if (auto it = sockets_.find(socket); it != sockets_.end()) it->second.pending += data;
}

}  // namespace modsim
