/*
 * Reads the settings record from the private-profile file and writes it back. Each value first
 * goes through settingValue, which cuts it at ';' and treats an empty value as absent. A parser
 * then follows: leadingInteger for the loosely read numbers, and exactInteger or codeFrom for
 * coded keys whose text must match exactly. A value that is absent or refused leaves the Settings
 * default in place. Saving loads the existing file first and overwrites only the saved keys.
 */
#include "Settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include "Numbers.h"

namespace torvix::app {
namespace {

// Section names of the file, shared by loading and saving.
constexpr const char* kNormalSet = "NormalSet";
constexpr const char* kManufacturer = "Manufacturer";
constexpr const char* kComSet = "ComSet";
constexpr const char* kWireLessSet = "WireLessSet";

// A value as the settings see it: cut at the first ';' (the rest is a
// comment) and absent when empty.
std::optional<std::string> settingValue(const ini::PrivateProfile& file, const char* section, const char* key) {
  std::optional<std::string> value = file.get(section, key);
  if (!value) return std::nullopt;
  const std::size_t comment = value->find(';');
  // "9600;fast" becomes "9600", and ";note" becomes empty and is then reported as absent.
  if (comment != std::string::npos) value->erase(comment);
  if (value->empty()) return std::nullopt;
  return value;
}

// Leading decimal integer of a text, as the C library reads it ("12ab" is 12);
// nothing when the text does not start with one.
std::optional<int> leadingInteger(std::string_view text) {
  // Blanks are skipped and a leading '+' is stepped over by hand, because from_chars does not take
  // '+'. Digits stop at the first other character: "  +12ab" gives 12, while "ab" or an all-blank
  // text gives nothing.
  std::size_t pos = text.find_first_not_of(" \t");
  if (pos == std::string_view::npos) return std::nullopt;
  if (text[pos] == '+') ++pos;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

// The whole text is one decimal integer.
std::optional<int> exactInteger(std::string_view text) { return text::wholeNumber<int>(text); }

// The fallback is used both for an absent key and for a value that does not start with a number.
int integerOr(const std::optional<std::string>& value, int fallback) {
  if (!value) return fallback;
  return leadingInteger(*value).value_or(fallback);
}

// One of the listed texts, exactly.
std::optional<int> codeFrom(const std::optional<std::string>& value, int highest) {
  if (!value) return std::nullopt;
  const auto code = exactInteger(*value);
  // The to_string round trip demands the plain spelling, so a text such as "01" is refused even if
  // it would parse to 1. Values outside 0..highest are refused too.
  if (!code || *code < 0 || *code > highest || std::to_string(*code) != *value) return std::nullopt;
  return code;
}

void readChannel(const std::optional<std::string>& value, Settings& settings) {
  // Reset to off first, so an absent value, "-1" or an out-of-range one such as "15" all end up as
  // channel -1 with the channel disabled.
  settings.channel = -1;
  settings.channelEnabled = false;
  if (!value) return;
  const auto channel = exactInteger(*value);
  if (channel && *channel >= 0 && *channel <= 14) {
    settings.channel = *channel;
    settings.channelEnabled = true;
  }
}

}  // namespace

bool IsOfferedBaudRate(int baud) { return std::find(kBaudRates.begin(), kBaudRates.end(), baud) != kBaudRates.end(); }

int BaudRateIndex(int baud) {
  const auto it = std::find(kBaudRates.begin(), kBaudRates.end(), baud);
  // A rate not in the list maps to index 0, the 115200 entry.
  return it == kBaudRates.end() ? 0 : static_cast<int>(it - kBaudRates.begin());
}

bool IsValidLinkPassword(std::string_view text) {
  // ';' is excluded because settingValue cuts a value at its first ';' when the file is read back.
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != ';'; });
}

bool ParseMacText(std::string_view text, MacBytes& mac) { return text::hexBytes(text, mac.data(), mac.size()); }

