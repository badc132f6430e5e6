// Receive path: the descriptor ring, the receive task, the management
// filter, the frame check and the checks before the handlers.
#include "hlx_wl_rx.h"
#include "hlx_wl_staged_records.h"

#include <string.h>

#include "hlx_chip.h"
#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_sta_table.h"
#include "hlx_wl_core.h"
#include "hlx_wl_mlme.h"
#include "hlx_wl_rx_internal.h"
#include "hlx_wl_util.h"


extern "C" {
hlx_wifi_data_recv_cb g_wifi_data_recv_callback;
hlx_wifi_data_ext_recv_cb g_wifi_data_ext_recv_callback;
const u8 pae_group_addr[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x03};
}

namespace hlx_rx {

namespace {

FrameContext g_frame;

// Control records allocated ahead of the next ring rebuild.
hlx_wl_staged_records<struct hlx_wl_rxbuf> g_staged;

// Address each descriptor was armed with: a buffer always returns to the
// ring at the address the driver gave it, whatever the engine reports.
u32 g_armed_addr[SEC_RX_DESC_NUM];

// Sequence control of the last management frame (one value for all sources).
u32 g_last_mgmt_seq_ctrl = 0x10000;  // none yet

u32 desc_index(u32 desc_addr)
{
    return (desc_addr - SEC_RX_DESC_BASE_ADDR) / SEC_RX_DESC_SIZE;
}

u8 *desc_bytes(u32 desc_addr)
{
    return hlx_chip_mem(desc_addr, SEC_RX_DESC_SIZE);
}

u32 next_desc(u32 desc_addr)
{
    u32 i = desc_index(desc_addr) + 1;
    return SEC_RX_DESC_BASE_ADDR + (i == SEC_RX_DESC_NUM ? 0 : i) * SEC_RX_DESC_SIZE;
}

u32 desc_word(u32 desc_addr, u32 word)
{
    return hlx_chip_get_le32(desc_bytes(desc_addr) + 4 * word);
}

void set_desc_word(u32 desc_addr, u32 word, u32 value)
{
    hlx_chip_put_le32(desc_bytes(desc_addr) + 4 * word, value);
}

struct hlx_wl_rxbuf *take_record(struct ieee80211_if_data *sdata)
{
    u32 saved = hlx_os_set_critical();
    struct hlx_wl_rxbuf *rxbuf = nullptr;
    if (!list_empty(&sdata->rx.rxbuf_list)) {
        rxbuf = list_entry(sdata->rx.rxbuf_list.next, struct hlx_wl_rxbuf, list);
        list_del(&rxbuf->list);
    }
    hlx_os_release_critical(saved);
    return rxbuf;
}

// Takes count descriptors from the read position into the record.
void take_descriptors(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf, u32 count)
{
    u32 saved = hlx_os_set_critical();
    rxbuf->rx_desc_num = (u16)count;
    for (u32 i = 0; i < count; ++i) {
        u32 d = sdata->rx.curr_rx_desc;
        --sdata->rx.rxbuf_cnt;
        rxbuf->rxbuf_addr[i] = g_armed_addr[desc_index(d)];
        set_desc_word(d, 0, 0);
        sdata->rx.curr_rx_desc = next_desc(d);
    }
    hlx_os_release_critical(saved);
}

// Buffers the frame at the read position occupies, as far as they can be
// believed: 0 when the count is not one the ring can hold or a following
// descriptor is still the engine's.
u32 frame_buffer_count(struct ieee80211_if_data *sdata)
{
    u32 n = RX_DESC_BUF_COUNT(desc_word(sdata->rx.curr_rx_desc, 1));
    if (n == 0 || (int)n > sdata->rx.rxbuf_cnt) {
        return 0;
    }
    u32 d = sdata->rx.curr_rx_desc;
    for (u32 i = 1; i < n; ++i) {
        d = next_desc(d);
        if (desc_word(d, 0) & SEC_RXBD_VALID) {
            return 0;
        }
    }
    return n;
}

// The status words of a buffer at a chip address inside the receive area.
u8 *buffer_bytes(u32 address)
{
    return hlx_chip_mem(address, SEC_RXBUF_SIZE);
}

u32 status_word(const struct hlx_wl_rxbuf *rxbuf, u32 word)
{
    return hlx_chip_get_le32(rxbuf->hdr - HLX_WL_RX_STATUS_LEN + 4 * word);
}

// RF test mode: test frames are counted, not handled. True when counted.
bool count_rf_test_frame(const struct hlx_wl_rxbuf *rxbuf)
{
    if (!g_trby_testmode || !g_trby_rxinfo || !g_trby_rxinfo->bprocess) {
        return false;
    }
    u32 sts0 = status_word(rxbuf, 0);
    if (HLX_RX_STS0_TYPE(sts0) != RX_STS_TYPE_RF_TEST) {
        return false;
    }
    struct trby_rx_info *info = g_trby_rxinfo;
    ++info->cnt_total;
    if (status_word(rxbuf, 4) & RX_STS_4_FCS_ERR) {
        ++info->cnt_bad;
    } else {
        ++info->cnt_good;
    }
    info->valid = 1;
    info->snr = (u8)HLX_RX_STS0_SNR(sts0);
    info->rcpi = (u8)HLX_RX_STS0_RSSI(sts0);
    info->rate = (u8)HLX_RX_STS0_RATE(sts0);
    return true;
}

void set_queue(struct hlx_wl_rxbuf *rxbuf)
{
    u16 fc = frame_control(rxbuf);
    rxbuf->status.queue = HLX_WL_RX_QUEUE_NON_QOS;
    if ((fc & 0x8C) != 0x88) {
        return;
    }
    u32 qos_at = (fc & (IEEE80211_FCTL_TODS | IEEE80211_FCTL_FROMDS)) ==
                         (IEEE80211_FCTL_TODS | IEEE80211_FCTL_FROMDS)
                     ? 30
                     : 24;
    if (qos_at + 2 > rxbuf->data_len) {
        return;
    }
    u8 qc = rxbuf->hdr[qos_at];
    rxbuf->status.queue = qc & 0x0F;
    if (qc & 0x80) {
        rxbuf->status.flag |= RX_FLAG_AMSDU;
    }
}

void update_signal(struct sta_info *sta, int rssi)
{
    sta->accum_rssi = sta->accum_rssi - (sta->accum_rssi >> 4) + rssi;
    sta->last_rssi = sta->accum_rssi >> 4;
}

struct hlx_wl_event_ops *event_ops(struct ieee80211_if_data *sdata)
{
    return sdata->wif ? sdata->wif->ops : nullptr;
}

// PS-Poll from a client of the soft AP that sleeps: it wants its frames.
void handle_pspoll(struct ieee80211_if_data *sdata, struct sta_info *sta)
{
    if (!(sdata->mode & IEEE80211_MODE_AP) || !sta) {
        return;
    }
    u32 saved = hlx_os_set_critical();
    bool was_asleep = (sta->flags & WLAN_STA_PS) != 0;
    sta->flags &= ~(u32)WLAN_STA_PS;
    hlx_os_release_critical(saved);
    struct hlx_wl_event_ops *ops = event_ops(sdata);
    if (was_asleep && ops && ops->rx_pspoll) {
        struct wl_event_sta_ps ev;
        memcpy(ev.addr, sta->addr, 6);
        ev.aid = sta->aid;
        ops->rx_pspoll(sdata->wif, &ev);
    }
}

// Runs the checks and the handler of one frame in one buffer. Returns 0
// when the buffer was taken care of, -1 when the caller releases it.
int handle_frame(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    if (count_rf_test_frame(rxbuf)) {
        return -1;
    }
    if (ieee80211_mgmt_filter(sdata, rxbuf) != 0 || ieee80211_check_frame(sdata, rxbuf) != 0) {
        return -1;
    }
    set_queue(rxbuf);
    FrameContext &ctx = g_frame;
    memset(&ctx, 0, sizeof(ctx));
    u16 fc = frame_control(rxbuf);
    if (rxbuf->hdr_len >= 16) {
        ctx.sta = sta_info_get(sdata, addr2(rxbuf));
    }
    int result = -1;
    if (prepare_for_handlers(sdata, rxbuf) == 0) {
        if (ctx.sta) {
            update_signal(ctx.sta, rxbuf->status.rssi);
        }
        if (is_data(fc) && rxbuf->frm_len >= 24) {
            result = rx_data_handle(sdata, rxbuf);
        } else if (is_mgmt(fc) && rxbuf->frm_len >= 24) {
            result = rx_mgmt_handle(sdata, rxbuf);
        } else if (is_ctl(fc) && (fc & IEEE80211_FCTL_STYPE) == IEEE80211_STYPE_PSPOLL && ctx.sta &&
                   (ctx.sta->flags & WLAN_STA_PS)) {
            handle_pspoll(sdata, ctx.sta);
        }
    }
    sta_info_put(ctx.sta);
    ctx.sta = nullptr;
    return result;
}

// Reads one frame from the read position. False when nothing more can be
// read now (no filled descriptor, or no free control record).
bool service_one(struct ieee80211_if_data *sdata)
{
    if (sdata->rx.rxbuf_cnt < 1 || (desc_word(sdata->rx.curr_rx_desc, 0) & SEC_RXBD_VALID)) {
        return false;
    }
    struct hlx_wl_rxbuf *rxbuf = take_record(sdata);
    if (!rxbuf) {
        return false;
    }
    u32 reported = RX_DESC_BUF_ADDR(desc_word(sdata->rx.curr_rx_desc, 1));
    u32 n = frame_buffer_count(sdata);
    // A count the ring cannot hold: the descriptor alone goes back with the
    // buffer it was armed with.
    take_descriptors(sdata, rxbuf, n == 0 ? 1 : n);
    rxbuf->hdr = buffer_bytes(rxbuf->rxbuf_addr[0]) + HLX_WL_RX_STATUS_LEN;
    rxbuf->data_len = HLX_RX_STS1_DATA_LEN(status_word(rxbuf, 1));
    rxbuf->status.flag = 0;
    // Only a frame in exactly one buffer, at the address it was armed with
    // and no longer than that buffer, is handled.
    bool handled = n == 1 && reported == rxbuf->rxbuf_addr[0] &&
                   rxbuf->data_len <= SEC_RXBUF_SIZE - HLX_WL_RX_STATUS_LEN;
    if (!handled || handle_frame(sdata, rxbuf) != 0) {
        hlx_wl_free_rxbuf(sdata, rxbuf);
    }
    return true;
}

}  // namespace

FrameContext &current()
{
    return g_frame;
}

bool same_addr(const u8 *a, const u8 *b)
{
    return memcmp(a, b, 6) == 0;
}

const u8 *data_da(const struct hlx_wl_rxbuf *rxbuf)
{
    return (frame_control(rxbuf) & IEEE80211_FCTL_TODS) ? addr3(rxbuf) : addr1(rxbuf);
}

const u8 *data_sa(const struct hlx_wl_rxbuf *rxbuf)
{
    u16 fc = frame_control(rxbuf);
    if ((fc & IEEE80211_FCTL_TODS) && (fc & IEEE80211_FCTL_FROMDS)) {
        return rxbuf->hdr + 24;
    }
    return (fc & IEEE80211_FCTL_FROMDS) ? addr3(rxbuf) : addr2(rxbuf);
}

namespace {

// Duplicate detection; true when the frame is a retransmission already seen.
bool is_duplicate(struct hlx_wl_rxbuf *rxbuf, struct sta_info *sta)
{
    u16 fc = frame_control(rxbuf);
    u16 sc = seq_ctrl(rxbuf);
    bool retry = (fc & kFctlRetry) != 0;
    if (is_mgmt(fc)) {
        bool dup = retry && g_last_mgmt_seq_ctrl == sc;
        g_last_mgmt_seq_ctrl = sc;
        return dup;
    }
    if (!is_data(fc) || rxbuf->multicast || !sta) {
        return false;
    }
    int &last = sta->last_seq_ctrl[rxbuf->status.queue & 0x0F];
    bool wrapped = last >= 0xFF00 && sc <= 0x100;
    if (retry && last >= (int)sc && !wrapped) {
        return true;
    }
    last = sc;
    return false;
}

// Frames of a class the transmitter's state does not allow.
bool class_allowed(struct ieee80211_if_data *sdata, u16 fc, const struct sta_info *sta)
{
    bool pspoll = is_ctl(fc) && (fc & IEEE80211_FCTL_STYPE) == IEEE80211_STYPE_PSPOLL;
    if (!is_data(fc) && !pspoll) {
        return true;
    }
    if ((sdata->mode & IEEE80211_MODE_IBSS) || (sta && (sta->flags & WLAN_STA_ASSOC))) {
        return true;
    }
    bool ds = (fc & (IEEE80211_FCTL_TODS | IEEE80211_FCTL_FROMDS)) != 0;
    return (sdata->mode & IEEE80211_MODE_AP) && (ds || !is_data(fc));
}

int hdr_addressed_to_us(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf, const u8 *bssid)
{
    const u8 *a1 = addr1(rxbuf);
    rxbuf->multicast = is_group(a1) ? 1 : 0;
    if (!(sdata->mode & (IEEE80211_MODE_INFRA | IEEE80211_MODE_AP))) {
        return 0;
    }
    if (!bssid && !same_addr(a1, sdata->addr2)) {
        return -1;
    }
    if (!rxbuf->multicast && !same_addr(a1, sdata->addr) && !same_addr(a1, sdata->addr2)) {
        return -1;
    }
    return 0;
}

}  // namespace

// Security header and replay check, then duplicates and the class check.
int prepare_for_handlers(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    FrameContext &ctx = g_frame;
    u16 fc = frame_control(rxbuf);
    ctx.bssid = ieee80211_get_bssid(rxbuf->hdr, rxbuf->data_len, (int)sdata->mode);
    if (hdr_addressed_to_us(sdata, rxbuf, ctx.bssid) != 0) {
        return -1;
    }
    if (fc & kFctlProtected) {
        if (strip_security(sdata, rxbuf) != 0) {
            return -1;
        }
    } else {
        rxbuf->frm_body = rxbuf->hdr + rxbuf->hdr_len;
        rxbuf->frm_len = rxbuf->data_len;
        rxbuf->frm_body_len = rxbuf->frm_len - rxbuf->hdr_len;
    }
    if (is_duplicate(rxbuf, ctx.sta)) {
        return -1;
    }
    return class_allowed(sdata, fc, ctx.sta) ? 0 : -1;
}

}  // namespace hlx_rx

