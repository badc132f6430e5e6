// Smart configuration straight through the kernel's nl80211 interface: the
// station interfaces with their associated access point, and scans triggered
// with an SSID list (so the adapter sends directed probe requests). Triggering
// a scan needs CAP_NET_ADMIN.
#pragma once

#include <memory>
#include <string>

#include "WifiBackend.h"

struct nl_msg;

namespace torvix::smartcfg {

// Null with a reason when the nl80211 family cannot be reached.
std::unique_ptr<WifiBackend> openNl80211Backend(std::string& error);

// The scan trigger for one interface with one SSID to probe for; the caller
// frees it with nlmsg_free. Null when the message cannot be built.
nl_msg* buildTriggerScan(int familyId, int interfaceIndex, const ProbeRecord& record);

}  // namespace torvix::smartcfg
