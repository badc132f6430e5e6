/* The SDK's symmetric cipher: 16-round TEA on 8-byte blocks (key and blocks
 * as big-endian 32-bit words) in a chained mode with a header byte carrying
 * the padding count, random padding, two salt bytes and seven trailing zero
 * bytes that decryption checks. */
#ifndef QDV_TEA_H
#define QDV_TEA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_TEA_KEY_LEN = 16,
    QDV_TEA_BLOCK = 8,
    QDV_TEA_ROUNDS = 16,
    /* the encrypt output capacity must be at least the input length + this */
    QDV_TEA_OVERHEAD_MAX = 17
};

/* One block with the SDK's 16 rounds. */
void TeaEncryptECB(const uint8_t *in, const uint8_t *key, uint8_t *out);
void TeaDecryptECB(const uint8_t *in, const uint8_t *key, uint8_t *out);
/* One block with any round count (32 is the standard TEA). */
void qdv_tea_encrypt_block(const uint8_t *in, const uint8_t *key, uint8_t *out, unsigned rounds);
void qdv_tea_decrypt_block(const uint8_t *in, const uint8_t *key, uint8_t *out, unsigned rounds);

/* Length of the cipher text for in_len bytes of plain text. */
int ku_symmetry_encrypted_len(int in_len);
/* out_len: in, the capacity of out (at least in_len + 17); out, the bytes
 * written. 1 on success, 0 (nothing written) on failure. */
int ku_symmetry_encrypt2(const uint8_t *in, int in_len, const uint8_t *key, uint8_t *out, int *out_len);
/* out_len: in, the capacity of out; out, the plain length. The input length
 * must be a multiple of 8 and at least 16. On failure 0 is returned and
 * nothing of the plain text is left in out. in and out must not overlap. */
int ku_symmetry_decrypt2(const uint8_t *in, int in_len, const uint8_t *key, uint8_t *out, int *out_len);

#ifdef __cplusplus
}
#endif

#endif
