// Cost-bench entry points of the data plane: one received and one sent
// 1,500-byte data frame (IPv4 in LLC/SNAP, open network) of a station joined
// to its AP. The set-ups build the rings in the driver's shared memory and
// put the frame where the engine would; the counted entries are the receive
// task's pass over the ring and the transmit frame builder with the
// hand-over to the engine.
#include <string.h>

#include "hlx_chip.h"
#include "hlx_wl_core.h"
#include "hlx_wl_rx.h"
#include "hlx_wl_tx.h"
#include "hlx_wl_tx_internal.h"
#include "hlx_wl_util.h"

namespace {

const u8 kOwn[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const u8 kAp[6] = {0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50};
const u8 kHost[6] = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
const u8 kSnapIpv4[8] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
constexpr u32 kIpLen = 1500;

ieee80211_if_data g_dp;
hlx_wif g_wif;
wpa_supplicant g_wpa;
sta_info g_ap;
u32 g_delivered_len;

void deliver(const u8 *, u8 *, u32 len)
{
    g_delivered_len = len;
}

// A station associated (and authorized) to kAp.
void joined_station()
{
    hlx_wl_mem_default();
    memset(&g_dp, 0, sizeof(g_dp));
    memset(&g_wif, 0, sizeof(g_wif));
    memset(&g_ap, 0, sizeof(g_ap));
    g_dp.wif = &g_wif;
    g_wif.priv = &g_dp;
    g_wif.rx_data_cb = deliver;
    g_wpa.wpa_state = WPA_COMPLETED;
    g_wif.wpa_s = &g_wpa;
    memcpy(g_dp.addr, kOwn, 6);
    g_dp.mode = IEEE80211_MODE_INFRA;
    memcpy(g_dp.mgd.bssid, kAp, 6);
    g_dp.mgd.state = IEEE80211_STA_MLME_ASSOCIATED;
    g_dp.mgd.flags = IEEE80211_STA_ASSOCIATED;
    g_dp.mic_verify_en = 1;
    g_dp.fixed_tx_rate_idx = -1;
    g_dp.conf.rts_threshold = IEEE80211_MAX_RTS_THRESHOLD;
    g_dp.conf.frag_threshold = IEEE80211_MAX_FRAG_THRESHOLD;
    memcpy(g_ap.addr, kAp, 6);
    g_ap.sdata = &g_dp;
    g_ap.mode = STA_INFO_MODE_JOINED_AP;
    g_ap.flags = WLAN_STA_ASSOC | WLAN_STA_AUTHORIZED;
}

}  // namespace

extern "C" {

// The station table as the bench's image has it: the one AP.
struct sta_info *sta_info_get(struct ieee80211_if_data *, const u8 *addr)
{
    return memcmp(addr, kAp, 6) == 0 ? &g_ap : nullptr;
}

void sta_info_put(struct sta_info *)
{
}

void cost_rx_setup(void)
{
    joined_station();
    hlx_wl_rx_mem_init(HLX_WL_DEFAULT_RXBUF_CNT);
    hlx_wl_rx_init(&g_dp);
    // The engine filled the first buffer: status, 24-byte From-DS header,
    // LLC/SNAP and a 1,500-byte IPv4 packet.
    u32 data_len = 24 + sizeof(kSnapIpv4) + kIpLen;
    u8 *buf = hlx_chip_mem(SEC_RXBUF_BASE_ADDR, SEC_RXBUF_SIZE);
    memset(buf, 0, HLX_WL_RX_STATUS_LEN);
    hlx_chip_put_le32(buf, (u32)((-40 + 110) << 1) << RX_STS_0_RSSI_SHIFT);
    hlx_chip_put_le32(buf + 4, data_len);
    u8 *hdr = buf + HLX_WL_RX_STATUS_LEN;
    memset(hdr, 0, 24);
    hdr[0] = 0x08;
    hdr[1] = 0x02;
    memcpy(hdr + 4, kOwn, 6);
    memcpy(hdr + 10, kAp, 6);
    memcpy(hdr + 16, kHost, 6);
    hdr[22] = 0x10;
    memcpy(hdr + 24, kSnapIpv4, sizeof(kSnapIpv4));
    memset(hdr + 24 + sizeof(kSnapIpv4), 0x45, kIpLen);
    u8 *desc = hlx_chip_mem(SEC_RX_DESC_BASE_ADDR, SEC_RX_DESC_SIZE);
    hlx_chip_put_le32(desc + 4, SEC_RXBUF_BASE_ADDR | (1u << SEC_RXBD_COUNT_SHIFT));
    hlx_chip_put_le32(desc, 0);
    g_delivered_len = 0;
}

// Returns the length of the 802.3 frame the IP stack got (1,514).
u32 cost_rx_frame(void)
{
    hlx_wl_rx_service(&g_dp);
    return g_delivered_len;
}

void cost_tx_setup(void)
{
    joined_station();
    hlx_wl_tx_mem_init(HLX_WL_DEFAULT_TXBUF_CNT);
    hlx_wl_tx_init(&g_dp);
    // The IP stack wrote a 1,514-byte 802.3 frame into the current buffer
    // (the zero-copy interface).
    struct hlx_wl_txbuf *txbuf = g_dp.tx.current_txbuf;
    memcpy(txbuf->buf, kHost, 6);
    memcpy(txbuf->buf + 6, kOwn, 6);
    txbuf->buf[12] = 0x08;
    txbuf->buf[13] = 0x00;
    memset(txbuf->buf + HLX_WL_ETH_HLEN, 0x45, kIpLen);
    txbuf->buf_len = txbuf->offset = HLX_WL_ETH_HLEN + kIpLen;
}

// Returns the 802.11 frame length handed to the engine (24 + 8 + 1,500).
u32 cost_tx_frame(void)
{
    struct hlx_wl_txbuf *txbuf = g_dp.tx.current_txbuf;
    ieee80211_tx(&g_dp, txbuf, 0, 0);
    return txbuf->frm_len;
}

}  // extern "C"
