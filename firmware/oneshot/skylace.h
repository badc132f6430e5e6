/*
 * skylace: packet-length provisioning receiver.
 *
 * A phone associated with the target access point sends broadcast data frames
 * whose lengths carry an SSID, a password and one random byte. Every frame a
 * radio in monitor mode hears is handed to skylace_recv(); the receiver follows
 * the to-AP direction (To-DS, broadcast address 3) and the from-AP direction
 * (From-DS, broadcast address 1) side by side and reports 1 once it has locked
 * onto a sender and 2 once a message is complete.
 *
 * The same source is built four times: with or without password decryption
 * (AES-128-CBC, builds skylace_aes and skylace_aes_log, which define
 * SKYLACE_WITH_AES for their users) and with or without log output.
 *
 * Plain C interface: this header compiles as C and as C++.
 */
#ifndef SKYLACE_H
#define SKYLACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define SKYLACE_CONTINUE 0
#define SKYLACE_LOCKED 1
#define SKYLACE_COMPLETE 2
#define SKYLACE_ERR_INIT_ARG (-497)
#define SKYLACE_ERR_KEY_ARG (-412)
#define SKYLACE_ERR_RECV_ARG (-520)
#define SKYLACE_ERR_STATE (-856)
#define SKYLACE_ERR_RESULT_ARG (-866)
#define SKYLACE_ERR_NOT_COMPLETE (-879)
#define SKYLACE_ERR_PADDING (-402)
#define SKYLACE_ERR_CIPHER_LENGTH (-389)

/* Limits of the protocol. */
#define SKYLACE_CANDIDATE_MAX 24
#define SKYLACE_DATA_MAX 65
#define SKYLACE_PWD_MAX 32
#define SKYLACE_KEY_LEN 16

/* Direction states. */
#define SKYLACE_STATE_GUIDE 0
#define SKYLACE_STATE_MAGIC 1
#define SKYLACE_STATE_PREFIX 2
#define SKYLACE_STATE_SEQ_HEADER 3
#define SKYLACE_STATE_SEQ_DATA 4
#define SKYLACE_STATE_COMPLETE 5

/* Direction flags (kept outside the storage that is cleared at the lock). */
#define SKYLACE_FLAG_DECRYPT 0x2u
#define SKYLACE_FLAG_DECRYPT_FAILED 0x4u

/* Services the application lends the receiver, in this order. log_printf may
 * be null (no log output); the other three are required. */
typedef struct skylace_config {
    void *(*mem_set)(void *dst, int value, size_t n);
    void *(*mem_cpy)(void *dst, const void *src, size_t n);
    int (*mem_cmp)(const void *a, const void *b, size_t n);
    int (*log_printf)(const char *format, ...);
} skylace_config_t;

/* A sender seen while searching for the guide field. counter: bits 0-1 run of
 * consecutive lengths, bits 2-7 frames counted. */
typedef struct skylace_candidate {
    uint8_t mac_crc;
    uint8_t length;
    uint8_t counter;
    uint8_t seq;
} skylace_candidate_t;

/* What a direction keeps once it has locked onto a sender. */
typedef struct skylace_locked {
    uint8_t sta_mac[6];
    uint8_t reserved0[2];
    uint32_t piece_bitmap; /* magic/prefix nibbles, or data sequences, received */
    uint8_t total_len;     /* password + random byte + SSID, at most 65 */
    uint8_t pwd_len;       /* as announced by the prefix field, at most 32 */
    uint8_t recv_count;    /* data bytes received so far */
    uint8_t piece_count;   /* bytes of the current sequence; after completion the
                              password length reported in the result */
    uint8_t ssid_crc;      /* as announced by the magic field; not compared */
    uint8_t random;
    uint8_t data[SKYLACE_DATA_MAX + 1]; /* password, random byte, SSID */
    uint8_t assembly[8];   /* nibbles, or the header and data bytes of a sequence */
    uint8_t ap_mac[6];
    uint8_t last_seq;      /* low 8 bits of the last accepted sequence number */
    uint8_t reserved1;
} skylace_locked_t;

typedef struct skylace_direction {
    uint8_t state;
    uint8_t count_or_offset; /* searching: candidates in the table; locked: length offset */
    uint8_t reserved[2];
    union {
        skylace_candidate_t candidates[SKYLACE_CANDIDATE_MAX];
        skylace_locked_t locked;
    } u;
    uint32_t flags; /* SKYLACE_FLAG_* */
} skylace_direction_t;

/* Receiver context: allocated by the application, cleared by skylace_init. */
typedef struct skylace_context {
    skylace_direction_t to_ap;
    skylace_direction_t from_ap;
    const skylace_config_t *config;
#ifdef SKYLACE_WITH_AES
    uint8_t key[SKYLACE_KEY_LEN];
#endif
} skylace_context_t;

/* Filled by skylace_get_result; the texts point into the context. */
typedef struct skylace_result {
    char *pwd;  /* zero-terminated */
    char *ssid; /* zero-terminated, right after the random byte */
    uint8_t pwd_len;
    uint8_t ssid_len;
    uint8_t random;
    uint8_t reserved;
} skylace_result_t;

const char *skylace_version(void);
int skylace_init(skylace_context_t *ctx, const skylace_config_t *config);
#ifdef SKYLACE_WITH_AES
int skylace_set_key(skylace_context_t *ctx, const uint8_t *key, uint32_t key_len);
#endif
int skylace_recv(skylace_context_t *ctx, const uint8_t *frame, uint32_t length);
int skylace_get_result(skylace_context_t *ctx, skylace_result_t *result);
int skylace_change_channel(skylace_context_t *ctx);

/* Combining mode, off by default. When on, the receiver also keeps what each
 * position of the data has shown across passes (a frame's place is known from
 * its 802.11 sequence number relative to the sequence header), so a sequence
 * whose frames arrive in different passes still decodes; the data sequences
 * are then built only from frames placed that way. A sequence is taken
 * only when its CRC holds, and a message only when the SSID CRC announced by
 * the magic field holds too. The guide run also bridges lost frames whose
 * sequence numbers show the gap. The kept positions are a fixed record for
 * one context (the one last given to skylace_init). Returns 0. */
int skylace_set_combining(int on);

#ifdef __cplusplus
}

static_assert(sizeof(skylace_candidate_t) == 4, "candidate entry layout");
static_assert(sizeof(skylace_locked_t) == 100, "locked record layout");
static_assert(__builtin_offsetof(skylace_locked_t, piece_bitmap) == 8, "locked record layout");
static_assert(__builtin_offsetof(skylace_locked_t, data) == 18, "locked record layout");
static_assert(__builtin_offsetof(skylace_locked_t, assembly) == 84, "locked record layout");
static_assert(__builtin_offsetof(skylace_locked_t, ap_mac) == 92, "locked record layout");
static_assert(__builtin_offsetof(skylace_locked_t, last_seq) == 98, "locked record layout");
static_assert(__builtin_offsetof(skylace_direction_t, u) == 4, "direction record layout");
static_assert(__builtin_offsetof(skylace_direction_t, flags) == 104, "direction record layout");
static_assert(sizeof(skylace_direction_t) == 108, "direction record layout");
#endif

#endif /* SKYLACE_H */
