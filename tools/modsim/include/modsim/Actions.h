// The action side of a simulated module: joining and leaving a network from
// a configurable list of networks in range, scanning that list, WPS, and the
// socket commands with sockets that hold the data sent to them and data
// waiting to be received.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace modsim {

// One network in range of the module.
struct ScanEntry {
  std::string bssid;  // 12 hexadecimal digits
  int type = 0;
  int channel = 1;
  int encryption = 0;
  std::string ssid;
  int signal = 50;
};

// A list of networks, one a line: BSSID (12 hex digits), type, channel,
// encryption, SSID, signal, separated by ","; the SSID may hold commas.
// Empty lines and lines starting with "#" are skipped. False (with the line
// number in `badLine`) when a line is malformed.
bool ParseScanList(std::string_view text, std::vector<ScanEntry>& networks, int& badLine);

// A descriptor of a real socket, closed with its owner.
class SocketFd {
 public:
  SocketFd() = default;
  explicit SocketFd(int fd) : fd_(fd) {}
  SocketFd(SocketFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  SocketFd& operator=(SocketFd&& other) noexcept;
  SocketFd(const SocketFd&) = delete;
  SocketFd& operator=(const SocketFd&) = delete;
  ~SocketFd();
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// A client socket to a loopback address (127.x.x.x) is a real TCP or UDP
// socket: data sent on it goes to the peer, data from the peer becomes
// `pending`. Other sockets are only simulated.
struct SimSocket {
  std::shared_ptr<SocketFd> real;  // shared by copies of the model (snapshots)
  int fd() const { return real ? real->get() : -1; }
  int protocol = 0;
  int mode = 0;
  std::string host;
  int port = 0;
  int localPort = 0;
  std::string sent;     // data the PC sent on the socket
  std::string pending;  // data waiting to be received by the PC
};

class ActionModel {
 public:
  // True for the verbs this model answers.
  static bool handles(std::string_view verb);

  // Executes one request of a handled verb. `ssid` is the module's configured
  // network name (joined by WJOIN). `rawBytes` is set to the number of data
  // bytes that follow the request raw (SKSND); the answer is returned.
  std::string execute(const std::string& verb, bool hasOperator, std::string_view argument, std::string_view ssid,
                      std::size_t& rawBytes);
  // Data bytes of an SKSND, after its answer.
  void receiveSocketData(std::string_view data);
  // Data for a socket that arrives without an SKSND (binary socket frames).
  void receiveSocketDataOn(int socket, std::string_view data);

  void setScanList(std::vector<ScanEntry> networks) { networks_ = std::move(networks); }
  const std::vector<ScanEntry>& scanList() const { return networks_; }
  // At most this many bytes are taken per SKSND (0 = all that are offered).
  void setSendWindow(std::size_t bytes) { sendWindow_ = bytes; }
  // The module answers SKSND with this count regardless of the request
  // (negative = the normal count), to test a client against a bad module.
  void setSendAnswerOverride(int count) { sendOverride_ = count; }

  // Queues data that arrived from the network on a socket.
  void pushSocketData(int socket, std::string data);
  const std::map<int, SimSocket>& sockets() const { return sockets_; }
  bool joined() const { return !joinedSsid_.empty(); }
  const std::string& joinedSsid() const { return joinedSsid_; }
  int wpsStarts() const { return wpsStarts_; }

 private:
  std::string scanAnswer() const;
  std::string join(std::string_view ssid);
  std::string connect(std::string_view argument);
  std::string send(std::string_view argument, std::size_t& rawBytes);
  std::string receive(std::string_view argument);
  std::string status(std::string_view argument);
  // Moves what real sockets have received into their `pending` data.
  void drainRealSockets();
  std::string close(std::string_view argument);

  std::vector<ScanEntry> networks_;
  std::map<int, SimSocket> sockets_;
  std::string joinedSsid_;
  std::size_t sendWindow_ = 0;
  int sendOverride_ = -1;
  int sendSocket_ = -1;  // socket of the SKSND whose data is arriving
  int wpsStarts_ = 0;
};

}  // namespace modsim
