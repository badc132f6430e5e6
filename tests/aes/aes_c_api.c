/* The cipher's header used from C: one CBC round trip through the C API. */
#include "aes_matrix.h"

#include <string.h>

/* Runs one CBC round trip through the C API with a 24-byte key (first twelve bytes set, the rest
   zero) and a zero IV, and returns 0 on success or 1 to 5 for the step that failed. */
int aes_c_api_round_trip(void)
{
    unsigned char key[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    unsigned char iv[AES_BLOCKLEN] = {0};
    unsigned char plain[32] = "thirty-two bytes of plain text!";
    unsigned char buf[32];
    psCipherContext_t ctx;

    if (psAesInit(&ctx, iv, key, (int32_t)sizeof(key)) != PS_SUCCESS)
        return 1;
    if (psAesEncrypt(&ctx, plain, buf, 32) != 32 || memcmp(buf, plain, 32) == 0)
        return 2;
    /* Encryption moved the context's chaining value on to the last ciphertext block, so the
       context is set up again to decrypt from the same IV; step 5 then checks that a 24-byte key
       gives 12 rounds. */
    if (psAesInit(&ctx, iv, key, (int32_t)sizeof(key)) != PS_SUCCESS)
        return 3;
    if (psAesDecrypt(&ctx, buf, buf, 32) != 32 || memcmp(buf, plain, 32) != 0)
        return 4;
    return ctx.aes.key.Nr == 12 ? 0 : 5;
}
