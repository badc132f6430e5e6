/*
 * Runs one firmware download: the image file is opened and checked (header, size limit, CRC-8 of
 * the payload), the module is switched into download mode and the payload goes out as numbered
 * blocks. A module on its application firmware gets paced blocks through PacedTransfer. When such
 * a module is sent a second-family image, a first-family transition image goes out paced first and
 * the module is reset, and the user's image then goes unpaced, each block awaiting the module's
 * word. Download holds the client, observer, stop flag and options for one run. The free functions
 * turn its outcome into a message or a script result code, and UpdateWorker runs jobs on one
 * thread, one at a time.
 */
#include "FwDownload.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "FwDownloadPaced.h"
#include "FwImage.h"
#include "Log.h"
#include "TransitionImage.h"
#include "UpdateTexts.h"
#include "staCom.h"

namespace torvix::pages {
namespace {

using namespace std::chrono_literals;

// Family codes staGetModel reports: on the application firmware blocks are paced, and only the
// boot loader or the self-updating firmware is accepted once download mode is on.
constexpr int kFamilyApplication = 1;
constexpr int kFamilyBootLoader = 2;
constexpr int kFamilySelfUpdating = 3;
// Block numbers and counts travel in 16 bits.
constexpr std::uint64_t kMaxPayload = std::uint64_t{0xFFFF} * kBlockDataBytes;

// An image file opened read-only and locked against writers that lock it;
// readers share it (a production line sends one image to many modules). Or
// an image held in the program.
class ImageFile {
 public:
  // The span is not owned: its bytes must outlive this object; no descriptor is opened.
  explicit ImageFile(std::span<const unsigned char> bytes) : memory_(bytes), size_(bytes.size()) {}
  // Any failed step (open, a non-blocking shared lock that fails at once while another holder
  // locks it exclusively, fstat, not a regular file) closes the descriptor, so open() is false and
  // size() stays 0.
  explicit ImageFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0 && ::flock(fd_, LOCK_SH | LOCK_NB) != 0) close();
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) close();
    if (fd_ >= 0) size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~ImageFile() { close(); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // An in-memory image with no bytes counts as not open.
  bool open() const { return fd_ >= 0 || !memory_.empty(); }
  std::uint64_t size() const { return size_; }
  // Reads up to `length` bytes at `offset`, repeating short reads; returns how
  // many came (fewer only at the end of the file or on an error).
  std::size_t readAt(std::uint64_t offset, unsigned char* into, std::size_t length) const {
    std::size_t got = 0;
    if (!memory_.empty()) {
      // The copy is clamped to the end: size 1000, offset 900, length 528 gives 100 bytes.
      if (offset >= size_) return 0;
      got = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
      std::memcpy(into, memory_.data() + offset, got);
      return got;
    }
    while (got < length) {
      const ssize_t n = ::pread(fd_, into + got, length - got, static_cast<off_t>(offset + got));
      // An interrupted read is repeated; end of file (0) or another error stops with what came so
      // far.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  std::span<const unsigned char> memory_;
  std::uint64_t size_ = 0;
};

// The bytes to send and where they are in the file.
struct Payload {
  // The file is borrowed, not owned: it must outlive every use of the payload.
  const ImageFile* file;
  std::uint64_t offset;
  std::uint64_t length;
};

class Download {
 public:
  Download(FirmwareClient& client, UpdateObserver& observer, std::atomic<bool>& stop, const UpdateOptions& options)
      : client_(client), observer_(observer), stop_(stop), options_(options) {}

  UpdateOutcome run(const std::string& path);

 private:
  UpdateOutcome refuse(UpdateText text, int code = -1);
  std::chrono::milliseconds pacingDelay();
  void pause(std::chrono::milliseconds d) const { std::this_thread::sleep_for(d * options_.restartPauseScale); }
  bool payloadCrcMatches(const Payload& payload, std::uint8_t expected) const;
  bool buildBlock(const Payload& payload, std::uint32_t number, PacedTransfer::Block& block) const;
  // Sends every block of `payload`, paced (each followed by `delay`) or
  // each awaiting the module's word; Finished, Stopped or Failed.
  UpdateOutcome sendBlocks(const Payload& payload, bool paced, std::chrono::milliseconds delay);
  // Sends the transition image; an outcome when it failed.
  std::optional<UpdateOutcome> transition(std::uint64_t userLength);
  std::optional<UpdateOutcome> restartAfterTransition();
  // exchange clears the flag, so one stop request ends one transfer only.
  bool takeStop() { return stop_.exchange(false); }

  FirmwareClient& client_;
  UpdateObserver& observer_;
  std::atomic<bool>& stop_;
  const UpdateOptions& options_;
};

// The default code -1 adds neither an error text nor the boot-loader note; the reason is what
// FinishFirmwareDownload later shows.
UpdateOutcome Download::refuse(UpdateText text, int code) {
  std::string shown = UpdateTextFor(text, options_.language);
  // A module that answered but runs the wrong firmware has no error code:
  // say so rather than "Error code is: 0".
  if (code > 0) shown += ::ErrorCodeText(code, options_.language);
  if (code == 0) shown += UpdateTextFor(UpdateText::NotInBootLoader, options_.language);
  return UpdateOutcome{UpdateEnd::Failed, 0, 0, shown};
}

std::chrono::milliseconds Download::pacingDelay() {
  ::comm_param line{};
  // Only a serial link whose parameters could be read counts as serial; otherwise the delay is 50
  // ms whatever line.baud holds.
  const bool serial = client_.linkKind() == link::kLinkSerial && client_.staGetComState(&line) == 0;
  return std::chrono::milliseconds(PacingDelayMs(serial, line.baud));
}

bool Download::payloadCrcMatches(const Payload& payload, std::uint8_t expected) const {
  std::array<unsigned char, kBlockDataBytes> piece{};
  std::uint8_t crc = 0;
  std::uint64_t done = 0;
  // Reads the payload in block-sized pieces and chains the CRC-8 across them, starting from 0.
  while (done < payload.length) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), payload.length - done));
    const std::size_t got = payload.file->readAt(payload.offset + done, piece.data(), want);
    if (got != want) return false;  // the file shrank under us
    crc = Crc8(piece.data(), got, crc);
    done += got;
  }
  return crc == expected;
}

