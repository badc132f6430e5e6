/* The platform's random generator (the security engine's on the module).
 * Compiles as C and C++. */
#ifndef HLX_RANDOM_H
#define HLX_RANDOM_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

/* Starts the generator from a seed. */
void hlx_crypto_random_init(u32 seed);
/* Fills len bytes. */
void hlx_crypto_random_bytes(u8 *buf, u32 len);
/* Stops the generator. */
void hlx_crypto_random_stop(void);

HLX_EXTERN_C_END

#endif
