/*
 * Driver core: the one Wi-Fi interface of the chip.
 *
 * Contract:
 * - hlx_wl_init builds the outer record (hlx_wif) and the interface record
 *   (ieee80211_if_data) once; they are never freed. Every other driver object
 *   reaches them through hlx_get_ieee80211_if_data / hlx_get_wif_data.
 * - The shared buffer memory layout lives in the global u32 variables below;
 *   hlx_wifi_mem_cfg changes it either before hlx_wl_init or followed by
 *   hlx_wl_mem_reinit. A failed hlx_wifi_mem_cfg changes nothing.
 * - Interrupt handlers only acknowledge, move list entries and release
 *   semaphores; list surgery shared with tasks runs in critical sections.
 * - The core calls into the other driver objects (hardware access, MLME,
 *   receive and transmit queues, BSS table, rate control, RF test) through the
 *   functions declared at the end of this header. They are all optional at
 *   link time, so no driver object is a library dependency of the core:
 *   without hardware access hlx_wl_init starts no interface (it returns null),
 *   and the core calls any other object only when it is linked in.
 *
 * Compiles as C and C++.
 */
#ifndef HLX_WL_CORE_H
#define HLX_WL_CORE_H

#include "hlx_chip.h"
#include "hlx_list.h"
#include "hlx_os.h"
#include "hlx_sta_table.h"
#include "hlx_supplicant.h"
#include "hlx_types.h"
#include "hlx_wl_bss.h"
#include "hlx_wl_mlme.h"
#include "hlx_wl_rx.h"
#include "hlx_wl_tx.h"

HLX_EXTERN_C_BEGIN

/* Records of the shared utilities (hlx_wl_util.h) that the core only points
 * at. */
struct sta_info;
struct wl_event_assoc_info;
struct wl_event_mic_err;
struct wl_event_rx_eapol;
struct wl_event_rx_mgmt;
struct wl_event_rx_from_unknown;
struct wl_event_join_ibss_info;

/* Interface mode bits (sdata->mode). */
#define IEEE80211_MODE_INFRA 1
#define IEEE80211_MODE_IBSS 2
#define IEEE80211_MODE_AP 4

/* ---- Shared buffer memory layout ---------------------------------------- */

#define HLX_WL_MEM_DEFAULT_START 0x2003C000u
#define HLX_WL_MEM_LOWEST_START 0x20028000u
#define HLX_WL_MEM_END 0x20048000u
#define HLX_WL_DEFAULT_TXBUF_CNT 7u
#define HLX_WL_DEFAULT_RXBUF_CNT 7u
#define HLX_WL_MIN_RXBUF_CNT 3u

#define BEACON_BUF_SIZE 512u
#define SEC_TXBUF_SIZE 1624u
#define SEC_TX_DESC_SIZE 24u
#define SEC_TX_FRM_HDR_SIZE 80u
#define MGMT_TXBUF_NUM MGMT_TXBUF_COUNT
#define MGMT_TXBUF_SIZE 400u
#define MGMT_TXBUF_TOTAL_SIZE (MGMT_TXBUF_NUM * MGMT_TXBUF_SIZE)
#define MGMT_TX_DESC_TOTAL_SIZE (MGMT_TXBUF_NUM * SEC_TX_DESC_SIZE)
#define SEC_RXBUF_SIZE 1624u
#define SEC_RX_DESC_NUM 30u
#define SEC_RX_DESC_SIZE 12u
#define SEC_RX_DESC_TOTAL_SIZE (SEC_RX_DESC_NUM * SEC_RX_DESC_SIZE)
#define MAC_MAX_BUF_SIZE 1624u
#define MAC_WB_TX_BD_CNT 32u
#define MAC_WB_TX_BD_SIZE 20u
#define MAC_TX_WB_BD_TOTAL_SIZE (MAC_WB_TX_BD_CNT * MAC_WB_TX_BD_SIZE)

