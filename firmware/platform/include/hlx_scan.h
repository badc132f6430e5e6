/* Scan requests and the scan task (driver library code that ships beside
 * the driver objects).
 *
 * Contract:
 * - A request is one heap block: the record, then ie_len bytes of extra
 *   elements for the probe requests. It holds no pointers, so it may be
 *   copied byte for byte (hlx_scan_req_size bytes) through an event queue.
 *   ie_len is set by alloc_scan_req and never grows.
 * - ieee80211_request_scan hands a request to the scan task. On 0 the scan
 *   machinery owns it and frees it when the scan ends; on -1 (a request is
 *   pending or a scan runs, or the record is malformed) the caller keeps it.
 * - The scan task (hlx_wl_scan_task, started by the driver core) waits on
 *   scan_sem and runs one request at a time: it sets scanning, visits the
 *   requested channels (none requested: every channel of the region, else of
 *   the band; never a channel outside the region), tunes each through the
 *   core's channel bookkeeping, sends a probe request there unless the scan
 *   or the channel is passive, and listens for the dwell time while the
 *   receive path records what it hears in the BSS table. A soft AP stops
 *   beaconing for the scan. At the end it clears scanning, returns to the
 *   operating channel, frees the request, stamps last_scan_completed, raises
 *   the scan_completed event and wakes the MLME task (a connection request
 *   that arrived during the scan waits for that).
 * - Setting scan_state to SCAN_ACTIVE_STOP ends a running scan before its
 *   next channel; it still completes as above.
 * - Probe requests go out through the management-frame object
 *   (ieee80211_send_probe_req), optional at link time: without it the scan
 *   only listens.
 *
 * Compiles as C and C++. */
#ifndef HLX_SCAN_H
#define HLX_SCAN_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

struct ieee80211_if_data;

/* Bound of a request's extra elements: a probe request with the SSID, rate
 * and HT elements and these still fits one 400-byte management buffer. */
#define HLX_SCAN_MAX_IE_LEN 256u
/* Channels of the 2.4 GHz band. */
#define HLX_SCAN_MAX_CHANNELS 14u

/* Request flags. */
#define HLX_SCAN_FLAG_PASSIVE 0x1u /* listen only, send no probe request */

/* Steps of sdata->scan_state. */
#define SCAN_IDLE 0
#define SCAN_SET_CHANNEL 1
#define SCAN_SEND_PROBE 2
#define SCAN_ACTIVE_STOP 3

/* Listening time per channel, in ticks (2 ms). */
#define HLX_SCAN_ACTIVE_DWELL_TICKS 20u
#define HLX_SCAN_PASSIVE_DWELL_TICKS 55u

struct hlx_scan_request {
    u32 flags;          /* HLX_SCAN_FLAG_* */
    u8 bssid[6];        /* probe destination; all zero: broadcast */
    u8 ssid_len;        /* 0: the wildcard SSID; else a directed scan, at most 32 */
    u8 n_channels;      /* entries of channels; 0: every channel */
    u8 ssid[32];
    u8 channels[HLX_SCAN_MAX_CHANNELS]; /* channel numbers */
    u16 reserved;
    u32 ie_len;         /* bytes of extra elements after the record */
};
HLX_STATIC_ASSERT(sizeof(struct hlx_scan_request) == 64, "scan request record is 64 bytes");
HLX_STATIC_ASSERT(offsetof(struct hlx_scan_request, ssid) == 12, "scan request layout");
HLX_STATIC_ASSERT(offsetof(struct hlx_scan_request, ie_len) == 60, "scan request layout");

/* The extra elements of a request (ie_len bytes). */
static inline u8 *hlx_scan_req_ies(struct hlx_scan_request *req)
{
    return (u8 *)(req + 1);
}

/* A zeroed request with room for ie_len bytes of extra elements (ie_len
 * already set), or null when ie_len exceeds HLX_SCAN_MAX_IE_LEN or memory
 * runs out. Freed with mem_free_debug. */
struct hlx_scan_request *alloc_scan_req(u32 ie_len);
/* Bytes of the whole request block. */
u32 hlx_scan_req_size(const struct hlx_scan_request *req);
/* Hands the request to the scan task: 0, or -1 (see the contract). */
int ieee80211_request_scan(struct ieee80211_if_data *sdata, struct hlx_scan_request *req);
/* Scan task body; arg is the interface record. */
void hlx_wl_scan_task(void *arg);

/* Sends a probe request (management-frame object; optional at link time).
 * dst null: broadcast. */
void ieee80211_send_probe_req(struct ieee80211_if_data *sdata, const u8 *dst, const u8 *ssid, u32 ssid_len,
                              const u8 *ie, u32 ie_len);

HLX_EXTERN_C_END

#endif
