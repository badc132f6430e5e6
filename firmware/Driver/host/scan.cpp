// Scan requests and the scan task (driver library code that ships beside the
// driver objects). The request pointer and the scan flags change inside
// critical sections: the receive and MLME tasks read them.
#include "hlx_scan.h"

#include <string.h>

#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_wl_core.h"


namespace {

const u8 kZeroAddr[6] = {0, 0, 0, 0, 0, 0};

// Channel numbers the interface may use: its region's range, else 1-14.
void allowed_range(const struct ieee80211_if_data *sdata, u8 *first, u8 *last)
{
    *first = 1;
    *last = HLX_SCAN_MAX_CHANNELS;
    for (u8 i = 0; sdata->region && i < sdata->region_table_size; ++i) {
        if (sdata->region[i].region_code == sdata->region_code) {
            *first = sdata->region[i].first_channel;
            *last = sdata->region[i].end_channel;
            return;
        }
    }
}

// The usable band channel with this number, or null.
struct ieee80211_channel *band_channel(struct ieee80211_if_data *sdata, u8 number)
{
    struct ieee80211_supported_band *band = sdata->conf.sband;
    if (!band || !band->channels) {
        return nullptr;
    }
    u8 first, last;
    allowed_range(sdata, &first, &last);
    if (number < first || number > last) {
        return nullptr;
    }
    for (int i = 0; i < band->n_channels; ++i) {
        struct ieee80211_channel *chan = &band->channels[i];
        if (chan->hw_value == number) {
            return (chan->flags & IEEE80211_CHAN_DISABLED) ? nullptr : chan;
        }
    }
    return nullptr;
}

// Channel numbers to visit, in order; returns how many.
u32 channels_to_visit(const struct hlx_scan_request *req, u8 *out)
{
    if (req->n_channels > 0) {
        memcpy(out, req->channels, req->n_channels);
        return req->n_channels;
    }
    for (u32 n = 1; n <= HLX_SCAN_MAX_CHANNELS; ++n) {
        out[n - 1] = (u8)n;
    }
    return HLX_SCAN_MAX_CHANNELS;
}

// Moves to the next step unless a stop was asked for.
bool enter_step(struct ieee80211_if_data *sdata, int step)
{
    u32 saved = hlx_os_set_critical();
    bool go = sdata->scan_state != SCAN_ACTIVE_STOP;
    if (go) {
        sdata->scan_state = step;
    }
    hlx_os_release_critical(saved);
    return go;
}

// The soft AP stops beaconing while the radio is off its channel; the core
// turns beacons back on after the scan when one is installed. (An IBSS keeps
// its beacon state: the core would not turn it back on.)
bool runs_soft_ap(const struct ieee80211_if_data *sdata)
{
    return (sdata->mode & IEEE80211_MODE_AP) != 0;
}

void begin_scan(struct ieee80211_if_data *sdata, const struct hlx_scan_request *req)
{
    u32 saved = hlx_os_set_critical();
    sdata->scanning = 1;
    sdata->scan_state = SCAN_SET_CHANNEL;
    sdata->scan_channel_idx = 0;
    sdata->scan_ies_len = req->ie_len;
    hlx_os_release_critical(saved);
    hlx_wl_hw_wake_up(sdata);
    if (runs_soft_ap(sdata)) {
        ieee80211_bss_info_change_notify(sdata, BSS_CHANGED_BEACON_ENABLED);
    }
}

void visit_channel(struct ieee80211_if_data *sdata, struct hlx_scan_request *req, struct ieee80211_channel *chan)
{
    sdata->scan_channel = chan;
    ieee80211_hw_config(sdata, 0);
    bool passive = (req->flags & HLX_SCAN_FLAG_PASSIVE) || (chan->flags & IEEE80211_CHAN_PASSIVE_SCAN);
    if (!passive && enter_step(sdata, SCAN_SEND_PROBE)) {
        const u8 *dst = memcmp(req->bssid, kZeroAddr, 6) == 0 ? nullptr : req->bssid;
        ieee80211_send_probe_req(sdata, dst, req->ssid, req->ssid_len, hlx_scan_req_ies(req), req->ie_len);
    }
    hlx_os_time_delay(passive ? HLX_SCAN_PASSIVE_DWELL_TICKS : HLX_SCAN_ACTIVE_DWELL_TICKS);
}

void end_scan(struct ieee80211_if_data *sdata, struct hlx_scan_request *req)
{
    u32 saved = hlx_os_set_critical();
    sdata->scanning = 0;
    sdata->scan_channel = nullptr;
    sdata->scan_state = SCAN_IDLE;
    sdata->scan_req = nullptr;
    sdata->last_scan_completed = hlx_os_get_time();
    hlx_os_release_critical(saved);
    if (sdata->channel) {
        ieee80211_hw_config(sdata, 0);  // back to the operating channel
    }
    if (runs_soft_ap(sdata)) {
        ieee80211_bss_info_change_notify(sdata, BSS_CHANGED_BEACON_ENABLED);
    }
    mem_free_debug(req);
    struct hlx_wif *wif = sdata->wif;
    if (wif && wif->ops && wif->ops->scan_completed) {
        wif->ops->scan_completed(wif);
    }
    if (sdata->mlme_sem) {
        hlx_os_sem_release(sdata->mlme_sem);
    }
}

void run_scan(struct ieee80211_if_data *sdata, struct hlx_scan_request *req)
{
    begin_scan(sdata, req);
    u8 numbers[HLX_SCAN_MAX_CHANNELS];
    u32 count = channels_to_visit(req, numbers);
    for (u32 i = 0; i < count; ++i) {
        struct ieee80211_channel *chan = band_channel(sdata, numbers[i]);
        if (!chan) {
            continue;
        }
        if (!enter_step(sdata, SCAN_SET_CHANNEL)) {
            break;
        }
        sdata->scan_channel_idx = (int)i;
        visit_channel(sdata, req, chan);
    }
    end_scan(sdata, req);
}

struct hlx_scan_request *take_pending_request(struct ieee80211_if_data *sdata)
{
    u32 saved = hlx_os_set_critical();
    struct hlx_scan_request *req = sdata->scanning ? nullptr : sdata->scan_req;
    hlx_os_release_critical(saved);
    return req;
}

}  // namespace

