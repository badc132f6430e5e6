/*
 * Receive path: frames the security engine wrote into receive buffers are
 * checked, filtered, stripped of their security header, MIC-checked, split
 * (A-MSDU), converted to 802.3 and handed to the IP stack, the supplicant,
 * back to the air (soft-AP bridging) or to the management handlers.
 *
 * Contract:
 * - Only the receive task reads descriptors (hlx_wl_rx_service); every other
 *   task only hands buffers back with hlx_wl_free_rxbuf. The free list, the
 *   armed count and the re-arm position change inside critical sections.
 * - Every buffer the engine filled comes back to the ring exactly once: a
 *   rejected frame at once, a delivered one after delivery, a held one
 *   (MLME queue, fragment cache) when its holder releases it. A buffer is
 *   re-armed at the address the driver armed it with; addresses and counts
 *   the hardware reports are checked, never trusted.
 * - Frames from the air are hostile: every length is checked against the
 *   buffer before it is used, arithmetic never wraps.
 * - Received buffer: the 24-byte MAC receive status (six little-endian words)
 *   then the 802.11 frame as the engine left it after decryption: header,
 *   security header, plaintext, security trailer. data_len (status word 1)
 *   counts the frame from its first header byte to the end of the trailer.
 *
 * Compiles as C and C++.
 */
#ifndef HLX_WL_RX_H
#define HLX_WL_RX_H

#include "hlx_chip.h"
#include "hlx_os.h"
#include "hlx_types.h"
#include "hlx_list.h"
#include "hlx_listen.h"

HLX_EXTERN_C_BEGIN

struct ieee80211_if_data;
struct sta_info;

/* ---- MAC receive status (hlx_wl_mac_rxbd, at the start of a buffer) ------ */

#define HLX_WL_RX_STATUS_LEN HLX_RX_STATUS_LEN

typedef struct hlx_wl_mac_rxbd {
    u32 sts0;
    u32 sts1;
    u32 sts2;
    u32 sts3;
    u32 sts4;
    u32 sts5;
} hlx_wl_mac_rxbd;

/* Fields of the status words (bit positions in hlx_chip.h). */
#define HLX_RX_STS0_TYPE(w) ((w) & RX_STS_0_LOW_MASK)
#define HLX_RX_STS0_FLAG_PAIR(w) (((w) >> RX_STS_0_FLAGS_SHIFT) & 0x3u)
#define HLX_RX_STS0_RATE(w) (((w) >> RX_STS_0_RATE_SHIFT) & 0xFFu)
#define HLX_RX_STS0_SNR(w) (((w) >> RX_STS_0_SNR_SHIFT) & 0x3Fu)
#define HLX_RX_STS0_RSSI(w) ((w) >> RX_STS_0_RSSI_SHIFT)
#define HLX_RX_STS1_DATA_LEN(w) ((w) & RX_STS_1_DATA_LEN)
#define HLX_RX_STS4_CIPHER(w) (((w) & RX_STS_4_ENC_TYPE_MASK) >> RX_STS_4_ENC_TYPE_SHIFT)
/* Receive status type of an RF-test frame. */
#define RX_STS_TYPE_RF_TEST 9u

/* Cipher the engine decoded with (enc_type). */
#define RX_ENC_WEP 0
#define RX_ENC_TKIP 1
#define RX_ENC_CCMP 2
#define RX_ENC_WAPI 3
#define RX_ENC_BIP 4

#define RX_DESC_BUF_COUNT(w) ((w) >> SEC_RXBD_COUNT_SHIFT)
#define RX_DESC_BUF_ADDR(w) ((w) & SEC_RXBD_ADDR_MASK)

/* ---- Records --------------------------------------------------------------- */

#define RX_FLAG_AMSDU 0x1000u
/* queue of a non-QoS frame. */
#define HLX_WL_RX_QUEUE_NON_QOS 15u
/* A frame never occupies more buffers than this. */
#define HLX_WL_RX_MAX_BUFS_PER_FRAME 3u

struct ieee80211_rx_status {
    int rssi;  /* dBm */
    u32 flag;  /* RX_FLAG_* */
    u32 queue; /* TID, HLX_WL_RX_QUEUE_NON_QOS for non-QoS frames */
};

struct hlx_wl_rxbuf {
    struct list_head list;
    u8 *hdr;          /* the 802.11 header (status + 24) */
    u8 *frm_body;     /* first byte after header and security header */
    u32 frm_body_len; /* frm_len - hdr_len */
    u32 data_len;     /* frame length from the MAC status */
    u32 frm_len;      /* data_len minus the security trailer */
    u16 hdr_len;
    u16 rx_desc_num;  /* buffers the frame occupies */
    u32 rxbuf_addr[HLX_WL_RX_MAX_BUFS_PER_FRAME];
    struct ieee80211_rx_status status;
    u8 *ehdr;         /* 802.3 header after conversion */
    u16 eth_len;
    u16 seq;          /* sequence control >> 4 */
    u16 enc_type;     /* RX_ENC_* */
    u16 multicast;    /* addr1 is a group address */
    u32 body_len;     /* spare */
};

