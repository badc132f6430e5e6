// Transmit path: the data ring, gathered and zero-copy sends, raw frames and
// the hand-over to the security engine.
#include "hlx_wl_tx.h"
#include "hlx_wl_staged_records.h"

#include <string.h>

#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_supplicant.h"
#include "hlx_wl_core.h"
#include "hlx_wl_mlme.h"
#include "hlx_wl_rc.h"
#include "hlx_wl_tx_internal.h"
#include "hlx_wl_util.h"

extern "C" {
const u8 rfc1042_header[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00};
const u8 bridge_tunnel_header[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0xF8};
}

namespace hlx_tx {
namespace {

// Control records allocated ahead of the next ring rebuild.
hlx_wl_staged_records<struct hlx_wl_txbuf> g_staged;
// Set while the pieces of a gathered frame overflowed its buffer: the rest
// of that frame is dropped up to its last piece.
bool g_gather_overflow;

// The descriptor record is read through its raw bytes because its words are accessed with the
// little-endian chip accessors at fixed offsets: 0 holds the valid bit, 8 the body address, 12 and
// 16 the two engine control words.
u8 *desc_bytes(const struct hlx_wl_txbuf *txbuf)
{
    return reinterpret_cast<u8 *>(txbuf->tx_desc);
}

// While the valid bit in word 0 is set, the engine owns the buffer and nothing may touch its data,
// header area or descriptor; the engine clears the bit when it is done.
bool owned_by_engine(const struct hlx_wl_txbuf *txbuf)
{
    return (hlx_chip_get_le32(desc_bytes(txbuf)) & TX_DESC_VALID) != 0;
}

// Waits (one-tick sleeps, bounded) until the current buffer is free. False
// when it did not become free in time.
bool wait_free_buffer(struct ieee80211_if_data *sdata, bool untaken)
{
    struct hlx_wl_txbuf *txbuf = sdata->tx.current_txbuf;
    for (u32 waited = 0; owned_by_engine(txbuf) || (untaken && txbuf->offset != 0); ++waited) {
        if (waited == HLX_WL_TX_WAIT_TICKS) {
            return false;
        }
        wake_for_transmit(sdata);
        HR_WRITE(HR_SEC_DTX_EN, 1);
        hlx_os_time_delay(1);
    }
    return true;
}

bool may_send_data(struct ieee80211_if_data *sdata)
{
    // No data frame goes out during a scan.
    if (sdata->scanning) {
        return false;
    }
    // Only a station-only interface must be associated; soft AP, AP plus station and IBSS send
    // without that check.
    bool station_only = (sdata->mode & (IEEE80211_MODE_INFRA | IEEE80211_MODE_AP)) == IEEE80211_MODE_INFRA;
    return !station_only || sdata->mgd.state == IEEE80211_STA_MLME_ASSOCIATED;
}

// The offset and length are reset even when the frame is not sent or ieee80211_tx drops it, so the
// record is untaken again; whether it is free also depends on the descriptor's valid bit, which
// only the hand-over sets.
void send_gathered(struct ieee80211_if_data *sdata, struct hlx_wl_txbuf *txbuf, int is_apsta)
{
    if (may_send_data(sdata)) {
        sdata->tx.last_tx = hlx_os_get_time();
        ieee80211_tx(sdata, txbuf, is_apsta, 0);
    }
    txbuf->offset = 0;
    txbuf->buf_len = 0;
}

void write_words(u8 *at, const u32 *words, u32 count)
{
    for (u32 i = 0; i < count; ++i) {
        hlx_chip_put_le32(at + 4 * i, words[i]);
    }
}

}  // namespace

void wake_for_transmit(struct ieee80211_if_data *sdata)
{
    // Only a station in power save whose supplicant has completed the handshake is woken;
    // ps_tx_count counts these wakes and ps_null_snd is cleared.
    struct hlx_wif *wif = sdata->wif;
    if ((sdata->mode & IEEE80211_MODE_INFRA) && sdata->powersave && wif && wif->wpa_s &&
        wif->wpa_s->wpa_state == WPA_COMPLETED) {
        hlx_wl_hw_wake_up(sdata);
        ++sdata->ps_tx_count;
        sdata->ps_null_snd = 0;
    }
}

u32 buffer_address(struct ieee80211_if_data *sdata, const struct hlx_wl_txbuf *txbuf)
{
    // The address follows from the record's index in the txbufs array, so txbuf must be a
    // data-ring record and not a management buffer; for example the third record (index 2) has its
    // data at SEC_TXBUF_BASE_ADDR + 2 * SEC_TXBUF_SIZE.
    return SEC_TXBUF_BASE_ADDR + (u32)(txbuf - sdata->tx.txbufs) * SEC_TXBUF_SIZE;
}

u32 header_area_address(struct ieee80211_if_data *sdata, const struct hlx_wl_txbuf *txbuf)
{
    // Same index rule for the frame-header area, which holds the MAC descriptor followed by the
    // 802.11 header.
    return SEC_TX_FRM_HDR_BASE_ADDR + (u32)(txbuf - sdata->tx.txbufs) * SEC_TX_FRM_HDR_SIZE;
}

u16 next_sequence(u16 *counter)
{
    u32 saved = hlx_os_set_critical();
    // Returns the old value and advances by 0x10 with the low nibble cleared, so the 802.11
    // sequence number in bits 4-15 steps by one and the fragment number stays 0; 0xFFF0 wraps to
    // 0. The critical section keeps two callers from getting the same value.
    u16 value = *counter;
    *counter = (u16)((value + 0x10) & 0xFFF0);
    hlx_os_release_critical(saved);
    return value;
}

void hand_to_engine(struct ieee80211_if_data *sdata, struct hlx_wl_txbuf *txbuf, const hlx_wl_mac_txbd *mac,
                    u32 engine_ctrl0, u32 engine_ctrl1)
{
    u8 *area = hlx_chip_mem(header_area_address(sdata, txbuf), SEC_TX_FRM_HDR_SIZE);
    // The eight MAC descriptor words (ctrl0 onwards, 32 bytes) fill the start of the header area;
    // the 802.11 header sits right after them at HLX_WL_MAC_TXBD_LEN.
    write_words(area, &mac->ctrl0, 8);
    u8 *desc = desc_bytes(txbuf);
    // Words 1 (header area) and 5 (next descriptor) were set at init and are left as they are.
    hlx_chip_put_le32(desc + 8, txbuf->body_addr);
    hlx_chip_put_le32(desc + 12, engine_ctrl0);
    hlx_chip_put_le32(desc + 16, engine_ctrl1);
    u32 saved = hlx_os_set_critical();
    // Setting the valid bit gives the buffer to the engine, so it comes after every other
    // descriptor word. Advancing current_txbuf in the same critical section moves the ring to the
    // next buffer at the moment this one is handed over.
    hlx_chip_put_le32(desc, TX_DESC_VALID);
    sdata->tx.current_txbuf = txbuf->next_txbuf;
    HR_WRITE(HR_SEC_DTX_EN, 1);
    hlx_os_release_critical(saved);
}

}  // namespace hlx_tx

