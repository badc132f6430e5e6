/*
 * Checks how smart-config fields become probe records, strings carried as scan SSIDs, and how
 * buildPass lays out a pass, with its limits, MAC text handling, the ProbeSender loop and the
 * nl80211 trigger-scan message. ProbeSender takes a WifiBackend and a Pause. The fakes here record
 * every scan with a virtual clock that only the pause advances, so the spacing, order, failures
 * and stop of a pass can be checked without real waiting. The expected record strings are worked
 * out by hand from the record layout.
 */
#include <gtest/gtest.h>

#include <linux/nl80211.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>

#include <string>

#include "Nl80211Backend.h"
#include "ProbeRecords.h"
#include "ProbeSender.h"

namespace torvix::smartcfg {
namespace {

const MacAddress kAccessPoint{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

std::vector<std::string> texts(const std::vector<ProbeRecord>& records) {
  std::vector<std::string> out;
  for (const ProbeRecord& r : records) out.emplace_back(r.text());
  return out;
}

// Views the key's characters as bytes without copying, so k must outlive the call.
std::vector<ProbeRecord> key(const std::string& k, int apiLevel) {
  return encodeField(FieldType::Key, std::span(reinterpret_cast<const std::uint8_t*>(k.data()), k.size()), apiLevel);
}

// Checksums worked out by hand from the layout: (sum of the characters) & 0x1F + '@'.
TEST(ProbeRecords, GoldenRecords) {
  // Worked checksum for the empty key: "]^_HBA@" sums to 549, 549 & 0x1F = 5, and '@' + 5 gives
  // 'E'. The fourth character, 'H', is '@' + 8, the record length.
  EXPECT_EQ(texts(key("", kApiLevelDirectedScan)), std::vector<std::string>{"]^_HBA@E"});
  // Each address byte becomes two characters, '@' plus each nibble, so 0x11 gives "AA". Six bytes
  // make 12 characters, and the record length is 20, written 'T'.
  EXPECT_EQ(texts(encodeField(FieldType::AccessPoint, kAccessPoint, kApiLevelDirectedScan)),
            std::vector<std::string>{"]^_T@A@@@AABBCCDDEEM"});
  // "ab": 0x61 0x62 -> "FAFB"; header ]^_ L B A @ with length 12 -> 'L'.
  EXPECT_EQ(texts(key("ab", kApiLevelDirectedScan)), std::vector<std::string>{"]^_LBA@FAFBX"});
}

TEST(ProbeRecords, UnusedSsidBytesAreZero) {
  const ProbeRecord record = key("", kApiLevelDirectedScan).front();
  EXPECT_EQ(record.length, 8u);
  for (std::size_t i = record.length; i < record.ssid.size(); ++i) EXPECT_EQ(record.ssid[i], 0) << i;
}

// A record is 8 characters plus 2 per key byte. The profiles level fits 11 bytes (8 + 22 = 30),
// and the directed-scan level fits 12 (8 + 24 = 32), so a 20-byte key splits 12 + 8 into 32 and
// 24. Characters 5 and 6 hold '@' plus the record count and '@' plus the index.
TEST(ProbeRecords, PiecesFollowTheChunkSizeOfTheApiLevel) {
  struct Case {
    std::size_t keyLength;
    int apiLevel;
    std::vector<std::size_t> recordLengths;
  };
  const Case cases[] = {
      {11, kApiLevelProfiles, {30}},
      {12, kApiLevelProfiles, {30, 10}},
      {12, kApiLevelDirectedScan, {32}},
      {13, kApiLevelDirectedScan, {32, 10}},
      {20, kApiLevelDirectedScan, {32, 24}},
  };
  for (const Case& c : cases) {
    const auto records = key(std::string(c.keyLength, 'k'), c.apiLevel);
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < records.size(); ++i) {
      lengths.push_back(records[i].length);
      EXPECT_EQ(records[i].ssid[5], '@' + records.size());
      EXPECT_EQ(records[i].ssid[6], '@' + i);
    }
    EXPECT_EQ(lengths, c.recordLengths) << c.keyLength << " at level " << c.apiLevel;
  }
}

// A pass is the key records, then the address record, then all of them again. So a 20-byte key
// gives 2 + 1 + 2 + 1 = 6 records, with matching records in both halves.
TEST(ProbeRecords, PassIsKeyAddressKeyAddress) {
  std::vector<ProbeRecord> records;
  ASSERT_EQ(buildPass(std::string(20, 'x'), kAccessPoint, kApiLevelDirectedScan, records), PassError::None);
  ASSERT_EQ(records.size(), 6u);
  const char types[] = {'B', 'B', '@', 'B', 'B', '@'};
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].ssid[4], types[i]) << i;
  EXPECT_EQ(records[0], records[3]);
  EXPECT_EQ(records[2], records[5]);
}

