/*
 * One-shot LSD receiver.
 *
 * A phone associated with the target access point sends UDP datagrams to IPv4
 * multicast groups; the receiver reads the credentials from the lengths of the
 * resulting To-DS data frames and from the last byte of their multicast
 * destination address. A head of four falling lengths locks the channel and
 * fixes the length base; then groups of four frames each carry two message
 * bytes under a CRC-8. The message holds the password, the SSID, a CRC of the
 * access point's BSSID and optional user data; with a scan list the receiver
 * can finish before the SSID bytes themselves have arrived.
 *
 * All state is global (one receiver per firmware). Plain C interface: this
 * header compiles as C and as C++.
 */
#ifndef NV_ONESHOT_LSD_H
#define NV_ONESHOT_LSD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LSD_ONESHOT_CONTINUE = 0,
    LSD_ONESHOT_CHAN_TEMP_LOCKED = 1,
    LSD_ONESHOT_CHAN_LOCKED_BW20 = 2,
    LSD_ONESHOT_CHAN_LOCKED_BW40 = 3,
    LSD_ONESHOT_COMPLETE = 4
} lsd_oneshot_status_t;

#define LSD_MESSAGE_POSITIONS 256
#define LSD_SEQ_MAX 127
#define LSD_SSID_MAX 32
#define LSD_PWD_MAX 64
#define LSD_USER_DATA_MAX 128

/* Message bytes by position, and which positions have arrived. */
typedef struct {
    uint8_t data[LSD_MESSAGE_POSITIONS];
    uint8_t used[LSD_MESSAGE_POSITIONS];
} lsd_data_t;

/* One decoded data group: message bytes 2*seq and 2*seq+1. */
typedef struct {
    uint8_t data1;
    uint8_t data2;
    uint8_t seq;
    uint8_t crc;
} lsd_data_coding_t;

/* The result. ssid and pwd are zero-terminated; user_data is binary. */
typedef struct {
    uint8_t ssid[LSD_SSID_MAX + 1];
    uint8_t pwd[LSD_PWD_MAX + 1];
    uint8_t bssid[6];
    uint8_t user_data[LSD_USER_DATA_MAX];
    uint8_t ssid_len;
    uint8_t pwd_len;
    uint8_t user_len;
    uint8_t total_len;
} lsd_param_t;

typedef int (*lsd_printf_t)(const char *format, ...);

/* Receiver state. */
extern uint8_t lsd_state;          /* 0 looking for the head, 1 collecting data */
extern uint8_t lsd_head_bw20;      /* head frames not received in 40 MHz */
extern uint8_t lsd_sync_cnt;       /* complete head groups */
extern uint8_t lsd_data_cnt;       /* message bytes stored (saturates at 255) */
extern uint8_t lsd_temp_lock;      /* 1 while the current head run is consistent */
extern uint8_t lsd_crc_value;      /* running CRC-8 */
extern uint8_t lsd_last_num[2];    /* last group number, per direction */
extern uint16_t lsd_data_datum;    /* length base of the data frames */
extern uint8_t lsd_head_cnt[2];    /* frames in the current head run */
extern uint8_t lsd_byte_cnt[2];    /* frames in the current data group */
extern lsd_printf_t lsd_printf;    /* optional log output; null disables it */
extern uint16_t lsd_last_seq[2];   /* last sequence control value */
extern const void *lsd_scan_bss;   /* scan result list given to hlx_lsd_init */
extern uint8_t lsd_src_mac[6];     /* source being followed */
extern const uint8_t lsd_dst_addr[3];
extern const uint8_t lsd_crc_table[256];
extern uint16_t lsd_head[2][4];    /* lengths of the last head frames */
extern uint16_t lsd_byte[2][4];    /* relative lengths of the current group */
extern lsd_data_t lsd_data;
extern lsd_param_t lsd_param;

/* Clears all state and keeps the scan list (count, length, 43-byte records of
 * the Wi-Fi API's scan results); scanBss may be null. */
void hlx_lsd_init(const void *scanBss);

/* Feeds one sniffed frame (802.11 MAC header first). */
lsd_oneshot_status_t hlx_lsd_recv(const uint8_t *buf, uint32_t data_len);

/* Looks a network up in the scan list by SSID length and the CRC-8 of its
 * SSID and BSSID; copies the SSID (when ssid is not null) and the BSSID.
 * 0 when found, -1 otherwise. */
int lsd_ssid_bssid_crc_match(uint8_t ssid_crc, uint8_t bssid_crc, uint8_t ssid_len,
                             uint8_t *ssid, uint8_t *bssid);

/* Combining mode, off by default. When on, the receiver also keeps, per
 * group number, each frame of a data group it could place (by range, and by
 * its 802.11 sequence number's distance from a neighbour of the same group),
 * so a group whose four frames arrive in different passes still decodes. A
 * group is taken only when its CRC-8 holds; the message, as always, only when
 * its total CRC holds. Group numbers above 127 are left to the plain path.
 * hlx_lsd_init clears what was kept, not this switch. Returns 0. */
int hlx_lsd_set_combining(int on);

/* CRC-8, polynomial 0x07 processed LSB first (0xE0), initial value 0. */
void lsd_crc8_init(void);
void lsd_crc8_update(uint8_t byte);
uint8_t lsd_crc8_get(void);
uint8_t lsd_crc8_calc(const uint8_t *buf, uint32_t len);

#ifdef __cplusplus
}

static_assert(sizeof(lsd_data_t) == 512, "message store layout");
static_assert(sizeof(lsd_data_coding_t) == 4, "data group layout");
static_assert(__builtin_offsetof(lsd_param_t, pwd) == 33, "result layout");
static_assert(__builtin_offsetof(lsd_param_t, bssid) == 98, "result layout");
static_assert(__builtin_offsetof(lsd_param_t, user_data) == 104, "result layout");
static_assert(__builtin_offsetof(lsd_param_t, ssid_len) == 232, "result layout");
static_assert(sizeof(lsd_param_t) == 236, "result layout");
#endif

#endif /* NV_ONESHOT_LSD_H */