bool Download::buildBlock(const Payload& payload, std::uint32_t number, PacedTransfer::Block& block) const {
  const std::uint32_t count = BlockCount(payload.length);
  std::size_t length = kBlockDataBytes;
  // The last block carries the remainder; a payload that is an exact multiple of kBlockDataBytes
  // gives a remainder of 0, so its last block is full.
  if (number + 1 >= count) {
    length = static_cast<std::size_t>(payload.length % kBlockDataBytes);
    if (length == 0) length = kBlockDataBytes;
  }
  std::array<unsigned char, kBlockDataBytes> data{};
  // Offset within the payload, added to the payload's offset in the file.
  const std::uint64_t offset = std::uint64_t{number} * kBlockDataBytes;
  if (payload.file->readAt(payload.offset + offset, data.data(), length) != length) return false;
  BuildBlock(block, static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(count), data.data(), length);
  return true;
}

UpdateOutcome Download::sendBlocks(const Payload& payload, bool paced, std::chrono::milliseconds delay) {
  const std::uint32_t count = BlockCount(payload.length);
  auto source = [this, &payload](std::uint32_t number, PacedTransfer::Block& block) {
    return buildBlock(payload, number, block);
  };
  if (paced) return PacedTransfer(client_, count, source, observer_, stop_, delay).run();
  // The client reads one flag byte after the block: 0 waits for the
  // module's word on it, so that a refused block is sent again.
  std::array<unsigned char, kBlockBytes + 1> wire{};
  PacedTransfer::Block block{};
  int lastCode = 0;
  for (std::uint32_t number = 0; number < count; ++number) {
    // The stop is checked before each block, so a block already sent is never cut off.
    if (takeStop()) return UpdateOutcome{UpdateEnd::Stopped, 0, 0, {}};
    if (!source(number, block)) return UpdateOutcome{UpdateEnd::Failed, static_cast<int>(number), lastCode, {}};
    std::copy(block.begin(), block.end(), wire.begin());
    wire[kBlockBytes] = 0;
    // Bytes 516..519 read as a little-endian 32-bit value; it is only logged.
    const std::uint32_t crc = block[516] | block[517] << 8 | block[518] << 16 | std::uint32_t{block[519]} << 24;
    TLOG_INFO("CRC Value : " << static_cast<std::int32_t>(crc));
    TLOG_INFO("First time send package No." << number);
    // Each block is sent at most twice: a second nonzero code ends the run as Failed with that
    // block number and code.
    lastCode = client_.staUpdateData(wire.data());
    if (lastCode != 0) {
      TLOG_INFO("Second time send package No." << number);
      lastCode = client_.staUpdateData(wire.data());
    }
    if (lastCode != 0) return UpdateOutcome{UpdateEnd::Failed, static_cast<int>(number), lastCode, {}};
    observer_.step();
  }
  return UpdateOutcome{UpdateEnd::Finished, 0, 0, {}};
}

