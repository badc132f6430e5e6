#include "SystemInfo.h"

#include <cstdio>

#include "AtProtocol.h"

namespace torvix::pages {

void SplitVersionText(std::string_view version, SystemInfo& info) {
  const std::size_t comma = version.find(',');
  std::string_view hardware = comma == std::string_view::npos ? std::string_view() : version.substr(0, comma);
  // Without a comma the firmware part is taken from the start of the text.
  const std::size_t firmwareStart = comma == std::string_view::npos ? 0 : comma + 1;
  std::string_view firmware = version.substr(firmwareStart, 8);
  // What follows the firmware part and one separator is the release time.
  const std::size_t used = hardware.size() + firmware.size() + 3;
  std::string_view release = version.size() > used ? version.substr(used) : std::string_view();
  if (!hardware.empty()) hardware.remove_prefix(1);
  if (!firmware.empty()) firmware.remove_prefix(1);
  info.hardwareVersion = hardware;
  info.firmwareVersion = firmware;
  info.releaseTime = release;
}

const char* SystemInfoLabel(int field, Language language) {
  static constexpr Bilingual kLabels[4] = {
      {"MAC地址:", "MAC Address:"},
      {"硬件版本:", "Hardware Version:"},
      {"固件版本:", "Firmware Version:"},
      {"发布时间:", "Release Time:"},
  };
  if (field < 0 || field > 3) return "";
  return kLabels[field].in(language);
}

namespace {

// The queries themselves, with the work state already entered.
int QueryIdentity(SystemInfoClient& client, SystemInfo& info) {
  unsigned char mac[6];
  if (int code = client.staQueryMac(mac)) return code;
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  info.mac = text;
  char version[link::kVersionCapacity] = {};
  if (int code = client.staQueryVersion(version)) return code;
  // The client terminates the text; a module that fills the buffer must not
  // make the split read past it.
  version[sizeof version - 1] = '\0';
  SplitVersionText(version, info);
  return 0;
}

}  // namespace

int RefreshSystemInfo(SystemInfoClient& client, SystemInfo& info) {
  if (int code = client.staWlWorkEnable(kInfoWorkValue)) return code;
  const int result = QueryIdentity(client, info);
  // Leave the work state on every path once it was entered: a module left in
  // it keeps the wireless link busy for the next page.
  const int left = client.staWlWorkDisable();
  return result != 0 ? result : left;
}

}  // namespace torvix::pages