/* Bytes of the fixed areas, and per transmit and receive buffer. */
#define HLX_WL_MEM_FIXED_SIZE \
    (BEACON_BUF_SIZE + MGMT_TXBUF_TOTAL_SIZE + MGMT_TX_DESC_TOTAL_SIZE + SEC_RX_DESC_TOTAL_SIZE + MAC_TX_WB_BD_TOTAL_SIZE)
#define HLX_WL_MEM_PER_TXBUF (SEC_TXBUF_SIZE + SEC_TX_DESC_SIZE + SEC_TX_FRM_HDR_SIZE + MAC_MAX_BUF_SIZE)
#define HLX_WL_MEM_PER_RXBUF (SEC_RXBUF_SIZE + MAC_MAX_BUF_SIZE)

extern u32 BEACON_BUF_ADDR;
extern u32 BEACON_BUF_END_ADDR;
extern u32 SEC_TXBUF_BASE_ADDR;
extern u32 SEC_TXBUF_TOTAL_SIZE;
extern u32 SEC_TX_DESC_BASE_ADDR;
extern u32 SEC_TX_DESC_TOTAL_SIZE;
extern u32 SEC_TX_FRM_HDR_BASE_ADDR;
extern u32 SEC_TX_FRM_HDR_TOTAL_SIZE;
extern u32 MGMT_TX_FRM_HDR_BASE_ADDR;
extern u32 MGMT_TX_DESC_BASE_ADDR;
extern u32 SEC_RXBUF_BASE_ADDR;
extern u32 SEC_RXBUF_TOTAL_SIZE;
extern u32 SEC_RX_DESC_BASE_ADDR;
extern u32 MAC_TXBUF_BASE_ADDR;
extern u32 MAC_RXBUF_BASE_ADDR;
extern u32 MAC_RXBUF_END_ADDR;
extern u32 MAC_TX_WB_BD_BUFFER_ADDR;
extern u32 MAC_TX_WB_BD_BUFFER_END_ADDR;
/* Buffer counts: n_tx in the first three, n_rx in the last two. */
extern u32 SEC_TXBUF_NUM;
extern u32 SEC_TX_DESC_NUM;
extern u32 MAC_MAX_TXBUF_CNT;
extern u32 SEC_RXBUF_NUM;
extern u32 MAC_MAX_RXBUF_CNT;

/* hlx_wifi_mem_cfg results. */
#define HLX_WL_MEM_OK 0
#define HLX_WL_MEM_EINVAL (-1)
#define HLX_WL_MEM_ETOOBIG (-2)
#define HLX_WL_MEM_ENOTX (-3)
#define HLX_WL_MEM_ENORX (-4)

/* ---- Hardware descriptors (little-endian words in shared memory) -------- */

#define TX_DESC_VALID 0x80000000u

typedef struct hlx_wl_sec_txbd {
    u32 valid_ctrl;
    u32 mac_txbd_addr;
    u32 mac_body_addr;
    u32 ctrl0;
    u32 ctrl1;
    u32 next_tx_desc_addr;
} hlx_wl_sec_txbd;
HLX_STATIC_ASSERT(sizeof(hlx_wl_sec_txbd) == 24, "security TX descriptor is 24 bytes");

typedef struct hlx_wl_sec_rxbd {
    u32 valid_ctrl;
    u32 rxbuf_addr;
    u32 next_rx_desc_addr;
} hlx_wl_sec_rxbd;
HLX_STATIC_ASSERT(sizeof(hlx_wl_sec_rxbd) == 12, "security RX descriptor is 12 bytes");

/* Transmit write-back descriptor: five words, fields read with the masks. */
typedef struct hlx_wl_mac_tx_wb_bd {
    u32 word[5];
} hlx_wl_mac_tx_wb_bd;
HLX_STATIC_ASSERT(sizeof(hlx_wl_mac_tx_wb_bd) == MAC_WB_TX_BD_SIZE, "write-back descriptor is 20 bytes");

