// The serial transport and the codec together against the simulated module:
// answers that arrive split, joined, late, oversized, without terminator or
// after junk, and a module that hangs up.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "AtProtocol.h"
#include "comm.h"
#include "modsim/Module.h"

using namespace std::chrono_literals;
using namespace torvix::link;

namespace {

struct Exchange {
  bool linkOk = true;
  bool complete = false;
  Answer answer;
};

// Writes a request and collects the answer the way a text link does: reads
// until the collector is complete, the link fails or the deadline passes.
Exchange Transact(SerialTransport& port, const std::string& request, std::chrono::milliseconds timeout = 3000ms) {
  Exchange exchange;
  std::size_t written = 0;
  if (!port.write(reinterpret_cast<const std::uint8_t*>(request.data()), request.size(), written)) {
    exchange.linkOk = false;
    return exchange;
  }
  TextAnswerCollector collector;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::uint8_t chunk[kReadChunk];
  while (!collector.complete() && std::chrono::steady_clock::now() < deadline) {
    std::size_t got = 0;
    if (!port.read(chunk, sizeof chunk, got)) {
      exchange.linkOk = false;
      break;
    }
    collector.add(std::string_view(reinterpret_cast<const char*>(chunk), got));
  }
  exchange.complete = collector.complete();
  if (exchange.complete) exchange.answer = ParseTextAnswer(collector.bytes());
  return exchange;
}

class ModsimSerialTest : public ::testing::Test {
 protected:
  void open(modsim::Options options = {}) {
    options.echo = false;
    module_ = std::make_unique<modsim::PtyModule>(options);
    ASSERT_EQ(port_.open(module_->portPath(), {115200, 0, 0, 0}), kAtOk);
    module_->setValue("SSID", "\"home net\"");
  }

  std::string ssidOf(const Exchange& exchange) {
    char ssid[kSsidCapacity];
    EXPECT_EQ(CutField(exchange.answer.payload, ssid, sizeof ssid), kAtOk);
    return ssid;
  }

  std::unique_ptr<modsim::PtyModule> module_;
  SerialTransport port_;
};

TEST_F(ModsimSerialTest, QueryAnsweredInOnePieceOrByteByByte) {
  open();
  Exchange exchange = Transact(port_, "AT+SSID=?\r");
  ASSERT_TRUE(exchange.complete);
  EXPECT_EQ(exchange.answer.result, 0);
  EXPECT_EQ(ssidOf(exchange), "home net");

  module_->inject({modsim::Fault::SplitBytes, 0, 0, 1});
  exchange = Transact(port_, "AT+SSID=?\r");
  ASSERT_TRUE(exchange.complete);
  EXPECT_EQ(ssidOf(exchange), "home net");
  ASSERT_FALSE(module_->transcript().empty());
  EXPECT_EQ(module_->transcript().back(), "AT+SSID=?\r");
}

TEST_F(ModsimSerialTest, PacedLineDeliversTheWholeAnswer) {
  modsim::Options options;
  options.baud = 9600;
  open(options);
  ASSERT_TRUE(port_.setLine({9600, 0, 0, 0}));
  const Exchange exchange = Transact(port_, "AT+SSID=?\r");
  ASSERT_TRUE(exchange.complete);
  EXPECT_EQ(ssidOf(exchange), "home net");
}

TEST_F(ModsimSerialTest, JoinedAnswersKeepTheSecondAsLeftover) {
  open();
  module_->inject({modsim::Fault::TwoAnswersInOneWrite, 0, 0, 1});
  const Exchange held = Transact(port_, "AT+SSID=?\r", 300ms);
  EXPECT_FALSE(held.complete);
  const Exchange both = Transact(port_, "AT+QVER=?\r");
  ASSERT_TRUE(both.complete);
  EXPECT_EQ(both.answer.result, 0);
  EXPECT_EQ(both.answer.payload, "\"home net\"\r\n\r\n");  // the held answer comes first
  EXPECT_EQ(both.answer.leftover.rfind("+OK", 0), 0u) << both.answer.leftover;
}

TEST_F(ModsimSerialTest, MalformedAnswersAreRecognised) {
  open();
  module_->setAnswer("ENCRY", "+ERR=-4\r\n\r\n");
  Exchange exchange = Transact(port_, "AT+ENCRY=9\r");
  ASSERT_TRUE(exchange.complete);
  EXPECT_EQ(exchange.answer.result, 4);

  module_->inject({modsim::Fault::Junk, 0, 0, 1});
  exchange = Transact(port_, "AT+SSID=?\r");
  ASSERT_TRUE(exchange.complete);
  EXPECT_EQ(exchange.answer.result, kAtBadAnswer);

  // A 3 KB answer (a full scan list is about that long) fits the payload.
  module_->inject({modsim::Fault::Oversize, 0, 3000, 1});
  exchange = Transact(port_, "AT+SSID=?\r");
  ASSERT_TRUE(exchange.complete);
  EXPECT_EQ(exchange.answer.result, 0);
  EXPECT_EQ(exchange.answer.payload.size(), 3000u + 4);

  module_->inject({modsim::Fault::Oversize, 0, 7000, 1});
  exchange = Transact(port_, "AT+SSID=?\r");
  ASSERT_TRUE(exchange.complete);  // forced after 6144 bytes
  EXPECT_EQ(exchange.answer.result, kAtBadAnswer);

  module_->inject({modsim::Fault::NoTerminator, 0, 0, 1});
  exchange = Transact(port_, "AT+SSID=?\r", 300ms);
  EXPECT_FALSE(exchange.complete);
  EXPECT_TRUE(exchange.linkOk);
}

TEST_F(ModsimSerialTest, StaleBytesDoNotBecomeTheNextAnswer) {
  open();
  // The late answer of a request we gave up on arrives before the next one.
  module_->inject({modsim::Fault::Delay, 200, 0, 1});
  const Exchange gaveUp = Transact(port_, "AT+SSID=?\r", 50ms);
  EXPECT_FALSE(gaveUp.complete);
  // Wait until the late answer (one write) is in the port, however loaded
  // the machine: the next request's write must discard it.
  pollfd ready{port_.pollDescriptor(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 10000), 1);
  module_->setAnswer("ENCRY", "+ERR=-4\r\n\r\n");
  const Exchange next = Transact(port_, "AT+ENCRY=9\r");
  ASSERT_TRUE(next.complete);
  EXPECT_EQ(next.answer.result, 4);
  EXPECT_TRUE(next.answer.leftover.empty());
}

TEST_F(ModsimSerialTest, HangUpFailsTheLink) {
  open();
  module_->inject({modsim::Fault::HangUp, 0, 0, 1});
  const Exchange exchange = Transact(port_, "AT+SSID=?\r");
  EXPECT_FALSE(exchange.linkOk);
  EXPECT_FALSE(exchange.complete);
}

}  // namespace
