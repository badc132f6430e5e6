/* Broadcast provisioning receiver: a phone encodes an enciphered block in
 * the lengths of broadcast frames, as pairs of an index frame (relative
 * length 20..179: index 0..159) and a data frame (relative length 180..435:
 * byte 0..255), relative to a length offset ("base") of its own. The
 * receiver tracks up to five senders, finds each one's base, collects the
 * block, deciphers it and hands it to the completion handler.
 *
 * Block: byte 0 high nibble the version (2), (byte 0 low nibble << 8) +
 * byte 1 the block length L; bytes 2..17 a clear synchronisation pattern;
 * from byte 18 the cipher text (16-round TEA, chained, 8-byte blocks). The
 * deciphered block keeps the offsets: server address text at 130 (16
 * bytes), server port at 146 (big-endian), then the receiver writes the
 * BSSID at 148. The last 4 deciphered bytes carry a sum of the others. */
#ifndef QDV_YAPPALINK_BROADCAST_H
#define QDV_YAPPALINK_BROADCAST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_BCAST_RECEIVERS = 5,
    QDV_BCAST_SLOTS = 160,
    QDV_BCAST_SAMPLES = 50,
    QDV_BCAST_SAMPLES_UNLOCKED = 40,
    QDV_BCAST_CONFLICTS = 10,
    QDV_BCAST_CONFLICT_FREE = 255,
    QDV_BCAST_BLOCK = 156,
    QDV_BCAST_VERSION = 2,
    QDV_BCAST_CLEAR_LEN = 18, /* header and synchronisation pattern */
    QDV_BCAST_ADDR_AT = 130,
    QDV_BCAST_ADDR_LEN = 16,
    QDV_BCAST_PORT_AT = 146,
    QDV_BCAST_BSSID_AT = 148,
    QDV_BCAST_TIMEOUT_LOCKED = 5000,
    QDV_BCAST_TIMEOUT_UNLOCKED = 1000,
    QDV_BCAST_CHECK_EVERY = 30,
    QDV_BCAST_SUMMARY_LEN = 22
};

/* Results of qdv_yappalink_process_broadcast. */
enum {
    QDV_BCAST_COMPLETE = 0,
    QDV_BCAST_LOCKED = 2,
    QDV_BCAST_NOTHING = 3,
    QDV_BCAST_DECODE_FAILED = 4,
    QDV_BCAST_NOT_BROADCAST = 8,
    QDV_BCAST_BASE_FOUND = 9,
    QDV_BCAST_BYTE_ADDED = 10
};

typedef struct qdv_brd_sample {
    uint16_t seq;
    uint16_t len;
} qdv_brd_sample;

typedef struct qdv_brd_list {
    qdv_brd_sample *items;
    uint32_t count;
    uint32_t capacity;
} qdv_brd_list;

typedef struct qdv_brd_conflict {
    uint8_t index; /* 255: free */
    uint8_t value;
} qdv_brd_conflict;

typedef struct qdv_bcast_receiver {
    uint8_t active;
    uint8_t locked;
    int16_t base; /* -1 while not known */
    uint8_t source[6];
    uint8_t values[QDV_BCAST_SLOTS];
    uint8_t counts[QDV_BCAST_SLOTS];
    uint8_t distinct;
    qdv_brd_sample storage[QDV_BCAST_SAMPLES];
    qdv_brd_list samples;
    uint8_t has_tick;
    uint32_t last_tick;
    /* Per sender: one sender's conflicting bytes never touch another's. */
    qdv_brd_conflict conflicts[QDV_BCAST_CONFLICTS];
} qdv_bcast_receiver;

extern qdv_bcast_receiver *g_BCastRecvList[QDV_BCAST_RECEIVERS];
/* The key the block is enciphered with (a deployment value). */
extern const uint8_t g_szSmartLinKey[16];

typedef void (*qdv_yappa_link_handler)(const uint8_t *block);
/* Who gets completed blocks (qdv_yappa_link_complete passes them on). */
void qdv_yappalink_set_complete_handler(qdv_yappa_link_handler handler);
void qdv_yappa_link_complete(const uint8_t *block);
/* Deciphers length bytes of a block into out (at most 156 bytes): 1 or 0. */
int decrypt_tea(const uint8_t *key, const uint8_t *input, uint32_t length, uint8_t *output);
uint32_t get_tick_count(void);

void qdv_yappalink_broad_init_receivers(void);
/* frame: the summary (BSSID at 2, source at 8, destination at 14, sequence
 * number little-endian at 20); length: the frame's length. */
int qdv_yappalink_process_broadcast(const uint8_t *frame, uint32_t length);
void qdv_yappalink_broad_notify_hop(void);
void qdv_yappalink_broad_reset_receiver(qdv_bcast_receiver *r);
qdv_bcast_receiver *qdv_yappalink_broad_query_receiver(const uint8_t *source);
void qdv_yappalink_broad_check_recv_timeout(void);
void qdv_yappalink_broad_add_indexdata(qdv_bcast_receiver *r, uint8_t index, uint8_t value);
int qdv_yappalink_broad_is_index_range(const qdv_bcast_receiver *r, uint16_t len);
int qdv_yappalink_broad_is_data_range(const qdv_bcast_receiver *r, uint16_t len);
int qdv_yappalink_broad_calc_onedata(qdv_bcast_receiver *r, uint32_t pos);
void qdv_yappalink_broad_first_calc_all_data(qdv_bcast_receiver *r);
int qdv_yappalink_broad_calc_const(qdv_bcast_receiver *r);
int qdv_yappalink_broad_calc_const_ex(qdv_bcast_receiver *r, uint32_t pos);
int qdv_yappalink_braod_attempt_decode(qdv_bcast_receiver *r, const uint8_t *bssid);
int qdv_yappalink_broad_lock(const qdv_bcast_receiver *r);
/* The sample's position, or -1 when refused. */
int qdv_brd_push_no_sort(qdv_brd_list *list, uint16_t seq, uint16_t len);
int qdv_yappalink_broad_analyze_data(qdv_bcast_receiver *r, const uint8_t *frame, uint16_t seq, uint16_t len);

#ifdef __cplusplus
}
#endif

#endif
