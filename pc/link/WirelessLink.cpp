/*
 * Connects to the link service over a Unix sequenced-packet socket and runs one reader thread per
 * connection, which sorts each incoming datagram into a notification flag or a small queue of
 * replies; all of it is guarded by mutex_ and announced through changed_. A request writes a code
 * datagram and waits on changed_ for a queued reply that starts with the same code, while control
 * frames are plain writes. WirelessTransport builds transactions on top of this: write sends a
 * command frame and an answer request, and read polls, reads one message and resends on the
 * schedule that beginExchange sets. OpenAirModule shows the order the calls need: open, register
 * events, search, set MAC and channel, enter the work state, attach.
 */
#include "WirelessLink.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Log.h"
#include "staCom.h"

namespace torvix::link {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long request() waits for the service's reply to a code datagram; readMessage and event
// registration both use it.
constexpr milliseconds kReplyWait{1000};
// Pause between the search stop frame and reading that channel's result message.
constexpr milliseconds kStopPause{5};
// Sleep after each resend in read before it returns.
constexpr milliseconds kResendPause{20};

// Returns a connected descriptor or -1. A path as long as sun_path is refused because it would
// leave no terminating zero; for shorter paths the zeroed address supplies that zero after the
// copy.
int connectSeqpacket(const std::string& path) {
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // A failed connect closes the new descriptor so nothing is left open.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// An unset or empty variable falls back to the built-in path.
std::string DefaultAirSocketPath() {
  const char* configured = std::getenv("TORVIX_AIR_SOCKET");
  return configured && *configured ? configured : "/run/torvix/air.sock";
}

// --- The device ---------------------------------------------------------------------

WirelessLink::WirelessLink(std::string socketPath) : path_(std::move(socketPath)) {}

// Closing leaves the work state if one was entered, and joins the reader.
WirelessLink::~WirelessLink() { close(); }

// close() runs first, so reopening drops the old reader and socket. The flags and stale replies
// are reset under the lock before the new reader starts, which also clears an earlier
// cancellation. The thread gets fd by value and keeps reading the descriptor it was started with.
int WirelessLink::staWirelessOpen() {
  close();
  const int fd = connectSeqpacket(path_);
  if (fd < 0) {
    TLOG_INFO("staWirelessOpen fail: " << path_);
    return kAtInvalidHandle;
  }
  std::lock_guard lock(mutex_);
  fd_ = fd;
  cancelled_ = messageWaiting_ = working_ = false;
  replies_.clear();
  readerRunning_ = true;
  reader_ = std::thread([this, fd] { readerLoop(fd); });
  return kAtOk;
}

// Registers the message event, then the cancel event. A missing reply, or a non-zero word at
// offset 4 of the reply, counts as refusal; the whole device is then closed, so the caller sees a
// closed link.
int WirelessLink::staWirelessEventOpen() {
  for (std::uint32_t code : {air::kMessageEventCode, air::kCancelEventCode}) {
    std::string reply;
    if (!request(code, reply, kReplyWait) || air::ReadLe32(reply, 4) != 0) {
      TLOG_INFO("staWirelessEventOpen fail");
      close();
      return kAtEventsFailed;
    }
  }
  return kAtOk;
}

// Open needs both a descriptor and a live reader. Once the service drops the socket, the reader
// ends and this turns false, even though fd_ stays set until close().
bool WirelessLink::isOpen() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0 && readerRunning_;
}

bool WirelessLink::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void WirelessLink::setCancelHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  onCancel_ = std::move(handler);
}

// The descriptor is copied under the lock and the send happens outside it, so a slow send does not
// hold up the reader's sorting. Sending is refused after a cancellation, after the reader stops,
// and for an empty frame. A partial send counts as failure; MSG_NOSIGNAL turns a closed peer into
// an error instead of SIGPIPE.
bool WirelessLink::writeFrame(std::string_view frame) {
  int fd;
  {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || cancelled_ || !readerRunning_) return false;
    fd = fd_;
  }
  if (frame.empty()) return false;
  const ssize_t n = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  return n == static_cast<ssize_t>(frame.size());
}

// working_ is set only when the frame was written; close() reads it to decide whether to send the
// disable frame. value is narrowed to 8 bits.
int WirelessLink::staWlWorkEnable(int value) {
  if (!writeFrame(air::WorkEnableFrame(static_cast<std::uint8_t>(value)))) return 0;
  std::lock_guard lock(mutex_);
  working_ = true;
  return 1;
}

int WirelessLink::staWlWorkDisable() {
  if (!writeFrame(air::WorkDisableFrame())) return 0;
  std::lock_guard lock(mutex_);
  working_ = false;
  return 1;
}

