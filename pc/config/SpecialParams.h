// The verbs whose value has several fields: one named set of functions per
// verb (exchange with the module, value text both ways, check before
// sending), referenced from the verb's row in the parameter table. Also the
// field helpers of the value texts that the plain rows share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ParamTable.h"

namespace torvix::config {

extern const SpecialOps kBssidOps;
extern const SpecialOps kChannelOps;
extern const SpecialOps kKeyOps;
extern const SpecialOps kRateOps;
extern const SpecialOps kNetAddressOps;
extern const SpecialOps kUartOps;
extern const SpecialOps kAutoLinkOps;
extern const SpecialOps kWebServerOps;
extern const SpecialOps kMulticastOps;
extern const SpecialOps kAodvOps;
extern const SpecialOps kWpsOps;
extern const SpecialOps kDdnsOps;
extern const SpecialOps kAlwaysOnlineOps;

// A value text's fields: split at "," outside double quotes.
std::vector<std::string_view> splitValueFields(std::string_view text);
// A bare or double-quoted text that fits `capacity` bytes with its
// terminator and holds no NUL; `value` is the text without the quotes.
bool parseTextField(std::string_view field, std::size_t capacity, std::string& value);

}  // namespace torvix::config
