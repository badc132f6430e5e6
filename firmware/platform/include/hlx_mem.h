/* Heap of the firmware. Compiles as C and C++. */
#ifndef HLX_MEM_H
#define HLX_MEM_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

/* Returns a block of at least size bytes aligned for any record, or null when
 * the heap cannot serve it. A request of 0 bytes returns null. */
void *mem_alloc_debug(size_t size);
/* Frees a block of mem_alloc_debug; null is ignored. */
void mem_free_debug(void *block);

HLX_EXTERN_C_END

#endif
