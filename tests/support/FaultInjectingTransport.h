// A transport that fails on demand, for testing the callers of a link:
// after the set number of successful reads (or writes) every further one
// fails without reaching the wrapped transport.
#pragma once

#include "Transport.h"

namespace torvix::link {

// Wraps `inner`. Negative counts mean never.
class FaultInjectingTransport : public Transport {
 public:
  explicit FaultInjectingTransport(Transport& inner) : inner_(inner) {}

  void failReadsAfter(int successfulReads) { readsLeft_ = successfulReads; }
  void failWritesAfter(int successfulWrites) { writesLeft_ = successfulWrites; }
  int readCalls() const { return readCalls_; }
  int writeCalls() const { return writeCalls_; }

  bool isOpen() const override { return inner_.isOpen(); }
  bool write(const std::uint8_t* data, std::size_t length, std::size_t& written) override;
  bool read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  std::chrono::milliseconds firstByteWait() const override { return inner_.firstByteWait(); }
  void setFirstByteWait(std::chrono::milliseconds wait) override { inner_.setFirstByteWait(wait); }
  void purge() override { inner_.purge(); }
  void close() override { inner_.close(); }
  int pollDescriptor() const override { return inner_.pollDescriptor(); }
  void beginExchange(std::chrono::milliseconds timeout, bool sent) override { inner_.beginExchange(timeout, sent); }

 private:
  static bool take(int& left);

  Transport& inner_;
  int readsLeft_ = -1;
  int writesLeft_ = -1;
  int readCalls_ = 0;
  int writeCalls_ = 0;
};

}  // namespace torvix::link
