// The USB bridge link: the command client over a fake bridge in UART, SPI and
// SDIO modes, the bytes of prefix, frame and padding, the probe, corrupt and
// socket-data frames, and the real libusb path without a bridge attached.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CyUSB.h"
#include "ParamCases.h"
#include "UsbBridge.h"
#include "modsim/BridgeModule.h"
#include "staCom.h"

using namespace torvix::link;
using namespace std::string_literals;
using param_cases::ParamCase;
using param_cases::paramCases;

namespace {

// The simulated bridge behind the fake backend's endpoints.
struct SimulatedBridge : usb::FakeBridgeDevice {
  // Forwards the fake backend's bulk transfers to a BridgeModule that simulates the chosen
  // interface, so every client write and read goes through the module.
  explicit SimulatedBridge(modsim::BridgeInterface i) : module(i) {}
  bool bulkOut(std::string_view bytes) override { return module.bulkOut(bytes); }
  std::string bulkIn(std::size_t max, std::chrono::milliseconds timeout) override {
    return module.bulkIn(max, timeout);
  }
  modsim::BridgeModule module;
};

// Header and data sums, padding: written here from the frame layout, not
// taken from the client's codec.
std::string expectedFrame(int type, const std::string& data, unsigned char seq) {
  // Bytes 5 and 6 stay zero. The header sum at byte 7 adds type, both length bytes and sequence
  // and keeps the low byte, independently of the client's codec.
  std::string f = {'\xAA', static_cast<char>(type), static_cast<char>(data.size() >> 8),
                   static_cast<char>(data.size() & 0xFF), static_cast<char>(seq), 0, 0};
  f.push_back(static_cast<char>((type + (data.size() >> 8) + (data.size() & 0xFF) + seq) & 0xFF));
  f += data;
  unsigned sum = 0;
  for (char c : data) sum += static_cast<unsigned char>(c);
  f.push_back(static_cast<char>(sum & 0xFF));
  while (f.size() % 4) f.push_back('\0');
  return f;
}

// Bulk-out prefix: a mode byte, 00, then the payload length, high byte first.
std::string prefixed(unsigned char mode, const std::string& payload) {
  return std::string{static_cast<char>(mode), 0, static_cast<char>(payload.size() >> 8),
                     static_cast<char>(payload.size() & 0xFF)} + payload;
}

// Owns the simulated bridge and the fake backend for a whole test. open builds a fresh UsbBridge
// over them, opens device 0, attaches client_ in text or binary mode, and returns the first
// failure.
class BridgeFixture {
 protected:
  explicit BridgeFixture(modsim::BridgeInterface i) : device_(std::make_shared<SimulatedBridge>(i)) {
    backend_ = std::make_shared<usb::FakeBackend>();
    backend_->add(device_, "bridge under test");
  }
  int open(bool binary) {
    bridge_ = std::make_unique<UsbBridge>(backend_);
    const int opened = bridge_->staUsbOpen(0);
    if (opened != kAtOk) return opened;
    return bridge_->attachTo(client_, binary);
  }
  modsim::BridgeModule& module() { return device_->module; }
  // The writes since the probe (the probe itself is not prefixed).
  std::vector<std::string> writes() {
    // The probe is the first write after opening. Dropping it leaves only the traffic the test
    // itself caused.
    std::vector<std::string> w = backend_->writes();
    if (!w.empty() && w.front() == std::string(kBridgeProbe)) w.erase(w.begin());
    return w;
  }

