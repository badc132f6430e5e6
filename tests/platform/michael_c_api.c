/* The Michael header used from C: the last of the standard's chained
 * vectors through the streaming context. */
#include <string.h>

#include "hlx_michael.h"

int michael_c_api_check(void)
{
    static const u8 key[MICHAEL_KEY_LEN] = {0xd5, 0x5e, 0x10, 0x05, 0x10, 0x12, 0x89, 0x86};
    static const u8 expected[MICHAEL_MIC_LEN] = {0x0a, 0x94, 0x2b, 0x12, 0x4e, 0xca, 0xa5, 0x46};
    struct michael_mic_ctx ctx;
    u8 mic[MICHAEL_MIC_LEN];

    michael_init(&ctx, key);
    michael_update(&ctx, (const u8 *)"Mich", 4);
    michael_update(&ctx, (const u8 *)"ael", 3);
    michael_final(&ctx, mic);
    return memcmp(mic, expected, sizeof(mic)) == 0 ? 0 : 1;
}
