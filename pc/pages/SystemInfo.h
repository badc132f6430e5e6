// The system information block: MAC address, hardware version, firmware
// version and release time of the current module.
#pragma once

#include <string>
#include <string_view>

#include "Language.h"
#include "SystemInfoClient.h"

namespace torvix::pages {

struct SystemInfo {
  std::string mac;              // "AC-CF-23-00-00-01"
  std::string hardwareVersion;
  std::string firmwareVersion;
  std::string releaseTime;
};

// The three version fields cut from the version answer: the hardware part
// before the first comma, the 8 characters after it, the rest as the release
// time; both version texts lose their first character.
void SplitVersionText(std::string_view version, SystemInfo& info);

// The labels in the language (0 Chinese, 1 English), in field order.
const char* SystemInfoLabel(int field, Language language);

// The work-state value the information queries are framed with.
inline constexpr int kInfoWorkValue = 204;

// What a refresh does: enters the work state, reads the MAC address, then the
// version, into `info`, and leaves the work state again whatever the queries
// gave. A failed query leaves the fields it would have filled as they were;
// the result is 0 or the first failing step's code (a failed entry sends no
// query and nothing to leave).
int RefreshSystemInfo(SystemInfoClient& client, SystemInfo& info);

}  // namespace torvix::pages