  std::shared_ptr<SimulatedBridge> device_;
  std::shared_ptr<usb::FakeBackend> backend_;
  std::unique_ptr<UsbBridge> bridge_;
  staCom client_;
};

class BridgeModes : public BridgeFixture, public ::testing::TestWithParam<modsim::BridgeInterface> {
 protected:
  BridgeModes() : BridgeFixture(GetParam()) {}
};

// For each parameter case, set, set-and-save and query must send AT+verb= followed by the
// arguments, by '!' and the arguments, and by '?', in that order. The query's answer must then be
// shown as the case expects.
TEST_P(BridgeModes, EveryParameterOperationInTextFrames) {
  ASSERT_EQ(open(false), 0);
  EXPECT_EQ(client_.frameMode(), 0);
  for (const ParamCase& c : paramCases()) {
    SCOPED_TRACE(c.verb);
    const std::string request = std::string("AT+") + c.verb + "=";
    std::string shown;
    // Clearing for each case keeps the transcript to this verb's three requests.
    module().clearTranscript();
    module().setAnswer(c.verb, "+OK\r\n\r\n");
    EXPECT_EQ(c.run(client_, kParamSet, shown), 0);
    EXPECT_EQ(c.run(client_, kParamSetAndSave, shown), 0);
    module().setAnswer(c.verb, std::string("+OK=") + c.queryAnswer + "\r\n\r\n");
    EXPECT_EQ(c.run(client_, kParamQuery, shown), 0);
    EXPECT_EQ(shown, c.shown);
    const std::vector<std::string> expected = {request + c.setArguments + "\r", request + "!" + c.setArguments + "\r",
                                               request + "?\r"};
    EXPECT_EQ(module().transcript(), expected);
  }
  // Across the whole run the module must have refused no write and seen no bad frame.
  EXPECT_EQ(module().refusedWrites(), 0);
  EXPECT_EQ(module().badFrames(), 0);
}

// UART sends the bare text request behind prefix 0x00. SPI and SDIO wrap it in a type-2 frame
// behind prefixes 0x40 and 0x80. The sequence is read back from byte 8, the frame's fifth byte
// after the 4-byte prefix, because the counter's value is not known in advance.
TEST_P(BridgeModes, PrefixFrameAndPaddingOfATextRequest) {
  ASSERT_EQ(open(false), 0);
  backend_->clearWrites();
  int value = 3;
  ASSERT_EQ(client_.staSetEncry(kParamSetAndSave, &value), 0);
  const std::vector<std::string> w = writes();
  ASSERT_EQ(w.size(), 1u);
  const std::string request = "AT+ENCRY=!3\r";
  switch (GetParam()) {
    case modsim::BridgeInterface::Uart:
      EXPECT_EQ(w[0], prefixed(0x00, request));
      break;
    case modsim::BridgeInterface::Spi:
    case modsim::BridgeInterface::Sdio: {
      ASSERT_GT(w[0].size(), 8u);
      const unsigned char seq = static_cast<unsigned char>(w[0][8]);  // the frame's sequence byte
      const unsigned char mode = GetParam() == modsim::BridgeInterface::Spi ? 0x40 : 0x80;
      EXPECT_EQ(w[0], prefixed(mode, expectedFrame(2, request, seq)));
      EXPECT_EQ(w[0].size(), 4u + 24u);  // 8 + 12 + 1 = 21 bytes padded to 24
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, BridgeModes,
                         ::testing::Values(modsim::BridgeInterface::Uart, modsim::BridgeInterface::Spi,
                                           modsim::BridgeInterface::Sdio),
                         [](const auto& info) {
                           switch (info.param) {
                             case modsim::BridgeInterface::Uart: return "Uart";
                             case modsim::BridgeInterface::Spi: return "Spi";
                             default: return "Sdio";
                           }
                         });

class SdioBridge : public BridgeFixture, public ::testing::Test {
 protected:
  SdioBridge() : BridgeFixture(modsim::BridgeInterface::Sdio) {}
  // Every test here starts with the client attached in binary mode.
  void SetUp() override { ASSERT_EQ(open(true), 0); }
  // The payload of the last write, after checking its prefix and frame.
  std::string lastFrameData(unsigned char mode, int type) {
    const std::vector<std::string> w = writes();
    if (w.empty() || w.back().size() < 12) return "<none>";
    const std::string& last = w.back();
    const unsigned char seq = static_cast<unsigned char>(last[8]);
    const std::size_t n = (static_cast<unsigned char>(last[6]) << 8) | static_cast<unsigned char>(last[7]);
    const std::string data = last.substr(12, n);
    EXPECT_EQ(last, prefixed(mode, expectedFrame(type, data, seq)));
    return data;
  }
};

// Binary frames go behind prefix 0x90. Set-and-save gives flags 03 before the value. The SSID set
// carries a length byte 05 and then the text, 10 bytes in all: a 19-byte frame padded to 20, which
// is 0x14 in the prefix.
TEST_F(SdioBridge, BinaryRequestsInBinaryFrames) {
  EXPECT_EQ(client_.frameMode(), 1);
  backend_->clearWrites();
  int value = 3;
  ASSERT_EQ(client_.staSetEncry(kParamSetAndSave, &value), 0);
  EXPECT_EQ(lastFrameData(0x90, 1), "\x01\x43\x00\x03\x03"s);
  // A ten-byte binary command: a frame of 19 bytes padded to 20.
  char ssid[33] = "abcde";
  ASSERT_EQ(client_.staSetSsid(kParamSet, ssid), 0);
  EXPECT_EQ(lastFrameData(0x90, 1), "\x01\x41\x00\x01\x05" "abcde"s);
  EXPECT_EQ(writes().back().substr(0, 4), "\x90\x00\x00\x14"s);
  // A query has no arguments and header flags 0.
  module().setBinaryAnswer(0x43, "\x01\x43\x00\x00\x06"s);
  ASSERT_EQ(client_.staSetEncry(kParamQuery, &value), 0);
  EXPECT_EQ(value, 6);
  EXPECT_EQ(lastFrameData(0x90, 1), "\x01\x43\x00\x00"s);
}

TEST_F(SdioBridge, VersionMacAndSocketsInBinaryForm) {
  char version[kVersionCapacity];
  // No answer is set for these two queries, so the values come from the module's own binary
  // replies.
  ASSERT_EQ(client_.staQueryVersion(version), 0);
  EXPECT_STREQ(version, "H1.00.00.0001,F1.01.00");
  unsigned char mac[6];
  ASSERT_EQ(client_.staQueryMac(mac), 0);
  EXPECT_EQ(mac[0], 0xAC);
  EXPECT_EQ(mac[5], 0x01);

  SocketRecord record{0, 0, "192.168.1.20", 0, 8899, 1234};
  module().setBinaryAnswer(0x28, "\x01\x28\x00\x00\x04"s);
  ASSERT_EQ(client_.staSkct(&record), 0);
  EXPECT_EQ(record.protocol, 4);
  const std::string args = module().binaryRequests().back().substr(4);
  ASSERT_EQ(args.size(), kBinarySocketArguments);
  EXPECT_EQ(args.substr(0, 11), "\x00\x00\x04\xC0\xA8\x01\x14\x22\xC3\x04\xD2"s);
  EXPECT_EQ(args.substr(11), std::string(kBinarySocketArguments - 11, '\0'));
  // Only a dotted IPv4 address goes into the four address bytes.
  backend_->clearWrites();
  // A name, too few or too many parts, or an octet above 255 is refused with kAtInvalidParameters
  // before anything is written.
  for (const char* host : {"example.org", "1.2.3", "300.1.1.1", "1.2.3.4.5"}) {
    SocketRecord bad{0, 0, {}, 0, 1, 1};
    std::strcpy(bad.host, host);
    EXPECT_EQ(client_.staSkct(&bad), kAtInvalidParameters) << host;
  }
  EXPECT_TRUE(writes().empty());

  // Socket data goes as a data frame with the socket in byte 6, unanswered.
  int sent = 0;
  ASSERT_EQ(client_.staSksnd(5, 3, "xyz", &sent), 0);
  EXPECT_EQ(sent, 3);
  const std::string frame = writes().back();
  // Offsets add the 4-byte prefix: frame byte 1 is the type and frame byte 6 is the socket.
  EXPECT_EQ(static_cast<unsigned char>(frame[4 + 1]), 0);   // type 0
  EXPECT_EQ(static_cast<unsigned char>(frame[4 + 6]), 5);   // socket
  EXPECT_EQ(module().socketData().back(), std::make_pair(5, "xyz"s));
  // The escape is never sent on SDIO, and entering transparent mode needs text frames.
  backend_->clearWrites();
  EXPECT_EQ(client_.staExitTransparent(2), 1);
  EXPECT_EQ(client_.staEnterTransparent(), 1);
  EXPECT_TRUE(writes().empty());
}

// The raw corrupt frame is queued ahead of the module's real reply, and the query returns 255.
// Because that reply is drained too, the following query reads its own answer and not a stale one.
TEST_F(SdioBridge, CorruptFrameGives255AndTheNextFrameIsRead) {
  int value = 0;
  std::string corrupt = expectedFrame(1, "\x01\x43\x00\x00\x02"s, 9);
  corrupt[10] ^= 0x01;  // a data byte: the data sum no longer holds
  module().setBinaryAnswer(0x43, "");
  module().pushRaw(corrupt);
  EXPECT_EQ(client_.staSetEncry(kParamQuery, &value), 255);
  // The bridge's real answer to the query (an empty binary answer part) was
  // read as well; the next request is answered normally.
  module().setBinaryAnswer(0x43, "\x01\x43\x00\x00\x07"s);
  ASSERT_EQ(client_.staSetEncry(kParamQuery, &value), 0);
  EXPECT_EQ(value, 7);
}

TEST_F(SdioBridge, SocketDataPushedByTheBridgeReachesTheReceiver) {
  std::mutex m;
  std::vector<std::pair<int, std::string>> got;
  // The sink gets the socket, length and data of each data frame. got is read below only under the
  // same lock the sink takes.
  client_.setSocketDataSink([&](int socket, std::size_t, const std::string& data) {
    std::lock_guard lock(m);
    got.emplace_back(socket, data);
  });
  // Both frames are queued before the version query, the second with the long header. Both must
  // have reached the sink by the time the query returns.
  module().pushSocketData(3, "hello");
  module().pushSocketData(7, "long header", true);
  char version[kVersionCapacity];
  ASSERT_EQ(client_.staQueryVersion(version), 0);
  std::lock_guard lock(m);
  const std::vector<std::pair<int, std::string>> expected = {{3, "hello"}, {7, "long header"}};
  EXPECT_EQ(got, expected);
}

// The first write must be the probe 08 00 00 01 01, and its reply picks the link kind. 0x07 reads
// as SPI and an empty reply as UART. Enumeration lists both devices, and the second reports SDIO
// with index 1. Index 2 is out of range with two devices.
TEST(BridgeProbe, RepliesGiveTheLinkKinds) {
  struct Case {
    std::string reply;
    LinkKind kind;
    const char* label;
  };
  const Case cases[] = {{"\x01", kLinkBridgeUart, "UART"}, {"\x02", kLinkBridgeSpi, "SPI"},
                        {"\x03", kLinkBridgeSdio, "SDIO"}, {"\x07", kLinkBridgeSpi, "SPI"},
                        {"", kLinkBridgeUart, "UART"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto device = std::make_shared<SimulatedBridge>(modsim::BridgeInterface::Spi);
    device->module.setProbeReply(c.reply);
    auto backend = std::make_shared<usb::FakeBackend>();
    backend->add(device, "one");
    backend->add(std::make_shared<SimulatedBridge>(modsim::BridgeInterface::Sdio), "two");
    UsbBridge bridge(backend);
    ASSERT_EQ(bridge.staUsbOpen(0), 0);
    EXPECT_EQ(bridge.linkKind(), c.kind);
    EXPECT_STREQ(LinkKindLabel(bridge.linkKind()), c.label);
    EXPECT_EQ(backend->writes().front(), "\x08\x00\x00\x01\x01"s);
    BridgePortRecord records[4];
    int count = 0;
    ASSERT_EQ(bridge.staUsbEnum(records, 4, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(records[0].linkKind, c.kind);
    EXPECT_STREQ(records[1].name, "two");
    EXPECT_EQ(records[1].linkKind, kLinkBridgeSdio);
    EXPECT_EQ(records[1].deviceIndex, 1);
    EXPECT_EQ(bridge.staUsbOpen(2), kAtInvalidHandle);
  }
}

TEST(BridgeTransfers, ATimedOutReadKeepsItsBytesAndCloseFailuresAreReported) {
  auto device = std::make_shared<SimulatedBridge>(modsim::BridgeInterface::Uart);
  auto backend = std::make_shared<usb::FakeBackend>();
  backend->add(device, "b");
  usb::CCyUSBDevice usbDevice(backend);
  ASSERT_EQ(usbDevice.DeviceCount(), 1);
  ASSERT_TRUE(usbDevice.Open(0));
  EXPECT_EQ(usbDevice.EndPointCount(), 3);
  ASSERT_NE(usbDevice.BulkInEndPt, nullptr);
  device->module.pushRaw("+OK=123\r\n\r\n");
  // The first read is made to time out after 4 bytes. DeviceRead then returns 0 but still hands
  // back +OK=, and the next read returns 1 with the rest.
  backend->timeOutReads(1, 4);
  std::uint8_t buffer[64];
  long got = 0;
  EXPECT_EQ(DeviceRead(usbDevice.BulkInEndPt, buffer, sizeof buffer, &got, false), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "+OK=");
  EXPECT_EQ(DeviceRead(usbDevice.BulkInEndPt, buffer, sizeof buffer, &got, false), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "123\r\n\r\n");

  // A failing close returns false yet still leaves the device closed, and a second close succeeds.
  backend->failCloses(true);
  ASSERT_TRUE(usbDevice.Open(0));
  EXPECT_FALSE(usbDevice.Close());  // reported, not thrown
  EXPECT_FALSE(usbDevice.IsOpen());
  EXPECT_TRUE(usbDevice.Close());
}

// The client must join an answer split by a timed-out read and still parse its value.
TEST(BridgeTransfers, ClientReadsAnAnswerSplitByATimedOutRead) {
  auto device = std::make_shared<SimulatedBridge>(modsim::BridgeInterface::Uart);
  auto backend = std::make_shared<usb::FakeBackend>();
  backend->add(device, "b");
  UsbBridge bridge(backend);
  staCom client;
  ASSERT_EQ(bridge.staUsbOpen(0), 0);
  ASSERT_EQ(bridge.attachTo(client), 0);
  backend->timeOutReads(1, 3);
  int value = 0;
  device->module.setAnswer("ENCRY", "+OK=4\r\n\r\n");
  ASSERT_EQ(client.staSetEncry(kParamQuery, &value), 0);
  EXPECT_EQ(value, 4);
}

// The setup bytes follow the USB layout: 0x80 for device-to-host, plus 2 << 5 for vendor, plus 1
// for interface, gives C1. Then come request 30, value 1234 and index 0002 little-endian, and
// length 4.
TEST(UsbDescriptors, ControlEndpointBuildsItsRequestAndRoundsItsTimeOut) {
  auto backend = std::make_shared<usb::FakeBackend>();
  backend->add(std::make_shared<SimulatedBridge>(modsim::BridgeInterface::Uart), "b");
  usb::CCyUSBDevice device(backend);
  ASSERT_TRUE(device.Open(0));
  auto* control = dynamic_cast<usb::CCyControlEndPoint*>(device.EndPoint(0));
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->XferMode, 0);  // buffered
  control->Direction = 1;
  control->ReqType = 2;
  control->Target = 1;
  control->ReqCode = 0x30;
  control->Value = 0x1234;
  control->Index = 0x0002;
  control->TimeOut = 500;
  std::uint8_t buffer[4];
  long length = sizeof buffer;
  ASSERT_TRUE(control->XferData(buffer, length));
  // Time-outs go in whole seconds with a floor of one: 500 ms becomes 1000 and 2500 becomes 2000.
  control->TimeOut = 2500;
  ASSERT_TRUE(control->XferData(buffer, length));
  const auto controls = backend->controls();
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0].setup, "\xC1\x30\x34\x12\x02\x00\x04\x00"s);
  EXPECT_EQ(controls[0].timeout, std::chrono::milliseconds(1000));  // below a second counts as one
  EXPECT_EQ(controls[1].timeout, std::chrono::milliseconds(2000));
}

TEST(UsbDescriptors, MaxPacketSizeAndIdLists) {
  // The low 11 bits give the packet size and bits 11-12 the extra transactions. 0x1400 gives 0x400
  // = 1024 bytes times (2 + 1) = 3072, three packets per frame.
  EXPECT_EQ(usb::MaxPacketSize(0x1400), 3072);
  EXPECT_EQ(usb::PacketsPerFrame(0x1400), 3);
  EXPECT_EQ(usb::MaxPacketSize(0x0200), 512);
  EXPECT_EQ(usb::PacketsPerFrame(0x0200), 1);

  // Entries are hex vid:pid pairs, comma separated, with spaces and either case allowed. Any bad
  // entry fails the whole parse and leaves the output untouched.
  std::vector<usb::VidPid> ids;
  ASSERT_TRUE(usb::ParseVidPidList("04b4:1004, 1234:ABCD", ids));
  const std::vector<usb::VidPid> expected = {{0x04B4, 0x1004}, {0x1234, 0xABCD}};
  EXPECT_EQ(ids, expected);
  for (const char* bad : {"", "04b4", "04b4:", ":1004", "12345:1", "04b4:10g4", "04b4:1004,x"}) {
    std::vector<usb::VidPid> untouched = expected;
    EXPECT_FALSE(usb::ParseVidPidList(bad, untouched)) << bad;
    EXPECT_EQ(untouched, expected);
  }
}

// vid and pid must match within the same pair; mixing two pairs' halves is refused.
TEST(UsbDescriptors, OnlyListedIdsAreBridges) {
  const std::vector<usb::VidPid> ids = {{0x04B4, 0x1004}, {0x1234, 0xABCD}};
  EXPECT_TRUE(usb::IsBridgeId(ids, {0x1234, 0xABCD}));
  EXPECT_FALSE(usb::IsBridgeId(ids, {0x1234, 0x1004}));
  EXPECT_FALSE(usb::IsBridgeId(ids, {0x04B4, 0xABCD}));
  ::setenv("TORVIX_USB_IDS", "1234:abcd", 1);
  // TORVIX_USB_IDS replaces the list when it parses, and an unparsable value is ignored. The
  // variable is unset at the end so later tests see the built-in list.
  EXPECT_EQ(usb::BridgeIds(), (std::vector<usb::VidPid>{{0x1234, 0xABCD}}));
  ::setenv("TORVIX_USB_IDS", "not-an-id", 1);
  EXPECT_FALSE(usb::BridgeIds().empty());  // the built-in list stays
  ::unsetenv("TORVIX_USB_IDS");
}

// With an id that no device carries, nothing is found and Problem() is not empty. Opening fails
// with kAtInvalidHandle, and enumeration sets count to 0 even with no record array.
TEST(LibusbBackend, WithoutABridgeNothingIsFoundAndItSaysSo) {
  // An id no device carries, so that the test does not depend on the machine.
  auto backend = std::shared_ptr<usb::Backend>(usb::MakeLibusbBackend({{0xFFFE, 0xFFFD}}));
  usb::CCyUSBDevice device(backend);
  EXPECT_EQ(device.DeviceCount(), 0);
  EXPECT_FALSE(device.Problem().empty());
  UsbBridge bridge(backend);
  EXPECT_EQ(bridge.staUsbOpen(0), kAtInvalidHandle);
  int count = -1;
  EXPECT_EQ(bridge.staUsbEnum(nullptr, 0, &count), kAtInvalidHandle);
  EXPECT_EQ(count, 0);
}

}  // namespace
