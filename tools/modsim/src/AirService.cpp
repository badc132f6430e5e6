/*
 * Simulates a wireless link service on a Unix seqpacket socket. One thread polls a wake eventfd,
 * the listening socket and every client, and handles each little-endian datagram under the mutex
 * that the public methods also take. A command datagram reaches the AT module chosen by MAC, the
 * client's channel and password. The module's answer waits in that module's outbox until an answer
 * request or enough polls move it to the sending client's message queue, which the client reads
 * one message at a time. Registered clients get a message event each time. Tests can delay or drop
 * answers, refuse registrations and push a cancel event.
 */
#include "modsim/AirService.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace modsim {
namespace {

constexpr std::uint32_t kCommand = 0xFF01, kAnswerRequest = 0xFF02, kPoll = 0xFF03, kSearch = 0xFF04,
                        kSearchStop = 0xFF05, kWorkEnable = 0xFF06, kWorkDisable = 0xFF07, kSetChannel = 0xF000;
constexpr std::uint32_t kReadMessage = 0x222010, kCancelEvent = 0x222018, kMessageEvent = 0x222028;
constexpr size_t kMaxDatagram = 4096;

using Mac = std::array<unsigned char, 6>;

// Reads `bytes` little-endian bytes at `at`, or 0 if they run past the end: bytes 01 FF 00 00 give
// 0xFF01.
std::uint32_t le(std::string_view b, size_t at, int bytes) {
  if (at + static_cast<size_t>(bytes) > b.size()) return 0;
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

void putLe(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Missing bytes past the end stay zero rather than failing.
Mac macAt(std::string_view b, size_t at) {
  Mac m{};
  for (size_t i = 0; i < 6 && at + i < b.size(); ++i) m[i] = static_cast<unsigned char>(b[at + i]);
  return m;
}

Mac parseMac(const std::string& text) {
  Mac m{};
  if (text.size() != 12) throw std::invalid_argument("MAC needs 12 hexadecimal digits: " + text);
  // A pair that is not hexadecimal makes std::stoul throw.
  for (size_t i = 0; i < 6; ++i) m[i] = static_cast<unsigned char>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  return m;
}

// A module's text answer in the form the link service hands over.
std::string driverForm(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return answer;
  // Only the first blank-line terminator is rewritten: "+OK=1\r\n\r\n" becomes "+OK=1\n\n" plus a
  // NUL byte.
  return answer.substr(0, end) + std::string("\n\n\0", 3) + answer.substr(end + 4);
}

struct AirModule {
  Mac mac;
  int channel;
  std::string password;
  AtModule module;
  std::vector<std::string> transcript;
  std::string outbox;  // answer not yet handed over
  // The client fd that sent the command behind the outbox; pollsLeft counts polls still needed
  // before it is delivered.
  int outboxClient = -1;
  int pollsLeft = 0;
};

struct Client {
  int fd;
  bool wantsMessages = false;
  bool wantsCancel = false;
  int channel = 0;
  // -1 means no search is pending; a search datagram sets it and a search stop resets it.
  int searchChannel = -1;
  std::string searchPassword;
  Mac searchTarget{};
  std::deque<std::string> messages;
};

}  // namespace

struct AirService::Impl {
  std::string path;
  int listenFd = -1;
  int wakeFd = -1;
  std::thread thread;
  mutable std::mutex mutex;
  bool stop = false;
  std::vector<std::unique_ptr<AirModule>> modules;
  std::map<int, Client> clients;
  std::vector<std::string> datagrams;
  // A count below zero never reaches zero, because it is only decremented while positive, so -1
  // affects every answer.
  int delayPolls = 0, delayCount = 0, dropCount = 0;
  bool refuse = false;

  void serve();
  void handle(Client& c, std::string_view d);
  void command(Client& c, std::string_view d);
  void deliver(AirModule& m);
  void notify(const Client& c, std::uint32_t code) const;
  void searchResult(Client& c);
  AirModule* find(const Mac& mac, int channel, std::string_view password);
  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
  }
};

AirService::AirService(std::string socketPath) : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(socketPath);
  sockaddr_un address{};
  // The path must leave room for the terminating NUL, which the zeroed sun_path supplies after the
  // memcpy.
  if (impl_->path.size() >= sizeof address.sun_path) throw std::invalid_argument("socket path too long");
  ::unlink(impl_->path.c_str());
  impl_->listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, impl_->path.data(), impl_->path.size());
  if (impl_->listenFd < 0 || ::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listenFd, 8) != 0) {
    // errno is saved before close, which may overwrite it.
    const int err = errno;
    if (impl_->listenFd >= 0) ::close(impl_->listenFd);
    throw std::system_error(err, std::generic_category(), "link service socket " + impl_->path);
  }
  impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The thread starts last, once both descriptors exist.
  impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

