// Header length and BSSID of arbitrary frames, then the elements after the
// header: nothing may point outside the frame.
#include "hlx_wl_util.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // First byte picks the interface mode; the rest is the frame.
    const int mode = data[0] & 7;
    const u8 *frame = data + 1;
    const size_t len = size - 1;
    const u8 *bssid = ieee80211_get_bssid(len ? frame : nullptr, static_cast<u32>(len), mode);
    if (bssid && (bssid < frame || bssid + 6 > frame + len))
        abort();
    if (len < 2)
        return 0;
    const unsigned hdrlen = ieee80211_hdrlen(static_cast<u16>(frame[0] | (frame[1] << 8)));
    if (hdrlen != 10 && hdrlen != 16 && hdrlen != 24 && hdrlen != 26 && hdrlen != 30 &&
        hdrlen != 32 && hdrlen != 36)
        abort();
    if (hdrlen <= len) {
        ieee802_11_elems e;
        ieee802_11_parse_elems(frame + hdrlen, static_cast<u32>(len - hdrlen), &e);
        if (e.ssid && (e.ssid < frame || e.ssid + e.ssid_len > frame + len))
            abort();
    }
    return 0;
}