#define WB_W0_TID(w) ((w) & 0xFu)
#define WB_W0_PACKET_NUMBER(w) (((w) >> 4) & 0xFFFu)
#define WB_W4_XMIT_OK (1u << 24)
#define WB_W4_RETRY_OVLMT (1u << 25)
#define WB_W4_CTS_TIMEOUT (1u << 26)
#define WB_W4_BA_TIMEOUT (1u << 27)
#define WB_W4_ACK_TIMEOUT (1u << 28)
#define WB_W4_PWR_MNGT (1u << 29)
#define WB_W4_BCN_FAIL (1u << 30)
#define WB_TID_BEACON 8u

/* ---- Channels and bands -------------------------------------------------- */

#define IEEE80211_CHAN_DISABLED 0x1u
#define IEEE80211_CHAN_PASSIVE_SCAN 0x2u
#define IEEE80211_CHAN_NO_IBSS 0x4u

/* Channel types (held in int fields). */
#define IEEE80211_CHAN_NO_HT 0
#define IEEE80211_CHAN_HT20 1
#define IEEE80211_CHAN_HT40MINUS 2
#define IEEE80211_CHAN_HT40PLUS 3

struct ieee80211_channel {
    u16 center_freq;
    u16 hw_value;
    u32 flags;
    s8 max_power;
    u8 reserved[3];
};

struct ieee80211_rate {
    u16 bitrate; /* 100 kb/s */
    u16 hw_value;
    u32 flags;
};

/* Supported MCS set as carried in the HT capabilities element (16 bytes). */
struct ieee80211_mcs_info {
    u8 rx_mask[10];
    u16 rx_highest;
    u8 tx_params;
    u8 reserved[3];
};
HLX_STATIC_ASSERT(sizeof(struct ieee80211_mcs_info) == 16, "MCS set is 16 bytes on the air");
HLX_STATIC_ASSERT(offsetof(struct ieee80211_mcs_info, rx_highest) == 10, "MCS set layout");
HLX_STATIC_ASSERT(offsetof(struct ieee80211_mcs_info, tx_params) == 12, "MCS set layout");

/* HT capabilities of the band and of a station. */
struct ieee80211_sta_ht_cap {
    u16 cap;
    bool ht_supported;
    u8 ampdu_factor;
    u8 ampdu_density;
    struct ieee80211_mcs_info mcs;
    u16 ext_cap;
};

struct ieee80211_supported_band {
    struct ieee80211_channel *channels;
    struct ieee80211_rate *bitrates;
    int n_channels;
    int n_bitrates;
    struct ieee80211_sta_ht_cap ht_cap;
};


/* ---- Configuration records ---------------------------------------------- */

#define IEEE80211_HW_SPECTRUM_MGMT 0x100u
#define IEEE80211_HW_AMPDU_AGGREGATION 0x200u
#define IEEE80211_MAX_RTS_THRESHOLD 2353u
#define IEEE80211_MAX_FRAG_THRESHOLD 2352u

/* ieee80211_conf_changed */
#define IEEE80211_CONF_CHANGE_CHANNEL 16u

/* ieee80211_bss_change */
#define BSS_CHANGED_ASSOC 0x1u
#define BSS_CHANGED_ERP_CTS_PROT 0x2u
#define BSS_CHANGED_ERP_PREAMBLE 0x4u
#define BSS_CHANGED_ERP_SLOT 0x8u
#define BSS_CHANGED_HT 0x10u
#define BSS_CHANGED_BASIC_RATES 0x20u
#define BSS_CHANGED_BEACON_INT 0x40u
#define BSS_CHANGED_BSSID 0x80u
#define BSS_CHANGED_BEACON 0x100u
#define BSS_CHANGED_BEACON_ENABLED 0x200u