AirService::~AirService() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
  }
  // The wake makes poll return at once instead of after its 500 ms timeout; the join comes before
  // the descriptors are closed so the thread never uses a closed one.
  impl_->wake();
  impl_->thread.join();
  for (auto& [fd, c] : impl_->clients) ::close(fd);
  ::close(impl_->listenFd);
  ::close(impl_->wakeFd);
  ::unlink(impl_->path.c_str());
}

const std::string& AirService::path() const { return impl_->path; }

void AirService::Impl::serve() {
  for (;;) {
    // The list is rebuilt each round because clients come and go; the 500 ms timeout also bounds
    // how long a stop goes unseen.
    std::vector<pollfd> fds = {{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
    {
      std::lock_guard lock(mutex);
      if (stop) return;
      for (const auto& [fd, c] : clients) fds.push_back({fd, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), 500) < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) {
      std::uint64_t v;
      // Reading clears the eventfd counter so it does not stay readable.
      [[maybe_unused]] ssize_t n = ::read(wakeFd, &v, sizeof v);
    }
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard lock(mutex);
      if (fd >= 0) clients.emplace(fd, Client{fd, false, false, 0, -1, {}, {}, {}});
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[kMaxDatagram];
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
      std::lock_guard lock(mutex);
      if (n <= 0) {
        // A peer that closed, or a hard error, ends the client; EAGAIN or EINTR keeps it.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          ::close(fds[i].fd);
          clients.erase(fds[i].fd);
        }
        continue;
      }
      auto it = clients.find(fds[i].fd);
      if (it == clients.end()) continue;
      const std::string_view d(buffer, static_cast<size_t>(n));
      // Every datagram is recorded before it is handled, including ones that are then ignored.
      datagrams.emplace_back(d);
      handle(it->second, d);
    }
  }
}

