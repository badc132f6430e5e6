/*
 * Transmit path: 802.3 frames from the IP stack and the supplicant become
 * 802.11 data frames (receiver choice, header for station, soft AP or both,
 * LLC/SNAP, sequence number, QoS, security header, TKIP MIC, rate series),
 * handed to the security engine through the data ring. Raw 802.11 frames of
 * the API and a zero-copy buffer interface for the IP stack go the same way.
 *
 * Contract:
 * - Buffers are used strictly round-robin: only current_txbuf is filled, so
 *   frames leave in order. A buffer is free (descriptor not owned, offset 0),
 *   being filled (offset > 0), or owned by the engine until it clears the
 *   valid bit.
 * - Nothing is ever written past a 1,624-byte data buffer or an 80-byte
 *   frame-header area: payloads, gathered pieces and raw frames are checked
 *   before they are copied.
 * - Waiting for a free buffer polls with one-tick sleeps and gives up after
 *   HLX_WL_TX_WAIT_TICKS; the frame is then dropped.
 * - Every drop is silent towards the caller (0), as the IP stack expects.
 *
 * Compiles as C and C++.
 */
#ifndef HLX_WL_TX_H
#define HLX_WL_TX_H

#include "hlx_chip.h"
#include "hlx_os.h"
#include "hlx_types.h"
#include "hlx_list.h"

HLX_EXTERN_C_BEGIN

struct ieee80211_if_data;
struct sta_info;
struct ieee80211_key;
struct hlx_wl_sec_txbd;
struct hlx_wif;

/* mac80211_tx_control_flags (hlx_wl_txbuf.flags). */
#ifndef IEEE80211_TX_CTL_NO_ACK
#define IEEE80211_TX_CTL_NO_ACK 0x4u
#endif
#define IEEE80211_TX_CTL_AMPDU 0x40u
#define IEEE80211_TX_UNICAST 0x400000u
#define IEEE80211_TX_QOS 0x800000u
#define IEEE80211_TX_EAPOL 0x1000000u
#define IEEE80211_TX_RDG 0x2000000u

/* Security-engine descriptor key control (ctrl1). */
#define TX_DESC_SEC_NEED 0x1u
#define TX_DESC_ENC_TYPE_WEP 0u
#define TX_DESC_ENC_TYPE_TKIP 1u
#define TX_DESC_ENC_TYPE_CCMP 2u
#define TX_DESC_KEY_SLOT_SHIFT 4
#define TX_DESC_WEP_KEYID_BIT 0x400u
#define TX_DESC_WEP_128 0x1000u
/* Security-engine descriptor ctrl0. */
#define TX_DESC_HDR_LEN_SHIFT 12
#define TX_DESC_SEC_HDR_LEN_SHIFT 18
#define TX_DESC_QOS_FRAME (1u << 24)

/* Sizes of the data path. */
#define HLX_WL_ETH_HLEN 14u
#define HLX_WL_TX_MAX_PAYLOAD 1610u /* 802.3 payload the builder accepts */
#define HLX_WL_SNAP_LEN 8u
#define HLX_WL_MIC_LEN 8u
#define HLX_WL_MAC_TXBD_LEN 32u
/* Room after the MAC descriptor in a frame-header area: header (at most 30
 * + QoS 2 + HT control 4) and security header (8). */
#define HLX_WL_TX_HDR_ROOM (80u - HLX_WL_MAC_TXBD_LEN)
/* Longest wait for a free data buffer, in ticks (1 s). */
#define HLX_WL_TX_WAIT_TICKS 500u

struct ieee80211_tx_rate {
    s8 idx; /* -1 = unused */
    u8 ratecode;
    u8 count; /* tries */
    u8 flags; /* IEEE80211_TX_RC_* */
    u8 power;
    u8 reserved[3];
};

