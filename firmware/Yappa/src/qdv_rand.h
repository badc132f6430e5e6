/* Random numbers for cipher padding, salts and sequences: xorshift32. The
 * porting layer stirs the tick count into it whenever a thread starts. It is
 * no generator for key material: keys come from the platform's entropy
 * source (hlx_entropy.h). */
#ifndef QDV_RAND_H
#define QDV_RAND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the state (tests use it to replay a sequence). */
void qdv_rand_seed(uint32_t seed);
/* Mixes a value into the state. */
void qdv_rand_stir(uint32_t entropy);
uint32_t qdv_rand(void);

#ifdef __cplusplus
}
#endif

#endif
