// A link that delivers recorded bytes in chunks of a set size and is gone
// once they run out, for feeding hostile module bytes to the command client.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Transport.h"

namespace torvix::link {

class ReplayTransport : public Transport {
 public:
  ReplayTransport(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  bool isOpen() const override { return open_; }
  bool write(const std::uint8_t*, std::size_t length, std::size_t& written) override {
    written = length;
    return open_;
  }
  bool read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    if (next_ >= bytes_.size()) return false;  // dry: the link is gone
    got = std::min({size, chunk_, bytes_.size() - next_});
    std::memcpy(buffer, bytes_.data() + next_, got);
    next_ += got;
    return true;
  }
  std::chrono::milliseconds firstByteWait() const override { return std::chrono::milliseconds(0); }
  void setFirstByteWait(std::chrono::milliseconds) override {}
  void purge() override {}
  void close() override { open_ = false; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t next_ = 0;
  bool open_ = true;
};

}  // namespace torvix::link
