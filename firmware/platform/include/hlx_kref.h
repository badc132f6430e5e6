/* Reference counts shared by the driver objects and the platform services
 * that hand out counted records (the station table).
 *
 * The count changes inside a kernel critical section, so references may be
 * taken and dropped from any task. The driver's kref_* operations are these.
 *
 * Compiles as C and C++. */
#ifndef HLX_KREF_H
#define HLX_KREF_H

#include "hlx_os.h"
#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

struct kref {
    int refcount;
};

static inline void hlx_kref_set(struct kref *kref, int num)
{
    u32 saved = hlx_os_set_critical();
    kref->refcount = num;
    hlx_os_release_critical(saved);
}

static inline void hlx_kref_get(struct kref *kref)
{
    u32 saved = hlx_os_set_critical();
    ++kref->refcount;
    hlx_os_release_critical(saved);
}

/* Drops one reference; when the count reaches 0 calls release (outside the
 * critical section) and returns 1, else returns 0. A put on a count that is
 * already 0 is refused (returns 0, release is not called again). */
static inline int hlx_kref_put(struct kref *kref, void (*release)(struct kref *kref))
{
    u32 saved = hlx_os_set_critical();
    bool last = false;
    if (kref->refcount > 0) {
        --kref->refcount;
        last = kref->refcount == 0;
    }
    hlx_os_release_critical(saved);
    if (!last) {
        return 0;
    }
    if (release) {
        release(kref);
    }
    return 1;
}

HLX_EXTERN_C_END

#endif
