/*
 * Software AES (128-, 192- and 256-bit keys) with CBC on whole blocks.
 *
 * Used by the firmware's security code for work the chip's security engine
 * does not do. The CBC context carries the chaining value between calls, so a
 * message may be processed in several calls of whole blocks.
 *
 * Plain C interface: this header compiles as C and as C++.
 */
#ifndef AES_MATRIX_H
#define AES_MATRIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AES_BLOCKLEN 16
#define AES_MAXROUNDKEYWORDS 64

/* Result codes. */
#define PS_SUCCESS 0
#define PS_ARG_FAIL (-6)   /* null pointer, or a length that is not whole blocks */
#define PS_LIMIT_FAIL (-9) /* the context's block length is not 16 */
#define PS_KEYLEN_FAIL (-21) /* key length is not 16, 24 or 32 bytes */

/* Key schedule: encryption and decryption round keys, and the round count. */
typedef struct {
    uint32_t eK[AES_MAXROUNDKEYWORDS];
    uint32_t dK[AES_MAXROUNDKEYWORDS];
    int32_t Nr; /* 10, 12 or 14 */
} psAesKey_t;

/* CBC state: block length (always 16), chaining value, key schedule. */
typedef struct {
    int32_t blocklen;
    unsigned char IV[AES_BLOCKLEN];
    psAesKey_t key;
} psAesCipher_t;

typedef union {
    psAesCipher_t aes;
} psCipherContext_t;

/* Builds the key schedule. keylen is 16, 24 or 32. */
int32_t psAesInitKey(const unsigned char *key, int32_t keylen, psAesKey_t *skey);

/* Clears ctx, builds the key schedule and takes a copy of the 16-byte IV. */
int32_t psAesInit(psCipherContext_t *ctx, const unsigned char *IV,
                  const unsigned char *key, int32_t keylen);

/* One 16-byte block; input and output may be the same buffer.
 * Return 0, or PS_ARG_FAIL on a null pointer. */
int32_t psAesEncryptBlock(const unsigned char *pt, unsigned char *ct, const psAesKey_t *skey);
int32_t psAesDecryptBlock(const unsigned char *ct, unsigned char *pt, const psAesKey_t *skey);

/* CBC over len bytes (a non-negative multiple of 16). Return len, or
 * PS_ARG_FAIL / PS_LIMIT_FAIL. Input and output may be the same buffer. */
int32_t psAesEncrypt(psCipherContext_t *ctx, const unsigned char *pt, unsigned char *ct,
                     int32_t len);
int32_t psAesDecrypt(psCipherContext_t *ctx, const unsigned char *ct, unsigned char *pt,
                     int32_t len);

#ifdef __cplusplus
}

static_assert(sizeof(psAesKey_t) == 516, "key schedule layout");
static_assert(__builtin_offsetof(psAesKey_t, dK) == 256, "key schedule layout");
static_assert(__builtin_offsetof(psAesKey_t, Nr) == 512, "key schedule layout");
static_assert(__builtin_offsetof(psAesCipher_t, IV) == 4, "CBC context layout");
static_assert(__builtin_offsetof(psAesCipher_t, key) == 20, "CBC context layout");
static_assert(sizeof(psAesCipher_t) == 536, "CBC context layout");
#endif

#endif /* AES_MATRIX_H */