std::optional<UpdateOutcome> Download::transition(std::uint64_t userLength) {
  const std::chrono::milliseconds delay = pacingDelay();
  // The image the program carries, or a file named in the options; either is
  // checked like the user's image before it goes to the module.
  const auto held = options_.transitionImagePath.empty()
                        ? std::make_unique<ImageFile>(EmbeddedTransitionImage())
                        : std::make_unique<ImageFile>(options_.transitionImagePath);
  const ImageFile& image = *held;
  if (!image.open()) return refuse(UpdateText::WrongFile);
  std::array<unsigned char, kShortHeaderBytes> head{};
  const std::size_t headLength = image.readAt(0, head.data(), head.size());
  const auto header = ParseImageHeader(head.data(), headLength, image.size());
  // The transition image must be of the first family and fit the 16-bit block numbering.
  if (!header || header->family != ImageFamily::First || header->payloadLength == 0 ||
      header->payloadLength > kMaxPayload)
    return refuse(UpdateText::WrongFile);
  const Payload payload{&image, header->payloadOffset, header->payloadLength};
  if (!payloadCrcMatches(payload, header->crc8)) return refuse(UpdateText::CrcError);
  // The range covers both transfers, so the bar runs on from the transition into the user's image.
  observer_.range(static_cast<int>(BlockCount(userLength) + BlockCount(payload.length)));

  int on = 1;
  if (int code = client_.staUpdateMode(0, &on)) return refuse(UpdateText::ModeSetFailed, code);
  // The module restarts; the pauses are multiplied by restartPauseScale.
  client_.staReset();
  pause(200ms);
  pause(500ms);
  int family = 0;
  int code = client_.staGetModel(&family, nullptr);
  // At most three model queries 200 ms apart; with a code of 0 but the wrong family, refuse adds
  // the not-in-boot-loader note.
  for (int retry = 0; retry < 2 && family != kFamilyBootLoader; ++retry) {
    pause(200ms);
    code = client_.staGetModel(&family, nullptr);
  }
  if (family != kFamilyBootLoader) return refuse(UpdateText::ModeNotRight, code);

  UpdateOutcome sent = sendBlocks(payload, true, delay);
  if (sent.end != UpdateEnd::Finished) return sent;
  int off = 0;
  // Download mode is switched off after the transition image; a nonzero code refuses the run.
  if (int leave = client_.staUpdateMode(0, &off)) return refuse(UpdateText::ModeSetFailed, leave);
  return std::nullopt;
}

std::optional<UpdateOutcome> Download::restartAfterTransition() {
  client_.staReset();
  pause(200ms);
  pause(500ms);
  int code = 0;
  // Up to five attempts, each leaving transparent mode, purging and probing before the model
  // query; any reply with code 0 is enough, whatever the family.
  for (int attempt = 0; attempt < 5; ++attempt) {
    client_.staExitTransparent(5);
    client_.staPurge();
    client_.staProbe();
    int family = 0;
    code = client_.staGetModel(&family, nullptr);
    if (code == 0) return std::nullopt;
    pause(200ms);
  }
  return refuse(UpdateText::ModeNotRight, code);
}

