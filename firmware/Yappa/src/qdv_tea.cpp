/*
 * Implements the SDK cipher: TEA on big-endian 8-byte blocks with any round count, chained so that
 * each block's TEA input is the plain block XOR the previous cipher block, and its output is XORed
 * with the previous TEA input. Encryption feeds the padded layout (a header byte holding the pad
 * count, the random pad, two salt bytes, the data and seven zero bytes) byte by byte into a block
 * accumulator. Decryption deciphers the first block to learn the pad count, then walks the same
 * layout and checks the zero tail.
 */
#include "qdv_tea.h"

#include "qdv_buffer.h"
#include "qdv_log.h"
#include "qdv_rand.h"

#include <string.h>

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr int kSaltLen = 2;
constexpr int kZeroLen = 7;

void load_key(const uint8_t *key, uint32_t k[4])
{
    for (int i = 0; i < 4; ++i)
        k[i] = qdv_get_be32(key + 4 * i);
}

// Chosen so that len + 10 + pad is a multiple of 8. Examples: len 0 gives 6 (16 bytes total), len
// 6 gives 0 (16), and len 7 gives 7 (24).
int padding_count(int len) { return (8 - (len + 10) % 8) % 8; }

void xor8(uint8_t *dst, const uint8_t *a, const uint8_t *b)
{
    for (int i = 0; i < 8; ++i)
        dst[i] = a[i] ^ b[i];
}

/* Chained encryption of one block: X = P ^ C_prev; C = TEA(X) ^ X_prev. */
struct Chain {
    const uint8_t *key;
    uint8_t prev_cipher[8];
    uint8_t prev_x[8];
};

void chain_encrypt(Chain &c, const uint8_t *plain, uint8_t *cipher)
{
    uint8_t x[8], t[8];
    xor8(x, plain, c.prev_cipher);
    TeaEncryptECB(x, c.key, t);
    xor8(cipher, t, c.prev_x);
    memcpy(c.prev_cipher, cipher, 8);
    memcpy(c.prev_x, x, 8);
}

/* The reverse: X = TEA^-1(C ^ X_prev); P = X ^ C_prev. */
void chain_decrypt(Chain &c, const uint8_t *cipher, uint8_t *plain)
{
    uint8_t x[8], t[8];
    xor8(t, cipher, c.prev_x);
    TeaDecryptECB(t, c.key, x);
    xor8(plain, x, c.prev_cipher);
    memcpy(c.prev_cipher, cipher, 8);
    memcpy(c.prev_x, x, 8);
}

} // namespace

