// The profile file: the export of every model type byte for byte, reading
// files written in other styles, each faulty key's message with the rest
// still read, the refusals, and Import/Export on the configuration page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "ConfigPage.h"
#include "FakeClient.h"
#include "PrivateProfile.h"
#include "ProfileFile.h"
#include "ScriptedUi.h"
#include "SameConfig.h"

namespace torvix::config {
namespace {

namespace fs = std::filesystem;
using testing::FakeClient;
using testing::sampleModule;
using testing::ScriptedUi;

// Returns the directory named by the PROFILE_DATA_DIR macro. The profile_typeN.cfg fixtures and
// the Windows-style file are read from there.
std::string dataDir() { return PROFILE_DATA_DIR; }

// Reads the whole file in binary mode, so CRLF line ends reach the byte-for-byte comparisons
// unchanged. A file that cannot be opened inserts nothing into the stream and yields an empty
// string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binary and truncating, so the bytes land exactly as given, with no line-end translation and no
// leftover tail from a longer earlier file. This is how each test plants an edited fixture before
// reading it.
void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A fresh directory per test, removed afterwards.
class ProfileDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the process id, the suite name and the test name, so concurrent
    // test processes and different tests never share a folder.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("torvix-profile-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    // Clears whatever a previous run with the same process id and test name left behind before
    // recreating the directory.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Removes the directory with every file the test wrote in it, including the p.cfg rewritten by
  // the table-driven tests.
  void TearDown() override { fs::remove_all(dir_); }
  // Joins a bare file name under the per-test directory. The page tests later show only this bare
  // name in their messages.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// The record make_profiles.py writes the fixtures for.
ModuleConfig sample() {
  // Starts from a cleared record, so every field not set below has a known value when sameRecord
  // compares whole records.
  ModuleConfig r;
  clearConfig(r);
  copyText(r.ssid, "factory-ap");
  r.encry = 2;
  // Key format, index and text. The key text is filled just below because the braces leave it
  // empty.
  r.KeyType = {1, 3, {}};
  copyText(r.KeyType.key, "abcdefghijklm");
  NetAddressSetting& n = r.netAddress;
  n.mode = 1;
  copyText(n.ip, "10.1.2.3");
  copyText(n.mask, "255.255.0.0");
  copyText(n.gateway, "10.1.0.1");
  copyText(n.dns, "10.1.0.2");
  copyText(n.pppUser, "pppuser");
  copyText(n.pppPassword, "ppppass");
  r.autoMode = 0;
  r.autoLink.protocol = 1;
  r.autoLink.role = 0;
  copyText(r.autoLink.host, "server.example");
  r.autoLink.port = 8899;
  r.workType = 1;
  copyText(r.localDomainName, "mod-a");
  AdvanceConfig& a = r.m_advance;
  // A fixed BSSID with its six bytes. The "bssid of ten digits" row keeps the first five of these
  // bytes and zeroes the last.
  a.bssid = {1, {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}};
  a.channel = {1, 6};
  // The channel list is a bit mask. The writer test shows 0x5 written as "ChList=5", and the fault
  // row shows the text 4000 read back as 0x4000, so the file holds it in hex.
  a.channelList = 0x3FFF;
  a.netType = 1;
  a.adhocAutoCreate = 1;
  a.rate = {1, 3};
  a.UartType = {57600, 0, 2, 1};
  // The frame period (50) must stay below the escape time (300) set below. The fault rows show a
  // period of 300 refused with kEscapeOrder while 299 reads without a message.
  a.framePeriod = 50;
  a.frameLength = 512;
  // Written as two lowercase hex digits. The writer test expects 0x0A to appear as "Escape=0a".
  a.escapeChar = 0x1B;
  a.escapeTime = 300;
  a.web = {1, 8080};
  a.gpio1Mode = 2;
  a.commandMode = 1;
  a.roaming = 1;
  a.retry = 5;
  copyText(a.systemPassword, "abc123");
  // Only a type 4 file holds these AODV values; sampleAsRead resets them for every other type.
  a.aodv = {1, 0, 1, 0, -70};
  a.ssidBroadcast = 1;
  a.powerSave = 1;
  a.wps.mode = 1;
  copyText(a.wps.pin, "12345670");
  a.alwaysOnline.enable = 1;
  copyText(a.alwaysOnline.ssid, "backup");
  a.alwaysOnline.encrypt = 1;
  copyText(a.alwaysOnline.key, "87654321");
  a.ddns.enable = 1;
  copyText(a.ddns.user, "duser");
  copyText(a.ddns.password, "dpass");
  a.upnp = 1;
  copyText(a.deviceName, "dev-one");
  a.countryCode = 3;
  a.portMode = 2;
  return r;
}

// What reading a type's fixture gives: the sample without the fields the
// type's file does not hold.
ModuleConfig sampleAsRead(ModelType type) {
  // Worked example for type 7: the PPPoE account, powerSave, the AODV block and the WPS,
  // always-online, DDNS, UPnP, device name, country and port-mode fields are cleared. workType,
  // localDomainName, ssidBroadcast and the frame and escape fields keep the sample's values.
  ModuleConfig r = sample();
  AdvanceConfig& a = r.m_advance;
  // A value-initialised record supplies the zeroed sub-structures copied over the fields a type
  // does not hold.
  AdvanceConfig none{};
  // The sample's static address: no PPPoE account is read.
  std::memset(r.netAddress.pppUser, 0, sizeof r.netAddress.pppUser);
  std::memset(r.netAddress.pppPassword, 0, sizeof r.netAddress.pppPassword);
  // Types below 6 have no work type, local domain name or SSID-broadcast key.
  if (type < 6) {
    r.workType = 0;
    std::memset(r.localDomainName, 0, sizeof r.localDomainName);
    a.ssidBroadcast = 0;
  }
  // Only types 9 and 10 carry the power-save key.
  if (type < 9) a.powerSave = 0;
  if (type != 4) a.aodv = none.aodv;
  // From type 8 on, the frame period and escape keys are absent. From type 9 on, the frame length
  // is absent too.
  if (type >= 8) a.framePeriod = a.escapeChar = a.escapeTime = 0;
  if (type >= 9) a.frameLength = 0;
  // The WPS, always-online, DDNS, UPnP, device-name, country and port-mode keys exist only from
  // type 8 on.
  if (type < 8) {
    a.wps = none.wps;
    a.alwaysOnline = none.alwaysOnline;
    a.ddns = none.ddns;
    a.upnp = 0;
    std::memset(a.deviceName, 0, sizeof a.deviceName);
    a.countryCode = 0;
    a.portMode = 0;
  }
  return r;
}

// Whole-record comparison through the shared helper. Its failure names no field, so the
// SCOPED_TRACE labels are what point at the failing case.
bool sameRecord(const ModuleConfig& a, const ModuleConfig& b) { return testing::sameConfig(a, b); }

// Collects the fault messages in the order the reader recorded them. Tests compare this list
// whole, so both order and count matter.
std::vector<std::string> messagesOf(const ProfileFile& file) {
  std::vector<std::string> out;
  for (const ProfileFault& f : file.faults()) out.push_back(f.message);
  return out;
}

TEST_F(ProfileDir, ExportOfEveryModelTypeMatchesItsFixtureByteForByte) {
  // Walks the ten model types the fixtures exist for, numbered 1 to 10.
  for (ModelType type = 1; type <= 10; ++type) {
    SCOPED_TRACE(type);
    ProfileFile file;
    const std::string out = path("export.cfg");
    // The writer keeps lines it does not own when writing over a file (see
    // WritingOverAFileOfAnotherTypeKeepsItsOtherLines). Removing the file first keeps the previous
    // type's keys out of this comparison.
    fs::remove(out);
    ASSERT_TRUE(file.WriteProfile(sample(), type, kEnglish, out));
    EXPECT_EQ(slurp(out), slurp(dataDir() + "/profile_type" + std::to_string(type) + ".cfg"));
    // After a successful write, the writer remembers the path it wrote to.
    EXPECT_EQ(file.writePath(), out);
  }
}

TEST_F(ProfileDir, EveryFixtureReadsBackWithoutMessages) {
  for (ModelType type = 1; type <= 10; ++type) {
    SCOPED_TRACE(type);
    ProfileFile file;
    ModuleConfig read;
    // Each fixture must read with no fault at all and give the sample minus the fields the type's
    // file does not hold.
    ASSERT_TRUE(file.ReadProfile(read, type, kEnglish, dataDir() + "/profile_type" + std::to_string(type) + ".cfg"));
    EXPECT_TRUE(file.faults().empty()) << ::testing::PrintToString(messagesOf(file));
    EXPECT_TRUE(sameRecord(read, sampleAsRead(type)));
  }
}

// The in-memory forms read and write exactly what the file forms do.
TEST_F(ProfileDir, TextFormsMatchTheFileForms) {
  for (ModelType type = 1; type <= 10; ++type) {
    SCOPED_TRACE(type);
    const std::string fixture = slurp(dataDir() + "/profile_type" + std::to_string(type) + ".cfg");
    ProfileFile file;
    std::string text;
    // The text form must produce the same bytes the file form writes, CRLF line ends included.
    ASSERT_TRUE(file.WriteProfileText(sample(), type, text));
    EXPECT_EQ(text, fixture);
    ModuleConfig read;
    ASSERT_TRUE(file.ReadProfileText(read, type, kEnglish, fixture));
    EXPECT_TRUE(file.faults().empty()) << ::testing::PrintToString(messagesOf(file));
    // Reading from memory records no path, unlike ReadProfile.
    EXPECT_TRUE(file.readPath().empty());
    EXPECT_TRUE(sameRecord(read, sampleAsRead(type)));
  }
  ProfileFile file;
  ModuleConfig read;
  // A Version key naming another type refuses the read and leaves at least one fault.
  EXPECT_FALSE(file.ReadProfileText(read, 3, kEnglish, "[Base Set]\r\nVersion=4\r\n")) << "another type is refused";
  EXPECT_FALSE(file.faults().empty());
}

TEST_F(ProfileDir, WriterFormsOfKeysThatDependOnOtherFields) {
  ModuleConfig r = sample();
  r.encry = 0;  // an open network: no key written, whatever the record holds
  r.autoLink.role = 1;
  // Expected back as "PassTime=300" in the text, since a server role writes its time-out rather
  // than a host.
  setAutoLinkTimeout(r.autoLink, 300);
  r.m_advance.bssid.fixed = 0;
  r.m_advance.channel.fixed = 0;
  r.m_advance.netType = 0;
  r.m_advance.web.enable = 0;
  // Written without leading zeros: 0x5 must appear as "ChList=5".
  r.m_advance.channelList = 0x5;
  r.m_advance.escapeChar = 0x0A;
  ProfileFile file;
  ASSERT_TRUE(file.WriteProfile(r, 1, kEnglish, path("p.cfg")));
  const std::string text = slurp(path("p.cfg"));
  // Each listed line is the writer's form for a field the settings above switch off: an empty key
  // for the open network, an empty host for the server role, "0" for an automatic BSSID and
  // channel, no ad hoc creation outside ad hoc, and port 0 with the web server disabled.
  for (const char* line : {"KeyType=0\r\n", "KeyId=0\r\n", "Key=\r\n", "Host=\r\n", "PassTime=300\r\n", "Bssid=0\r\n",
                           "ChSet=0\r\n", "AdhocAutoBuild=0\r\n", "WebsPort=0\r\n", "ChList=5\r\n", "Escape=0a\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;

  r.encry = 4;  // a WPA mode: the key and its format, no index
  ASSERT_TRUE(file.WriteProfile(r, 1, kEnglish, path("wpa.cfg")));
  const std::string wpa = slurp(path("wpa.cfg"));
  // The three key lines stay adjacent, and the index is written as 0 for a WPA mode.
  EXPECT_NE(wpa.find("KeyType=1\r\nKeyId=0\r\nKey=abcdefghijklm\r\n"), std::string::npos);
}

TEST_F(ProfileDir, WritingOverAFileOfAnotherTypeKeepsItsOtherLines) {
  const std::string p = path("shared.cfg");
  ProfileFile file;
  // Type 4 writes its AODV section first. The type 9 write to the same path then updates only its
  // own keys.
  ASSERT_TRUE(file.WriteProfile(sample(), 4, kEnglish, p));
  ASSERT_TRUE(file.WriteProfile(sample(), 9, kEnglish, p));
  const std::string text = slurp(p);
  EXPECT_NE(text.find("Version=9\r\n"), std::string::npos);
  EXPECT_NE(text.find("[AODV Set]\r\n"), std::string::npos);  // left from the type 4 file
  // The escape keys exist only below type 8, so this line can only be left over from the type 4
  // write.
  EXPECT_NE(text.find("EscapeTime=300"), std::string::npos);
  ModuleConfig read;
  ASSERT_TRUE(file.ReadProfile(read, 9, kEnglish, p));
  EXPECT_TRUE(file.faults().empty());
  EXPECT_TRUE(sameRecord(read, sampleAsRead(9)));  // the old keys are not taken
}

TEST_F(ProfileDir, AFileThatCannotBeWrittenIsReported) {
  ProfileFile file;
  // Both a missing parent directory and a path that is itself a directory make WriteProfile return
  // false rather than report success.
  EXPECT_FALSE(file.WriteProfile(sample(), 1, kEnglish, path("no-such-dir/p.cfg")));
  EXPECT_FALSE(file.WriteProfile(sample(), 1, kEnglish, dir_.string()));  // a directory
  // A text the file cannot hold on one line is not silently dropped.
  ModuleConfig broken = sample();
  // An SSID holding CRLF would split into two lines, so the writer refuses the whole file rather
  // than cut the value.
  copyText(broken.ssid, "two\r\nlines");
  EXPECT_FALSE(file.WriteProfile(broken, 1, kEnglish, path("broken.cfg")));
}

TEST_F(ProfileDir, ValuesWithBlanksOrQuotesRoundTrip) {
  ModuleConfig r = sample();
  // Leading and trailing blanks and embedded double quotes must survive the write and read
  // unchanged.
  copyText(r.ssid, " lead and trail ");
  copyText(r.KeyType.key, "\"quoted\"");
  ProfileFile file;
  ASSERT_TRUE(file.WriteProfile(r, 1, kEnglish, path("p.cfg")));
  ModuleConfig read;
  ASSERT_TRUE(file.ReadProfile(read, 1, kEnglish, path("p.cfg")));
  EXPECT_STREQ(read.ssid, " lead and trail ");
  EXPECT_STREQ(read.KeyType.key, "\"quoted\"");
}

TEST_F(ProfileDir, WindowsStyleFileReadsLikeTheExport) {
  // Other letter case, blanks around names, comments, unknown keys and
  // sections, quoted values, a BOM-less CRLF file with a last line unended.
  ProfileFile file;
  ModuleConfig windows;
  // Read as type 7. The file differs in layout only, so it must give exactly the type 7 record
  // with no faults.
  ASSERT_TRUE(file.ReadProfile(windows, 7, kEnglish, dataDir() + "/profile_windows_style.cfg"));
  EXPECT_TRUE(file.faults().empty()) << ::testing::PrintToString(messagesOf(file));
  EXPECT_TRUE(sameRecord(windows, sampleAsRead(7)));

  // The same file with LF line ends.
  std::string lf = slurp(dataDir() + "/profile_windows_style.cfg");
  // Erases just the CR of each CRLF, leaving a lone LF. The search restarts from the start each
  // time, which is enough because every pass removes one CR.
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  spit(path("lf.cfg"), lf);
  ModuleConfig unix;
  ASSERT_TRUE(file.ReadProfile(unix, 7, kEnglish, path("lf.cfg")));
  EXPECT_TRUE(sameRecord(unix, sampleAsRead(7)));
}

// Replaces (or with nullptr removes) one key's line of a type's fixture.
std::string withKey(ModelType type, const std::string& section, const std::string& key, const char* value) {
  // Works on the CRLF fixture text. A key is matched only as "\r\nKey=" after its section header,
  // so "Key=" never matches "KeyType=", and the Key of "Wireless Set" is found before the Key of
  // "Advance System Set".
  std::string text = slurp(dataDir() + "/profile_type" + std::to_string(type) + ".cfg");
  const std::size_t sec = text.find("[" + section + "]\r\n");
  EXPECT_NE(sec, std::string::npos) << section;
  const std::size_t at = text.find("\r\n" + key + "=", sec);
  EXPECT_NE(at, std::string::npos) << key;
  // Starting two past the match skips the CRLF that opens the key's own line, finding the end of
  // that line.
  const std::size_t end = text.find("\r\n", at + 2);
  // Replaces the line from its leading CRLF up to the next one. With a nullptr value the line
  // vanishes completely, and the following CRLF joins the neighbours.
  text.replace(at, end - at, value ? "\r\n" + key + "=" + value : std::string());
  return text;
}

struct FaultRow {
  const char* name;
  ModelType type;
  const char* section;
  const char* key;
  // A nullptr value removes the key's line; any other value, even "", replaces the text after '='.
  const char* value;                        // nullptr: the key is missing
  std::vector<std::string> messages;        // English, in order
  // Applied to sampleAsRead(type) to give the record the read must produce, faulty values
  // included, since a fault does not stop the reading.
  std::function<void(ModuleConfig&)> field;  // the sample as read, with what this row changes
};

// The one message that is not per key: it reports an EscapePeriod that is not below EscapeTime.
const std::string kEscapeOrder = "The EscapePeriod is less than EcapeTime，import failed！";

// The common message form. Rows whose keys use other wording (SSID, DNS, Work Type, the WPS PIN
// and others) spell out their text instead.
std::string msgOf(const char* key) { return std::string("The ") + key + " in profile error，import failed！"; }

TEST_F(ProfileDir, EachFaultyKeyIsReportedAndTheRestStillReads) {
  // Seventy characters against a key field that keeps 64, as the "key too long" row's expected
  // record shows.
  static const std::string kLongKey(70, 'k');
  // Each row tells how the reader treats one bad value. It is either stored as read with a message
  // (encry 255), cut with a message (the 35-character SSID kept to 32), or taken quietly (port
  // "8080.9" becomes 8080, "1e300" saturates to 2147483647).
  const FaultRow rows[] = {
      {"ssid missing", 1, "Wireless Set", "Ssid", nullptr, {"The SSID in profile error,import failed！"},
       [](ModuleConfig& r) { std::memset(r.ssid, 0, sizeof r.ssid); }},
      {"ssid too long is cut", 1, "Wireless Set", "Ssid", "0123456789abcdef0123456789abcdefXYZ",
       {"The SSID in profile error,import failed！"},
       [](ModuleConfig& r) { copyText(r.ssid, "0123456789abcdef0123456789abcdef"); }},
      {"ssid before a semicolon", 1, "Wireless Set", "Ssid", "abc;def", {},
       [](ModuleConfig& r) { copyText(r.ssid, "abc"); }},
      {"ssid empty before a semicolon is present", 1, "Wireless Set", "Ssid", ";def", {},
       [](ModuleConfig& r) { std::memset(r.ssid, 0, sizeof r.ssid); }},
      {"encry 8 stands", 1, "Wireless Set", "Encry", "8", {msgOf("Encry")},
       [](ModuleConfig& r) {
         r.encry = 8;
         // A WEP index is not read for mode 8, so the sample's index is dropped to 0 here and in
         // the next two rows.
         r.KeyType.KeyId = 0;  // an index only for WEP
       }},
      {"encry 8 of a mixed-cipher model", 7, "Wireless Set", "Encry", "8", {},
       [](ModuleConfig& r) {
         r.encry = 8;
         r.KeyType.KeyId = 0;
       }},
      {"encry unknown elsewhere", 1, "Wireless Set", "Encry", "255", {msgOf("Encry")},
       [](ModuleConfig& r) {
         r.encry = 255;
         r.KeyType.KeyId = 0;
       }},
      {"key type 2", 1, "Wireless Set", "KeyType", "2", {msgOf("KeyType")},
       [](ModuleConfig& r) { r.KeyType.format = 2; }},
      {"key index 5", 1, "Wireless Set", "KeyId", "5", {msgOf("KeyId")}, [](ModuleConfig& r) { r.KeyType.KeyId = 5; }},
      {"key index 4 is a page's index", 1, "Wireless Set", "KeyId", "4", {},
       [](ModuleConfig& r) { r.KeyType.KeyId = 4; }},
      {"key too long", 1, "Wireless Set", "Key", kLongKey.c_str(), {msgOf("Key")},
       [](ModuleConfig& r) { copyText(r.KeyType.key, kLongKey.substr(0, 64).c_str()); }},
      {"net type 3", 1, "Net Set", "Net Type", "3", {msgOf("Net Type")},
       [](ModuleConfig& r) { r.netAddress = NetAddressSetting{3, {}, {}, {}, {}, {}, {}}; }},
      {"gateway missing", 1, "Net Set", "NetGate", nullptr, {msgOf("NetGate")},
       [](ModuleConfig& r) { std::memset(r.netAddress.gateway, 0, 33); }},
      {"dns missing", 5, "Net Set", "Dns", nullptr, {"The DNS in profile error，import failed！"},
       [](ModuleConfig& r) { std::memset(r.netAddress.dns, 0, 33); }},
      {"ppp user missing", 2, "Net Set", "PPP User", nullptr, {},  // read only in the PPPoE mode
       [](ModuleConfig& r) { std::memset(r.netAddress.pppUser, 0, 33); }},
      {"mode on off 2", 1, "Auto Mode", "ModeEn", "2", {msgOf("ModeEn")},
       [](ModuleConfig& r) {
         // A ModeEn other than 0 leaves the socket keys unread, so the whole auto-link block stays
         // default.
         r.autoMode = 2;
         r.autoLink = AutoLinkSetting{};
       }},
      {"protocol 2", 1, "Auto Mode", "Protocol", "2", {msgOf("Protocol")},
       [](ModuleConfig& r) { r.autoLink.protocol = 2; }},
      {"host missing", 1, "Auto Mode", "Host", nullptr, {msgOf("Host")},
       [](ModuleConfig& r) { std::memset(r.autoLink.host, 0, sizeof r.autoLink.host); }},
      {"port missing", 1, "Auto Mode", "Port", nullptr, {msgOf("Port")}, [](ModuleConfig& r) { r.autoLink.port = 0; }},
      {"port real cut toward zero", 1, "Auto Mode", "Port", "8080.9", {},
       [](ModuleConfig& r) { r.autoLink.port = 8080; }},
      {"port huge saturates", 1, "Auto Mode", "Port", "1e300", {},
       [](ModuleConfig& r) { r.autoLink.port = 2147483647; }},
      {"baud 230400", 1, "Uart Set", "BaudRate", "230400", {msgOf("BaudRate")},
       [](ModuleConfig& r) { r.m_advance.UartType.baud = 230400; }},
      {"data bits 01 is not 1", 1, "Uart Set", "DataBit", "01", {msgOf("DataBit")},
       [](ModuleConfig& r) { r.m_advance.UartType.ByteSize = 1; }},
      {"stop bits 3", 1, "Uart Set", "StopBit", "3", {msgOf("StopBit")},
       [](ModuleConfig& r) { r.m_advance.UartType.stopBits = 3; }},
      {"parity missing", 1, "Uart Set", "Parity", nullptr, {msgOf("Parity")},
       [](ModuleConfig& r) { r.m_advance.UartType.parity = 0; }},
      {"channel list 4000", 1, "Advance Wireless Set", "ChList", "4000", {msgOf("ChList")},
       [](ModuleConfig& r) { r.m_advance.channelList = 0x4000; }},
      {"channel 15 still fixed", 1, "Advance Wireless Set", "ChSet", "15", {msgOf("ChSet")},
       [](ModuleConfig& r) { r.m_advance.channel = {1, 15}; }},
      {"channel 0 automatic", 1, "Advance Wireless Set", "ChSet", "0", {},
       [](ModuleConfig& r) { r.m_advance.channel = {0, 0}; }},
      {"net type empty means ad hoc", 1, "Advance Wireless Set", "NetType", "", {msgOf("NetType")},
       [](ModuleConfig&) {}},
      {"rate 29", 1, "Advance Wireless Set", "MaxRate", "29", {msgOf("MaxRate")},
       [](ModuleConfig& r) { r.m_advance.rate.maxRate = 29; }},
      {"bssid of ten digits", 1, "Advance Wireless Set", "Bssid", "001122AABB", {msgOf("Bssid")},
       [](ModuleConfig& r) { r.m_advance.bssid.mac[5] = 0; }},
      {"bssid upper case", 1, "Advance Wireless Set", "Bssid", "001122AABBCC", {}, [](ModuleConfig&) {}},
      {"bssid 0 automatic", 1, "Advance Wireless Set", "Bssid", "0", {},
       [](ModuleConfig& r) { r.m_advance.bssid.fixed = 0; std::memset(r.m_advance.bssid.mac, 0, 6); }},
      {"retry 256", 1, "Advance Wireless Set", "ReConNum", "256", {msgOf("ReConNum")},
       [](ModuleConfig& r) { r.m_advance.retry = 256; }},
      {"roaming 2", 1, "Advance Wireless Set", "RoamEn", "2", {msgOf("RoamEn")},
       [](ModuleConfig& r) { r.m_advance.roaming = 2; }},
      {"power save 2", 9, "Advance Wireless Set", "WPSM", "2", {msgOf("WPSM")},
       [](ModuleConfig& r) { r.m_advance.powerSave = 2; }},
      {"ssid broadcast missing", 6, "Advance Wireless Set", "Enable SSID Broadcast", nullptr,
       {msgOf("Enable SSID Broadcast")}, [](ModuleConfig& r) { r.m_advance.ssidBroadcast = 0; }},
      {"escape of three digits stands", 1, "Advance System Set", "Escape", "1bc", {msgOf("Escape")},
       [](ModuleConfig& r) { r.m_advance.escapeChar = 0x1BC; }},
      {"escape time 99", 1, "Advance System Set", "EscapeTime", "99", {msgOf("EscapeTime")},
       [](ModuleConfig& r) { r.m_advance.escapeTime = 99; }},
      {"period equal to escape time", 1, "Advance System Set", "EscapePeriod", "300", {kEscapeOrder},
       [](ModuleConfig& r) { r.m_advance.framePeriod = 300; }},
      {"period just below escape time", 1, "Advance System Set", "EscapePeriod", "299", {},
       [](ModuleConfig& r) { r.m_advance.framePeriod = 299; }},
      {"period negative", 1, "Advance System Set", "EscapePeriod", "-1", {msgOf("EscapePeriod")},
       [](ModuleConfig& r) { r.m_advance.framePeriod = -1; }},
      {"frame length 31", 1, "Advance System Set", "EscapeLength", "31", {msgOf("EscapeLength")},
       [](ModuleConfig& r) { r.m_advance.frameLength = 31; }},
      {"web 2", 1, "Advance System Set", "WebsEn", "2", {msgOf("WebsEn")},
       [](ModuleConfig& r) { r.m_advance.web.enable = 2; }},
      {"gpio 3", 1, "Advance System Set", "Gpio1Mode", "3", {msgOf("Gpio1Mode")},
       [](ModuleConfig& r) { r.m_advance.gpio1Mode = 3; }},
      {"command mode 2", 1, "Advance System Set", "ComMode", "2", {msgOf("ComMode")},
       [](ModuleConfig& r) { r.m_advance.commandMode = 2; }},
      {"password of five", 1, "Advance System Set", "Key", "abc12", {msgOf("Key")},
       [](ModuleConfig& r) { copyText(r.m_advance.systemPassword, "abc12"); }},
      {"password of seven is cut", 1, "Advance System Set", "Key", "abc1234", {msgOf("Key")},
       [](ModuleConfig&) {}},
      {"signal without a check", 4, "AODV Set", "Signal", "-120", {},
       [](ModuleConfig& r) { r.m_advance.aodv.signal = -120; }},
      {"work type missing", 7, "Wireless Set", "Work Type", nullptr, {"The Work Type in profile error,import failed！"},
       [](ModuleConfig& r) { r.workType = 0; }},
      {"ddns password missing", 8, "Advance System Set", "DDNS Password", nullptr, {msgOf("DDNS Password")},
       [](ModuleConfig& r) { std::memset(r.m_advance.ddns.password, 0, 32); }},
      {"always online key missing", 8, "Advance System Set", "Aolm Key", nullptr,
       {"The Always on-line Property in profile error，import failed！"},
       [](ModuleConfig& r) { std::memset(r.m_advance.alwaysOnline.key, 0, 9); }},
      {"pin missing", 8, "Wireless Set", "PIN", nullptr, {"The WPS PIN in profile error，import failed！"},
       [](ModuleConfig& r) { std::memset(r.m_advance.wps.pin, 0, 32); }},
      {"interface mode missing", 8, "Advance System Set", "Portm", nullptr,
       {"The Portm Property in profile error，import failed！"}, [](ModuleConfig& r) { r.m_advance.portMode = 0; }},
  };
  // Every row rewrites p.cfg from the pristine fixture, so no edit carries over to the next row.
  for (const FaultRow& row : rows) {
    SCOPED_TRACE(row.name);
    spit(path("p.cfg"), withKey(row.type, row.section, row.key, row.value));
    ProfileFile file;
    ModuleConfig read;
    // Faults do not end the reading: ReadProfile still returns true, and the other keys are taken.
    EXPECT_TRUE(file.ReadProfile(read, row.type, kEnglish, path("p.cfg")));
    EXPECT_EQ(messagesOf(file), row.messages);
    ModuleConfig expected = sampleAsRead(row.type);
    row.field(expected);
    EXPECT_TRUE(sameRecord(read, expected));
  }
}

TEST_F(ProfileDir, KeysThatDependOnOthersAreReadOnlyWhenTheyApply) {
  struct Row {
    const char* name;
    ModelType type;
    // Each name is split at its single '/' into section and key for PrivateProfile::set.
    std::vector<std::pair<std::string, std::string>> edits;  // "Section/Key" -> value
    std::function<void(ModuleConfig&)> field;
  };
  const Row rows[] = {
      {"open network ignores the key keys", 1,
       {{"Wireless Set/Encry", "0"}, {"Wireless Set/KeyType", "9"}, {"Wireless Set/KeyId", "9"}},
       [](ModuleConfig& r) { r.encry = 0; r.KeyType = KeySetting{}; }},
      {"security not known on a station that finds it itself", 10,
       {{"Wireless Set/Work Type", "0"}, {"Wireless Set/Encry", "255"}},
       [](ModuleConfig& r) {
         r.workType = 0;
         r.encry = 255;
         r.KeyType.KeyId = 0;
       }},
      {"dynamic DNS off needs no account", 8,
       {{"Advance System Set/DDNS", "0"}, {"Advance System Set/DDNS User Name", ""}, {"Advance System Set/UPNP", "0"},
        {"Advance System Set/Device Name", ""}},
       [](ModuleConfig& r) {
         r.m_advance.ddns.enable = 0;
         std::memset(r.m_advance.ddns.user, 0, sizeof r.m_advance.ddns.user);
         r.m_advance.upnp = 0;
         std::memset(r.m_advance.deviceName, 0, sizeof r.m_advance.deviceName);
       }},
      {"WPA reads format and key, not the index", 1, {{"Wireless Set/Encry", "3"}, {"Wireless Set/KeyId", "9"}},
       [](ModuleConfig& r) { r.encry = 3; r.KeyType.KeyId = 0; }},
      {"automatic mode off reads no socket", 1, {{"Auto Mode/ModeEn", "1"}, {"Auto Mode/Port", "x"}},
       [](ModuleConfig& r) { r.autoMode = 1; r.autoLink = AutoLinkSetting{}; }},
      {"server role reads the time-out, not the host", 1,
       {{"Auto Mode/CsMode", "1"}, {"Auto Mode/PassTime", "10000000"}},
       [](ModuleConfig& r) {
         r.autoLink.role = 1;
         // A time-out of ten million is taken without a message while the host goes unread.
         setAutoLinkTimeout(r.autoLink, 10000000);
       }},
      {"infrastructure reads no ad hoc creation", 1,
       {{"Advance Wireless Set/NetType", "0"}, {"Advance Wireless Set/AdhocAutoBuild", "7"}},
       [](ModuleConfig& r) { r.m_advance.netType = 0; r.m_advance.adhocAutoCreate = 0; }},
      {"web server off reads no port", 1, {{"Advance System Set/WebsEn", "0"}},
       [](ModuleConfig& r) { r.m_advance.web = {0, 0}; }},
      {"DHCP reads no addresses", 1, {{"Net Set/Net Type", "0"}, {"Net Set/Mask", ""}},
       [](ModuleConfig& r) {
         // With DHCP the reader takes none of the address keys, so an empty Mask raises nothing
         // and the whole address block stays empty.
         r.netAddress = NetAddressSetting{};
       }},
      {"access point takes its address for gateway and DNS", 7, {{"Wireless Set/Work Type", "2"}},
       [](ModuleConfig& r) {
         r.workType = 2;
         copyText(r.netAddress.gateway, "10.1.2.3");
         copyText(r.netAddress.dns, "10.1.2.3");
       }},
      {"PPPoE mode reads the account", 2, {{"Net Set/Net Type", "2"}},
       [](ModuleConfig& r) {
         r.netAddress.mode = 2;
         copyText(r.netAddress.pppUser, "pppuser");
         copyText(r.netAddress.pppPassword, "ppppass");
         // In the PPPoE mode the static address fields are left empty while the account is read.
         std::memset(r.netAddress.ip, 0, 33);
         std::memset(r.netAddress.mask, 0, 33);
         std::memset(r.netAddress.gateway, 0, 33);
         std::memset(r.netAddress.dns, 0, 33);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    spit(path("p.cfg"), slurp(dataDir() + "/profile_type" + std::to_string(row.type) + ".cfg"));
    // Each edit loads, sets and saves the file again, so edits in different sections add up in one
    // file.
    for (const auto& [name, value] : row.edits) {
      const std::size_t slash = name.find('/');
      ini::PrivateProfile p;
      ASSERT_TRUE(p.load(path("p.cfg")));
      ASSERT_TRUE(p.set(name.substr(0, slash), name.substr(slash + 1), value));
      ASSERT_TRUE(p.save(path("p.cfg")));
    }
    ProfileFile file;
    ModuleConfig read;
    EXPECT_TRUE(file.ReadProfile(read, row.type, kEnglish, path("p.cfg")));
    // Values that would be faults if read (KeyType 9, Port "x", AdhocAutoBuild 7) raise nothing,
    // which proves the dependent keys are skipped.
    EXPECT_TRUE(file.faults().empty()) << ::testing::PrintToString(messagesOf(file));
    ModuleConfig expected = sampleAsRead(row.type);
    row.field(expected);
    EXPECT_TRUE(sameRecord(read, expected));
  }
}

TEST_F(ProfileDir, RefusalsEndTheReading) {
  ProfileFile file;
  ModuleConfig read;
  // Another model type: only the version message, the record all zero.
  EXPECT_FALSE(file.ReadProfile(read, 6, kEnglish, dataDir() + "/profile_type1.cfg"));
  EXPECT_EQ(messagesOf(file),
            std::vector<std::string>{
                "The config profile\t and device's  fireware version is not mach, It can't be load completly!"});
  ModuleConfig zero;
  clearConfig(zero);
  // The refused read leaves the record equal to a cleared one.
  EXPECT_TRUE(sameRecord(read, zero));
  // No file at all, also for a page that has no module type yet.
  for (ModelType type : {0, 1}) {
    EXPECT_FALSE(file.ReadProfile(read, type, kChinese, path("missing.cfg")));
    EXPECT_EQ(messagesOf(file), std::vector<std::string>{"配置文件和当前硬件的固件版本不匹配,无法正确载入!"});
  }
  // A station's static address without its mask.
  spit(path("p.cfg"), withKey(7, "Net Set", "Mask", nullptr));
  // A missing mask on a type 7 station's static address is a refusal: ReadProfile returns false
  // instead of continuing.
  EXPECT_FALSE(file.ReadProfile(read, 7, kEnglish, path("p.cfg")));
  EXPECT_EQ(messagesOf(file), std::vector<std::string>{"The Mask in profile error，import failed！"});
  // The IP, read before the mask, keeps the fixture's value.
  EXPECT_STREQ(read.netAddress.ip, "10.1.2.3");
  EXPECT_EQ(read.autoMode, 0);  // nothing after the mask was read
  EXPECT_EQ(read.autoLink.port, 0);
}

TEST_F(ProfileDir, MessagesInChinese) {
  spit(path("p.cfg"), withKey(8, "Advance System Set", "DDNS Password", nullptr));
  ProfileFile file;
  ModuleConfig read;
  ASSERT_TRUE(file.ReadProfile(read, 8, kChinese, path("p.cfg")));
  EXPECT_EQ(messagesOf(file), std::vector<std::string>{"配置文件中DDNS\tPassword出错，导入失败！"});
  // 1000 is not below the fixture's EscapeTime of 300, so the order message comes in Chinese; the
  // read still returns true.
  spit(path("p.cfg"), withKey(1, "Advance System Set", "EscapePeriod", "1000"));
  ASSERT_TRUE(file.ReadProfile(read, 1, kChinese, path("p.cfg")));
  EXPECT_EQ(messagesOf(file), std::vector<std::string>{"EscapePeriod大小要小于EscapeTime，导入失败！"});
}

// ---------------------------------------------------------------- the page

struct PageFixture : ProfileDir {
  FakeClient client;
  ScriptedUi ui;
  // Declared after client and ui, so both exist when the page is constructed with references to
  // them.
  ConfigPage page{client, ui};

  void SetUp() override {
    // The base SetUp creates the per-test directory that path() points into.
    ProfileDir::SetUp();
    page.setLanguage(kEnglish);
  }
  // Loads a module into the fake client and refreshes, so the page holds the module's values. Then
  // it clears calls and notices, so assertions see only what the test does next.
  void startModel(ModelType type, const ModuleConfig& module) {
    client.module = module;
    page.setModelType(type);
    ASSERT_EQ(page.refresh(), Outcome::Done);
    client.calls.clear();
    ui.notices.clear();
  }
};

// After an import the module gets the whole profile: every basic parameter
// goes out even where the file holds the module's own value (here all but
// the SSID), the advanced ones only where they differ (here the roaming).
// A second Modify then finds nothing left to write.
TEST_F(PageFixture, ImportShowsTheFileAndModifyWritesEveryBasicParameter) {
  ModuleConfig module = sampleAsRead(2);
  // A setting no profile holds. The check after the import shows the page keeps such a value
  // rather than clearing it.
  module.m_advance.multicast.enabled = 1;  // a setting no profile holds
  startModel(2, module);
  std::string text = withKey(2, "Wireless Set", "Ssid", "new-name");
  // Eight characters cover "RoamEn=1", so only the roaming value of the type 2 fixture changes.
  text.replace(text.find("RoamEn=1"), 8, "RoamEn=0");
  spit(path("p.cfg"), text);
  EXPECT_EQ(page.importProfile(path("p.cfg")), Outcome::Done);
  // The question names only the file's base name, not the temporary directory.
  EXPECT_EQ(ui.questions.back(), "Are you sure to import the parameters from the file p.cfg？");
  EXPECT_EQ(ui.notices, std::vector<std::string>{"Import parameters complete!"});
  EXPECT_EQ(ui.shown.ssid, "new-name");
  EXPECT_STREQ(page.exchangeRecord().ssid, "new-name");
  EXPECT_EQ(page.advancedRecord().multicast.enabled, 1);
  // The import only fills the page; nothing reaches the client until Modify.
  EXPECT_TRUE(client.calls.empty());  // reading a file sends nothing

  EXPECT_EQ(page.modify(), Outcome::Done);
  // Every basic parameter goes out even where only the SSID differs, followed by the one advanced
  // write and PMTF last.
  EXPECT_EQ(client.paramCalls(),
            (std::vector<std::string>{"SSID:0", "ENCRY:0", "KEY:0", "NIP:0", "WARM:0", "ATM:0", "ATRM:0", "PMTF"}));
  EXPECT_STREQ(client.module.ssid, "new-name");
  EXPECT_EQ(client.module.m_advance.roaming, 0);

  client.calls.clear();
  ui.notices.clear();
  // After a full write the page compares against the module again and finds nothing to send.
  EXPECT_EQ(page.modify(), Outcome::Nothing);
  EXPECT_EQ(client.paramCalls(), std::vector<std::string>{});
}

// A write that fails part-way leaves the rest of the profile to go out on
// the next Modify; a Refresh in between ends it (the page then compares
// against the module again).
TEST_F(PageFixture, ImportedProfileGoesOutWholeUntilWrittenOrReadAgain) {
  startModel(1, sampleAsRead(1));
  spit(path("p.cfg"), withKey(1, "Wireless Set", "Ssid", "new-name"));
  ASSERT_EQ(page.importProfile(path("p.cfg")), Outcome::Done);
  // Makes the NIP write fail, so this Modify stops with Failed after the writes before it.
  client.failures["NIP"] = 3;
  EXPECT_EQ(page.modify(), Outcome::Failed);
  client.failures.clear();
  client.calls.clear();
  // The retry starts over with the whole basic set, SSID included, because the imported profile is
  // still pending.
  EXPECT_EQ(page.modify(), Outcome::Done);
  EXPECT_EQ(client.paramCalls(),
            (std::vector<std::string>{"SSID:0", "ENCRY:0", "KEY:0", "NIP:0", "ATM:0", "ATRM:0", "PMTF"}));

  ASSERT_EQ(page.importProfile(path("p.cfg")), Outcome::Done);
  // The Refresh drops the pending import: the following Modify compares with the module and finds
  // nothing to send.
  ASSERT_EQ(page.refresh(), Outcome::Done);
  client.calls.clear();
  EXPECT_EQ(page.modify(), Outcome::Nothing);
  EXPECT_EQ(client.paramCalls(), std::vector<std::string>{});
}

// A faulty key refuses the whole profile: nothing of it reaches the page,
// so the next Modify cannot send a value the file got wrong.
TEST_F(PageFixture, ImportShowsEachFaultAndTakesNothing) {
  startModel(1, sample());
  const PageForm shownBefore = ui.shown;
  const int parityBefore = page.advancedRecord().UartType.parity;
  // Two faults in one file, Encry 9 and Parity 7, both in the type 1 fixture.
  spit(path("p.cfg"), withKey(1, "Wireless Set", "Encry", "9"));
  ini::PrivateProfile p;
  ASSERT_TRUE(p.load(path("p.cfg")));
  ASSERT_TRUE(p.set("Uart Set", "Parity", "7"));
  ASSERT_TRUE(p.save(path("p.cfg")));
  EXPECT_EQ(page.importProfile(path("p.cfg")), Outcome::CheckFailed);
  // Each key's message comes in file order, then a summary saying nothing was imported.
  EXPECT_EQ(ui.notices, (std::vector<std::string>{msgOf("Encry"), msgOf("Parity"),
                                                   "The profile holds faulty parameters, nothing was imported!"}));
  // Neither the advanced record nor the shown form changed, so the faulty parity cannot be sent.
  EXPECT_EQ(page.advancedRecord().UartType.parity, parityBefore);
  EXPECT_EQ(ui.shown.security, shownBefore.security);
  EXPECT_EQ(page.modify(), Outcome::Nothing);
  EXPECT_EQ(client.paramCalls(), std::vector<std::string>{});
}

// A CR, LF or NUL inside a value is refused with its key's message, not
// cut: in a text, in a number, alone, in the middle and at the end. (A
// CRLF inside a value of a CRLF file cannot be told from a stray line after
// the key, which files written on Windows may hold.)
// The cut at ';' is the comment rule and stays: after it nothing counts.
TEST_F(PageFixture, LineBreakOrNulInAValueIsItsKeysFault) {
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    std::string value;  // replaces the key's value in the type 1 fixture
    const char* message;
  };
  const char* ssid = "The SSID in profile error,import failed！";
  const char* port = "The Port in profile error，import failed！";
  const Case cases[] = {
      {"NUL inside", "Wireless Set", "Ssid", std::string("ho\0me", 5), ssid},
      {"NUL alone", "Wireless Set", "Ssid", std::string("\0", 1), ssid},
      {"CR inside", "Wireless Set", "Ssid", "ho\rme", ssid},
      {"CR at the end", "Wireless Set", "Ssid", "home\r", ssid},
      {"LF inside", "Wireless Set", "Ssid", "ho\nme", ssid},
      {"LF in a number", "Auto Mode", "Port", "88\n99", port},
      {"CR in a number", "Auto Mode", "Port", "88\r99", port},
      {"NUL in a number", "Auto Mode", "Port", std::string("88\0" "99", 5), port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startModel(1, sample());
    // The placeholder goes in through withKey, which takes a C string that would stop at a NUL.
    // The real bytes are put in afterwards.
    std::string text = withKey(1, c.section, c.key, "VALUEMARK");
    // 9 is the length of "VALUEMARK".
    text.replace(text.find("VALUEMARK"), 9, c.value);
    spit(path("p.cfg"), text);
    EXPECT_EQ(page.importProfile(path("p.cfg")), Outcome::CheckFailed);
    ASSERT_FALSE(ui.notices.empty());
    EXPECT_EQ(ui.notices.front(), c.message);
    // A refused import sends nothing to the client.
    EXPECT_TRUE(client.calls.empty());

    // The same bytes held in memory read the same.
    ProfileFile file;
    ModuleConfig read;
    // The text reader returns true yet records the same single message, so the page's CheckFailed
    // comes from the fault, not from a failed read.
    EXPECT_TRUE(file.ReadProfileText(read, 1, kEnglish, text));
    EXPECT_EQ(messagesOf(file), std::vector<std::string>{c.message});
  }
}

TEST_F(ProfileDir, SemicolonCutsBeforeAnyLineBreakOrNulIsLookedAt) {
  const std::string fixture = withKey(1, "Wireless Set", "Ssid", "VALUEMARK");
  // A NUL, an LF and a CR, each placed after the ';'.
  for (const std::string& after : {std::string("x\0y", 3), std::string("x\ny"), std::string("x\ry")}) {
    std::string text = fixture;
    // The ';' comes before the bad byte, so the value is cut to "home" before the byte is
    // examined, and no fault arises.
    text.replace(text.find("VALUEMARK"), 9, "home;" + after);
    ProfileFile file;
    ModuleConfig read;
    EXPECT_TRUE(file.ReadProfileText(read, 1, kEnglish, text));
    EXPECT_TRUE(file.faults().empty()) << ::testing::PrintToString(messagesOf(file));
    EXPECT_STREQ(read.ssid, "home");
  }
}

// A comment or a blank line after a key does not continue its value.
TEST_F(ProfileDir, CommentOrBlankAfterAKeyIsNoLineBreakInItsValue) {
  // A comment in either style, an empty line and a line of blanks, each placed right after the
  // Ssid line.
  for (const char* next : {"; a note", "# a note", "", "   "}) {
    std::string text = withKey(1, "Wireless Set", "Ssid", "home");
    // 11 is the length of "Ssid=home\r\n". The inserted line follows it with its own CRLF.
    text.replace(text.find("Ssid=home\r\n"), 11, std::string("Ssid=home\r\n") + next + "\r\n");
    ProfileFile file;
    ModuleConfig read;
    EXPECT_TRUE(file.ReadProfileText(read, 1, kEnglish, text));
    EXPECT_TRUE(file.faults().empty()) << next << ::testing::PrintToString(messagesOf(file));
    EXPECT_STREQ(read.ssid, "home");
  }
}

TEST_F(PageFixture, RefusedImportStopsWithoutFurtherMessageAndChangesNothing) {
  // A type 6 page given a type 1 fixture meets the version refusal.
  startModel(6, sample());
  const ModuleConfig before = page.exchangeRecord();
  const AdvanceConfig advance = page.advancedRecord();
  const PageForm shown = ui.shown;
  // The refusal yields Failed with only the version notice, and no "nothing was imported" summary
  // follows it.
  EXPECT_EQ(page.importProfile(dataDir() + "/profile_type1.cfg"), Outcome::Failed);
  ASSERT_EQ(ui.notices.size(), 1u);
  EXPECT_NE(ui.notices[0].find("fireware version is not mach"), std::string::npos);
  EXPECT_TRUE(sameRecord(page.exchangeRecord(), before));
  EXPECT_TRUE(testing::sameAdvance(page.advancedRecord(), advance));
  EXPECT_EQ(ui.shown.ssid, shown.ssid);

  // Declining the question ends the import as Cancelled, with no notice at all.
  ui.answers = {false};
  ui.notices.clear();
  EXPECT_EQ(page.importProfile(dataDir() + "/profile_type6.cfg"), Outcome::Cancelled);
  EXPECT_TRUE(ui.notices.empty());
}

TEST_F(PageFixture, ExportWritesThePageValuesOrNothingWhenACheckFails) {
  startModel(1, sampleAsRead(1));
  EXPECT_EQ(page.exportProfile(path("out.cfg")), Outcome::Done);
  EXPECT_EQ(ui.notices, std::vector<std::string>{"Export parameters is completed ,export file is out.cfg!"});
  ProfileFile file;
  ModuleConfig read;
  ASSERT_TRUE(file.ReadProfile(read, 1, kEnglish, path("out.cfg")));
  EXPECT_TRUE(file.faults().empty()) << ::testing::PrintToString(messagesOf(file));
  EXPECT_STREQ(read.ssid, "factory-ap");
  // The export writes the page's values, here the module's, so reading the file back gives the
  // module's SSID and escape time.
  EXPECT_EQ(read.m_advance.escapeTime, 300);

  ui.notices.clear();
  // The edit hook empties the SSID on the form before the export's check, which refuses the export
  // before any file is made.
  ui.edit = [](PageForm& f) { f.ssid.clear(); };
  EXPECT_EQ(page.exportProfile(path("none.cfg")), Outcome::CheckFailed);
  EXPECT_EQ(ui.notices, std::vector<std::string>{"Please input the SSID！"});
  EXPECT_FALSE(fs::exists(path("none.cfg")));
}

TEST_F(PageFixture, ExportWarnsOfValuesThatWillNotReadBackWhole) {
  ModuleConfig module = sampleAsRead(1);
  copyText(module.ssid, "cafe;2nd floor");
  copyText(module.autoLink.host, "a;b");
  startModel(1, module);
  EXPECT_EQ(page.exportProfile(path("out.cfg")), Outcome::Done);
  // Keys whose values hold ';' are listed in file order in a warning before the completion notice.
  EXPECT_EQ(ui.notices, (std::vector<std::string>{
                            "These parameters contain ';', only the text before it will be imported: Ssid, Host",
                            "Export parameters is completed ,export file is out.cfg!"}));
  // The file still holds the whole value after the ';'; only a later import will cut it.
  EXPECT_NE(slurp(path("out.cfg")).find("\r\nSsid=cafe;2nd floor\r\n"), std::string::npos);
}

TEST_F(PageFixture, ExportThatCannotWriteSaysSoInsteadOfCompleting) {
  startModel(1, sampleAsRead(1));
  // A missing directory makes the export report Failed, naming only the file's base name in the
  // message.
  EXPECT_EQ(page.exportProfile(path("missing-dir/out.cfg")), Outcome::Failed);
  EXPECT_EQ(ui.notices, std::vector<std::string>{"Export parameters failed, the file out.cfg can't be written!"});
}

}  // namespace
}  // namespace torvix::config