UpdateOutcome Download::run(const std::string& path) {
  ImageFile file(path);
  if (!file.open()) return refuse(UpdateText::CannotOpen);
  const std::chrono::milliseconds delay = pacingDelay();

  std::array<unsigned char, kLongHeaderBytes> head{};
  const std::size_t headLength = file.readAt(0, head.data(), head.size());
  const auto header = ParseImageHeader(head.data(), headLength, file.size());
  if (!header || header->payloadLength == 0 || header->payloadLength > kMaxPayload)
    return refuse(UpdateText::WrongFile);
  const Payload payload{&file, header->payloadOffset, header->payloadLength};
  // Third-family images skip the CRC check.
  if (header->family != ImageFamily::Third && !payloadCrcMatches(payload, header->crc8))
    return refuse(UpdateText::CrcError);

  // A stop left over from before the run is discarded here.
  stop_ = false;
  observer_.range(static_cast<int>(BlockCount(payload.length)));
  observer_.started();

  int family = 0;
  // The query's code is ignored: on a failure family stays 0 and the blocks are not paced.
  client_.staGetModel(&family, nullptr);
  bool paced = family == kFamilyApplication;
  // A second-family image for a module on its application firmware needs the transition; its
  // blocks then go unpaced.
  if (paced && header->family == ImageFamily::Second) {
    if (auto failed = transition(payload.length)) return *failed;
    paced = false;
    if (auto failed = restartAfterTransition()) return *failed;
  }

  int on = 1;
  if (int code = client_.staUpdateMode(0, &on)) return refuse(UpdateText::ModeSetFailed, code);
  const int code = client_.staGetModel(&family, nullptr);
  // After download mode is on, only the boot loader or the self-updating firmware is accepted.
  if (code != 0 || (family != kFamilyBootLoader && family != kFamilySelfUpdating))
    return refuse(UpdateText::ModeNotRight, code);
  return sendBlocks(payload, paced, delay);
}

}  // namespace

// For example a serial line at 9600 or 4800 baud gives 150 ms, one at 19200 gives 50 ms, and any
// other link gives 50 ms.
int PacingDelayMs(bool serialPort, int baud) { return serialPort && baud <= 9600 ? 150 : 50; }

UpdateOutcome RunFirmwareDownload(FirmwareClient& client, const std::string& path, UpdateObserver& observer,
                                  std::atomic<bool>& stop, const UpdateOptions& options) {
  return Download(client, observer, stop, options).run(path);
}

// Every branch switches download mode off; a Failed outcome without a reason gets the block
// position from the ErrorAt format, truncated to 127 characters, followed by the error-code text.
std::string FinishFirmwareDownload(FirmwareClient& client, const UpdateOutcome& outcome, Language language) {
  int off = 0;
  switch (outcome.end) {
    case UpdateEnd::Finished:
      client.staUpdateMode(0, &off);
      return UpdateTextFor(UpdateText::Finished, language);
    case UpdateEnd::Stopped:
      client.staUpdateMode(0, &off);
      return UpdateTextFor(UpdateText::Stopped, language);
    case UpdateEnd::Failed:
      break;
  }
  if (!outcome.reason.empty()) {
    client.staUpdateMode(0, &off);
    return outcome.reason;
  }
  char position[128];
  std::snprintf(position, sizeof position, UpdateTextFor(UpdateText::ErrorAt, language), outcome.block);
  const std::string shown = position + ::ErrorCodeText(outcome.code, language);
  client.staUpdateMode(0, &off);
  return shown;
}

// For example a refused file or mode (code 0) gives 250, a block failed with code 5 gives 5, and a
// stop gives 251.
int UpdateResultCode(const UpdateOutcome& outcome) {
  switch (outcome.end) {
    case UpdateEnd::Finished:
      return 0;
    case UpdateEnd::Stopped:
      return kUpdateStopped;
    case UpdateEnd::Failed:
      break;
  }
  return outcome.code != 0 ? outcome.code : kUpdateRefused;
}

// Stops and joins so that the thread never outlives stop_ and running_, which it uses.
UpdateWorker::~UpdateWorker() {
  requestStop();
  wait();
}

bool UpdateWorker::start(std::function<void(std::atomic<bool>& stop)> job) {
  // running_ is cleared by the thread when its job returns; its finished thread is joined before
  // the next one starts, and stop_ is reset so an earlier stop cannot end the new job.
  if (running_) return false;
  wait();
  stop_ = false;
  running_ = true;
  thread_ = std::thread([this, job = std::move(job)] {
    job(stop_);
    running_ = false;
  });
  return true;
}

// Joins only a thread that was started and not yet joined; otherwise it returns at once.
void UpdateWorker::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace torvix::pages