struct ieee80211_conf {
    u32 flags;
    int channel_change_time;
    u16 queues;
    u16 listen_interval;
    u8 max_rate_tries;
    u8 retry_short;
    u8 retry_long;
    u8 privacy;
    u32 frag_threshold;
    u32 rts_threshold;
    struct ieee80211_channel *channel;
    int channel_type;
    struct ieee80211_supported_band *sband;
    u32 basic_rates;
};

struct ieee80211_bss_conf {
    const u8 *bssid;
    bool assoc;
    bool ibss_joined;
    u16 aid;
    bool use_cts_prot;
    bool use_short_preamble;
    bool use_short_slot;
    bool rts_cts;
    u16 ht_protection;
    u8 bgn_type;
    bool enable_beacon;
    u8 dtim_period;
    u16 beacon_int;
    u16 assoc_capability;
    bool qos_enabled;
    bool uapsd_enabled;
    u64 timestamp;
    u32 basic_rates;
    u16 ht_operation_mode;
};

/* The soft AP's beacon as the supplicant gave it (hlx_wl_if_set_beacon):
 * copies of the head (header, fixed fields, first elements) and the tail
 * (the elements after them). The frame sent is head followed by tail. */
struct beacon_data {
    u8 *head;
    u8 *tail;
    u32 head_len;
    u32 tail_len;
    u8 dtim_period;
};

/* The soft AP's beacon. beacon: as the supplicant set it (hlx_wl_if), null
 * when none is set; the frame sent is its head followed by its tail.
 * head/len: the hardware side's installed view (32-byte descriptor, then the
 * frame), read through ieee80211_beacon_get. */
struct ieee80211_ap_beacon {
    u8 *head;
    u32 len;
    struct beacon_data *beacon;
};

struct pax_multicast_entry {
    u8 addr[6];
    u16 is_key_set;
    int hw_key_idx;
};

struct region_param {
    u8 region_code;
    u8 first_channel;
    u8 end_channel;
};

/* ---- Band tables ----------------------------------------------------------- */

/* The 2.4 GHz band of the chip: channels, legacy rates and regulatory regions.
 * They live in the core, below every object that reads them; the interface
 * points at band_2GHz from the start. */
#define HLX_WL_NUM_CHANNELS 14
#define HLX_WL_NUM_RATES 12
#define HLX_WL_NUM_REGIONS 8
#define HLX_WL_DEFAULT_REGION 7

#define IEEE80211_BAND_2GHZ 0

extern struct ieee80211_channel wl_channels[HLX_WL_NUM_CHANNELS];
extern struct ieee80211_rate wl_rates[HLX_WL_NUM_RATES];
extern struct ieee80211_supported_band band_2GHz;
extern const struct region_param wl_region[HLX_WL_NUM_REGIONS];

/* Power save configuration of the PMU. */
struct ps_config {
    u8 ps_en;
    u8 timer0_en;
    u8 timer1_en;
    u8 gpio_en;
    u8 sdio_en;
    u8 gpio_polarity;
    u16 reserved;
    u32 timer0_interval;
    u32 pre_tbtt_time;
    u32 tbtt_offset;
    u32 gating_mask;
};

struct hlx_wl_rf {
    void (*set_channel)(u32 hw_value, int channel_type);
    u8 type;
};

struct hlx_wif;
struct ieee80211_bss;
struct hlx_scan_request;
struct ieee80211_rate_table;

#define HLX_WL_HASH_SIZE 256

