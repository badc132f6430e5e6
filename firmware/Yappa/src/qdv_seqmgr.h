/* Sequence manager: request sequences (16 bits, starting at a random value,
 * never 0) and a memory of the (command, sequence) pairs of recent replies,
 * so that a reply delivered twice is handled once. SDK thread only. */
#ifndef QDV_SEQMGR_H
#define QDV_SEQMGR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { QDV_SEQMGR_RECVED_MAX = 32 };

void qdv_seqmgr_init(void);
uint16_t qdv_seqmgr_get_next(void);
/* 1 when (cmd, seq) was seen before; else it is remembered and 0 returned. */
int qdv_seqmgr_is_recved2(uint16_t cmd, uint16_t seq);

#ifdef __cplusplus
}
#endif

#endif
