// Shared by the interface operation files only.
#pragma once

#include "hlx_wl_core.h"

namespace hlx_wl_if_detail {

// The interface record behind the outer record, or null.
struct ieee80211_if_data *if_data(struct hlx_wif *wif);

}  // namespace hlx_wl_if_detail