/* The interface record (zeroed at allocation). */
struct ieee80211_if_data {
    /* Identity and configuration. */
    struct hlx_wif *wif;
    u32 flags;
    bool netif_on;
    u32 random_seed;
    u8 addr[6];
    struct ieee80211_conf conf;
    struct ieee80211_connect_params *connect;
    struct ieee80211_bss_conf bss_conf;
    /* Scan state. */
    bool scanning;
    u32 last_scan_completed;
    int scan_channel_idx;
    u32 scan_ies_len;
    int scan_state;
    struct hlx_scan_request *scan_req;
    struct ieee80211_channel *scan_channel;
    struct ieee80211_channel *channel;
    int channel_type;
    /* BSS table. */
    struct list_head bss_list;
    struct ieee80211_bss *bss_hash[HLX_WL_HASH_SIZE];
    hlx_os_sem_t bss_list_sem;
    int num_bss;
    hlx_os_timer_t bss_timer;
    hlx_os_sem_t bss_mgmt_task_sem;
    /* Station table. */
    hlx_os_sem_t sta_list_sem;
    int num_sta;
    struct list_head sta_list;
    struct sta_info *sta_hash[HLX_WL_HASH_SIZE];
    /* Mode and security. */
    u32 mode;
    u32 auth_alg;
    u32 wpa_version;
    u32 key_mgmt;
    u32 pairwise_cipher;
    u32 group_cipher;
    struct list_head key_list;
    u32 key_map;
    u8 addr2[6];
    u32 pairwise_cipher2;
    u32 group_cipher2;
    struct ieee80211_key *keys[8];
    struct ieee80211_key *broadcast_key2;
    struct ieee80211_key *default_key2;
    struct ieee80211_key *broadcast_key;
    struct ieee80211_key *default_key;
    u8 *extra_ie;
    u32 extra_ie_len;
    /* Per-role state. */
    struct ieee80211_if_managed mgd;
    struct ieee80211_if_ibss ibss;
    struct ieee80211_ap_beacon ap;
    /* Queues. */
    struct hlx_wl_tx tx;
    struct hlx_wl_rx rx;
    /* Semaphores. */
    hlx_os_sem_t hw_sem;
    hlx_os_sem_t mlme_sem;
    hlx_os_sem_t key_sem;
    hlx_os_sem_t scan_sem;
    hlx_os_sem_t ibss_sem;
    hlx_os_sem_t txdata_cmpt_sem;
    hlx_os_sem_t rx_sem;
    hlx_os_sem_t tx_sem;
    hlx_os_sem_t txmgmt_cmpt_sem;
    /* Radio. */
    struct hlx_wl_rf rf;
    u32 wep_iv;
    u32 wmm_acm;
    /* Power save. */
    bool hw_asleep;
    volatile bool powersave;
    u32 ps_tx_count;
    u32 ps_rx_count;
    u32 ps_sleep_time;  /* ticks */
    u32 ps_null_snd;
    u32 ps_start_time;  /* tick count */
    u32 ps_null_seq_num;
    struct ps_config ps;
    bool pspolling;
    hlx_os_timer_t wakeup_timer;
    u8 sleep_timer;
    u32 wake_time;  /* ms */
    u32 wake_type;
    u32 uapsd_queues;
    u32 uapsd_max_sp_len;
    bool wme_noack;
    u32 wakeup_event_count;
    u32 enter_sleep_processing;
    /* Misc. */
    bool ht_opmode_valid;
    struct pax_multicast_entry multicast_entry[4];
    int multicast_num;
    int fixed_tx_rate_idx;
    u8 max_rate_idx;
    u8 curr_rate_code;
    struct ieee80211_fragment_entry fragments[4];
    u32 fragment_next;
    u16 sequence_number;
    u32 rate_mode;
    const struct ieee80211_rate_table *rate_table;
    u8 region_code;
    const struct region_param *region;
    u8 region_table_size;
    bool ps_enabled;
    bool mic_verify_en;
    bool force_no_protection;
    bool rgd_enable;
    bool force_green_field;
    u8 desired_phy_type;
    bool roam_enable;
    u8 roam_threshold;
    bool user_auto_bssid;
    u32 reason;
};

/* ---- Outer record and events towards the supplicant --------------------- */

