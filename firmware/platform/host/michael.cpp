// TKIP Michael MIC: block function and a streaming context.
#include "hlx_michael.h"

namespace {

// Callers pass n of 17, 3 and 2; n must stay within 1 to 31, because an n of 0 would shift by 32.
u32 rotl(u32 v, unsigned n)
{
    return (v << n) | (v >> (32u - n));
}

u32 rotr(u32 v, unsigned n)
{
    return (v >> n) | (v << (32u - n));
}

// Swaps the bytes within each 16-bit half.
u32 xswap(u32 v)
{
    return ((v & 0xFF00FF00u) >> 8) | ((v & 0x00FF00FFu) << 8);
}

u32 load_le32(const u8 *p)
{
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

void store_le32(u8 *p, u32 v)
{
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

// Each 32-bit message word is XORed into the left half, then both halves are mixed by one
// block-function round.
void absorb_block(struct michael_mic_ctx *ctx, u32 block)
{
    ctx->l ^= block;
    mic_block(&ctx->l, &ctx->r);
}

}  // namespace

extern "C" {

void mic_block(u32 *l, u32 *r)
{
    u32 left = *l;
    u32 right = *r;
    right ^= rotl(left, 17);
    left += right;
    right ^= xswap(left);
    left += right;
    right ^= rotl(left, 3);
    left += right;
    right ^= rotr(left, 2);
    left += right;
    *l = left;
    *r = right;
}

// The key is 8 bytes, read as two little-endian words that start the left and right halves.
void michael_init(struct michael_mic_ctx *ctx, const u8 *key)
{
    ctx->l = load_le32(key);
    ctx->r = load_le32(key + 4);
    ctx->partial = 0;
    ctx->partial_len = 0;
}

// partial holds up to three pending bytes in little-endian order, and partial_len counts them;
// between calls partial_len stays below 4.
void michael_update(struct michael_mic_ctx *ctx, const u8 *data, u32 len)
{
    // Finish a block left open by the previous piece.
    while (len > 0 && ctx->partial_len != 0) {
        ctx->partial |= (u32)*data++ << (8u * ctx->partial_len);
        --len;
        if (++ctx->partial_len == 4) {
            absorb_block(ctx, ctx->partial);
            ctx->partial = 0;
            ctx->partial_len = 0;
        }
    }
    // After the first loop, either partial_len is 0 or len is 0. So whole words are read straight
    // from data, and leftover bytes start at shift 0.
    for (; len >= 4; data += 4, len -= 4) {
        absorb_block(ctx, load_le32(data));
    }
    for (u32 i = 0; i < len; ++i) {
        ctx->partial |= (u32)data[i] << (8u * i);
    }
    ctx->partial_len += len;
}

// Example: with bytes AA BB pending (partial_len 2), the padded block is 0x005ABBAA.
void michael_final(struct michael_mic_ctx *ctx, u8 *mic)
{
    // 0x5A, then zeros to the end of this block, then one all-zero block.
    absorb_block(ctx, ctx->partial | (0x5Au << (8u * ctx->partial_len)));
    absorb_block(ctx, 0);
    store_le32(mic, ctx->l);
    store_le32(mic + 4, ctx->r);
    ctx->partial = 0;
    ctx->partial_len = 0;
}

void michael_mic(const u8 *key, const u8 *da, const u8 *sa, u8 priority, const u8 *data, u32 data_len, u8 *mic)
{
    // DA, SA and this priority word come to 6+6+4 = 16 bytes, which is four whole words, so the
    // payload starts block-aligned.
    const u8 tail[4] = {priority, 0, 0, 0};
    struct michael_mic_ctx ctx;
    michael_init(&ctx, key);
    michael_update(&ctx, da, 6);
    michael_update(&ctx, sa, 6);
    michael_update(&ctx, tail, 4);
    michael_update(&ctx, data, data_len);
    michael_final(&ctx, mic);
}

}  // extern "C"
