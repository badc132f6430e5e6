#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "modsim/AtModule.h"
#include "modsim/Module.h"

namespace modsim {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Pause between the bytes of an answer sent byte by byte.
constexpr auto kSplitPause = 3ms;
// With pacing on, bytes are written in slices of about this much line time.
constexpr auto kPaceSlice = 2ms;

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// One write of the module towards the port.
struct Output {
  Clock::time_point due;
  std::string bytes;
  size_t sent = 0;
  bool split = false;  // one byte per write
};

std::string junkBytes(int size) {
  // No CR, LF or '+': junk must not look like an answer or end one.
  static const char kPattern[] = "\x01\xA5#junk#\x7F";
  const size_t n = size > 0 ? static_cast<size_t>(size) : sizeof kPattern - 1;
  std::string out;
  for (size_t i = 0; i < n; ++i) out.push_back(kPattern[i % (sizeof kPattern - 1)]);
  return out;
}

std::string oversizeAnswer(int size) {
  std::string out = "+OK=";
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>('0' + i % 10));
  return out + "\r\n\r\n";
}

}  // namespace

struct PtyModule::Impl {
  explicit Impl(Options o)
      : opts(std::move(o)),
        module(ModuleSettings{opts.version, opts.mac, opts.echo, opts.transparent}) {}
  ~Impl() {
    closeTerminal();
    if (wakeFd >= 0) ::close(wakeFd);
  }

  void open();
  void serve();
  void handleInput();
  // Hands the module the bytes whose line time has passed; returns when to
  // come back (max() when none are waiting).
  Clock::time_point pumpInput();
  void deliver(std::string_view bytes);
  void handleExchange(Exchange ex);
  void queue(std::string bytes, Clock::duration delay, bool split);
  // Writes what is due; returns when to come back (max() when nothing is queued).
  Clock::time_point pumpOutput();
  void hangUp();
  void closeTerminal();
  // Bytes that take about kPaceSlice on the line (at least one).
  size_t bytesPerSlice() const {
    const long long perSecond = static_cast<long long>(opts.baud) / 10;
    const long long sliceUs = std::chrono::duration_cast<std::chrono::microseconds>(kPaceSlice).count();
    return static_cast<size_t>(std::max<long long>(1, perSecond * sliceUs / 1'000'000));
  }

  Options opts;
  mutable std::mutex mutex;  // guards module, faults, transcript, listener and the flags below
  AtModule module;
  std::vector<FaultSpec> faults;
  std::vector<std::string> transcript;
  std::function<void(const std::string&)> listener;
  std::string held;  // an answer kept back to be sent with the next one
  bool heldAlone = false;                 // `held` goes out in a write of its own
  Clock::duration heldDelay{};            // ... this long after the next request arrives
  bool hungUp = false;

  // Owned by the serving thread once it runs.
  int masterFd = -1;
  int slaveFd = -1;  // kept open so the terminal survives clients closing it
  int wakeFd = -1;
  std::string path;
  std::deque<Output> outputs;
  Clock::time_point lineFreeAt{};
  // With pacing on, what the port wrote reaches the module at the line rate:
  // slices of bytes, each due when its last byte has crossed the line.
  struct Input {
    Clock::time_point due;
    std::string bytes;
  };
  std::deque<Input> inputs;
  Clock::time_point inputLineFreeAt{};
  bool writeBlocked = false;
  bool stop = false;  // guarded by mutex
  std::thread thread;
};

void PtyModule::Impl::open() {
  masterFd = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (masterFd < 0) throwErrno("posix_openpt");
  // Not inherited by programs the owner starts: a copy would keep the
  // terminal open and hide a hang-up.
  ::fcntl(masterFd, F_SETFD, FD_CLOEXEC);
  if (::grantpt(masterFd) != 0 || ::unlockpt(masterFd) != 0) throwErrno("grantpt/unlockpt");
  char name[128];
  if (::ptsname_r(masterFd, name, sizeof name) != 0) throwErrno("ptsname_r");
  path = name;
  slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slaveFd < 0) throwErrno("open pseudo-terminal slave");
  termios tio{};
  if (::tcgetattr(slaveFd, &tio) != 0) throwErrno("tcgetattr");
  ::cfmakeraw(&tio);
  if (::tcsetattr(slaveFd, TCSANOW, &tio) != 0) throwErrno("tcsetattr");
  int flags = ::fcntl(masterFd, F_GETFL);
  ::fcntl(masterFd, F_SETFL, flags | O_NONBLOCK);
  wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) throwErrno("eventfd");
}