// The search frame carries the password last given to staSetLinkPass.
int WirelessLink::staWlSearch(int channel, const air::Mac& target) {
  return writeFrame(air::SearchFrame(static_cast<std::uint32_t>(channel), password_, target)) ? 1 : 0;
}

int WirelessLink::staWlSearchStop() { return writeFrame(air::SearchStopFrame()) ? 1 : 0; }

// channel is narrowed to 16 bits.
int WirelessLink::staWlSetChannel(int channel) {
  return writeFrame(air::SetChannelFrame(static_cast<std::uint16_t>(channel))) ? 1 : 0;
}

void WirelessLink::staSetLinkPass(const air::Password& password) { password_ = password; }
void WirelessLink::staSetLinkMac(const air::Mac& mac) { mac_ = mac; }

// length is zeroed first, so a failure reports 0 bytes. The copy is capped at kMessageBufferBytes,
// the size the caller's buffer must have.
int WirelessLink::staSearchRest(unsigned char* buffer, int* length) {
  if (length) *length = 0;
  std::string reply;
  if (!buffer || !readMessage(reply)) return 0;
  const std::size_t n = std::min(reply.size(), air::kMessageBufferBytes);
  std::memcpy(buffer, reply.data(), n);
  if (length) *length = static_cast<int>(n);
  return 1;
}

// The reply's first four bytes are the echoed request code, which request() matched on, so they
// are dropped. A reply holding only the code yields an empty buffer.
bool WirelessLink::readMessage(std::string& buffer) {
  std::string reply;
  if (!request(air::kReadMessageCode, reply, kReplyWait)) return false;
  buffer = reply.substr(4, air::kMessageBufferBytes);
  return true;
}

// requestMutex_ lets one request at a time wait for its code. Queued replies with the same code
// are discarded before sending, so a late answer to an earlier request is not taken as this one's.
bool WirelessLink::request(std::uint32_t code, std::string& reply, milliseconds timeout) {
  std::lock_guard serial(requestMutex_);
  {
    std::lock_guard lock(mutex_);
    std::erase_if(replies_, [&](const std::string& r) { return air::ReadLe32(r, 0) == code; });
  }
  if (!writeFrame(air::CodeDatagram(code))) return false;
  std::unique_lock lock(mutex_);
  // The predicate also checks readerRunning_, so a closed socket wakes the waiter instead of
  // letting it sit out the whole time-out.
  const bool answered = changed_.wait_for(lock, timeout, [&] {
    return !readerRunning_ || std::any_of(replies_.begin(), replies_.end(),
                                          [&](const std::string& r) { return air::ReadLe32(r, 0) == code; });
  });
  if (!answered || !readerRunning_) return false;
  auto it = std::find_if(replies_.begin(), replies_.end(), [&](const std::string& r) { return air::ReadLe32(r, 0) == code; });
  reply = std::move(*it);
  replies_.erase(it);
  return true;
}

// Consumes the flag, so each notification yields true once. The wait also ends on reader stop or
// cancellation, which returns false unless a message flag was set as well.
bool WirelessLink::waitForMessageSignal(milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return messageWaiting_ || !readerRunning_ || cancelled_; });
  const bool waiting = messageWaiting_;
  messageWaiting_ = false;
  return waiting;
}