void AirService::Impl::notify(const Client& c, std::uint32_t code) const {
  std::string d;
  putLe(d, code, 4);
  ::send(c.fd, d.data(), d.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void AirService::Impl::handle(Client& c, std::string_view d) {
  const std::uint32_t type = le(d, 0, 4);
  // A 4-byte registration turns the flag on unless registrations are refused, and the reply
  // carries the code and status 1 when refused, else 0.
  if (d.size() == 4 && (type == kMessageEvent || type == kCancelEvent)) {
    (type == kMessageEvent ? c.wantsMessages : c.wantsCancel) = !refuse;
    std::string reply;
    putLe(reply, type, 4);
    putLe(reply, refuse ? 1 : 0, 4);
    ::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    return;
  }
  // Each read takes one message; an empty queue is answered with length 0.
  if (d.size() == 4 && type == kReadMessage) {
    std::string reply;
    putLe(reply, kReadMessage, 4);
    if (c.messages.empty()) {
      putLe(reply, 0, 4);
    } else {
      putLe(reply, static_cast<std::uint32_t>(c.messages.front().size()), 4);
      reply += c.messages.front();
      c.messages.pop_front();
    }
    ::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    return;
  }
  switch (type) {
    case kCommand: command(c, d); break;
    case kAnswerRequest:
      for (auto& m : modules) {
        // Only an answer with no polls left can be fetched this way, so a delayed answer waits for
        // its polls.
        if (m->mac == macAt(d, 6) && m->outboxClient == c.fd && m->pollsLeft == 0) deliver(*m);
      }
      break;
    case kPoll:
      for (auto& m : modules) {
        if (m->outbox.empty() || m->outboxClient != c.fd) continue;
        // Each poll counts down every outbox of this client: with delayPolls 2, the first poll
        // goes 2 to 1 and the second delivers.
        if (m->pollsLeft > 0) --m->pollsLeft;
        if (m->pollsLeft == 0) deliver(*m);
      }
      break;
    case kSearch:
      // The layout is code (4 bytes), channel (4 bytes), password (6 bytes), target MAC (6 bytes).
      if (d.size() != 20) break;
      c.searchChannel = static_cast<int>(le(d, 4, 4));
      c.searchPassword = std::string(d.substr(8, 6));
      c.searchTarget = macAt(d, 14);
      break;
    case kSearchStop: searchResult(c); break;
    case kSetChannel:
      // The 2-byte channel at offset 4 selects which modules later commands can reach.
      if (d.size() == 8) c.channel = static_cast<int>(le(d, 4, 2));
      break;
    case kWorkEnable:
    case kWorkDisable:
    default: break;
  }
}

// MAC, channel and password must all match; the first such module wins.
AirModule* AirService::Impl::find(const Mac& mac, int channel, std::string_view password) {
  for (auto& m : modules) {
    if (m->mac == mac && m->channel == channel && m->password == password) return m.get();
  }
  return nullptr;
}

void AirService::Impl::command(Client& c, std::string_view d) {
  if (d.size() < 19) return;
  // The layout is code, a 2-byte length that counts 7 bytes beyond the data, MAC at 6, password at
  // 12, a flag at 18, and data from 19. With length 12 in a 30-byte datagram, n = min(5, 11) = 5.
  const size_t n = std::min<size_t>(le(d, 4, 2) >= 7 ? le(d, 4, 2) - 7 : 0, d.size() - 19);
  AirModule* m = find(macAt(d, 6), c.channel, d.substr(12, 6));
  if (!m) return;  // no such module on this channel, or a wrong password: nothing answers
  const std::string_view data = d.substr(19, n);
  // Flag 1 feeds the data to the module without answering or recording it.
  if (d[18] == 1) {
    m->module.receive(data);
    return;
  }
  // A new command supersedes an answer that was never collected.
  c.messages.clear();
  std::string answer;
  for (Exchange& ex : m->module.receive(data)) {
    m->transcript.push_back(ex.request);
    answer += ex.answer;
  }
  if (answer.empty()) return;
  // A drop also empties an earlier uncollected outbox of this module.
  if (dropCount != 0) {
    if (dropCount > 0) --dropCount;
    m->outbox.clear();
    return;
  }
  // A new answer replaces any outbox not yet delivered and belongs to this client.
  m->outbox = driverForm(answer);
  m->outboxClient = c.fd;
  m->pollsLeft = 0;
  if (delayCount != 0) {
    if (delayCount > 0) --delayCount;
    m->pollsLeft = delayPolls;
  }
}

void AirService::Impl::deliver(AirModule& m) {
  if (m.outbox.empty()) return;
  auto it = clients.find(m.outboxClient);
  // If the owning client has gone, the answer stays in the outbox.
  if (it == clients.end()) return;
  it->second.messages.push_back(std::exchange(m.outbox, {}));
  if (it->second.wantsMessages) notify(it->second, kMessageEvent);
}

void AirService::Impl::searchResult(Client& c) {
  if (c.searchChannel < 0) return;
  // A target of all FF bytes matches every module on the channel with the password.
  const Mac any{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::string macs;
  std::uint32_t count = 0;
  for (auto& m : modules) {
    if (m->channel != c.searchChannel || m->password != c.searchPassword) continue;
    if (c.searchTarget != any && c.searchTarget != m->mac) continue;
    macs.append(reinterpret_cast<const char*>(m->mac.data()), 6);
    ++count;
  }
  // The message is 1 and the count (4 bytes each), then 6 MAC bytes per module: 20 bytes for two
  // modules.
  std::string message;
  putLe(message, 1, 4);
  putLe(message, count, 4);
  message += macs;
  c.messages.push_back(message);
  // Clearing the channel makes a second stop post nothing.
  c.searchChannel = -1;
  if (c.wantsMessages) notify(c, kMessageEvent);
}

void AirService::addModule(const std::string& mac, int channel, const std::string& password,
                           ModuleSettings settings) {
  // parseMac throws before anything is added; the module is built outside the lock.
  auto m = std::make_unique<AirModule>(AirModule{parseMac(mac), channel, password, AtModule(std::move(settings)), {}, {}, -1, 0});
  m->module.setValue("QMAC", mac);
  std::lock_guard lock(impl_->mutex);
  impl_->modules.push_back(std::move(m));
}

void AirService::delayAnswers(int polls, int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->delayPolls = polls;
  impl_->delayCount = count;
}

void AirService::dropAnswers(int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->dropCount = count;
}

void AirService::clearFaults() {
  std::lock_guard lock(impl_->mutex);
  // delayPolls and the refusal setting are left as they are.
  impl_->delayCount = impl_->dropCount = 0;
}

void AirService::refuseRegistrations(bool refuse) {
  std::lock_guard lock(impl_->mutex);
  impl_->refuse = refuse;
}

void AirService::cancelLink() {
  std::lock_guard lock(impl_->mutex);
  for (const auto& [fd, c] : impl_->clients) {
    if (c.wantsCancel) impl_->notify(c, kCancelEvent);
  }
}

std::vector<std::string> AirService::datagrams() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->datagrams;
}

int AirService::frameCount(std::uint32_t type) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(std::count_if(impl_->datagrams.begin(), impl_->datagrams.end(), [&](const std::string& d) {
    // For codes from 0x220000 up (the read and event codes), only the 4-byte datagrams count, not
    // longer ones of the same code.
    return d.size() >= 4 && le(d, 0, 4) == type && (type < 0x220000 ? true : d.size() == 4);
  }));
}

void AirService::clearDatagrams() {
  std::lock_guard lock(impl_->mutex);
  impl_->datagrams.clear();
}

std::vector<std::string> AirService::transcript(const std::string& mac) const {
  // parseMac throws for a malformed MAC; an unknown MAC gives an empty list.
  const Mac wanted = parseMac(mac);
  std::lock_guard lock(impl_->mutex);
  for (const auto& m : impl_->modules) {
    if (m->mac == wanted) return m->transcript;
  }
  return {};
}

void AirService::withModule(const std::string& mac, const std::function<void(AtModule&)>& edit) {
  const Mac wanted = parseMac(mac);
  // edit runs on each matching module under the service's non-recursive mutex, so it must not call
  // back into AirService.
  std::lock_guard lock(impl_->mutex);
  for (auto& m : impl_->modules) {
    if (m->mac == wanted) edit(m->module);
  }
}

}  // namespace modsim
