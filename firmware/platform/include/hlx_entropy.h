/* Entropy source of the platform: bytes unpredictable to an outside observer,
 * for key material (per-login keys, registration values). On the module it
 * draws from the radio's noise; the host backend reads the operating
 * system's generator. Compiles as C and C++. */
#ifndef HLX_ENTROPY_H
#define HLX_ENTROPY_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

/* Fills n bytes; 0 on success, -1 when no entropy could be had (then the
 * buffer content is unspecified and must not be used). */
int hlx_entropy_get(void *buf, u32 n);

HLX_EXTERN_C_END

#endif
