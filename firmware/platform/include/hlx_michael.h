/* TKIP Michael message integrity code of IEEE 802.11.
 *
 * Michael keeps two 32-bit words (L, R), starts them from the 8-byte key
 * (two little-endian words), and for every 4-byte little-endian block M of
 * the message sets L ^= M and runs the block function b(L, R). The message
 * is padded with one 0x5A byte and 4 to 7 zero bytes to a multiple of four;
 * the MIC is L then R, little-endian.
 *
 * mic_block is the block function itself. The context form takes the
 * message in pieces of any length (a frame body spread over buffers, a
 * header that is not stored next to the body). michael_mic is the MIC of an
 * MSDU as TKIP defines it: over DA, SA, the priority, three zero bytes and
 * the data. The caller chooses the key half (transmit or receive) and the
 * priority value (TID) it stands for.
 *
 * Compiles as C and C++. */
#ifndef HLX_MICHAEL_H
#define HLX_MICHAEL_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

#define MICHAEL_KEY_LEN 8
#define MICHAEL_MIC_LEN 8

/* The block function b(L, R), in place. */
void mic_block(u32 *l, u32 *r);

struct michael_mic_ctx {
    u32 l;
    u32 r;
    u32 partial;     /* bytes of an unfinished block, little-endian */
    u32 partial_len; /* 0-3 */
};

void michael_init(struct michael_mic_ctx *ctx, const u8 *key);
void michael_update(struct michael_mic_ctx *ctx, const u8 *data, u32 len);
/* Pads, finishes and writes the 8 MIC bytes. The context is spent. */
void michael_final(struct michael_mic_ctx *ctx, u8 *mic);

/* MIC of an MSDU: DA (6), SA (6), priority, three zero bytes, data. */
void michael_mic(const u8 *key, const u8 *da, const u8 *sa, u8 priority, const u8 *data, u32 data_len,
                 u8 *mic);

HLX_EXTERN_C_END

#endif