struct hlx_wl_event_ops {
    void (*ibss_joined)(struct hlx_wif *wif, struct wl_event_join_ibss_info *info);
    void (*assoc)(struct hlx_wif *wif, struct wl_event_assoc_info *info);
    void (*disassoc)(struct hlx_wif *wif, void *info);
    void (*scan_completed)(struct hlx_wif *wif);
    void (*mic_err)(struct hlx_wif *wif, struct wl_event_mic_err *info);
    void (*rx_eapol)(struct hlx_wif *wif, struct wl_event_rx_eapol *info);
    void (*rx_mgmt)(struct hlx_wif *wif, struct wl_event_rx_mgmt *info);
    void (*mac_wdg)(struct hlx_wif *wif);
    void (*beacon_done)(struct hlx_wif *wif);
    /* A frame for a sleeping soft-AP client: 0 when the supplicant took it. */
    int (*rx_ps)(struct hlx_wif *wif, struct wl_event_rx_ps *info);
    void (*rx_pspoll)(struct hlx_wif *wif, void *info);
    void (*sta_active)(struct hlx_wif *wif, void *info);
    void (*rx_from_unknown_sta)(struct hlx_wif *wif, struct wl_event_rx_from_unknown *info);
    void (*net_down)(struct hlx_wif *wif);
    void (*net_fail)(struct hlx_wif *wif);
    void (*net_up)(struct hlx_wif *wif);
    void (*update_stat)(struct hlx_wif *wif, void *info);
};

/* Frame and event callbacks towards the IP stack and the API: received
 * 802.3 frames with the BSSID they came from; soft-AP client changes. */
typedef void (*hlx_wl_rx_data_cb)(const u8 *bssid, u8 *frame, u32 len);
typedef void (*hlx_wl_client_event_cb)(const u8 *addr, int online);

struct hlx_wif {
    struct ieee80211_if_data *priv;
    struct wpa_supplicant *wpa_s;
    struct hlx_wl_event_ops *ops;
    bool wlan_create;
    hlx_wl_rx_data_cb rx_data_cb;
    bool wmm_set;
    hlx_wl_client_event_cb client_event_callback;
    hlx_wl_rx_data_cb rx_ip_cb;
};

/* ---- Tasks ---------------------------------------------------------------- */

#define HLX_WL_SCAN_TASK_PRIO 5
#define HLX_WL_MLME_TASK_PRIO 4
#define HLX_WL_RX_TASK_PRIO 7
#define HLX_WL_BSS_MGMT_TASK_PRIO 10
#define HLX_WL_SCAN_TASK_STK_SIZE 800
#define HLX_WL_MLME_TASK_STK_SIZE 1200
#define HLX_WL_RX_TASK_STK_SIZE 1600
#define HLX_WL_BSS_MGMT_TASK_STK_SIZE 512
#define HLX_WL_IBSS_TASK_STK_SIZE 1024

extern u32 scan_task_stk[HLX_WL_SCAN_TASK_STK_SIZE / 4];
extern u32 mlme_task_stk[HLX_WL_MLME_TASK_STK_SIZE / 4];
extern u32 rx_task_stk[HLX_WL_RX_TASK_STK_SIZE / 4];
extern u32 bss_mgmt_task_stk[HLX_WL_BSS_MGMT_TASK_STK_SIZE / 4];
extern u32 ibss_task_stk[HLX_WL_IBSS_TASK_STK_SIZE / 4];

/* ---- Operations of the core ------------------------------------------------ */

/* Starts the driver once; tx_gain is ignored. Returns the outer record, the
 * existing one on a second call, or null when memory ran out (nothing kept). */
struct hlx_wif *hlx_wl_init(const void *tx_gain, const u8 *mac_addr, u32 hwver);
/* Sets a custom shared-memory layout: 0, or HLX_WL_MEM_E* with nothing
 * changed. Before hlx_wl_init, or followed by hlx_wl_mem_reinit. */
