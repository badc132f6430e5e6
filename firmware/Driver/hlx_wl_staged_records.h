/*
 * Control records of a ring (receive or transmit), allocated ahead of the
 * ring's rebuild. An allocation stages a new array and keeps the one staged
 * before it, so that a call with count 0 can undo the last allocation; the
 * rebuild adopts the staged array and frees whatever it replaced.
 *
 * Used by the receive and transmit objects for their own record types.
 */
#ifndef HLX_WL_STAGED_RECORDS_H
#define HLX_WL_STAGED_RECORDS_H

#include <string.h>

#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_types.h"

template <typename Record>
struct hlx_wl_staged_records {
    Record *pending;
    u32 pending_count;
    Record *previous;
    u32 previous_count;

    /* Stages `count` zeroed records; 0 undoes the last staging. 0 or -1. */
    int stage(u32 count)
    {
        if (count == 0) {
            u32 saved = hlx_os_set_critical();
            Record *freed = pending;
            pending = previous;
            pending_count = previous_count;
            previous = nullptr;
            hlx_os_release_critical(saved);
            mem_free_debug(freed);
            return 0;
        }
        auto *records = static_cast<Record *>(mem_alloc_debug(sizeof(Record) * count));
        if (!records) {
            return -1;
        }
        memset(records, 0, sizeof(Record) * count);
        u32 saved = hlx_os_set_critical();
        Record *freed = previous;
        previous = pending;
        previous_count = pending_count;
        pending = records;
        pending_count = count;
        hlx_os_release_critical(saved);
        mem_free_debug(freed);
        return 0;
    }

    /* Moves the staged records, if any, into the ring's `records`/`count`,
     * freeing the ring's old array and the undo copy. */
    void adopt(Record *&records, u32 &count)
    {
        if (!pending) {
            return;
        }
        mem_free_debug(records);
        records = pending;
        count = pending_count;
        pending = nullptr;
        mem_free_debug(previous);
        previous = nullptr;
    }
};

#endif
