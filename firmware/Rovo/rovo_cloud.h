/* The rovo cloud adapter: onboarding and push through the rovo SDK, and a
 * worker task that creates the objects the application uploads.
 * Compiles as C and C++. */
#ifndef ROVO_CLOUD_H
#define ROVO_CLOUD_H

#include "hlx_cloud.h"

HLX_EXTERN_C_BEGIN

#define ROVO_TEXT_COUNT 8
#define ROVO_OBJECT_ID_MAX 40u
#define ROVO_BUCKET_MAX 68u
#define ROVO_BODY_MAX 256u
#define ROVO_QUEUE_LENGTH 32u
#define ROVO_TASK_STACK_WORDS 300u
#define ROVO_TASK_PRIORITY 15u
#define ROVO_FIRST_INIT_MS 2000u
#define ROVO_RETRY_MS 1000u
#define ROVO_FIRMWARE_PREFIX "FirmwareUpgrade_"
#define ROVO_SCOPE_FIRMWARE 0
#define ROVO_SCOPE_CONTROL 1

typedef struct rovo_object {
    const char *bucket;
    const char *object_id; /* null when creating the object failed */
    const char *body;
} rovo_object;

typedef void (*rovo_done_fn)(rovo_object *object, int result);

typedef struct rovo_upload {
    const char *bucket;
    const char *body;
    rovo_done_fn done; /* may be null */
} rovo_upload;

void rovo_cloud_init(void *unused);
int rovo_init_all(void);
void rovo_push_callback(const char *message);
void do_rovoobj_create(void *unused);
/* Finds "name":"value" in a text; copies the value (at most capacity - 1
 * characters, else refused). 0 when found and copied. */
int rovo_find_member(const char *message, const char *name, char *value, u32 capacity);

HLX_EXTERN_C_END

#endif
