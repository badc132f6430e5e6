// Image header checks, the two CRCs against their catalogue check values,
// the download block layout and the version text split of the information
// page.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <vector>
#include <string>

#include "AtProtocol.h"
#include "FwDownload.h"
#include "FwImage.h"
#include "SystemInfo.h"
#include "TestImages.h"

using namespace torvix::pages;
using fwtest::longImage;
using fwtest::pattern;
using fwtest::shortImage;

namespace {

// Checks the parts of the firmware-update code that need no module: both CRCs, ParseImageHeader on
// good and broken images of three families, BuildBlock and ParseBlock against a block laid out by
// hand with zlib, BlockCount, SplitVersionText, RefreshSystemInfo through a scripted client, the
// information labels and PacingDelayMs. parse() gives ParseImageHeader at most the first 56 bytes,
// the length of the third family's header, together with the real file size, as a caller that has
// read only the head of a file would. Most tests are tables run under SCOPED_TRACE, so a failing
// case names itself.
std::optional<ImageHeader> parse(const std::string& file) {
  return ParseImageHeader(reinterpret_cast<const unsigned char*>(file.data()), std::min<std::size_t>(file.size(), 56),
                          file.size());
}

}  // namespace

TEST(Crc, CatalogueCheckValues) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc8(check.data(), check.size()), 0x20);  // value of this variant, worked out apart in Python
  // 0xCBF43926 is the standard CRC-32 check value, the same one zlib's crc32 gives.
  EXPECT_EQ(Crc32(check.data(), check.size()), 0xCBF43926u);
  // Empty input returns the starting value 0 for both.
  EXPECT_EQ(Crc8("", 0), 0x00);
  EXPECT_EQ(Crc32("", 0), 0x00000000u);
}

TEST(Crc, RunningValuesAndLongDataAgreeWithReferences) {
  const std::string data = pattern(5000, 3);
  const std::uint8_t whole8 = Crc8(data.data(), data.size());
  EXPECT_EQ(whole8, fwtest::bitwiseCrc8(data));
  // The third argument carries a running value: the CRC of the first 1000 bytes, continued over
  // the other 4000, equals the CRC of all 5000.
  EXPECT_EQ(Crc8(data.data() + 1000, 4000, Crc8(data.data(), 1000)), whole8);
  const auto zlibCrc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  EXPECT_EQ(Crc32(data.data(), data.size()), zlibCrc);
  // The same split for CRC-32, at byte 777, checked against zlib.
  EXPECT_EQ(Crc32(data.data() + 777, data.size() - 777, Crc32(data.data(), 777)), zlibCrc);
}

