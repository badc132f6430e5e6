// The settings file: every key with its default and validation rule, a file
// written on Windows read the same, and the save that changes only the saved
// keys.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "PrivateProfile.h"
#include "Settings.h"
#include "Texts.h"

using namespace torvix::app;
using torvix::ini::PrivateProfile;

namespace {

// Parses the text as an INI document, then reads the settings from it.
Settings load(const std::string& text) { return LoadSettings(PrivateProfile(text)); }

// linkPassword is a character container, turned into a string for comparison.
std::string pass(const Settings& s) { return std::string(s.linkPassword.begin(), s.linkPassword.end()); }

TEST(Settings, DefaultsWhenEverythingIsMissing) {
  // No file, sections without keys, and keys whose value is empty or only a comment ("ComEn=;x")
  // must all give the same defaults, so an empty value counts as missing.
  for (const char* text : {"", "[NormalSet]\r\n[ComSet]\r\n[WireLessSet]\r\n",
                           "[NormalSet]\r\nLanguage=\r\n[ComSet]\r\nComEn=;x\r\nBaudRate=\r\n"}) {
    const Settings s = load(text);
    EXPECT_EQ(s.language, kChinese);
    EXPECT_EQ(s.firmwareDownload, 0);
    EXPECT_FALSE(s.autoSearch);
    EXPECT_EQ(s.portSelection, 1);
    EXPECT_EQ(s.serial.baud, 115200);
    EXPECT_EQ(s.serial.databit, 0);
    EXPECT_EQ(s.serial.stopbit, 0);
    EXPECT_EQ(s.serial.parity, 0);
    EXPECT_EQ(s.baudRateRange, "");
    // Channel -1 means off, and channelEnabled then stays false.
    EXPECT_EQ(s.channel, -1);
    EXPECT_FALSE(s.channelEnabled);
    EXPECT_EQ(pass(s), "000000");
    // kNoFixedMac marks "no fixed MAC"; in the file it is written as "0".
    EXPECT_EQ(s.fixedMac, kNoFixedMac);
  }
}

// One key's value and what the settings make of it.
struct KeyCase {
  const char* section;
  const char* key;
  const char* value;
  // Predicate run on the settings loaded from this single key; it returns true when the value was
  // read as expected.
  std::function<bool(const Settings&)> check;
  // Label printed when the check fails.
  const char* what;
};

// Rules shown by the table: Language 1 is English and anything else Chinese; text after ';' is a
// comment; BaudRate must be exactly a listed rate, so "09600" or "9600x" fall back to 115200;
// DataBit, StopBit and Parity fall back to 0 when out of range; Channel keeps -1 to 14 (0 auto)
// and anything else becomes -1; Pass needs exactly six characters with no ';' or control byte; Mac
// needs twelve hex digits in either case, and "0" means none.
std::vector<KeyCase> keyCases() {
  return {
      {"NormalSet", "Language", "1", [](const Settings& s) { return s.language == kEnglish; }, "English"},
      {"NormalSet", "Language", "2", [](const Settings& s) { return s.language == kChinese; }, "other -> Chinese"},
      {"NormalSet", "Language", "1 ; english", [](const Settings& s) { return s.language == kEnglish; }, "comment"},
      {"NormalSet", "Language", "x", [](const Settings& s) { return s.language == kChinese; }, "junk -> Chinese"},
      {"Manufacturer", "Fw Down", "1", [](const Settings& s) { return s.firmwareDownload == 1; }, "fw down"},
      {"ComSet", "AutoSearch", "3", [](const Settings& s) { return s.autoSearch; }, "non-zero checks"},
      {"ComSet", "AutoSearch", "0", [](const Settings& s) { return !s.autoSearch; }, "zero"},
      {"ComSet", "ComEn", "7", [](const Settings& s) { return s.portSelection == 7; }, "port index kept"},
      {"ComSet", "ComEn", "0", [](const Settings& s) { return s.portSelection == 0; }, "port close"},
      {"ComSet", "BaudRate", "9600", [](const Settings& s) { return s.serial.baud == 9600; }, "listed rate"},
      {"ComSet", "BaudRate", "1200", [](const Settings& s) { return s.serial.baud == 1200; }, "lowest rate"},
      {"ComSet", "BaudRate", "230400", [](const Settings& s) { return s.serial.baud == 115200; }, "unlisted"},
      {"ComSet", "BaudRate", "14400", [](const Settings& s) { return s.serial.baud == 115200; }, "unlisted 2"},
      {"ComSet", "BaudRate", "09600", [](const Settings& s) { return s.serial.baud == 115200; }, "not exact"},
      {"ComSet", "BaudRate", "9600x", [](const Settings& s) { return s.serial.baud == 115200; }, "trailing junk"},
      {"ComSet", "BaudRateRange", "115200,9600", [](const Settings& s) { return s.baudRateRange == "115200,9600"; },
       "range text"},
      {"ComSet", "DataBit", "1", [](const Settings& s) { return s.serial.databit == 1; }, "data 1"},
      {"ComSet", "DataBit", "2", [](const Settings& s) { return s.serial.databit == 0; }, "data 2 invalid"},
      {"ComSet", "StopBit", "1", [](const Settings& s) { return s.serial.stopbit == 1; }, "stop 1"},
      {"ComSet", "StopBit", "-1", [](const Settings& s) { return s.serial.stopbit == 0; }, "stop invalid"},
      {"ComSet", "Parity", "2", [](const Settings& s) { return s.serial.parity == 2; }, "parity even"},
      {"ComSet", "Parity", "3", [](const Settings& s) { return s.serial.parity == 0; }, "parity invalid"},
      {"WireLessSet", "Channel", "-1", [](const Settings& s) { return s.channel == -1 && !s.channelEnabled; }, "off"},
      {"WireLessSet", "Channel", "0", [](const Settings& s) { return s.channel == 0 && s.channelEnabled; }, "auto"},
      {"WireLessSet", "Channel", "6", [](const Settings& s) { return s.channel == 6 && s.channelEnabled; }, "6"},
      {"WireLessSet", "Channel", "14", [](const Settings& s) { return s.channel == 14 && s.channelEnabled; }, "14"},
      {"WireLessSet", "Channel", "15", [](const Settings& s) { return s.channel == -1 && !s.channelEnabled; }, "15"},
      {"WireLessSet", "Channel", "-2", [](const Settings& s) { return s.channel == -1 && !s.channelEnabled; }, "-2"},
      {"WireLessSet", "Channel", "abc", [](const Settings& s) { return s.channel == -1 && !s.channelEnabled; }, "junk"},
      {"WireLessSet", "Pass", "abc123", [](const Settings& s) { return pass(s) == "abc123"; }, "six"},
      {"WireLessSet", "Pass", "abc12", [](const Settings& s) { return pass(s) == "000000"; }, "five"},
      {"WireLessSet", "Pass", "abc1234", [](const Settings& s) { return pass(s) == "000000"; }, "seven"},
      {"WireLessSet", "Pass", "abc;12", [](const Settings& s) { return pass(s) == "000000"; }, "semicolon"},
      {"WireLessSet", "Pass", "ab\x01" "123", [](const Settings& s) { return pass(s) == "000000"; }, "control"},
      {"WireLessSet", "Mac", "ACCF23000001",
       [](const Settings& s) { return s.fixedMac == MacBytes{0xAC, 0xCF, 0x23, 0x00, 0x00, 0x01}; }, "mac"},
      {"WireLessSet", "Mac", "accf23000001",
       [](const Settings& s) { return s.fixedMac == MacBytes{0xAC, 0xCF, 0x23, 0x00, 0x00, 0x01}; }, "lower mac"},
      {"WireLessSet", "Mac", "0", [](const Settings& s) { return s.fixedMac == kNoFixedMac; }, "no mac"},
      {"WireLessSet", "Mac", "ACCF2300000G", [](const Settings& s) { return s.fixedMac == kNoFixedMac; }, "not hex"},
      {"WireLessSet", "Mac", "ACCF2300001", [](const Settings& s) { return s.fixedMac == kNoFixedMac; }, "eleven"},
  };
}

TEST(Settings, KeyTable) {
  for (const KeyCase& c : keyCases()) {
    // For example, "[ComSet]\r\nBaudRate=9600\r\n": one section holding one key, so each case is
    // read on its own.
    const std::string text = std::string("[") + c.section + "]\r\n" + c.key + "=" + c.value + "\r\n";
    EXPECT_TRUE(c.check(load(text))) << c.what << ": " << text;
  }
}

// PortComboIndex(saved, count): an index outside 0 to count-1 (7 or -3 with count 5) falls back to
// 1, "Auto"; valid indexes, including 0 ("Close"), are kept.
TEST(Settings, ComboEntries) {
  // "Close", "Auto" and three ports: a saved 7 selects "Auto".
  EXPECT_EQ(PortComboIndex(7, 5), 1);
  EXPECT_EQ(PortComboIndex(4, 5), 4);
  EXPECT_EQ(PortComboIndex(0, 5), 0);
  EXPECT_EQ(PortComboIndex(-3, 5), 1);
  // A channel maps to combo index channel+1, so -1 gives 0 and 14 gives 15; an out-of-range -2
  // also gives 0. ChannelForComboIndex undoes it, so 7 gives 6.
  EXPECT_EQ(ChannelComboIndex(-1), 0);
  EXPECT_EQ(ChannelComboIndex(0), 1);
  EXPECT_EQ(ChannelComboIndex(14), 15);
  EXPECT_EQ(ChannelComboIndex(-2), 0);
  EXPECT_EQ(ChannelForComboIndex(0), -1);
  EXPECT_EQ(ChannelForComboIndex(1), 0);
  EXPECT_EQ(ChannelForComboIndex(7), 6);
}

TEST(Settings, ValidationRulesOfTheDialogs) {
  // Six printable characters other than ';'; an embedded NUL (a length-6 string) or DEL (0x7f) is
  // refused, and so is a length of five.
  EXPECT_TRUE(IsValidLinkPassword("12ab!~"));
  EXPECT_FALSE(IsValidLinkPassword("12ab;~"));
  EXPECT_FALSE(IsValidLinkPassword("12345"));
  EXPECT_FALSE(IsValidLinkPassword(std::string("12\0" "456", 6)));
  EXPECT_FALSE(IsValidLinkPassword("12\x7f" "456"));
  MacBytes mac{};
  // Parsing takes either letter case; MacText always prints upper case.
  EXPECT_TRUE(ParseMacText("0123456789aB", mac));
  EXPECT_EQ(MacText(mac), "0123456789AB");
  EXPECT_FALSE(ParseMacText("0123456789aG", mac));
  EXPECT_FALSE(ParseMacText("0123456789a", mac));
  EXPECT_EQ(MacText(mac), "0123456789AB");  // a refused text leaves the MAC alone
  EXPECT_EQ(MacSettingText(kNoFixedMac), "0");
  // The index into the listed rates: 9600 is 4 and 1200 is 7, and an unlisted 14400 gets 0, the
  // same index as the 115200 default.
  EXPECT_EQ(BaudRateIndex(14400), 0);
  EXPECT_EQ(BaudRateIndex(9600), 4);
  EXPECT_EQ(BaudRateIndex(1200), 7);
  // Commas split the list and spaces are trimmed; empty, non-numeric and negative entries are
  // dropped, and the remaining order is kept.
  EXPECT_EQ(ParseBaudRateRange("115200, 9600,,x,-5,57600"), (std::vector<int>{115200, 9600, 57600}));
  EXPECT_TRUE(ParseBaudRateRange("").empty());
}

// A user.ini as the tool writes it on Windows, with a user's own comments,
// unknown keys, other letter case and LF lines mixed in.
const char kWindowsFile[] =
    "; Torvix settings\r\n"
    "[normalset]\r\n"
    "language=1\r\n"
    "Theme=dark\r\n"
    "\r\n"
    "[Manufacturer]\r\n"
    "Fw Down=1\r\n"
    "\r\n"
    "[COMSET]\r\n"
    "AUTOSEARCH=1\r\n"
    "ComEn=3\r\n"
    "BaudRate=57600\r\n"
    "BaudRateRange=115200,9600 ; tried in order\r\n"
    "DataBit=1\r\n"
    "StopBit=1\n"
    "Parity=2\r\n"
    "\r\n"
    "[WireLessSet]\r\n"
    "Channel=6\r\n"
    "Pass=\"abc123\"\r\n"
    "Mac=0\r\n"
    "Extra=keep me\r\n";

// Sections and keys match regardless of case ([normalset], AUTOSEARCH), an LF-only line reads like
// a CRLF one, quotes around Pass are removed, and unknown keys are ignored.
TEST(Settings, WindowsFileReadsTheSame) {
  const Settings s = load(kWindowsFile);
  EXPECT_EQ(s.language, kEnglish);
  EXPECT_EQ(s.firmwareDownload, 1);
  EXPECT_TRUE(s.autoSearch);
  EXPECT_EQ(s.portSelection, 3);
  EXPECT_EQ(s.serial.baud, 57600);
  // The inline comment is cut at ';', but the space before it stays part of the value.
  EXPECT_EQ(s.baudRateRange, "115200,9600 ");
  EXPECT_EQ(s.serial.databit, 1);
  EXPECT_EQ(s.serial.stopbit, 1);
  EXPECT_EQ(s.serial.parity, 2);
  EXPECT_EQ(s.channel, 6);
  EXPECT_TRUE(s.channelEnabled);
  EXPECT_EQ(pass(s), "abc123");
  EXPECT_EQ(s.fixedMac, kNoFixedMac);
}

// Saving rewrites values in place, keeping the file's key case, comments, blank lines and unknown
// keys. Fw Down and BaudRateRange are never written, so their lines, inline comment included, stay
// as they were.
TEST(Settings, SaveChangesOnlyTheSavedKeys) {
  PrivateProfile file(kWindowsFile);
  Settings s = LoadSettings(file);
  s.language = kChinese;
  s.serial.baud = 9600;
  s.fixedMac = {0xAC, 0xCF, 0x23, 0x00, 0x00, 0x02};
  s.firmwareDownload = 0;         // never written
  s.baudRateRange = "1200";       // never written
  // SettingsAtClose carries the port combo index, the channel combo index and the forced-close
  // flag. Port index 2 is written as ComEn=2, and channel index 8 as Channel=7, since
  // ChannelForComboIndex subtracts one.
  SaveSettings(s, SettingsAtClose{2, 8, false}, file);
  // A rewritten line ends in CRLF, even StopBit, which was read from an LF-only line, and Pass
  // loses its quotes.
  EXPECT_EQ(file.text(),
            "; Torvix settings\r\n"
            "[normalset]\r\n"
            "language=0\r\n"
            "Theme=dark\r\n"
            "\r\n"
            "[Manufacturer]\r\n"
            "Fw Down=1\r\n"
            "\r\n"
            "[COMSET]\r\n"
            "AUTOSEARCH=1\r\n"
            "ComEn=2\r\n"
            "BaudRate=9600\r\n"
            "BaudRateRange=115200,9600 ; tried in order\r\n"
            "DataBit=1\r\n"
            "StopBit=1\r\n"
            "Parity=2\r\n"
            "\r\n"
            "[WireLessSet]\r\n"
            "Channel=7\r\n"
            "Pass=abc123\r\n"
            "Mac=ACCF23000002\r\n"
            "Extra=keep me\r\n");
  const Settings again = LoadSettings(file);
  EXPECT_EQ(again.channel, 7);
  EXPECT_EQ(again.fixedMac, s.fixedMac);
}

// Into an empty file the sections come out in a fixed order, NormalSet, ComSet and WireLessSet,
// with a blank line between them; channel index 0 is written as Channel=-1.
TEST(Settings, SaveIntoEmptyFileWritesEveryKeyOnce) {
  PrivateProfile file;
  SaveSettings(Settings{}, SettingsAtClose{1, 0, false}, file);
  EXPECT_EQ(file.text(),
            "[NormalSet]\r\nLanguage=0\r\n\r\n"
            "[ComSet]\r\nAutoSearch=0\r\nComEn=1\r\nBaudRate=115200\r\nDataBit=0\r\nStopBit=0\r\nParity=0\r\n\r\n"
            "[WireLessSet]\r\nChannel=-1\r\nPass=000000\r\nMac=0\r\n");
  EXPECT_FALSE(file.get("Manufacturer", "Fw Down"));
  EXPECT_FALSE(file.get("ComSet", "BaudRateRange"));
}

// With forced set, the Channel line already in the file ("6") stays; without it, index 0 is
// written as -1.
TEST(Settings, ForcedCloseKeepsTheUsersChannel) {
  // Started without the wireless driver, the channel combo shows "Close";
  // the channel the user chose stays in the file.
  PrivateProfile file("[WireLessSet]\r\nChannel=6\r\n");
  const Settings s = LoadSettings(file);
  SaveSettings(s, SettingsAtClose{1, 0, true}, file);
  EXPECT_EQ(file.get("WireLessSet", "Channel"), "6");
  // Chosen by the user, "Close" is written as -1.
  SaveSettings(s, SettingsAtClose{1, 0, false}, file);
  EXPECT_EQ(file.get("WireLessSet", "Channel"), "-1");
}

TEST(Settings, NoMacRoundTripsAsZero) {
  PrivateProfile file("[WireLessSet]\r\nMac=0\r\n");
  // kNoFixedMac is written back as "0", the same text it was read from.
  SaveSettings(LoadSettings(file), SettingsAtClose{}, file);
  EXPECT_EQ(file.get("WireLessSet", "Mac"), "0");
}

TEST(Settings, FileOnDiskRoundTrip) {
  // The process id in the name keeps concurrent test runs from sharing the file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("torvix_user_" + std::to_string(::getpid()) + ".ini")).string();
  {
    std::ofstream out(path, std::ios::binary);
    out << kWindowsFile;
  }
  Settings s = LoadSettings(path);
  EXPECT_EQ(s.channel, 6);
  s.autoSearch = false;
  // The path overload reports with its return value whether the file was written.
  ASSERT_TRUE(SaveSettings(s, SettingsAtClose{3, 7, false}, path));
  const Settings again = LoadSettings(path);
  EXPECT_FALSE(again.autoSearch);
  EXPECT_EQ(again.language, kEnglish);
  EXPECT_EQ(again.firmwareDownload, 1);
  // Once the file is deleted, loading falls back to the defaults instead of failing.
  std::filesystem::remove(path);
  EXPECT_EQ(LoadSettings(path).serial.baud, 115200);  // missing file: defaults
}

TEST(Texts, EveryTextInBothLanguages) {
  // Every id below TextId::Count must have a non-empty text in both languages; Count itself
  // returns "".
  for (int i = 0; i < static_cast<int>(TextId::Count); ++i) {
    const auto id = static_cast<TextId>(i);
    EXPECT_GT(std::strlen(Text(id, kChinese)), 0u) << i;
    EXPECT_GT(std::strlen(Text(id, kEnglish)), 0u) << i;
  }
  EXPECT_STREQ(Text(TextId::WindowTitle, kEnglish), "Torvix Configuration  V1.0.09");
  // Flag 7 selects the Chinese text.
  EXPECT_STREQ(Text(TextId::WindowTitle, torvix::languageFromFlag(7)), "Torvix 配置管理程序 V1.0.11");
  EXPECT_STREQ(Text(TextId::Count, kEnglish), "");
  // TextWithNumber puts the number into the text at that language's own position.
  EXPECT_EQ(TextWithNumber(TextId::SwitchQuestion, kChinese, 3), "确定切换到设备3 ?");
  EXPECT_EQ(TextWithNumber(TextId::SwitchQuestion, kEnglish, 12), "Switch to the device  12?");
}

}  // namespace