int hlx_wifi_mem_cfg(u32 startmem, u32 txcnt, u32 rxcnt);
/* Recomputes the layout from the default start and the current counts. */
void hlx_wl_mem_default(void);
/* Re-programs the hardware after a layout change; drops any connection. */
void hlx_wl_mem_reinit(void);
struct ieee80211_if_data *hlx_get_ieee80211_if_data(void);
struct hlx_wif *hlx_get_wif_data(void);
int hlx_wl_cleanup(struct hlx_wif *wif);
int ieee80211_hw_config(struct ieee80211_if_data *sdata, u32 changed);
void ieee80211_bss_info_change_notify(struct ieee80211_if_data *sdata, u32 changed);
int ieee80211_change_iface(struct ieee80211_if_data *sdata, u32 new_mode);
u32 ieee80211_reset_erp_info(struct ieee80211_if_data *sdata);
/* The 84-byte transmit gain table. */
u8 *ieee80211_get_tx_gain(void);
/* Receive interrupts since start. */
u32 hlx_wl_get_isr_count(void);
void hlx_wl_print_stats(void);
void ieee80211_disconnect(void);

/* Station power save: sleeps the hardware for what is left of ps_sleep_time
 * once the power-save null frame was acknowledged. */
void hlx_wl_power_save(struct ieee80211_if_data *sdata, const u8 *ptim);
/* Hardware-timer callback: wakes the hardware. */
void hlx_wl_power_save_awake(void *parg);
/* Kernel-timer callback: enters chip standby as wake_type says. */
void standby_timeout(hlx_os_timer_t ptmr, void *parg);
/* Longest PMU timer a standby can program, in seconds. */
#define HLX_WL_STANDBY_MAX_SECONDS 0xFFFFu

/* The chip's standby routine (initially the boot-ROM one). */
extern hlx_standby_fn pfunstandby;

/* Interrupt handlers (data: the interface record). */
void hlx_wl_mac_isr(void *data);
void hlx_wl_data_tx_isr(void *data);
void hlx_wl_mgmt_tx_isr(void *data);
void hlx_wl_rx_isr(void *data);
void hlx_wl_pm_isr(void *data);

/* ---- Provided by the other driver objects -------------------------------- */

/* Hardware access (hlx_wl_hw.h; linked into every image). The others below
 * are optional at link time. */
int hlx_wl_hw_init(struct ieee80211_if_data *sdata, u32 hwver);
void hlx_wl_hw_sleep(struct ieee80211_if_data *sdata);
void hlx_wl_hw_wake_up(struct ieee80211_if_data *sdata);
void hlx_wl_hw_enable_rx(struct ieee80211_if_data *sdata);
void hlx_wl_hw_disble_rx(struct ieee80211_if_data *sdata);
void hlx_wl_hw_enable_mac_int(u32 causes);
void hlx_wl_hw_disable_mac_int(u32 causes);
int hlx_wl_hw_config(struct ieee80211_if_data *sdata, u32 changed);
void hlx_wl_hw_bss_info_changed(struct ieee80211_if_data *sdata, u32 changed);
/* MLME. */
int hlx_wl_mlme_init(struct ieee80211_if_data *sdata);
void hlx_wl_mlme_cleanup(struct ieee80211_if_data *sdata);
void hlx_wl_mlme_task(void *arg);
/* BSS table and scan. */
int hlx_wl_bss_init(struct ieee80211_if_data *sdata);
void hlx_wl_bss_mgmt_task(void *arg);
void hlx_wl_scan_task(void *arg);
/* Rate control: the rate table of a rate mode. */
const struct ieee80211_rate_table *rc_get_rate_table(u32 rate_mode);
/* RF test: called on every data transmit completion. */
void hlx_rf_test_tx_done(void);
/* Wi-Fi API: station and soft-AP states and soft-AP teardown. */
int hlx_wifi_get_sta_state(void);
int hlx_wifi_get_softap_state(void);
int hlx_wifi_softap_destroy(void);

#define NV_WIFI_JOINED 3

HLX_EXTERN_C_END

#endif