// Each recv yields one datagram; the buffer is 64 bytes larger than a message buffer so it can
// hold the code as well. A 4-byte datagram with an event code is a notification. Any other
// datagram of 4 or more bytes is queued as a reply, and past 16 the oldest is dropped. Shorter
// datagrams are ignored. The cancel handler is copied under the lock and called after release, so
// it may call locking methods of this link.
void WirelessLink::readerLoop(int fd) {
  std::string datagram(air::kMessageBufferBytes + 64, '\0');
  for (;;) {
    const ssize_t n = ::recv(fd, datagram.data(), datagram.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 means the service closed the connection, or stopReader shut it down; a negative result
    // other than EINTR is an error. Either one ends the loop.
    if (n <= 0) break;
    const std::string_view got(datagram.data(), static_cast<std::size_t>(n));
    const std::uint32_t code = air::ReadLe32(got, 0);
    std::function<void()> cancelHandler;
    {
      std::lock_guard lock(mutex_);
      if (got.size() == 4 && code == air::kMessageEventCode) {
        messageWaiting_ = true;
      } else if (got.size() == 4 && code == air::kCancelEventCode) {
        cancelled_ = true;
        cancelHandler = onCancel_;
      } else if (got.size() >= 4) {
        replies_.emplace_back(got);
        if (replies_.size() > 16) replies_.pop_front();  // nobody asked for these
      }
    }
    changed_.notify_all();
    if (cancelHandler) {
      TLOG_INFO("wireless link cancelled by the service");
      cancelHandler();
    }
  }
  {
    // Clearing readerRunning_ and waking every waiter makes pending request and
    // waitForMessageSignal calls return.
    std::lock_guard lock(mutex_);
    readerRunning_ = false;
  }
  changed_.notify_all();
}

// shutdown makes the reader's blocked recv return 0, so join can finish. The descriptor is closed
// only after join, so the reader cannot read a reused descriptor number. The thread is moved out
// under the lock, so a second caller finds nothing to join.
void WirelessLink::stopReader() {
  std::thread reader;
  int fd;
  {
    std::lock_guard lock(mutex_);
    fd = fd_;
    reader = std::move(reader_);
  }
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  if (reader.joinable()) reader.join();
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  readerRunning_ = false;
}

// The disable frame must go before stopReader, because writeFrame refuses once the reader has
// stopped. It is skipped after a cancellation, when writeFrame would refuse anyway.
void WirelessLink::close() {
  bool leaveWork;
  {
    std::lock_guard lock(mutex_);
    leaveWork = working_ && fd_ >= 0 && !cancelled_;
  }
  if (leaveWork) staWlWorkDisable();
  stopReader();
}

// found is cleared first. A refused control frame returns at once without the disable frame, which
// leaves working_ set for close(). A missing or unparseable result message skips only that
// channel. Duplicate MACs keep the first channel: a module seen on channels 3 and 6 is reported
// with 3.
int WirelessLink::search(const std::vector<int>& channels, const air::Mac& target, std::vector<Found>& found,
                         milliseconds dwell) {
  found.clear();
  if (!isOpen()) return kAtInvalidHandle;
  if (!staWlWorkEnable(air::kWorkSearch)) {
    TLOG_INFO("staWlWorkEnable fail");
    return kAtInvalidHandle;
  }
  for (int channel : channels) {
    if (!staWlSearch(channel, target)) {
      TLOG_INFO("staWlSearch fail on channel " << channel);
      return kAtInvalidHandle;
    }
    std::this_thread::sleep_for(dwell);
    if (!staWlSearchStop()) {
      TLOG_INFO("staWlSearchStop fail");
      return kAtInvalidHandle;
    }
    std::this_thread::sleep_for(kStopPause);
    // Sized to the most staSearchRest copies.
    unsigned char buffer[air::kMessageBufferBytes];
    int length = 0;
    if (!staSearchRest(buffer, &length)) continue;
    std::string_view message;
    if (!air::MessageFromBuffer(std::string_view(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length)),
                                message)) {
      continue;
    }
    for (const air::Mac& mac : air::ParseSearchResult(message)) {
      const bool known = std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.mac == mac; });
      if (!known) found.push_back(Found{mac, channel});
    }
  }
  staWlWorkDisable();
  return kAtOk;
}

// --- The transport ----------------------------------------------------------------------

WirelessTransport::WirelessTransport(std::shared_ptr<WirelessLink> link) : link_(std::move(link)) {}

WirelessTransport::~WirelessTransport() { close(); }

// A cancellation by the service closes the transport even while the socket stays up.
bool WirelessTransport::isOpen() const { return link_ && link_->isOpen() && !link_->cancelled(); }

// The command frame is rebuilt from lastRequest_ with the link's current MAC and password, so a
// resend repeats the same request. lastSend_ is stamped before writing, so the resend schedule
// counts from this attempt. The answer request is sent only if the command frame was written, and
// an empty frame counts as failure.
bool WirelessTransport::sendRequest() {
  const air::Mac& mac = link_->linkMac();
  const std::string command = air::CommandFrame(mac, link_->linkPass(), false, lastRequest_);
  lastSend_ = Clock::now();
  return !command.empty() && link_->writeFrame(command) && link_->writeFrame(air::AnswerRequestFrame(mac));
}

// pending_ is cleared so leftover answer text from an earlier transaction is not read as this
// one's. written is the full length or 0.
bool WirelessTransport::write(const std::uint8_t* data, std::size_t length, std::size_t& written) {
  written = 0;
  if (!isOpen()) return false;
  lastRequest_.assign(reinterpret_cast<const char*>(data), length);
  pending_.clear();
  if (!sendRequest()) return false;
  written = length;
  return true;
}

// No answer request follows, and lastRequest_ is left unchanged, so a resend in read still repeats
// the last transaction's request.
bool WirelessTransport::writeRawData(const std::uint8_t* data, std::size_t length) {
  if (!isOpen()) return false;
  const std::string frame = air::CommandFrame(link_->linkMac(), link_->linkPass(), true,
                                              std::string_view(reinterpret_cast<const char*>(data), length));
  return !frame.empty() && link_->writeFrame(frame);
}

