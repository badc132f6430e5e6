// Key material and indexes reach the key list from the supplicant, which
// takes them from handshake frames off the air. Any sequence of adds,
// removals and station departures keeps the list consistent: within its
// bound, every key in exactly its place, nothing leaked once all is removed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "hlx_keys.h"
#include "hlx_sta_table.h"
#include "hlx_wl_core.h"
#include "hlx_wl_util.h"
#include "sim.h"

namespace {

// The `who` byte taken modulo kStations + 1 (that is, 4) picks one of these stations, or none.
const int kStations = 3;

struct Input {
    const uint8_t *data;
    size_t size;
    // Once the input runs out this yields zeros, so an operation cut short still completes, and
    // the main loop stops because size is 0.
    uint8_t next() { return size ? (--size, *data++) : 0; }
};

// The addresses differ only in their last byte, which is i + 1, so station 2 ends in 3.
u8 station_addr(int i, u8 *addr)
{
    const u8 base[6] = {0x02, 0x00, 0x00, 0x00, 0x00, (u8)(i + 1)};
    std::memcpy(addr, base, 6);
    return addr[5];
}

// This returns null when the station is absent, for example after a removal that was not followed
// by a re-add.
sta_info *station(ieee80211_if_data *sdata, int i)
{
    u8 addr[6];
    station_addr(i, addr);
    sta_info *sta = sta_info_get(sdata, addr);
    sta_info_put(sta);  // the table keeps it alive
    return sta;
}

// Station 0 joins as the AP and the others as soft-AP clients. This runs after each removal to
// bring all three back.
void add_stations(ieee80211_if_data *sdata)
{
    for (int i = 0; i < kStations; ++i) {
        u8 addr[6];
        station_addr(i, addr);
        sta_info_add_with_mode(sdata, addr, i == 0 ? STA_INFO_MODE_JOINED_AP : STA_INFO_MODE_SOFTAP_CLIENT);
    }
}

// Interface slots may hold only non-pairwise keys with no station. A station's ptk must be
// pairwise and point back to it, and its gtk keys must be non-pairwise and point back to it. The
// total found must equal the list count and stay within HLX_KEY_LIST_MAX.
void check_places(ieee80211_if_data *sdata)
{
    int placed = 0;
    for (ieee80211_key *key : sdata->keys) {
        if (key) {
            ++placed;
            if (key->sta || key->conf.pairwise) {
                std::abort();
            }
        }
    }
    for (int i = 0; i < kStations; ++i) {
        sta_info *sta = station(sdata, i);
        if (!sta) {
            continue;
        }
        // The comma operator counts the key before its owner and its pairwise flag are checked.
        if (sta->ptk && (++placed, sta->ptk->sta != sta || !sta->ptk->conf.pairwise)) {
            std::abort();
        }
        for (ieee80211_key *key : sta->gtk) {
            if (key && (++placed, key->sta != sta || key->conf.pairwise)) {
                std::abort();
            }
        }
    }
    int listed = ieee80211_key_count(sdata);
    if (listed != placed || listed > HLX_KEY_LIST_MAX) {
        std::abort();
    }
}

u32 cipher_of(uint8_t b)
{
    static const u32 kCiphers[] = {HLX_CIPHER_WEP40, HLX_CIPHER_WEP104, HLX_CIPHER_TKIP, HLX_CIPHER_CCMP};
    // For example, 0x02 gives TKIP, while 0x85 is passed through unchanged as the cipher.
    return (b & 0x80) ? b : kCiphers[b & 3];  // mostly valid ciphers, some raw values
}

u32 length_of(uint8_t b)
{
    static const u32 kLengths[] = {HLX_KEY_LEN_WEP40, HLX_KEY_LEN_WEP104, HLX_KEY_LEN_TKIP, HLX_KEY_LEN_CCMP};
    return (b & 0x80) ? b : kLengths[b & 3];  // mostly lengths some cipher takes, some raw values
}

void one_operation(ieee80211_if_data *sdata, Input &in)
{
    uint8_t op = in.next();
    uint8_t who = in.next();
    // A who value of 0 means no station (an interface key), and 1 to 3 select stations 0 to 2.
    sta_info *sta = (who % (kStations + 1)) ? station(sdata, who % (kStations + 1) - 1) : nullptr;
    // The operations are: add a key, delete a key, free one station and re-add the stations, or
    // flush all stations and re-add them.
    switch (op & 3) {
    case 0: {
        iw_key_params p;
        std::memset(&p, 0, sizeof(p));
        p.pairwise = in.next() & 1;
        p.set_tx = in.next() & 1;
        // The cast lets the index be negative; 0xFF becomes -1.
        p.key_idx = (int8_t)in.next();
        p.key_len = length_of(in.next());
        p.seq_len = in.next() & 15;
        for (u8 &b : p.key) {
            b = in.next();
        }
        ieee80211_add_key(sdata, &p, cipher_of(in.next()), sta);
        break;
    }
    case 1:
        ieee80211_del_key(sdata, cipher_of(in.next()), (int8_t)in.next(), in.next() & 1, sta);
        break;
    case 2:
        if (sta) {
            sta_info_free(sta);
            add_stations(sdata);
        }
        break;
    default:
        sta_info_flush(sdata, 0xFF);
        add_stations(sdata);
        break;
    }
    check_places(sdata);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    hlx_sim::reset();
    auto sdata = std::make_unique<ieee80211_if_data>();
    hlx_os_sem_create(&sdata->key_sem, 1);
    sdata->key_list.next = sdata->key_list.prev = &sdata->key_list;
    sta_info_init(sdata.get());
    // The baseline is taken before the stations are added, so a station or key left allocated at
    // the end breaks the equality below.
    const size_t baseline = hlx_sim::heap_stats().live_blocks;
    add_stations(sdata.get());

    Input in{data, size};
    // The loop is capped at 200 operations so that each input stays short.
    for (int ops = 0; in.size > 0 && ops < 200; ++ops) {
        one_operation(sdata.get(), in);
    }

    // After the stations are flushed and every interface slot is deleted, no key may remain and
    // the heap must be back to the baseline.
    sta_info_flush(sdata.get(), 0xFF);
    for (int idx = 0; idx < HLX_KEY_IF_SLOTS; ++idx) {
        ieee80211_del_key(sdata.get(), HLX_CIPHER_CCMP, idx, 0, nullptr);
    }
    if (ieee80211_key_count(sdata.get()) != 0 || hlx_sim::heap_stats().live_blocks != baseline) {
        std::abort();
    }
    hlx_sim::reset();
    return 0;
}