extern "C" {

struct hlx_scan_request *alloc_scan_req(u32 ie_len)
{
    if (ie_len > HLX_SCAN_MAX_IE_LEN) {
        return nullptr;
    }
    u32 size = (u32)sizeof(struct hlx_scan_request) + ie_len;
    struct hlx_scan_request *req = static_cast<struct hlx_scan_request *>(mem_alloc_debug(size));
    if (!req) {
        return nullptr;
    }
    memset(req, 0, size);
    req->ie_len = ie_len;
    return req;
}

u32 hlx_scan_req_size(const struct hlx_scan_request *req)
{
    return req ? (u32)sizeof(struct hlx_scan_request) + req->ie_len : 0;
}

int ieee80211_request_scan(struct ieee80211_if_data *sdata, struct hlx_scan_request *req)
{
    if (!sdata || !req || !sdata->scan_sem || req->ssid_len > 32 || req->n_channels > HLX_SCAN_MAX_CHANNELS ||
        req->ie_len > HLX_SCAN_MAX_IE_LEN) {
        return -1;
    }
    u32 saved = hlx_os_set_critical();
    bool busy = sdata->scan_req != nullptr || sdata->scanning;
    if (!busy) {
        sdata->scan_req = req;
    }
    hlx_os_release_critical(saved);
    if (busy) {
        return -1;
    }
    hlx_os_sem_release(sdata->scan_sem);
    return 0;
}

void hlx_wl_scan_task(void *arg)
{
    struct ieee80211_if_data *sdata = static_cast<struct ieee80211_if_data *>(arg);
    if (!sdata) {
        return;
    }
    // A scan semaphore that cannot be waited on ends the task rather than
    // spinning.
    while (hlx_os_sem_acquire(sdata->scan_sem, HLX_OS_WAIT_FOREVER) == 0) {
        struct hlx_scan_request *req = take_pending_request(sdata);
        if (req) {
            run_scan(sdata, req);
        }
    }
}

}  // extern "C"