TEST(ProbeRecords, PassLimits) {
  std::vector<ProbeRecord> records;
  const std::size_t limit = maxKeyLength(kApiLevelDirectedScan);
  EXPECT_EQ(limit, 288u);
  // At the limit, the pass fills kMaxRecords exactly. One byte more fails with KeyTooLong, and a
  // zeroed address fails with NoAccessPoint; both leave records empty.
  EXPECT_EQ(buildPass(std::string(limit, 'x'), kAccessPoint, kApiLevelDirectedScan, records), PassError::None);
  EXPECT_EQ(records.size(), kMaxRecords);
  EXPECT_EQ(buildPass(std::string(limit + 1, 'x'), kAccessPoint, kApiLevelDirectedScan, records),
            PassError::KeyTooLong);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(buildPass("secret", MacAddress{}, kApiLevelDirectedScan, records), PassError::NoAccessPoint);
  EXPECT_TRUE(records.empty());
}

TEST(ProbeRecords, MacText) {
  MacAddress parsed{};
  EXPECT_TRUE(parseMac("00:11:22:33:44:55", parsed));
  EXPECT_EQ(parsed, kAccessPoint);
  EXPECT_EQ(formatMac(kAccessPoint), "00:11:22:33:44:55");
  // Rejected: empty text, only five groups, a non-hex digit, a three-digit group and a misplaced
  // colon.
  for (const char* bad : {"", "00:11:22:33:44", "00:11:22:33:44:5G", "00:11:22:33:44:555", "0011:22:33:44:55:"}) {
    EXPECT_FALSE(parseMac(bad, parsed)) << bad;
  }
}

// A Wi-Fi service that records the scans asked of it and when.
class FakeBackend : public WifiBackend {
 public:
  std::vector<WifiInterface> interfaces;
  std::vector<std::pair<std::string, std::string>> scans;  // interface, SSID
  // Must be set before any scan, since requestScan reads it to stamp each request.
  std::chrono::milliseconds* clock = nullptr;
  std::vector<std::chrono::milliseconds> scanTimes;
  // SIZE_MAX never equals a scan count, so by default nothing is refused.
  std::size_t refuseScan = SIZE_MAX;  // index of a scan the service refuses

  std::string name() const override { return "fake"; }
  bool listInterfaces(std::vector<WifiInterface>& out, std::string&) override {
    out = interfaces;
    return true;
  }
  bool requestScan(const WifiInterface& interface, const ProbeRecord& record, std::string& error) override {
    scanTimes.push_back(*clock);
    // Compares the number of earlier attempts with the index. The refused scan is still recorded,
    // so scans counts every attempt.
    if (scans.size() == refuseScan) {
      scans.emplace_back(interface.name, "refused");
      error = "busy";
      return false;
    }
    scans.emplace_back(interface.name, std::string(record.text()));
    return true;
  }
};

class CountingPause : public Pause {
 public:
  std::chrono::milliseconds now{0};
  // Adds each wait to the virtual clock and always reports that no stop came.
  bool wait(std::chrono::milliseconds duration, const std::atomic<bool>&) override {
    now += duration;
    return true;
  }
};

TEST(ProbeSender, SendsEveryRecordInOrderThreeSecondsApart) {
  CountingPause pause;
  FakeBackend backend;
  backend.clock = &pause.now;
  backend.interfaces = {{"wlan0", "1", false, "", {}}, {"wlan1", "2", true, "office", kAccessPoint}};
  std::vector<ProbeRecord> records;
  ASSERT_EQ(buildPass(std::string(20, 'x'), kAccessPoint, kApiLevelDirectedScan, records), PassError::None);
  ProbeSender sender(backend, pause);
  std::vector<std::size_t> progress;
  const PassReport report = sender.sendPass(records, [&](std::size_t done, std::size_t) { progress.push_back(done); },
                                            std::atomic<bool>{false});
  EXPECT_TRUE(report.ok());
  EXPECT_EQ(report.sent, 6u);
  ASSERT_EQ(backend.scans.size(), 6u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // wlan1 is used because it is the connected interface, not the first one listed.
    EXPECT_EQ(backend.scans[i].first, "wlan1") << "the connected adapter is used";
    EXPECT_EQ(backend.scans[i].second, records[i].text());
    // Scans go out at 0, 3000, …, 15000 ms. The clock ends at 18000 because a 3 s pause also
    // follows the last record.
    EXPECT_EQ(backend.scanTimes[i], std::chrono::milliseconds(3000 * i));
  }
  EXPECT_EQ(pause.now, std::chrono::milliseconds(18000));
  EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
}