using namespace hlx_rx;

extern "C" {

int hlx_wl_rx_mem_init(u32 rxcnt)
{
    return g_staged.stage(rxcnt);
}

void hlx_wl_rx_init(struct ieee80211_if_data *sdata)
{
    struct hlx_wl_rx *rx = &sdata->rx;
    g_staged.adopt(rx->rxbufs, rx->rxbuf_num);
    u32 n_rx = MAC_MAX_RXBUF_CNT < rx->rxbuf_num ? MAC_MAX_RXBUF_CNT : rx->rxbuf_num;
    if (n_rx > SEC_RX_DESC_NUM) {
        n_rx = SEC_RX_DESC_NUM;
    }
    for (u32 i = 0; i < SEC_RX_DESC_NUM; ++i) {
        u32 d = SEC_RX_DESC_BASE_ADDR + i * SEC_RX_DESC_SIZE;
        u32 buf = i < n_rx ? SEC_RXBUF_BASE_ADDR + i * SEC_RXBUF_SIZE : 0;
        g_armed_addr[i] = buf;
        set_desc_word(d, 1, buf);
        set_desc_word(d, 2, next_desc(d));
        set_desc_word(d, 0, i < n_rx ? SEC_RXBD_VALID : 0);
    }
    rx->curr_rx_desc = SEC_RX_DESC_BASE_ADDR;
    rx->last_rx_desc = SEC_RX_DESC_BASE_ADDR + (n_rx % SEC_RX_DESC_NUM) * SEC_RX_DESC_SIZE;
    list_init(&rx->rxbuf_list);
    for (u32 i = 0; i < rx->rxbuf_num; ++i) {
        memset(&rx->rxbufs[i], 0, sizeof(rx->rxbufs[i]));
        list_add_tail(&rx->rxbufs[i].list, &rx->rxbuf_list);
    }
    memset(sdata->fragments, 0, sizeof(sdata->fragments));
    sdata->fragment_next = 0;
    rx->rxbuf_cnt = (int)n_rx;
}

int hlx_wl_rx_service(struct ieee80211_if_data *sdata)
{
    int taken = 0;
    while (service_one(sdata)) {
        ++taken;
    }
    return taken;
}

void hlx_wl_free_rxbuf(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    if (!rxbuf) {
        return;
    }
    u32 saved = hlx_os_set_critical();
    u32 count = rxbuf->rx_desc_num <= HLX_WL_RX_MAX_BUFS_PER_FRAME ? rxbuf->rx_desc_num : 0;
    for (u32 i = 0; i < count; ++i) {
        u32 d = sdata->rx.last_rx_desc;
        ++sdata->rx.rxbuf_cnt;
        g_armed_addr[desc_index(d)] = rxbuf->rxbuf_addr[i];
        set_desc_word(d, 1, rxbuf->rxbuf_addr[i]);
        set_desc_word(d, 0, SEC_RXBD_VALID);
        sdata->rx.last_rx_desc = next_desc(d);
    }
    rxbuf->rx_desc_num = 0;
    list_add_tail(&rxbuf->list, &sdata->rx.rxbuf_list);
    hlx_os_release_critical(saved);
    HR_WRITE(HR_SEC_RX_EN, 1);
}

int ieee80211_mgmt_filter(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    if (rxbuf->data_len < 24) {
        return is_mgmt(rxbuf->data_len >= 2 ? frame_control(rxbuf) : 0) ? -1 : 0;
    }
    u16 fc = frame_control(rxbuf);
    if (!is_mgmt(fc) || sdata->scanning || (HR_READ(HR_MAC_CTRL) & PAX_LISTEN_MODE)) {
        return 0;
    }
    u16 stype = fc & IEEE80211_FCTL_STYPE;
    const u8 *own_bssid = sdata->mgd.bssid;
    bool associated = sdata->mgd.state >= IEEE80211_STA_MLME_ASSOCIATED &&
                      (sdata->mgd.flags & IEEE80211_STA_ASSOCIATED) && same_addr(addr3(rxbuf), own_bssid);
    switch (sdata->mode) {
    case IEEE80211_MODE_INFRA:
        if (stype == kStypeBeacon) {
            return associated ? 0 : -1;
        }
        return stype == kStypeProbeReq ? -1 : 0;
    case IEEE80211_MODE_IBSS:
        return 0;
    case IEEE80211_MODE_AP:
        return (stype == kStypeBeacon || stype == kStypeProbeResp) ? -1 : 0;
    case IEEE80211_MODE_AP | IEEE80211_MODE_INFRA:
        if (stype == kStypeBeacon) {
            return associated ? 0 : -1;
        }
        if (stype == kStypeProbeResp) {
            return same_addr(addr3(rxbuf), own_bssid) ? 0 : -1;
        }
        return 0;
    default:
        return -1;
    }
}

int ieee80211_check_frame(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    // The shortest frame (ACK) has 10 bytes; anything shorter is noise.
    if (rxbuf->data_len < 10) {
        return -1;
    }
    u16 fc = frame_control(rxbuf);
    rxbuf->hdr_len = (u16)ieee80211_hdrlen(fc);
    rxbuf->status.flag = 0;
    u32 sts0 = status_word(rxbuf, 0);
    u32 sts4 = status_word(rxbuf, 4);
    if (sts4 & RX_STS_4_FCS_ERR) {
        return -1;
    }
    if (g_wifi_data_recv_callback) {
        hlx_wifi_pbreq_recv(rxbuf->hdr, rxbuf->data_len);
        u16 info = (u16)(((sts4 & RX_STS_4_LISTEN_FLAG) ? 1u : 0u) | (HLX_RX_STS0_FLAG_PAIR(sts0) ? 2u : 0u) |
                         (HLX_RX_STS0_RATE(sts0) << 8));
        rxbuf->hdr[2] = (u8)info;
        rxbuf->hdr[3] = (u8)(info >> 8);
        g_wifi_data_recv_callback(rxbuf->hdr, (int)rxbuf->data_len);
    }
    if (g_wifi_data_ext_recv_callback) {
        hlx_wifi_ext_t ext;
        memset(&ext, 0, sizeof(ext));
        ext.rssi = (u8)HLX_RX_STS0_RSSI(sts0);
        g_wifi_data_ext_recv_callback(rxbuf->hdr, (int)rxbuf->data_len, &ext);
    }
    if (sts4 & RX_STS_4_DECRYPT_ERR) {
        return -1;
    }
    // Every header field read below must be inside the frame.
    if (rxbuf->hdr_len > rxbuf->data_len) {
        return -1;
    }
    rxbuf->status.rssi = (int)(sts0 >> 25) - 110;
    rxbuf->enc_type = (u16)HLX_RX_STS4_CIPHER(sts4);
    switch (fc & (IEEE80211_FCTL_TODS | IEEE80211_FCTL_FROMDS)) {
    case 0:
        return 0;
    case IEEE80211_FCTL_TODS:
        return (sdata->mode & IEEE80211_MODE_AP) ? 0 : -1;
    case IEEE80211_FCTL_FROMDS:
        if (!(sdata->mode & IEEE80211_MODE_INFRA)) {
            return -1;
        }
        // Our own broadcast echoed by the AP.
        if (is_group(addr1(rxbuf)) && same_addr(addr3(rxbuf), sdata->addr)) {
            return -1;
        }
        return 0;
    default:
        return -1;
    }
}

}  // extern "C"