/* Receive queue (rx in the interface record). */
struct hlx_wl_rx {
    u32 curr_rx_desc;            /* chip address of the next descriptor to read */
    u32 last_rx_desc;            /* chip address of the next descriptor to re-arm */
    struct list_head rxbuf_list; /* free control records */
    hlx_os_sem_t rxbuf_sem;
    int rxbuf_cnt;               /* armed buffers */
    struct hlx_wl_rxbuf *rxbufs; /* the control records (hlx_wl_rx_mem_init) */
    u32 rxbuf_num;               /* how many */
};

/* Fragment cache entry. */
struct ieee80211_fragment_entry {
    struct hlx_wl_rxbuf *rxbuf; /* the first fragment's buffer, null = empty */
    u32 first_frag_time;
    u16 seq;
    u16 rx_queue;
    u16 last_frag;
    u16 extra_len; /* bytes appended after the first fragment's body */
    /* Every fragment of one frame must come under the same key with
     * consecutive counters; the last fragment's counter is kept here. */
    struct ieee80211_key *key;
    u64 counter;
    u8 is_protected;
};

/* Soft-AP client events (rx_pspoll, sta_active). */
struct wl_event_sta_ps {
    u8 addr[6];
    u16 aid;
};
#define HLX_WL_FRAG_CACHE_SIZE 4u
/* A fragment more than this many ticks after the first starts over. */
#define HLX_WL_FRAG_TIMEOUT_TICKS 1000u

/* ---- Listen-mode hooks (installed by the Wi-Fi API) --------------------------- */

typedef struct hlx_wifi_ext {
    u8 rssi; /* the raw RSSI byte (status word 0 >> 24) */
    u8 reserved[3];
} hlx_wifi_ext_t;

typedef void (*hlx_wifi_data_recv_cb)(u8 *frame, int len);
typedef void (*hlx_wifi_data_ext_recv_cb)(u8 *frame, int len, hlx_wifi_ext_t *ext);

/* Null when not installed. */
extern hlx_wifi_data_recv_cb g_wifi_data_recv_callback;
extern hlx_wifi_data_ext_recv_cb g_wifi_data_ext_recv_callback;


/* PAE group address and the LLC/SNAP headers of RFC 1042 and 802.1H. */
extern const u8 pae_group_addr[6];

/* ---- Operations ------------------------------------------------------------- */

/* Allocates rxcnt control records as one array (0, or -1 without memory,
 * nothing changed). They replace the current ones at the next
 * hlx_wl_rx_init, which rebuilds the ring over them. A count of 0 undoes
 * the last call (the records pending before it come back). */
int hlx_wl_rx_mem_init(u32 rxcnt);
/* Builds the descriptor ring, arms the first n_rx descriptors, fills the
 * free list and empties the fragment cache. */
void hlx_wl_rx_init(struct ieee80211_if_data *sdata);
/* Task body: waits for the receive interrupt, then services the ring. */
void hlx_wl_rx_task(void *data);
/* Handles every frame the engine has filled since the last call, as the
 * receive task does after each interrupt. Returns the number of descriptors
 * taken. */
int hlx_wl_rx_service(struct ieee80211_if_data *sdata);
/* Re-arms the frame's buffers at their armed addresses and returns the
 * record to the free list; resumes reception. */
void hlx_wl_free_rxbuf(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf);
/* Reassembly of unicast fragments: returns the frame to go on with (the
 * complete frame, or rxbuf itself when it is not a fragment), or null when
 * the fragment was held or released. */
struct hlx_wl_rxbuf *ieee80211_rx_defragment(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf);
/* Empties the fragment cache, releasing what it holds (receive task or
 * start-up only). */
void ieee80211_rx_flush_fragments(struct ieee80211_if_data *sdata);
/* A key of the station sta_addr (or, with null, a key of the interface) is
 * being installed or removed: fragments held from that station (or every
 * held fragment) are released before the next fragment is related to them,
 * so a frame never joins fragments received under different keys. Any task
 * may call it. */
void ieee80211_rx_key_changed(struct ieee80211_if_data *sdata, const u8 *sta_addr);
/* Hands one 802.3 frame (rxbuf->ehdr, eth_len) to the supplicant, the IP
 * stack or back to the air. Returns -1: the caller releases the buffer. */
int ieee80211_deliver_frame(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf);

/* Steps of the path, in the order the task runs them (exposed for tests and
 * fuzzing; each returns 0 to go on, non-zero to drop). */
int ieee80211_mgmt_filter(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf);
int ieee80211_check_frame(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf);
/* 802.3 conversion of a data frame in place: sets ehdr and eth_len; -1 when
 * the body cannot hold what the conversion needs. */
int ieee80211_data_to_8023(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf);
/* Port check of a converted frame from sta (may be null). 1 = allowed. */
int ieee80211_frame_allowed(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf, struct sta_info *sta);

HLX_EXTERN_C_END

HLX_STATIC_ASSERT(sizeof(hlx_wl_mac_rxbd) == HLX_WL_RX_STATUS_LEN, "MAC receive status is six words");

#endif
