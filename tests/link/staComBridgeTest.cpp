// The command client on a link that carries 0xAA bridge frames (the USB
// bridge's SPI and SDIO modes), through a scripted transport: binary and text
// requests in frames, binary answers, socket data and damaged frames on the
// way to an answer.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "staCom.h"

using namespace torvix::link;

namespace {

// Each int is narrowed to one char, so values such as 0xAA or 192 land in the string as raw bytes,
// with embedded zeros kept.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Answers every written frame with what `respond` returns for its data.
class ScriptedBridge : public Transport {
 public:
  using Responder = std::function<std::string(const BridgeFrame& request)>;
  explicit ScriptedBridge(Responder respond) : respond_(std::move(respond)) {}

  bool isOpen() const override { return open_; }
  // Each write call is taken as one whole frame and reported as fully written. Only when the bytes
  // scan as a complete frame is the responder's reply queued in pending_, so the answer is already
  // waiting before the client's next read. A write that does not scan as a frame is recorded but
  // gets no answer.
  bool write(const std::uint8_t* data, std::size_t length, std::size_t& written) override {
    std::lock_guard lock(mutex_);
    const std::string frame(reinterpret_cast<const char*>(data), length);
    written = length;
    requests_.push_back(frame);
    const BridgeScan scan = ScanBridgeFrame(frame);
    if (scan.status == BridgeScanStatus::Frame) pending_ += respond_(scan.frame);
    return true;
  }
  // Hands out up to `size` queued bytes at a time, so a long answer can arrive over several reads.
  // With nothing queued it returns true with got 0 after a 2 ms sleep, which the client sees as an
  // idle line, not a failure. The lock is dropped before sleeping so a concurrent write is not
  // held up.
  bool read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    {
      std::lock_guard lock(mutex_);
      if (!pending_.empty()) {
        got = std::min(size, pending_.size());
        std::copy_n(pending_.data(), got, buffer);
        pending_.erase(0, got);
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  }
  // The first-byte wait is fixed at 2 ms and the setter ignores its argument. Purge discards
  // nothing, so queued answer bytes survive it.
  std::chrono::milliseconds firstByteWait() const override { return std::chrono::milliseconds(2); }
  void setFirstByteWait(std::chrono::milliseconds) override {}
  void purge() override {}
  // Only clears the flag reported by isOpen; read and write do not check it.
  void close() override { open_ = false; }

  // Data parts of the frames written so far, with their frame types.
  std::vector<std::pair<int, std::string>> sent() {
    // Rescans every recorded write. A write that did not scan as a frame is listed with type -1,
    // so a malformed request shows up as a mismatch against the expected list.
    std::lock_guard lock(mutex_);
    std::vector<std::pair<int, std::string>> out;
    for (const std::string& f : requests_) {
      const BridgeScan scan = ScanBridgeFrame(f);
      out.emplace_back(scan.status == BridgeScanStatus::Frame ? scan.frame.type : -1, std::string(scan.frame.data));
    }
    return out;
  }

 private:
  Responder respond_;
  // Guards requests_ and pending_, since write and read may run on different threads; open_ is not
  // guarded.
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::string pending_;
  bool open_ = true;
};

// Answers use fixed sequence numbers (0x10 binary, 0x11 text) whatever the request's sequence was.
std::string binaryAnswer(std::string data) { return BuildBridgeFrame(BridgeFrameType::Binary, data, 0x10); }
std::string textAnswer(std::string text) { return BuildBridgeFrame(BridgeFrameType::Text, text, 0x11); }

class BridgeClientTest : public ::testing::Test {
 protected:
  // bridge_ keeps a raw pointer taken before ownership moves into the client, so it stays valid
  // only while client_ holds the link. The frame mode is asked for before the receive thread
  // starts; whether binary mode is granted depends on `kind`.
  void attach(ScriptedBridge::Responder respond, LinkKind kind = kLinkBridgeSpi) {
    auto link = std::make_unique<ScriptedBridge>(std::move(respond));
    bridge_ = link.get();
    ASSERT_EQ(client_.attachLink(std::move(link), kind), 0);
    client_.staSetFrameMode(1);
    ASSERT_EQ(client_.staEventOpen(), 0);
  }
  staCom client_;
  ScriptedBridge* bridge_ = nullptr;
};

// Byte 3 of each binary request carries the operation: 3 for set-and-save, 1 for set, 0 for query,
// and a query carries no value. For example, encry 3 saved gives {1, 0x43, 0, 3, 3}.
TEST_F(BridgeClientTest, BinaryRequestsCarryTheSaveAndQueryFlags) {
  attach([](const BridgeFrame& f) {
    const std::string d(f.data);
    // Query: echo the header back with the value 6; set: plain acknowledgement.
    if (d == bytes({1, 0x43, 0, 0})) return binaryAnswer(bytes({1, 0x43, 0, 0, 6}));
    return binaryAnswer(bytes({1, static_cast<unsigned char>(d[1]), 0, 0}));
  });
  EXPECT_EQ(client_.frameMode(), 1);
  int encry = 3;
  EXPECT_EQ(client_.staSetEncry(kParamSetAndSave, &encry), 0);
  EXPECT_EQ(client_.staSetEncry(kParamSet, &encry), 0);
  EXPECT_EQ(client_.staSetEncry(kParamQuery, &encry), 0);
  EXPECT_EQ(encry, 6);
  UART_SQ uart{115200, 0, 1, 2};
  EXPECT_EQ(client_.staSetUart(kParamSet, &uart), 0);
  NetAddressValue nip{1, "192.168.1.5", "255.255.255.0", "192.168.1.1", "8.8.8.8"};
  EXPECT_EQ(client_.staSetNip(kParamSet, &nip), 0);
  char ssid[33] = "home";
  EXPECT_EQ(client_.staSetSsid(kParamSetAndSave, ssid), 0);

  // Baud 115200 is 0x01C200, sent as three big-endian bytes. NIP addresses go as four raw bytes
  // each, and the SSID goes as a length byte 4 followed by "home".
  const std::vector<std::pair<int, std::string>> expected = {
      {1, bytes({1, 0x43, 0, 3, 3})},
      {1, bytes({1, 0x43, 0, 1, 3})},
      {1, bytes({1, 0x43, 0, 0})},
      {1, bytes({1, 0x65, 0, 1, 0x01, 0xC2, 0x00, 0, 1, 2})},
      {1, bytes({1, 0x60, 0, 1, 1, 192, 168, 1, 5, 255, 255, 255, 0, 192, 168, 1, 1, 8, 8, 8, 8})},
      {1, bytes({1, 0x41, 0, 3, 4}) + "home"},
  };
  EXPECT_EQ(bridge_->sent(), expected);
}

// Byte 2 of an answer is the module's result code and query values start at byte 4. The SSID comes
// length-prefixed, baud 0x002580 decodes to 9600, and the BSSID is an enabled flag followed by six
// MAC bytes. Any other verb gets code 4, which the encry query returns unchanged.
TEST_F(BridgeClientTest, BinaryAnswersDecodeAndCarryModuleCodes) {
  attach([](const BridgeFrame& f) {
    switch (static_cast<unsigned char>(f.data[1])) {
      case 0x41: return binaryAnswer(bytes({1, 0x41, 0, 0, 5}) + "lab-1");
      case 0x65: return binaryAnswer(bytes({1, 0x65, 0, 0, 0x00, 0x25, 0x80, 1, 0, 2}));
      case 0x44: return binaryAnswer(bytes({1, 0x44, 0, 0, 1, 0xAC, 0xCF, 0x23, 0, 0, 9}));
      default: return binaryAnswer(bytes({1, static_cast<unsigned char>(f.data[1]), 4, 0}));
    }
  });
  char ssid[33];
  EXPECT_EQ(client_.staSetSsid(kParamQuery, ssid), 0);
  EXPECT_STREQ(ssid, "lab-1");
  UART_SQ uart;
  EXPECT_EQ(client_.staSetUart(kParamQuery, &uart), 0);
  EXPECT_EQ(uart.baud, 9600);
  EXPECT_EQ(uart.ByteSize, 1);
  EXPECT_EQ(uart.parity, 2);
  BssidValue bssid;
  EXPECT_EQ(client_.staSetBssid(kParamQuery, &bssid), 0);
  EXPECT_EQ(bssid.enabled, 1);
  EXPECT_EQ(bssid.mac[5], 9);
  int encry = 1;
  EXPECT_EQ(client_.staSetEncry(kParamQuery, &encry), 4) << "result code in byte 2 of the binary answer";
}

// CHLL goes out as a type 2 text frame with a text answer. Hex "07ff" decodes to 0x7ff, and 0x1fff
// with save is written as "!1fff".
TEST_F(BridgeClientTest, VerbsWithoutBinaryFormGoAsTextFrames) {
  attach([](const BridgeFrame& f) { return textAnswer(f.data == "AT+CHLL=?\r" ? "+OK=07ff\r\n\r\n" : "+OK\r\n\r\n"); });
  int channels = 0;
  EXPECT_EQ(client_.staSetChll(kParamQuery, &channels), 0);
  EXPECT_EQ(channels, 0x7ff);
  channels = 0x1fff;
  EXPECT_EQ(client_.staSetChll(kParamSetAndSave, &channels), 0);
  const std::vector<std::pair<int, std::string>> expected = {{2, "AT+CHLL=?\r"}, {2, "AT+CHLL=!1fff\r"}};
  EXPECT_EQ(bridge_->sent(), expected);
}

// A single reply holds junk, a frame failing its checksum, socket data for socket 3, and then the
// real answer. The client must skip the first two, pass the socket frame to the sink, and take
// encry 2 from the last frame rather than 9 from the damaged one.
TEST_F(BridgeClientTest, SocketDataAndDamagedFramesBeforeTheAnswer) {
  std::vector<std::pair<int, std::string>> delivered;
  std::mutex m;
  // The sink may run on the client's receive thread, so `delivered` is only touched under `m`,
  // including the check at the end.
  client_.setSocketDataSink([&](int socket, std::size_t length, const std::string& data) {
    std::lock_guard lock(m);
    delivered.emplace_back(socket, data);
    EXPECT_EQ(length, data.size());
  });
  attach([](const BridgeFrame&) {
    std::string damaged = BuildBridgeFrame(BridgeFrameType::Binary, bytes({1, 0x43, 0, 0, 9}), 1);
    damaged[damaged.size() - 4] ^= 0x55;  // data part no longer matches its sum
    return "noise" + damaged + BuildBridgeFrame(BridgeFrameType::SocketData, "payload", 2, 3) +
           binaryAnswer(bytes({1, 0x43, 0, 0, 2}));
  });
  int encry = 0;
  EXPECT_EQ(client_.staSetEncry(kParamQuery, &encry), 0);
  EXPECT_EQ(encry, 2);
  std::lock_guard lock(m);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], std::make_pair(3, std::string("payload")));
}

// On the bridge's UART kind the request for frame mode 1 made in attach is ignored and the mode
// stays text (0).
TEST_F(BridgeClientTest, FrameModeIsTextOnTheBridgesUartMode) {
  attach([](const BridgeFrame&) { return std::string(); }, kLinkBridgeUart);
  EXPECT_EQ(client_.frameMode(), 0);
  EXPECT_STREQ(LinkKindLabel(client_.linkKind()), "UART");
}

}  // namespace
