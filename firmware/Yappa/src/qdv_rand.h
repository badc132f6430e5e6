/* Random bytes for cipher padding, salts and per-login keys. The generator
 * is seeded by the porting layer (tick count and whatever entropy the
 * platform offers); it is not meant for long-term key material. */
#ifndef QDV_RAND_H
#define QDV_RAND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void qdv_rand_seed(uint32_t seed);
uint32_t qdv_rand(void);

#ifdef __cplusplus
}
#endif

#endif