using namespace hlx_tx;

extern "C" {

int hlx_wl_tx_mem_init(u32 txcnt)
{
    // Only stages the records; the ring keeps its current array until hlx_wl_tx_init adopts them.
    return g_staged.stage(txcnt);
}

int hlx_wl_tx_init(struct ieee80211_if_data *sdata)
{
    struct hlx_wl_tx *tx = &sdata->tx;
    g_staged.adopt(tx->txbufs, tx->txbuf_num);
    tx->tx_sem = &sdata->tx_sem;
    // The ring uses at most MAC_MAX_TXBUF_CNT records, even when more were allocated.
    u32 n = MAC_MAX_TXBUF_CNT < tx->txbuf_num ? MAC_MAX_TXBUF_CNT : tx->txbuf_num;
    for (u32 i = 0; i < n; ++i) {
        u32 desc = SEC_TX_DESC_BASE_ADDR + i * SEC_TX_DESC_SIZE;
        // The descriptors form a circle: with n = 4, descriptor 3 links back to descriptor 0, and
        // the records' next_txbuf links follow the same order.
        u32 next = SEC_TX_DESC_BASE_ADDR + ((i + 1) % n) * SEC_TX_DESC_SIZE;
        const u32 words[6] = {0, SEC_TX_FRM_HDR_BASE_ADDR + i * SEC_TX_FRM_HDR_SIZE, 0, 0, 0, next};
        write_words(hlx_chip_mem(desc, SEC_TX_DESC_SIZE), words, 6);
        struct hlx_wl_txbuf *txbuf = &tx->txbufs[i];
        // Clearing the record leaves offset 0 and no flags, so every buffer starts untaken.
        memset(txbuf, 0, sizeof(*txbuf));
        txbuf->tx_desc = reinterpret_cast<struct hlx_wl_sec_txbd *>(hlx_chip_mem(desc, SEC_TX_DESC_SIZE));
        txbuf->buf = hlx_chip_mem(SEC_TXBUF_BASE_ADDR + i * SEC_TXBUF_SIZE, SEC_TXBUF_SIZE);
        txbuf->next_txbuf = &tx->txbufs[(i + 1) % n];
    }
    // With no records every send path sees a null current_txbuf and returns at once.
    tx->current_txbuf = n ? &tx->txbufs[0] : nullptr;
    g_gather_overflow = false;
    list_init(&tx->mgmt_txbuf_list);
    list_init(&tx->mgmt_txq_list);
    for (u32 i = 0; i < MGMT_TXBUF_COUNT; ++i) {
        u32 desc = MGMT_TX_DESC_BASE_ADDR + i * SEC_TX_DESC_SIZE;
        u32 next = MGMT_TX_DESC_BASE_ADDR + ((i + 1) % MGMT_TXBUF_COUNT) * SEC_TX_DESC_SIZE;
        // A management buffer's data and header area are the same chip memory, so body_addr is the
        // start of that area.
        u32 area = MGMT_TX_FRM_HDR_BASE_ADDR + i * MGMT_TXBUF_SIZE;
        const u32 words[6] = {0, area, 0, 0, 0, next};
        write_words(hlx_chip_mem(desc, SEC_TX_DESC_SIZE), words, 6);
        struct hlx_wl_txbuf *mgmt = &tx->mgmt_txbuf[i];
        memset(mgmt, 0, sizeof(*mgmt));
        mgmt->tx_desc = reinterpret_cast<struct hlx_wl_sec_txbd *>(hlx_chip_mem(desc, SEC_TX_DESC_SIZE));
        mgmt->buf = hlx_chip_mem(area, MGMT_TXBUF_SIZE);
        mgmt->body_addr = area;
        list_add_tail(&mgmt->list, &tx->mgmt_txbuf_list);
    }
    return 0;
}

int hlx_wl_if_tx(struct hlx_wif *wif, const u8 *buf, u32 buflen, int last_packet, int is_apsta, int not_delay)
{
    (void)not_delay;
    struct ieee80211_if_data *sdata = wif ? wif->priv : nullptr;
    if (!sdata || !sdata->tx.current_txbuf) {
        return 0;
    }
    struct hlx_wl_txbuf *txbuf = sdata->tx.current_txbuf;
    if (!g_gather_overflow) {
        // Only the first piece waits for a buffer, and only for the engine to release it (untaken
        // false); later pieces add to the buffer already being filled.
        if (txbuf->offset == 0 && !wait_free_buffer(sdata, false)) {
            g_gather_overflow = true;  // no buffer came free: drop this frame
        } else if (buflen > SEC_TXBUF_SIZE - txbuf->offset) {
            g_gather_overflow = true;
        } else {
            memcpy(txbuf->buf + txbuf->offset, buf, buflen);
            txbuf->offset += buflen;
            txbuf->buf_len += buflen;
        }
    }
    if (last_packet) {
        // The last piece of an overflowed frame clears the buffer and the flag, so the next frame
        // starts from offset 0.
        if (g_gather_overflow) {
            txbuf->offset = 0;
            txbuf->buf_len = 0;
            g_gather_overflow = false;
        } else {
            send_gathered(sdata, txbuf, is_apsta);
        }
    }
    return 0;
}

u8 *hlx_wifi_buffer_acquire(u32 total_len)
{
    struct ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
    if (!sdata || !sdata->tx.current_txbuf || total_len == 0 || total_len > SEC_TXBUF_SIZE) {
        return nullptr;
    }
    // tx_sem stays taken after a successful return and is released only by
    // hlx_wifi_buffer_release.
    hlx_os_sem_acquire(sdata->tx_sem, HLX_OS_WAIT_FOREVER);
    if (!wait_free_buffer(sdata, true)) {
        hlx_os_sem_release(sdata->tx_sem);
        return nullptr;
    }
    struct hlx_wl_txbuf *txbuf = sdata->tx.current_txbuf;
    // A non-zero offset marks the buffer taken, so wait_free_buffer with untaken set and other
    // callers treat it as busy.
    txbuf->offset = total_len;
    txbuf->buf_len = total_len;
    return txbuf->buf;
}

void hlx_wifi_buffer_release(int is_apsta, u8 *buffer)
{
    struct ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
    if (!sdata || !sdata->tx.current_txbuf) {
        return;
    }
    struct hlx_wl_txbuf *txbuf = sdata->tx.current_txbuf;
    // The ring is searched from the current buffer for the record whose data pointer was handed
    // out, at most txbuf_num steps.
    for (u32 i = 0; i < sdata->tx.txbuf_num && txbuf->buf != buffer; ++i) {
        txbuf = txbuf->next_txbuf;
    }
    // Only a taken buffer is sent; the semaphore is released either way.
    if (txbuf->buf == buffer && txbuf->offset != 0) {
        sdata->tx.current_txbuf = txbuf;
        send_gathered(sdata, txbuf, is_apsta);
    }
    hlx_os_sem_release(sdata->tx_sem);
}

int ieee80211_send_data(struct ieee80211_if_data *sdata, const u8 *frm, u32 frm_len, int tx_rate_idx, u8 tx_power)
{
    if (!sdata || !frm || frm_len < 24 || !sdata->tx.current_txbuf) {
        return -1;
    }
    u16 fc = (u16)(frm[0] | (frm[1] << 8));
    u32 hdr_len = ieee80211_hdrlen(fc);
    if (hdr_len < 24 || hdr_len > HLX_WL_TX_HDR_ROOM || hdr_len > frm_len ||
        frm_len - hdr_len > SEC_TXBUF_SIZE || frm_len + 4 > 0xFFF) {
        return -1;
    }
    hlx_os_sem_acquire(sdata->tx_sem, HLX_OS_WAIT_FOREVER);
    if (!wait_free_buffer(sdata, true)) {
        hlx_os_sem_release(sdata->tx_sem);
        return -1;
    }
    struct hlx_wl_txbuf *txbuf = sdata->tx.current_txbuf;
    u32 body_len = frm_len - hdr_len;
    memcpy(txbuf->buf, frm + hdr_len, body_len);
    // The caller's header is copied into the header area after the MAC descriptor, and its
    // sequence control is replaced with the next interface sequence number.
    u8 *hdr = hlx_chip_mem(header_area_address(sdata, txbuf) + HLX_WL_MAC_TXBD_LEN, hdr_len);
    memcpy(hdr, frm, hdr_len);
    u16 seq = next_sequence(&sdata->sequence_number);
    hdr[22] = (u8)seq;
    hdr[23] = (u8)(seq >> 8);
    txbuf->hdr = hdr;
    txbuf->hdr_len = hdr_len;
    txbuf->body_addr = buffer_address(sdata, txbuf);
    txbuf->body_len = body_len;
    txbuf->iv_len = txbuf->icv_len = 0;

    hlx_wl_mac_txbd mac;
    memset(&mac, 0, sizeof(mac));
    mac.ctrl1 = frm_len + 4;
    // The low bit of byte 4 is the group bit of address 1, so a group-addressed frame is sent
    // without waiting for an acknowledgement.
    mac.ctrl2 = frm_len | hdr_len << 16 | ((frm[4] & 1) ? HLX_WL_TXBD_NO_ACK : 0);
    mac.ctrl4 = 1;
    // An HT40 rate goes out on the half of the 40 MHz channel the radio is
    // tuned to; on a 20 MHz channel it cannot be sent as 40 MHz.
    if (tx_rate_idx >= RC_ROW_FIRST_HT40 && tx_rate_idx < RC_ROW_MCS32) {
        if (sdata->conf.channel_type == IEEE80211_CHAN_HT40MINUS) {
            mac.ctrl4 |= 0x20000;
            mac.ctrl5 |= 0x1000000;
        } else if (sdata->conf.channel_type == IEEE80211_CHAN_HT40PLUS) {
            mac.ctrl4 |= 0x30000;
            mac.ctrl5 |= 0x1000000;
        }
    }
    hw_set_tx_rate_and_power2(sdata, &mac, tx_rate_idx, tx_power);
    // An engine ctrl1 of 0 gives no key, so the frame goes out as given, unencrypted.
    hand_to_engine(sdata, txbuf, &mac, body_len | hdr_len << TX_DESC_HDR_LEN_SHIFT, 0);
    hlx_os_sem_release(sdata->tx_sem);
    return 0;
}

void ieee80211_set_qos_hdr(struct ieee80211_if_data *sdata, u8 *header)
{
    (void)sdata;
    u16 fc = (u16)(header[0] | (header[1] << 8));
    // The frame must be a data frame with the QoS subtype bit.
    if ((fc & 0x8C) != 0x88) {
        return;
    }
    // With both DS bits set the header carries a fourth address and is 30 bytes long, so the QoS
    // control field moves from byte 24 to byte 30.
    u32 at = (fc & 0x0300) == 0x0300 ? 30 : 24;
    header[at] = 0;
    header[at + 1] = 0;
}

}  // extern "C"