void PtyModule::Impl::serve() {
  while (true) {
    {
      std::lock_guard lock(mutex);
      if (stop || hungUp) return;
    }
    // Input first: a request it completes queues the answer that pumpOutput
    // then starts sending.
    const Clock::time_point nextInput = pumpInput();
    const Clock::time_point next = std::min(nextInput, pumpOutput());
    // To the nanosecond: a wait rounded up to whole milliseconds would add
    // up to one to every paced delivery, more than a byte's line time.
    timespec wait{};
    timespec* timeout = nullptr;
    if (next != Clock::time_point::max()) {
      const auto left = std::clamp<Clock::duration>(next - Clock::now(), Clock::duration::zero(), std::chrono::seconds(1));
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      timeout = &wait;
    }
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {masterFd, static_cast<short>(POLLIN | (writeBlocked ? POLLOUT : 0)), 0}};
    if (::ppoll(fds, 2, timeout, nullptr) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t n;
      [[maybe_unused]] auto r = ::read(wakeFd, &n, sizeof n);
    }
    if (fds[1].revents & POLLOUT) writeBlocked = false;
    if (fds[1].revents & POLLIN) handleInput();
  }
}

void PtyModule::Impl::handleInput() {
  char buf[4096];
  const ssize_t n = ::read(masterFd, buf, sizeof buf);
  if (n <= 0) return;
  const std::string_view bytes(buf, static_cast<size_t>(n));
  if (opts.baud == 0) {
    deliver(bytes);
    return;
  }
  const auto now = Clock::now();
  for (size_t at = 0; at < bytes.size(); at += bytesPerSlice()) {
    const std::string_view slice = bytes.substr(at, bytesPerSlice());
    const auto lineTime = std::chrono::nanoseconds(static_cast<long long>(slice.size()) * 10 * 1'000'000'000LL / opts.baud);
    inputLineFreeAt = std::max(now, inputLineFreeAt) + lineTime;
    inputs.push_back(Input{inputLineFreeAt, std::string(slice)});
  }
  pumpInput();
}

Clock::time_point PtyModule::Impl::pumpInput() {
  while (!inputs.empty()) {
    if (Clock::now() < inputs.front().due) return inputs.front().due;
    const std::string bytes = std::move(inputs.front().bytes);
    inputs.pop_front();
    deliver(bytes);
  }
  return Clock::time_point::max();
}

void PtyModule::Impl::deliver(std::string_view bytes) {
  std::vector<std::string> received;
  std::function<void(const std::string&)> notify;
  {
    std::lock_guard lock(mutex);
    if (hungUp) return;
    for (Exchange& ex : module.receive(bytes)) {
      transcript.push_back(ex.request);
      received.push_back(ex.request);
      handleExchange(std::move(ex));
      if (hungUp) break;
    }
    notify = listener;
  }
  if (notify)
    for (const std::string& r : received) notify(r);
}

// Applies the active faults to one exchange and queues what the module
// sends. Faults are counted per answer; several may act on the same answer.
void PtyModule::Impl::handleExchange(Exchange ex) {
  if (ex.answer.empty()) {
    if (!ex.echo.empty()) queue(std::move(ex.echo), {}, false);
    return;
  }
  Clock::duration delay = std::chrono::milliseconds(ex.answerDelayMs);
  bool split = false;
  bool silence = false;
  bool noTerminator = false;
  std::string junk;
  std::string answer = std::move(ex.answer);
  bool holdAlone = ex.afterNextRequest;
  bool holdBack = ex.afterNextRequest;
  Clock::duration holdDelay{};
  for (FaultSpec& f : faults) {
    if (f.count == 0 || f.kind == Fault::None) continue;
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    if (f.count > 0) --f.count;
    switch (f.kind) {
      case Fault::Delay: delay += std::chrono::milliseconds(f.delayMs); break;
      case Fault::SplitBytes: split = true; break;
      case Fault::TwoAnswersInOneWrite: holdBack = true; break;
      case Fault::AfterNextRequest:
        holdBack = holdAlone = true;
        holdDelay = std::chrono::milliseconds(f.delayMs);
        break;
      case Fault::Junk: junk = junkBytes(f.size); break;
      case Fault::NoTerminator: noTerminator = true; break;
      case Fault::Oversize: answer = oversizeAnswer(f.size); break;
      case Fault::Silence: silence = true; break;
      case Fault::HangUp: hangUp(); return;
      case Fault::None: break;
    }
  }
  std::erase_if(faults, [](const FaultSpec& f) { return f.count == 0; });
  if (silence) return;
  // Stripped after the loop so that it also acts on an oversize answer.
  if (noTerminator && answer.size() >= 4 && answer.compare(answer.size() - 4, 4, "\r\n\r\n") == 0)
    answer.resize(answer.size() - 2);
  std::string reply = junk + answer;
  if (holdBack && held.empty()) {
    if (!ex.echo.empty()) queue(std::move(ex.echo), {}, false);
    held = std::move(reply);
    heldAlone = holdAlone;
    heldDelay = holdDelay;
    return;
  }
  if (!held.empty() && heldAlone) {
    // The answer kept back is late: it leaves before this request's echo.
    queue(std::exchange(held, {}), heldDelay, split);
  } else if (!held.empty()) {
    // The answer kept back goes out together with this exchange in one write.
    queue(std::exchange(held, {}) + ex.echo + reply, delay, split);
    return;
  }
  if (!ex.echo.empty()) queue(std::move(ex.echo), {}, false);
  queue(std::move(reply), delay, split);
}

void PtyModule::Impl::queue(std::string bytes, Clock::duration delay, bool split) {
  outputs.push_back(Output{Clock::now() + delay, std::move(bytes), 0, split});
}

Clock::time_point PtyModule::Impl::pumpOutput() {
  while (!outputs.empty() && !writeBlocked) {
    Output& out = outputs.front();
    const auto now = Clock::now();
    if (now < out.due) return out.due;
    if (now < lineFreeAt) return lineFreeAt;
    size_t n = out.bytes.size() - out.sent;
    if (out.split) n = 1;
    if (opts.baud > 0) n = std::min(n, bytesPerSlice());
    const ssize_t w = ::write(masterFd, out.bytes.data() + out.sent, n);
    if (w < 0) {
      if (errno == EAGAIN || errno == EINTR) {
        writeBlocked = errno == EAGAIN;
        continue;
      }
      outputs.clear();  // the terminal is gone; nothing can be delivered
      break;
    }
    out.sent += static_cast<size_t>(w);
    if (opts.baud > 0) {
      // 10 bits a byte. Start from the previous slot unless the line was idle,
      // so wake-up latency does not slow the average rate.
      const auto lineTime = std::chrono::nanoseconds(static_cast<long long>(w) * 10 * 1'000'000'000LL / opts.baud);
      const auto base = now - lineFreeAt > 5ms ? now : lineFreeAt;
      lineFreeAt = base + lineTime;
    }
    if (out.sent == out.bytes.size()) {
      outputs.pop_front();
    } else if (out.split) {
      lineFreeAt = std::max(lineFreeAt, Clock::now() + kSplitPause);
    }
  }
  return Clock::time_point::max();
}

void PtyModule::Impl::hangUp() {
  hungUp = true;
  outputs.clear();
  closeTerminal();
}

void PtyModule::Impl::closeTerminal() {
  if (masterFd >= 0) ::close(masterFd);
  if (slaveFd >= 0) ::close(slaveFd);
  masterFd = slaveFd = -1;
}

PtyModule::PtyModule(Options opts) : impl_(std::make_unique<Impl>(std::move(opts))) {
  impl_->open();
  impl_->thread = std::thread([this] { impl_->serve(); });
}

PtyModule::~PtyModule() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
  }
  uint64_t one = 1;
  [[maybe_unused]] auto r = ::write(impl_->wakeFd, &one, sizeof one);
  impl_->thread.join();
}

