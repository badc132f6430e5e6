/* The key and scan headers used from C: the records have the same size and
 * field offsets in C as in C++, so C firmware and C++ objects share them. */
#include "hlx_keys.h"
#include "hlx_scan.h"

size_t records_c_layout(int which)
{
    switch (which) {
    case 0:
        return sizeof(struct ieee80211_key);
    case 1:
        return offsetof(struct ieee80211_key, conf);
    case 2:
        return sizeof(struct iw_key_params);
    case 3:
        return offsetof(struct iw_key_params, key);
    case 4:
        return sizeof(struct hlx_scan_request);
    default:
        return offsetof(struct ieee80211_key_conf, hw_key_idx);
    }
}