extern "C" {

void qdv_tea_encrypt_block(const uint8_t *in, const uint8_t *key, uint8_t *out, unsigned rounds)
{
    uint32_t k[4];
    load_key(key, k);
    uint32_t y = qdv_get_be32(in), z = qdv_get_be32(in + 4), sum = 0;
    for (unsigned i = 0; i < rounds; ++i) {
        sum += kDelta;
        y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
        z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
    }
    qdv_put_be32(out, y);
    qdv_put_be32(out + 4, z);
}

void qdv_tea_decrypt_block(const uint8_t *in, const uint8_t *key, uint8_t *out, unsigned rounds)
{
    uint32_t k[4];
    load_key(key, k);
    uint32_t y = qdv_get_be32(in), z = qdv_get_be32(in + 4);
    // Decryption starts from the sum left after the last round and steps it back each round.
    uint32_t sum = kDelta * rounds; /* 16 rounds: 0xE3779B90 */
    for (unsigned i = 0; i < rounds; ++i) {
        z -= ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
        y -= ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
        sum -= kDelta;
    }
    qdv_put_be32(out, y);
    qdv_put_be32(out + 4, z);
}

void TeaEncryptECB(const uint8_t *in, const uint8_t *key, uint8_t *out)
{
    qdv_tea_encrypt_block(in, key, out, QDV_TEA_ROUNDS);
}

void TeaDecryptECB(const uint8_t *in, const uint8_t *key, uint8_t *out)
{
    qdv_tea_decrypt_block(in, key, out, QDV_TEA_ROUNDS);
}

int ku_symmetry_encrypted_len(int in_len)
{
    // Negative lengths yield -1.
    return in_len < 0 ? -1 : in_len + 10 + padding_count(in_len);
}

int ku_symmetry_encrypt2(const uint8_t *in, int in_len, const uint8_t *key, uint8_t *out, int *out_len)
{
    // A null input is accepted only with length 0.
    if ((!in && in_len) || in_len < 0 || !key || !out || !out_len)
        return 0;
    // The capacity check uses the worst-case overhead of 17, not the exact length: 6 bytes of
    // input need a capacity of 23, although only 16 are written.
    if (in_len > 0x7FFFFFFF - QDV_TEA_OVERHEAD_MAX || *out_len < in_len + QDV_TEA_OVERHEAD_MAX) {
        qdv_log(QDV_LOG_ERROR,
                "ku_symmetry_encrypt2 failed: pOutBuf is out of bound [nInBufLen=%d] [nOutBufMaxLen=%d]",
                in_len, *out_len);
        return 0;
    }
    const int pad = padding_count(in_len);
    const int total = in_len + 10 + pad;

    Chain chain{key, {0}, {0}};
    uint8_t block[8];
    int fill = 0;
    int written = 0;
    /* Feed the plain layout byte by byte; every full block is enciphered. */
    auto feed = [&](uint8_t byte) {
        block[fill++] = byte;
        if (fill == 8) {
            chain_encrypt(chain, block, out + written);
            written += 8;
            fill = 0;
        }
    };
    // The low 3 bits carry the pad count (0..7), and the upper 5 bits are random.
    feed((uint8_t)((qdv_rand() & 0xF8u) | (uint32_t)pad));
    for (int i = 0; i < pad + kSaltLen; ++i)
        feed((uint8_t)(qdv_rand() >> 24));
    for (int i = 0; i < in_len; ++i)
        feed(in[i]);
    for (int i = 0; i < kZeroLen; ++i)
        feed(0);
    *out_len = total;
    // The layout length is a multiple of 8, so the last zero byte completes a block and written
    // reaches total.
    return written == total;
}

int ku_symmetry_decrypt2(const uint8_t *in, int in_len, const uint8_t *key, uint8_t *out, int *out_len)
{
    if (!key || !out || !out_len)
        return 0;
    // 16 is the shortest possible layout: zero bytes of data with a pad of 6.
    if (!in || in_len < 16 || in_len % 8 != 0) {
        qdv_log(QDV_LOG_ERROR, "[decode]--nInfbufLen[%d] is invalid!", in_len);
        return 0;
    }
    Chain chain{key, {0}, {0}};
    uint8_t plain[8];
    chain_decrypt(chain, in, plain);
    const int pad = plain[0] & 0x07;
    // Example: in_len 24 with pad 7 gives 24 - 7 - 10 = 7 bytes of data.
    const int data_len = in_len - pad - 10;
    if (data_len < 0 || data_len > *out_len) {
        qdv_log(QDV_LOG_ERROR,
                "ku_symmetry_decrypt2 failed: pOutBuf is out of bound [nInBufLen=%d] [maxOutBufLen=%d]",
                in_len, *out_len);
        return 0;
    }
    /* Walk the plain layout: header, padding, salt, data, zero tail. */
    int pos = 1;     /* position within the current plain block */
    int offset = 8;  /* input consumed */
    int copied = 0;
    bool tail_ok = true;
    const int skip = pad + kSaltLen;
    // Walks every byte after the header: pad, salt, data and the seven tail bytes, in_len - 1
    // bytes in all.
    for (int i = 0; i < skip + data_len + kZeroLen; ++i) {
        if (pos == 8) {
            /* in_len is a multiple of 8 and equals the layout length, so the
             * next block always exists here. */
            chain_decrypt(chain, in + offset, plain);
            offset += 8;
            pos = 0;
        }
        const uint8_t byte = plain[pos++];
        if (i < skip)
            continue;
        if (i < skip + data_len)
            out[copied++] = byte;
        else if (byte != 0)
            tail_ok = false;
    }
    if (!tail_ok) {
        // Data already copied is cleared when the tail is not all zero, which is what a wrong key
        // or damaged input usually yields.
        memset(out, 0, (size_t)copied);
        qdv_log(QDV_LOG_ERROR, "[decode]--failed 3");
        return 0;
    }
    *out_len = data_len;
    return 1;
}

}
