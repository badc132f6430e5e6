// The 2.4 GHz band of the chip: channels, legacy rates and regulatory
// regions. Part of the core library: the core points the interface at the
// band, and the objects above it read the tables.
#include "hlx_wl_core.h"

extern "C" {

struct ieee80211_channel wl_channels[HLX_WL_NUM_CHANNELS] = {
    {2412, 1, 0, 0, {}},  {2417, 2, 0, 0, {}},  {2422, 3, 0, 0, {}},  {2427, 4, 0, 0, {}},  {2432, 5, 0, 0, {}},
    {2437, 6, 0, 0, {}},  {2442, 7, 0, 0, {}},  {2447, 8, 0, 0, {}},  {2452, 9, 0, 0, {}},  {2457, 10, 0, 0, {}},
    {2462, 11, 0, 0, {}}, {2467, 12, 0, 0, {}}, {2472, 13, 0, 0, {}}, {2484, 14, 0, 0, {}},
};

struct ieee80211_rate wl_rates[HLX_WL_NUM_RATES] = {
    {10, 0x02, 0},  {20, 0x04, 0},  {55, 0x0B, 0},  {110, 0x16, 0}, {60, 0x0C, 0},  {90, 0x12, 0},
    {120, 0x18, 0}, {180, 0x24, 0}, {240, 0x30, 0}, {360, 0x48, 0}, {480, 0x60, 0}, {540, 0x6C, 0},
};

struct ieee80211_supported_band band_2GHz = {
    wl_channels, wl_rates, HLX_WL_NUM_CHANNELS, HLX_WL_NUM_RATES, {},
};

const struct region_param wl_region[HLX_WL_NUM_REGIONS] = {
    {0, 1, 11}, {1, 1, 11}, {2, 1, 13}, {3, 10, 11}, {4, 10, 13}, {5, 14, 14}, {6, 1, 13}, {7, 1, 13},
};

}  // extern "C"