TEST(ImageHeader, Table) {
  const std::string payload = pattern(1000);
  const std::string good = shortImage(payload);
  struct Case {
    const char* name;
    std::string file;
    bool accepted;
    ImageFamily family;
    std::uint64_t offset, length;
  };
  auto with = [](std::string file, std::size_t at, char byte) {
    file[at] = byte;
    return file;
  };
  std::string lengthPlusOne = good;
  // The short header's payload length is a big-endian 32-bit field at bytes 8 to 11; against a
  // 1000-byte payload, both 1001 and 999 must be refused.
  lengthPlusOne.replace(8, 4, fwtest::bigEndian32(1001));
  std::string lengthMinusOne = good;
  lengthMinusOne.replace(8, 4, fwtest::bigEndian32(999));
  std::string badType = longImage(payload, 0);
  // Byte 6 holds the third family's type; 0 and 1 are accepted, 2 is not.
  badType[6] = 2;
  std::string longWrongLength = longImage(payload, 1);
  longWrongLength.pop_back();
  // A type-1 image relabelled as type 0 is refused, so each type expects its own length.
  std::string typeZeroLengthAtType1 = longImage(payload, 1);
  typeZeroLengthAtType1[6] = 0;
  // A third-family length of 1056 is the 1000-byte payload plus the 56-byte header, at offset 0:
  // the whole file is sent as payload.
  const Case cases[] = {
      {"first family", good, true, ImageFamily::First, 16, 1000},
      {"second family", shortImage(payload, true), true, ImageFamily::Second, 16, 1000},
      {"third family type 0", longImage(payload, 0), true, ImageFamily::Third, 0, 1056},
      {"third family type 1", longImage(payload, 1), true, ImageFamily::Third, 0, 1056},
      {"header only, empty payload", shortImage(""), true, ImageFamily::First, 16, 0},
      {"wrong magic byte 0", with(good, 0, 0x65), false, {}, 0, 0},
      {"wrong magic byte 3", with(good, 3, 0x78), false, {}, 0, 0},
      {"length field one too many", lengthPlusOne, false, {}, 0, 0},
      {"length field one too few", lengthMinusOne, false, {}, 0, 0},
      {"truncated payload", good.substr(0, good.size() - 1), false, {}, 0, 0},
      {"truncated header", good.substr(0, 15), false, {}, 0, 0},
      {"empty file", "", false, {}, 0, 0},
      {"third family, unknown type", badType, false, {}, 0, 0},
      {"third family, size off by one", longWrongLength, false, {}, 0, 0},
      {"third family, length under the other type", typeZeroLengthAtType1, false, {}, 0, 0},
      {"third family, header cut", longImage(payload, 0).substr(0, 55), false, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto h = parse(c.file);
    ASSERT_EQ(h.has_value(), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(h->family, c.family);
    EXPECT_EQ(h->payloadOffset, c.offset);
    EXPECT_EQ(h->payloadLength, c.length);
  }
}

TEST(ImageHeader, FieldsOfTheShortHeader) {
  const std::string payload = pattern(300);
  const auto h = parse(shortImage(payload));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->crc8, fwtest::bitwiseCrc8(payload));
  EXPECT_EQ(h->year, 2014);
  EXPECT_EQ(h->month, 4);
  EXPECT_EQ(h->day, 15);
}

TEST(ImageHeader, ShortHeadBufferIsNeverReadPastItsLength) {
  // A caller that hands fewer bytes than a header is told "no", whatever
  // size the file claims.
  const std::string image = longImage(pattern(100), 0);
  EXPECT_FALSE(ParseImageHeader(reinterpret_cast<const unsigned char*>(image.data()), 20, image.size()));
  EXPECT_FALSE(ParseImageHeader(nullptr, 0, 100));
}

TEST(Block, LayoutAndCrcAgainstZlib) {
  struct Case {
    std::uint16_t number, count;
    std::size_t length;
  };
  // The first block of a one-block image, a full block, the last block of the 537-block transition
  // image (324 bytes), and the largest number and count with no data.
  for (const Case& c : {Case{0, 1, 1}, Case{3, 537, 512}, Case{536, 537, 324}, Case{0xFFFE, 0xFFFF, 0}}) {
    SCOPED_TRACE(c.number);
    const std::string data = pattern(c.length, c.number);
    std::array<unsigned char, kBlockBytes> block{};
    // Filled with 0xEE first, so any byte BuildBlock leaves unwritten, padding and trailing zeros
    // included, shows up in the comparison.
    block.fill(0xEE);
    BuildBlock(block, c.number, c.count, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // Expected bytes, laid out by hand.
    std::string expected;
    expected += static_cast<char>(c.number & 0xFF);
    expected += static_cast<char>(c.number >> 8);
    expected += static_cast<char>(c.count & 0xFF);
    expected += static_cast<char>(c.count >> 8);
    expected += data;
    expected.resize(516, '\0');
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(expected.data()), 516));
    expected += fwtest::littleEndian32(crc);
    expected.append(8, '\0');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), block.size()), expected);
    const auto fields = ParseBlock(block.data(), block.size());
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->number, c.number);
    EXPECT_EQ(fields->count, c.count);
    // A one-bit change inside the payload makes ParseBlock's CRC check fail.
    block[100] ^= 1;
    EXPECT_FALSE(ParseBlock(block.data(), block.size()));
  }
}

TEST(Block, CountRoundsUp) {
  // Ceiling division by 512: 513 bytes need a second block, and 274756 bytes need 537.
  EXPECT_EQ(BlockCount(0), 0u);
  EXPECT_EQ(BlockCount(1), 1u);
  EXPECT_EQ(BlockCount(512), 1u);
  EXPECT_EQ(BlockCount(513), 2u);
  EXPECT_EQ(BlockCount(274756), 537u);
}