struct hlx_wl_txbuf {
    struct list_head list;            /* management queue link */
    struct hlx_wl_sec_txbd *tx_desc;  /* its security-engine descriptor */
    u8 *buf;                          /* its data buffer (1,624 bytes) */
    u32 buf_len;                      /* bytes of the 802.3 frame */
    u32 offset;                       /* fill position; non-zero = taken */
    u32 tid;
    u32 flags;                        /* IEEE80211_TX_* */
    struct ieee80211_tx_rate rates[4];
    s8 rts_cts_rate_idx;
    bool rts;
    bool short_preamble;
    u32 frm_len;                      /* header + body */
    u8 *hdr;                          /* the 802.11 header */
    u32 hdr_len;
    u32 body_addr;                    /* chip address of the body */
    u32 body_len;
    u32 iv_len;
    u32 icv_len;
    u32 key_idx;
    u32 key_type;
    struct hlx_wl_txbuf *next_txbuf;  /* ring link */
};

#define MGMT_TXBUF_COUNT 2u

/* Transmit queue (tx in the interface record). */
struct hlx_wl_tx {
    hlx_os_sem_t *tx_sem; /* the interface's tx_sem */
    struct hlx_wl_txbuf *current_txbuf;
    struct list_head mgmt_txbuf_list; /* free management buffers */
    hlx_os_sem_t mgmt_txbuf_sem;
    struct list_head mgmt_txq_list;   /* management buffers handed to the engine */
    u32 last_tx;                      /* tick count of the last data frame */
    struct hlx_wl_txbuf mgmt_txbuf[MGMT_TXBUF_COUNT];
    struct hlx_wl_txbuf *txbufs;      /* the data ring records (hlx_wl_tx_mem_init) */
    u32 txbuf_num;
};

/* A frame for a sleeping soft-AP client offered to the supplicant (rx_ps
 * event); the event returns 0 when it took (buffered) the frame. */
struct wl_event_rx_ps {
    u8 *frame; /* the 802.3 frame */
    u32 len;
};

/* LLC/SNAP headers of RFC 1042 and 802.1H (bridge tunnel). */
extern const u8 rfc1042_header[6];
extern const u8 bridge_tunnel_header[6];

/* ---- Operations ------------------------------------------------------------- */

/* Allocates txcnt control records (0, or -1 without memory, nothing
 * changed); they replace the current ones at the next hlx_wl_tx_init. A
 * count of 0 undoes the last call (the records pending before it come
 * back). */
int hlx_wl_tx_mem_init(u32 txcnt);
/* Builds the data ring and the two management buffers. 0. */
int hlx_wl_tx_init(struct ieee80211_if_data *sdata);
/* Appends a piece of an 802.3 frame to the current buffer; the last piece
 * sends it. Pieces that would overflow the buffer drop the frame. 0. */
int hlx_wl_if_tx(struct hlx_wif *wif, const u8 *buf, u32 buflen, int last_packet, int is_apsta, int not_delay);
/* Zero copy: the current data buffer for a frame of total_len bytes
 * (1-1,624), with tx_sem taken until the release; null otherwise. */
u8 *hlx_wifi_buffer_acquire(u32 total_len);
/* Sends the frame written into an acquired buffer and releases tx_sem. */
void hlx_wifi_buffer_release(int is_apsta, u8 *buffer);
/* Sends a complete 802.11 frame as given (header and body). 0, or -1 for a
 * frame that cannot be a frame or does not fit the buffers. */
int ieee80211_send_data(struct ieee80211_if_data *sdata, const u8 *frm, u32 frm_len, int tx_rate_idx, u8 tx_power);
/* Writes the security header of the key and sets iv_len / icv_len. */
void ieee80211_tx_encrypt_add_iv(struct ieee80211_if_data *sdata, struct hlx_wl_txbuf *txbuf,
                                 struct ieee80211_key *key);
/* Appends the TKIP Michael MIC of the body. */
void ieee80211_tx_michael_mic_add(struct hlx_wl_txbuf *txbuf, struct ieee80211_key *key, u8 priority);
/* Fills the four rate series and the protection flags. */
void ieee80211_tx_rate_ctrl(struct ieee80211_if_data *sdata, struct sta_info *sta, struct hlx_wl_txbuf *txbuf);
/* Zeroes the QoS control field of a QoS data header. */
void ieee80211_set_qos_hdr(struct ieee80211_if_data *sdata, u8 *header);

HLX_EXTERN_C_END

HLX_STATIC_ASSERT(sizeof(struct ieee80211_tx_rate) == 8, "rate series is 8 bytes");

#endif
