// The wireless link: modules reached over the air through the link service
// of the PC's wireless adapter. The service is a Unix SOCK_SEQPACKET socket
// (path configurable); AirProtocol.h lists what travels on it.
//
// WirelessLink is the device: control frames, the two notifications, the
// message read, the search over channels. One reader thread takes every
// datagram the service sends and sorts it: notifications set flags (and the
// cancellation calls the owner's handler), replies go to the one request
// that waits for them.
//
// WirelessTransport carries the command client's requests to the module the
// link is set to: each request is a command frame followed by an answer
// request; reads poll for a waiting message and hand it over as the text
// answer of the serial link. A transaction left unanswered for a tenth of
// its time-out is polled and resent, so ten empty waits end at the time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AirProtocol.h"
#include "Transport.h"

namespace torvix::link {

class staCom;

// Where the link service listens unless told otherwise: $TORVIX_AIR_SOCKET,
// else /run/torvix/air.sock.
std::string DefaultAirSocketPath();

// What the command client shows when the service cancels the link.
inline constexpr const char* kAirCancelledText = "无线连接设备已取消，请重新搜索！";

class WirelessLink {
 public:
  explicit WirelessLink(std::string socketPath = DefaultAirSocketPath());
  ~WirelessLink();
  WirelessLink(const WirelessLink&) = delete;
  WirelessLink& operator=(const WirelessLink&) = delete;

  // Connects to the service (closing an earlier connection): 0, or 203.
  int staWirelessOpen();
  // Registers for both notifications: 0, or 200 (the device is then closed).
  int staWirelessEventOpen();
  // Control frames; non-zero when written, 0 when not (or the device is closed).
  int staWlWorkEnable(int value);
  int staWlWorkDisable();
  int staWlSearch(int channel, const air::Mac& target);
  int staWlSearchStop();
  int staWlSetChannel(int channel);
  // Reads one waiting message into `buffer` (air::kMessageBufferBytes):
  // non-zero with `length` bytes (length word and message), 0 when no reply.
  int staSearchRest(unsigned char* buffer, int* length);
  void staSetLinkPass(const air::Password& password);
  void staSetLinkMac(const air::Mac& mac);
  const air::Mac& linkMac() const { return mac_; }
  const air::Password& linkPass() const { return password_; }

  bool isOpen() const;
  bool cancelled() const;
  void close();

  // Called on the reader thread when the service cancels the link.
  void setCancelHandler(std::function<void()> handler);

  // One module found by a search, and the channel it answered on.
  struct Found {
    air::Mac mac;
    int channel;
  };
  // The search over `channels`: work state 10, per channel a search frame,
  // `dwell`, the stop frame, 5 ms, one result message; then the work state
  // is left. A target other than air::kAnyMac restricts the search to that
  // module. Needs an open device with its events: 0, or 203 when the
  // device is closed or a control frame is refused.
  int search(const std::vector<int>& channels, const air::Mac& target, std::vector<Found>& found,
             std::chrono::milliseconds dwell = std::chrono::milliseconds{200});

  // Used by the transport.
  bool writeFrame(std::string_view frame);
  // One message read: the reply buffer (length word and message); false
  // when the device is closed or the service does not reply within a second.
  bool readMessage(std::string& buffer);
  // Waits until the service says a message waits (true) or `timeout` passes.
  bool waitForMessageSignal(std::chrono::milliseconds timeout);

 private:
  void readerLoop(int fd);
  bool request(std::uint32_t code, std::string& reply, std::chrono::milliseconds timeout);
  void stopReader();

  std::string path_;
  air::Mac mac_{};
  air::Password password_{};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int fd_ = -1;
  bool readerRunning_ = false;
  bool cancelled_ = false;
  bool messageWaiting_ = false;
  bool working_ = false;
  std::deque<std::string> replies_;
  std::function<void()> onCancel_;
  std::thread reader_;
  std::mutex requestMutex_;  // one request and its reply at a time
};

class WirelessTransport : public Transport {
 public:
  explicit WirelessTransport(std::shared_ptr<WirelessLink> link);
  ~WirelessTransport() override;

  bool isOpen() const override;
  // A command frame (flag 0) with the request, then an answer request.
  bool write(const std::uint8_t* data, std::size_t length, std::size_t& written) override;
  // Raw data for the module that gets no transaction (flag 1).
  bool writeRawData(const std::uint8_t* data, std::size_t length);
  bool read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  std::chrono::milliseconds firstByteWait() const override { return firstByteWait_; }
  void setFirstByteWait(std::chrono::milliseconds wait) override { firstByteWait_ = wait; }
  void purge() override { pending_.clear(); }
  void close() override;
  void beginExchange(std::chrono::milliseconds answerTimeout, bool requestSent) override;

  // Resends made for the current transaction (tests and logs).
  int resends() const { return resends_; }

 private:
  bool sendRequest();

  std::shared_ptr<WirelessLink> link_;
  std::string lastRequest_;
  std::string pending_;  // answer text not yet handed to the reader
  std::chrono::milliseconds firstByteWait_{100};
  std::chrono::milliseconds resendInterval_{300};
  std::chrono::steady_clock::time_point lastSend_{};
  bool resending_ = false;
  int resends_ = 0;
};

// Makes `link` (open, with its events, link MAC and channel set) the
// client's link (kind 1) and starts the client's receive thread. A
// cancellation by the service then ends the client's link: later commands
// fail until the link is searched for and attached again. 0, 203, or 200.
int AttachWirelessLink(staCom& client, std::shared_ptr<WirelessLink> link);

// Channels searched when none are given.
std::vector<int> AllAirChannels();

// Reaches the module `mac` over the air: opens the device and its events,
// searches `channels` for that module only, sets the link MAC and the
// channel it answered on, enters work state 20 and attaches the link.
// 0; 203 when the device is missing or the module is not found; 200.
int OpenAirModule(staCom& client, std::shared_ptr<WirelessLink> link, const air::Mac& mac,
                  const std::vector<int>& channels = AllAirChannels());

}  // namespace torvix::link