// The resend interval is a tenth of the answer time-out, with a minimum of 1 ms: 3000 ms gives 300
// ms, and 5 ms gives 1 ms. Resending is armed only when the caller says the request was sent.
void WirelessTransport::beginExchange(std::chrono::milliseconds answerTimeout, bool requestSent) {
  resendInterval_ = std::max(answerTimeout / 10, milliseconds{1});
  resending_ = requestSent;
  resends_ = 0;
  lastSend_ = Clock::now();
}

// Leftover text in pending_ is served first. Otherwise read sends a poll and reads one message; a
// message becomes the answer text and stops resending. With no message, read returns true with got
// 0 while the link is open, so the caller keeps reading until its own time-out.
bool WirelessTransport::read(std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  if (pending_.empty()) {
    if (!isOpen()) return false;
    std::string reply;
    // The poll's result is not checked; the message read that follows decides the outcome.
    link_->writeFrame(air::PollFrame());
    if (!link_->readMessage(reply)) return false;
    std::string_view message;
    if (air::MessageFromBuffer(reply, message)) {
      pending_ = air::AnswerMessageToText(message);
      resending_ = false;
    } else {
      // Nothing waiting: wait for the service's signal, or resend when this
      // wait has used up its tenth of the time-out.
      auto wait = firstByteWait_;
      // The wait is trimmed to the next resend moment. Example: firstByteWait_ 100 ms, interval
      // 300 ms, last send 250 ms ago: 50 ms left, so the wait is 50 ms. If the moment has already
      // passed, the clamp gives 0.
      if (resending_) {
        const auto untilResend = std::chrono::duration_cast<milliseconds>(lastSend_ + resendInterval_ - Clock::now());
        wait = std::clamp(untilResend, milliseconds{0}, firstByteWait_);
      }
      link_->waitForMessageSignal(wait);
      // A due resend sends a poll and then the whole request again; if either write fails, read
      // returns false.
      if (resending_ && Clock::now() >= lastSend_ + resendInterval_) {
        ++resends_;
        TLOG_INFO("no answer over the air; resending (" << resends_ << ")");
        if (!link_->writeFrame(air::PollFrame()) || !sendRequest()) return false;
        std::this_thread::sleep_for(kResendPause);
      }
      return isOpen();
    }
  }
  // At most size bytes are copied; the rest stays in pending_ for the next read.
  got = std::min(size, pending_.size());
  std::memcpy(buffer, pending_.data(), got);
  pending_.erase(0, got);
  return true;
}

// The handler is cleared first, so the client's handler is not called while or after the link
// closes.
void WirelessTransport::close() {
  if (link_) {
    link_->setCancelHandler({});
    link_->close();
  }
}

// --- Attaching to the command client -----------------------------------------------------

int AttachWirelessLink(staCom& client, std::shared_ptr<WirelessLink> link) {
  // The handler is installed before attachLink and captures client by reference. It is removed
  // again if attaching fails, and WirelessTransport::close removes it too. The result of
  // staEventOpen becomes the result.
  if (!link || !link->isOpen()) return kAtInvalidHandle;
  link->setCancelHandler([&client] { client.signalLinkCancelled(); });
  const int attached = client.attachLink(std::make_unique<WirelessTransport>(link), kLinkWireless);
  if (attached != kAtOk) {
    link->setCancelHandler({});
    return attached;
  }
  return client.staEventOpen();
}

// Channels 1 through 13.
std::vector<int> AllAirChannels() { return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}; }

// staClose releases the client's current link first. The found list is searched for the exact MAC,
// and its channel is the one set. If the module is missing, or the channel or work frame is
// refused, the device is closed before returning 203.
int OpenAirModule(staCom& client, std::shared_ptr<WirelessLink> link, const air::Mac& mac,
                  const std::vector<int>& channels) {
  if (!link) return kAtInvalidHandle;
  client.staClose();
  int result = link->staWirelessOpen();
  if (result != kAtOk) return result;
  result = link->staWirelessEventOpen();
  if (result != kAtOk) return result;
  std::vector<WirelessLink::Found> found;
  result = link->search(channels, mac, found);
  if (result != kAtOk) return result;
  const auto it = std::find_if(found.begin(), found.end(), [&](const WirelessLink::Found& f) { return f.mac == mac; });
  if (it == found.end()) {
    TLOG_INFO("module " << air::FormatMac(mac) << " not found over the air");
    link->close();
    return kAtInvalidHandle;
  }
  link->staSetLinkMac(mac);
  if (!link->staWlSetChannel(it->channel) || !link->staWlWorkEnable(air::kWorkFirstExchange)) {
    link->close();
    return kAtInvalidHandle;
  }
  return AttachWirelessLink(client, std::move(link));
}

}  // namespace torvix::link
