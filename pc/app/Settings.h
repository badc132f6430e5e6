// The tool's own settings, kept in the private-profile file "./user.ini" in
// the current directory: read once at start, written when the main window
// closes.
//
// Keys (section / key: accepted values -> default):
//   NormalSet   / Language      integer; 1 English, anything else Chinese
//   Manufacturer/ Fw Down       integer -> 0            (read only)
//   ComSet      / AutoSearch    integer, non-zero checks it -> 0
//   ComSet      / ComEn         integer port-combo index -> 1 ("Auto")
//   ComSet      / BaudRate      one of the eight rates of kBaudRates -> 115200
//   ComSet      / BaudRateRange any text -> ""           (read only)
//   ComSet      / DataBit       "0" or "1" -> 0
//   ComSet      / StopBit       "0" or "1" -> 0
//   ComSet      / Parity        "0", "1" or "2" -> 0
//   WireLessSet / Channel       "-1" or 0..14 -> -1, channel search off
//   WireLessSet / Pass          six printable characters, no ';' -> "000000"
//   WireLessSet / Mac           twelve hex digits -> FF FF FF FF FF FF
// A value ends at its first ';' (the rest is a comment); an empty value
// counts as absent.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "PrivateProfile.h"
#include "comm.h"
#include "Language.h"

namespace torvix::app {

using torvix::kChinese;
using torvix::kEnglish;
using torvix::Language;

inline constexpr const char* kSettingsFile = "./user.ini";

// PC serial rates offered and accepted, in list order.
inline constexpr std::array<int, 8> kBaudRates = {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200};

using LinkPassword = std::array<std::uint8_t, 6>;
using MacBytes = std::array<std::uint8_t, 6>;

// Six copies of one fixed digit (a module's factory system password): the
// link password when none is stored.
inline constexpr LinkPassword kDefaultLinkPassword = {'0', '0', '0', '0', '0', '0'};
// All six bytes 0xFF: no fixed MAC.
inline constexpr MacBytes kNoFixedMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};


struct Settings {
  Language language = kChinese;
  int firmwareDownload = 0;          // copied into the firmware page
  bool autoSearch = false;
  int portSelection = 1;             // port-combo index: 0 "Close", 1 "Auto", 2.. the ports
  comm_param serial{115200, 0, 0, 0};
  std::string baudRateRange;         // e.g. "115200,9600"; kept for the search
  int channel = -1;                  // -1 off, 0 all channels, 1..14 that one
  bool channelEnabled = false;       // a channel 0..14 was read
  LinkPassword linkPassword = kDefaultLinkPassword;
  MacBytes fixedMac = kNoFixedMac;
};

// Reads the settings from a parsed file (missing keys give the defaults).
Settings LoadSettings(const ini::PrivateProfile& file);
// Reads the settings file; a missing file gives the defaults.
Settings LoadSettings(const std::string& path = kSettingsFile);

// What the main window holds when it closes, beside the settings record.
struct SettingsAtClose {
  int portComboIndex = 1;     // current selection of the port combo
  int channelComboIndex = 0;  // current selection of the channel combo
  // The channel combo was forced to "Close" because the wireless driver is
  // missing: the user's channel from the file is kept, not overwritten.
  bool channelComboForced = false;
};

// Writes the saved keys into `file` (Language, AutoSearch, ComEn, BaudRate,
// DataBit, StopBit, Parity, Channel, Pass, Mac); "Fw Down" and
// "BaudRateRange" are never written. Mac is "0" when no MAC is fixed.
void SaveSettings(const Settings& settings, const SettingsAtClose& state, ini::PrivateProfile& file);
// The same on the settings file: the file is read, updated in place and
// written back (comments, unknown keys and letter case survive). False
// when it cannot be written.
bool SaveSettings(const Settings& settings, const SettingsAtClose& state, const std::string& path = kSettingsFile);

// The port-combo entry to select for a saved "ComEn": the saved index when
// the combo has that entry, else 1 ("Auto").
int PortComboIndex(int savedSelection, int comboEntries);
// The channel-combo entry of a channel (-1 "Close", 0 "Auto", 1..14), and
// back; a driver that is missing (-2) shows "Close".
int ChannelComboIndex(int channel);
int ChannelForComboIndex(int index);

// --- Validation rules, shared with the settings dialogs ----------------------
// One of kBaudRates.
bool IsOfferedBaudRate(int baud);
// Index of a rate in kBaudRates; 0 (115200) for a rate not in the list.
int BaudRateIndex(int baud);
// Exactly six printable ASCII characters, none of them ';' (which would end
// the value when read back).
bool IsValidLinkPassword(std::string_view text);
// Exactly twelve hexadecimal digits into six bytes, first pair first.
bool ParseMacText(std::string_view text, MacBytes& mac);
// Twelve upper-case hexadecimal digits.
std::string MacText(const MacBytes& mac);
// The "Mac" value as saved: MacText, or "0" when no MAC is fixed.
std::string MacSettingText(const MacBytes& mac);
// The baud-rate list of the search: the rates of `range` split at ",", each
// a positive decimal number (blanks around it ignored); other entries are
// skipped.
std::vector<int> ParseBaudRateRange(std::string_view range);

}  // namespace torvix::app