TEST(ProbeSender, CountsFailuresAndGoesOn) {
  CountingPause pause;
  FakeBackend backend;
  backend.clock = &pause.now;
  backend.interfaces = {{"wlan0", "1", false, "", {}}};  // none connected: the last one listed
  // A 3-byte key gives 4 records, and the second is refused: 3 sent, 1 failed, and the service's
  // "busy" ends up in the report's error text.
  backend.refuseScan = 1;
  std::vector<ProbeRecord> records;
  ASSERT_EQ(buildPass("key", kAccessPoint, kApiLevelDirectedScan, records), PassError::None);
  ProbeSender sender(backend, pause);
  const PassReport report = sender.sendPass(records, nullptr, std::atomic<bool>{false});
  EXPECT_FALSE(report.ok());
  EXPECT_EQ(report.sent, 3u);
  EXPECT_EQ(report.failed, 1u);
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_NE(report.errors[0].find("busy"), std::string::npos);
  EXPECT_EQ(backend.scans.size(), 4u);
}

TEST(ProbeSender, NoAdapterFailsEveryRecordWithoutWaiting) {
  CountingPause pause;
  FakeBackend backend;
  backend.clock = &pause.now;
  std::vector<ProbeRecord> records;
  ASSERT_EQ(buildPass("key", kAccessPoint, kApiLevelDirectedScan, records), PassError::None);
  ProbeSender sender(backend, pause);
  const PassReport report = sender.sendPass(records, nullptr, std::atomic<bool>{false});
  // With no interface listed, every record counts as failed and the pause is never entered.
  EXPECT_TRUE(report.noAdapter);
  EXPECT_EQ(report.failed, records.size());
  EXPECT_EQ(pause.now, std::chrono::milliseconds(0));
}

TEST(ProbeSender, StopEndsThePass) {
  class StoppingPause : public Pause {
   public:
    // Returning false reports a stop, so the pass ends after its first scan.
    bool wait(std::chrono::milliseconds, const std::atomic<bool>&) override { return false; }
  } pause;
  FakeBackend backend;
  std::chrono::milliseconds now{0};
  backend.clock = &now;
  backend.interfaces = {{"wlan0", "1", true, "", kAccessPoint}};
  std::vector<ProbeRecord> records;
  ASSERT_EQ(buildPass("key", kAccessPoint, kApiLevelDirectedScan, records), PassError::None);
  ProbeSender sender(backend, pause);
  const PassReport report = sender.sendPass(records, nullptr, std::atomic<bool>{false});
  EXPECT_TRUE(report.stopped);
  EXPECT_EQ(backend.scans.size(), 1u);
}

// The trigger message parsed back with libnl: command, interface, SSID list.
TEST(Nl80211Backend, TriggerScanCarriesTheRecordAsItsOnlySsid) {
  const ProbeRecord record = encodeField(FieldType::AccessPoint, kAccessPoint, kApiLevelDirectedScan).front();
  constexpr int kFamily = 28;
  // The header's type must carry the family number passed in, and the interface attribute must
  // carry the 7. The test frees the message it got back.
  nl_msg* message = buildTriggerScan(kFamily, 7, record);
  ASSERT_NE(message, nullptr);
  nlmsghdr* header = nlmsg_hdr(message);
  EXPECT_EQ(header->nlmsg_type, kFamily);
  auto* generic = static_cast<genlmsghdr*>(nlmsg_data(header));
  EXPECT_EQ(generic->cmd, NL80211_CMD_TRIGGER_SCAN);
  nlattr* attrs[NL80211_ATTR_MAX + 1];
  ASSERT_EQ(genlmsg_parse(header, 0, attrs, NL80211_ATTR_MAX, nullptr), 0);
  ASSERT_NE(attrs[NL80211_ATTR_IFINDEX], nullptr);
  EXPECT_EQ(nla_get_u32(attrs[NL80211_ATTR_IFINDEX]), 7u);
  ASSERT_NE(attrs[NL80211_ATTR_SCAN_SSIDS], nullptr);
  std::vector<std::string> ssids;
  nlattr* ssid;
  int remaining;
  // Walks the nested SSID list. It must hold exactly one entry, equal to the record's text.
  nla_for_each_nested(ssid, attrs[NL80211_ATTR_SCAN_SSIDS], remaining) {
    ssids.emplace_back(static_cast<const char*>(nla_data(ssid)), static_cast<std::size_t>(nla_len(ssid)));
  }
  EXPECT_EQ(ssids, std::vector<std::string>{"]^_T@A@@@AABBCCDDEEM"});
  nlmsg_free(message);
}

}  // namespace
}  // namespace torvix::smartcfg