TEST(SystemInfoPage, VersionSplitTable) {
  struct Case {
    const char* version;
    const char* hardware;
    const char* firmware;
    const char* release;
  };
  // The split drops the first character of each part: in "HW1,FW2" the hardware part is "W1" and
  // the firmware part "W2".
  const Case cases[] = {
      // L = 38, h = 13: the release time is the last L - h - 11 = 14 characters.
      {"H1.00.00.0001,F1.01.00, 20140415 10:22", "1.00.00.0001", "1.01.00", "20140415 10:22"},
      {"H1.00.00.0001,F1.01.00", "1.00.00.0001", "1.01.00", ""},
      {"HW1,FW2", "W1", "W2", ""},
      {"no comma here at all", "", "o comma", "re at all"},
      {"", "", "", ""},
      // Texts shorter than their parts: nothing is read past the end.
      {",", "", "", ""},
      {"H,", "", "", ""},
      {"H1,F", "1", "", ""},
      {"H1,F1.0", "1", "1.0", ""},
      {"H1.00,F1.01.00 ", "1.00", "1.01.00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // The MAC field holds "keep" to show that the split never touches it; every case overwrites
    // the other three fields.
    SystemInfo info{"keep", "x", "y", "z"};
    SplitVersionText(c.version, info);
    EXPECT_EQ(info.mac, "keep");
    EXPECT_EQ(info.hardwareVersion, c.hardware);
    EXPECT_EQ(info.firmwareVersion, c.firmware);
    EXPECT_EQ(info.releaseTime, c.release);
  }
}

// A client that records the calls of a refresh and fails the named one.
class ScriptedInfoClient : public SystemInfoClient {
 public:
  // failing names the one call that returns nonzero: enable 7, disable 8, mac 5, version 6.
  explicit ScriptedInfoClient(std::string failing) : failing_(std::move(failing)) {}
  int staWlWorkEnable(int value) override {
    calls.push_back("enable " + std::to_string(value));
    return failing_ == "enable" ? 7 : 0;
  }
  int staWlWorkDisable() override {
    calls.push_back("disable");
    return failing_ == "disable" ? 8 : 0;
  }
  int staQueryMac(unsigned char mac[6]) override {
    calls.push_back("mac");
    // The MAC bytes are written even on the failing path, so a MAC that stays "old" shows that the
    // refresh drops them after an error.
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<unsigned char>(0xA0 + i);
    return failing_ == "mac" ? 5 : 0;
  }
  int staQueryVersion(char* version) override {
    calls.push_back("version");
    // A module that fills the whole buffer without a terminator.
    std::memset(version, 'x', torvix::link::kVersionCapacity);
    // The text starts with "H,", so the hardware part is empty and everything after the comma goes
    // to the firmware and release time.
    version[0] = 'H';
    version[1] = ',';
    return failing_ == "version" ? 6 : 0;
  }
  std::vector<std::string> calls;

 private:
  std::string failing_;
};

TEST(SystemInfoPage, RefreshLeavesTheWorkStateOnEveryPath) {
  struct Case {
    const char* failing;
    int result;
    std::vector<std::string> calls;
    const char* mac;
  };
  // A full refresh enables work with 204, reads the MAC and then the version, and disables again.
  const std::vector<std::string> all{"enable 204", "mac", "version", "disable"};
  // A failing enable ends the refresh at once; a failing MAC read skips the version but still
  // disables; a failing version or disable call keeps the MAC read. Each failure returns its
  // call's code.
  const Case cases[] = {
      {"", 0, all, "A0-A1-A2-A3-A4-A5"},
      {"enable", 7, {"enable 204"}, "old"},
      {"mac", 5, {"enable 204", "mac", "disable"}, "old"},
      {"version", 6, all, "A0-A1-A2-A3-A4-A5"},
      {"disable", 8, all, "A0-A1-A2-A3-A4-A5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    ScriptedInfoClient client(c.failing);
    SystemInfo info{"old", "hw", "fw", "time"};
    EXPECT_EQ(RefreshSystemInfo(client, info), c.result);
    EXPECT_EQ(client.calls, c.calls);
    EXPECT_EQ(info.mac, c.mac);
    // Only a version answer replaces the version fields.
    const bool versionRead = std::string(c.failing) != "version" && c.result != 7 && c.result != 5;
    EXPECT_EQ(info.hardwareVersion, versionRead ? "" : "hw");
    if (versionRead) {
      // With L = kVersionCapacity - 1 characters taken and the comma at h = 1, the rule L - h - 11
      // gives kVersionCapacity - 13, so the unterminated last byte is not counted.
      EXPECT_EQ(info.releaseTime.size(), torvix::link::kVersionCapacity - 1 - 1 - 8 - 3);
    }
  }
}

TEST(SystemInfoPage, LabelsInBothLanguages) {
  EXPECT_STREQ(SystemInfoLabel(0, torvix::kChinese), "MAC地址:");
  EXPECT_STREQ(SystemInfoLabel(3, torvix::kEnglish), "Release Time:");
  // Index 4 is past the four labels and gives an empty string.
  EXPECT_STREQ(SystemInfoLabel(4, torvix::kEnglish), "");
}

TEST(Pacing, SlowSerialLinesGetTheLongerPause) {
  // On a paced line, 9600 baud and below gets 150 ms and faster lines get 50 ms; an unpaced link
  // gets 50 ms at any speed.
  EXPECT_EQ(PacingDelayMs(true, 9600), 150);
  EXPECT_EQ(PacingDelayMs(true, 4800), 150);
  EXPECT_EQ(PacingDelayMs(true, 19200), 50);
  EXPECT_EQ(PacingDelayMs(true, 115200), 50);
  EXPECT_EQ(PacingDelayMs(false, 9600), 50);  // USB bridge or wireless link
}