const std::string& PtyModule::portPath() const { return impl_->path; }

void PtyModule::inject(const FaultSpec& f) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.push_back(f);
}

void PtyModule::clearFaults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

std::vector<std::string> PtyModule::transcript() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->transcript;
}

void PtyModule::clearTranscript() {
  std::lock_guard lock(impl_->mutex);
  impl_->transcript.clear();
}

std::string PtyModule::value(const std::string& verb) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->module.value(verb);
}

void PtyModule::setValue(const std::string& verb, const std::string& payload) {
  std::lock_guard lock(impl_->mutex);
  impl_->module.setValue(verb, payload);
}

void PtyModule::setAnswer(const std::string& verb, const std::string& raw) {
  std::lock_guard lock(impl_->mutex);
  impl_->module.setAnswer(verb, raw);
}

void PtyModule::clearAnswer(const std::string& verb) {
  std::lock_guard lock(impl_->mutex);
  impl_->module.clearAnswer(verb);
}

bool PtyModule::echoOn() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->module.echoOn();
}

bool PtyModule::inTransparentMode() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->module.inTransparentMode();
}

int PtyModule::saveCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->module.saveCount();
}

std::string PtyModule::flashValue(const std::string& verb) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->module.flashValue(verb);
}

std::string PtyModule::transparentData() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->module.transparentData();
}

int PtyModule::restartCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->module.restartCount();
}

bool PtyModule::hungUp() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hungUp;
}

void PtyModule::setRequestListener(std::function<void(const std::string&)> listener) {
  std::lock_guard lock(impl_->mutex);
  impl_->listener = std::move(listener);
}

void PtyModule::withModel(const std::function<void(AtModule&)>& edit) {
  std::lock_guard lock(impl_->mutex);
  edit(impl_->module);
}

}  // namespace modsim