std::string MacText(const MacBytes& mac) {
  // Twelve hex digits plus the terminating null.
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

std::string MacSettingText(const MacBytes& mac) {
  const std::string text = MacText(mac);
  // The all-0xFF "no fixed MAC" value is written as "0".
  return text == "FFFFFFFFFFFF" ? "0" : text;
}

std::vector<int> ParseBaudRateRange(std::string_view range) {
  std::vector<int> rates;
  // Each pass takes the text up to the next comma, or the rest when there is none. Blank entries
  // are skipped and the rest trimmed of spaces and tabs. " 9600 , ,abc,0" gives {9600}: "abc" does
  // not parse and 0 is not positive.
  while (!range.empty()) {
    const std::size_t comma = range.find(',');
    std::string_view entry = range.substr(0, comma);
    range = comma == std::string_view::npos ? std::string_view() : range.substr(comma + 1);
    const std::size_t first = entry.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
    const auto rate = exactInteger(entry);
    if (rate && *rate > 0) rates.push_back(*rate);
  }
  return rates;
}

int PortComboIndex(int savedSelection, int comboEntries) {
  // A saved index outside the combo falls back to "Auto": a saved 7 with 5 entries gives 1.
  return savedSelection >= 0 && savedSelection < comboEntries ? savedSelection : 1;
}

// Channels -1..14 map to entries 0..15, so channel 3 is entry 4. The missing-driver -2 and any
// other value show entry 0, "Close".
int ChannelComboIndex(int channel) { return channel >= -1 && channel <= 14 ? channel + 1 : 0; }

// The inverse of ChannelComboIndex; an index outside 0..15 gives -1, off.
int ChannelForComboIndex(int index) { return index >= 0 && index <= 15 ? index - 1 : -1; }

Settings LoadSettings(const ini::PrivateProfile& file) {
  Settings settings;
  // These four keys are read loosely, so "1x" counts as 1, and a non-numeric value gives the
  // fallback.
  settings.language = languageFromFlag(integerOr(settingValue(file, kNormalSet, "Language"), 0));
  settings.firmwareDownload = integerOr(settingValue(file, kManufacturer, "Fw Down"), 0);
  settings.autoSearch = integerOr(settingValue(file, kComSet, "AutoSearch"), 0) != 0;
  settings.portSelection = integerOr(settingValue(file, kComSet, "ComEn"), 1);

  if (const auto baud = settingValue(file, kComSet, "BaudRate")) {
    const auto rate = exactInteger(*baud);
    // The rate must be one of kBaudRates and spelled exactly; otherwise the 115200 default stays.
    if (rate && IsOfferedBaudRate(*rate) && std::to_string(*rate) == *baud) settings.serial.baud = *rate;
  }
  settings.baudRateRange = settingValue(file, kComSet, "BaudRateRange").value_or("");
  // DataBit and StopBit accept 0..1 and Parity 0..2; anything else gives 0.
  settings.serial.databit = codeFrom(settingValue(file, kComSet, "DataBit"), 1).value_or(0);
  settings.serial.stopbit = codeFrom(settingValue(file, kComSet, "StopBit"), 1).value_or(0);
  settings.serial.parity = codeFrom(settingValue(file, kComSet, "Parity"), 2).value_or(0);

  readChannel(settingValue(file, kWireLessSet, "Channel"), settings);
  // Copied only after the six-character check, so the copy always fills the whole array.
  if (const auto pass = settingValue(file, kWireLessSet, "Pass"); pass && IsValidLinkPassword(*pass)) {
    std::copy(pass->begin(), pass->end(), settings.linkPassword.begin());
  }
  if (const auto mac = settingValue(file, kWireLessSet, "Mac")) ParseMacText(*mac, settings.fixedMac);
  return settings;
}

Settings LoadSettings(const std::string& path) {
  ini::PrivateProfile file;
  // The result of load is not checked; the settings come from whatever the file holds.
  file.load(path);
  return LoadSettings(file);
}

void SaveSettings(const Settings& settings, const SettingsAtClose& state, ini::PrivateProfile& file) {
  const auto number = [](int value) { return std::to_string(value); };
  file.set(kNormalSet, "Language", number(languageFlag(settings.language)));
  file.set(kComSet, "AutoSearch", settings.autoSearch ? "1" : "0");
  file.set(kComSet, "ComEn", number(state.portComboIndex));
  file.set(kComSet, "BaudRate", number(settings.serial.baud));
  file.set(kComSet, "DataBit", number(settings.serial.databit));
  file.set(kComSet, "StopBit", number(settings.serial.stopbit));
  file.set(kComSet, "Parity", number(settings.serial.parity));
  // When the combo was forced to "Close", the channel read from the file is kept. Otherwise it is
  // the combo index minus one, so index 0 saves -1 and index 4 saves 3.
  file.set(kWireLessSet, "Channel", number(state.channelComboForced ? settings.channel : state.channelComboIndex - 1));
  file.set(kWireLessSet, "Pass", std::string(settings.linkPassword.begin(), settings.linkPassword.end()));
  file.set(kWireLessSet, "Mac", MacSettingText(settings.fixedMac));
}

bool SaveSettings(const Settings& settings, const SettingsAtClose& state, const std::string& path) {
  ini::PrivateProfile file;
  // The file is loaded first so its comments and other keys survive; the returned value is only
  // whether the save succeeded.
  file.load(path);
  SaveSettings(settings, state, file);
  return file.save(path);
}

}  // namespace torvix::app
