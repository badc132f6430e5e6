// The rovo adapter. Onboarding and push subscription run from the cloud
// task and are retried as a whole every second; uploads are queued for the
// object task without blocking and without allocating (they may come from an
// interrupt handler): each takes one of a fixed set of record slots.
#include "rovo_cloud.h"

#include <stdio.h>
#include <string.h>

#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_rtos.h"
#include "rovo_sdk.h"

namespace {

// One queued upload. used is changed only inside a critical section, and bucket and body are
// copies, so the caller's strings need not outlive the call.
struct ObjectSlot {
    u8 used;
    char bucket[ROVO_BUCKET_MAX];
    char body[ROVO_BODY_MAX];
    rovo_done_fn done;
};

// Heap copies of the ROVO_TEXT_COUNT init texts. Indices 0-2 feed rovo_init, 3, 4 and 6 the token
// and registration calls, 5 the firmware bucket suffix and 7 the control bucket.
char *g_texts[ROVO_TEXT_COUNT];
bool g_initialised;
bool g_task_created;
QueueHandle_t g_queue;
// One slot per queue entry, so a slot taken for an upload always has room in the queue unless
// sends happen faster than the task drains it.
ObjectSlot g_slots[ROVO_QUEUE_LENGTH];
char g_firmware_bucket[ROVO_BUCKET_MAX];
// Attempts to hand init to the cloud task, each failure followed by a one-tick delay.
constexpr int kHandOffTries = 100;

void free_texts() {
    for (char *&t : g_texts) {
        mem_free_debug(t);
        t = nullptr;
    }
}

// Stops at the first null text or failed allocation, leaving earlier copies for free_texts. The
// final check ensures that the prefixed firmware bucket name and the control bucket name fit a
// bucket buffer with their terminators.
bool copy_texts(const char *const *texts) {
    for (int i = 0; i < ROVO_TEXT_COUNT; ++i) {
        if (texts[i] == nullptr) return false;
        size_t n = strlen(texts[i]);
        g_texts[i] = static_cast<char *>(mem_alloc_debug(n + 1));
        if (g_texts[i] == nullptr) return false;
        memcpy(g_texts[i], texts[i], n + 1);
    }
    return strlen(ROVO_FIRMWARE_PREFIX) + strlen(g_texts[5]) < ROVO_BUCKET_MAX &&
           strlen(g_texts[7]) < ROVO_BUCKET_MAX;
}

// Claims the first free slot inside a critical section, so a task and an interrupt cannot take the
// same slot; null when all are in use.
ObjectSlot *take_slot() {
    u32 saved = hlx_os_set_critical();
    ObjectSlot *found = nullptr;
    for (ObjectSlot &s : g_slots) {
        if (!s.used) {
            s.used = 1;
            found = &s;
            break;
        }
    }
    hlx_os_release_critical(saved);
    return found;
}

void give_slot(ObjectSlot *slot) {
    u32 saved = hlx_os_set_critical();
    slot->used = 0;
    hlx_os_release_critical(saved);
}

// False only after all 100 attempts to queue rovo_cloud_init have failed.
bool schedule_init(u32 ms) {
    for (int i = 0; i < kHandOffTries; ++i) {
        if (hlx_task_add_timeout(HLX_CLOUD_TASK_QUEUE, ms, rovo_cloud_init, nullptr) == 0) return true;
        vTaskDelay(1);
    }
    return false;
}

}  // namespace

extern "C" {

// The key is "name":" which needs strlen(name) + 5 bytes with its terminator, so names up to 27
// characters fit. The value runs to the next quote, with no escape handling. Example:
// {"objectID":"ab"} gives "ab"; a value of capacity or more characters fails.
int rovo_find_member(const char *message, const char *name, char *value, u32 capacity) {
    char key[32];
    if (message == nullptr || strlen(name) + 5 > sizeof key) return -1;
    snprintf(key, sizeof key, "\"%s\":\"", name);
    const char *start = strstr(message, key);
    if (start == nullptr) return -1;
    start += strlen(key);
    const char *end = strchr(start, '"');
    if (end == nullptr || u32(end - start) >= capacity) return -1;
    memcpy(value, start, size_t(end - start));
    value[end - start] = '\0';
    return 0;
}

// Registration is tried only when getting a token fails. Push is set up after onboarding: both
// bucket subscriptions first, then the push service with rovo_push_callback.
int rovo_init_all(void) {
    bool onboarded = rovo_init(g_texts[0], g_texts[1], g_texts[2]) == 0 &&
                     (rovoDev_getToken(g_texts[4], g_texts[6]) == 0 ||
                      rovoDev_register(g_texts[4], g_texts[3], g_texts[6]) == 0);
    if (!onboarded) {
        printf("Light onbording failed\r\n");
        return -1;
    }
    printf("light onboarding success\r\n");
    if (rovoPush_subscribeBucket(ROVO_SCOPE_FIRMWARE, g_firmware_bucket) < 0 ||
        rovoPush_subscribeBucket(ROVO_SCOPE_CONTROL, g_texts[7]) < 0 || RovoPush_init(46, 47, rovo_push_callback) < 0) {
        printf("Initialize push failed\r\n");
        return -1;
    }
    printf("Initialize push success\r\n");
    return 0;
}

// On failure it queues itself again after ROVO_RETRY_MS, repeating the whole onboarding; the
// result of that queueing is not checked.
void rovo_cloud_init(void *) {
    if (rovo_init_all() != 0) {
        hlx_task_add_timeout(HLX_CLOUD_TASK_QUEUE, ROVO_RETRY_MS, rovo_cloud_init, nullptr);
        return;
    }
    printf("rovo_cloud_init success.\n");
}

// The bucket must equal the control bucket or the prefixed firmware bucket. The body buffer is one
// byte larger than the read limit and zeroed, so it stays terminated. The object and its strings
// live only during the callback.
void rovo_push_callback(const char *message) {
    char object_id[ROVO_OBJECT_ID_MAX];
    char bucket[ROVO_BUCKET_MAX];
    if (rovo_find_member(message, "objectID", object_id, sizeof object_id) != 0) {
        printf("get objectID failed\r\n");
        return;
    }
    if (rovo_find_member(message, "bucketID", bucket, sizeof bucket) != 0) {
        printf("get bucketID failed\r\n");
        return;
    }
    int scope;
    if (g_texts[7] != nullptr && strcmp(bucket, g_texts[7]) == 0) {
        scope = ROVO_SCOPE_CONTROL;
    } else if (g_texts[5] != nullptr && strcmp(bucket, g_firmware_bucket) == 0) {
        scope = ROVO_SCOPE_FIRMWARE;
    } else {
        printf("Invalid bucket name(%s)\r\n", bucket);
        return;
    }
    char *body = static_cast<char *>(mem_alloc_debug(ROVO_BODY_MAX + 1));
    if (body == nullptr) return;
    memset(body, 0, ROVO_BODY_MAX + 1);
    if (rovoObj_retrieve(scope, bucket, object_id, body, ROVO_BODY_MAX) < 0) {
        printf("Retrieve object failed, objectID:\"%s\"\r\n", object_id);
    } else if (all_cloud_callback != nullptr) {
        rovo_object object{bucket, object_id, body};
        all_cloud_callback(&object);
    }
    mem_free_debug(body);
}

// Blocks on the queue indefinitely. The done callback sees a null object id when creation failed,
// and the slot is freed only after done returns, so done must not keep the slot's strings.
void do_rovoobj_create(void *) {
    for (;;) {
        ObjectSlot *slot = nullptr;
        if (xQueueGenericReceive(g_queue, &slot, portMAX_DELAY, pdFALSE) != pdTRUE || slot == nullptr) continue;
        char object_id[ROVO_OBJECT_ID_MAX];
        memset(object_id, 0, sizeof object_id);
        int rc = rovoObj_create(ROVO_SCOPE_CONTROL, slot->bucket, slot->body, "report", object_id);
        if (rc < 0) printf("do action response failed ret = %d\n", rc);
        rovo_object object{slot->bucket, rc < 0 ? nullptr : object_id, slot->body};
        if (slot->done != nullptr) slot->done(&object, rc);
        give_slot(slot);
    }
}

// Only the first call with non-null arguments does any work; later calls return 0. A failure frees
// the copied texts and leaves the adapter uninitialised. The queue and the task, with its static
// stack, are created once.
int hlx_pembaclode_init(void *arguments) {
    if (g_initialised || arguments == nullptr) return 0;
    printf("hlx_pembaclode_init enter.\n");
    if (!copy_texts(static_cast<const char *const *>(arguments))) {
        free_texts();
        return -1;
    }
    snprintf(g_firmware_bucket, sizeof g_firmware_bucket, "%s%s", ROVO_FIRMWARE_PREFIX, g_texts[5]);
    if (!schedule_init(ROVO_FIRST_INIT_MS)) {
        free_texts();
        return -1;
    }
    g_initialised = true;
    printf("rovo cloud init start...\n");
    if (!g_task_created) {
        g_queue = xQueueGenericCreate(ROVO_QUEUE_LENGTH, sizeof(ObjectSlot *), queueQUEUE_TYPE_BASE);
        static StackType_t stack[ROVO_TASK_STACK_WORDS];
        xTaskGenericCreate(do_rovoobj_create, "rovoobj", ROVO_TASK_STACK_WORDS, nullptr, ROVO_TASK_PRIORITY, nullptr,
                           stack, nullptr);
        g_task_created = true;
    }
    return 0;
}

void hlx_pembacloud_finish(void) {}

int hlx_cloud_start_config(void) { return 0; }

// Hands out pointers to the stored copies (null before init) and always returns null.
void *hlx_cloud_get_device_info(hlx_cloud_device_info *record) {
    if (record != nullptr) {
        record->identity = g_texts[4];
        record->key = g_texts[6];
    }
    return nullptr;
}

// Returns -1 for bad arguments, over-long strings or no queue; 1 when no slot is free or the queue
// is full (the slot is then given back); 0 once queued. From an interrupt, a yield is requested
// only at the outermost nesting level.
int hlx_cloud_upload_data(void *data) {
    const rovo_upload *upload = static_cast<const rovo_upload *>(data);
    if (upload == nullptr || upload->bucket == nullptr || upload->body == nullptr || g_queue == nullptr) return -1;
    if (strlen(upload->bucket) >= ROVO_BUCKET_MAX || strlen(upload->body) >= ROVO_BODY_MAX) return -1;
    ObjectSlot *slot = take_slot();
    if (slot == nullptr) return 1;
    strcpy(slot->bucket, upload->bucket);
    strcpy(slot->body, upload->body);
    slot->done = upload->done;
    BaseType_t sent;
    if (hlx_get_isr_count() != 0) {
        BaseType_t woken = pdFALSE;
        sent = xQueueGenericSendFromISR(g_queue, &slot, &woken, queueSEND_TO_BACK);
        if (sent == pdTRUE && hlx_get_isr_count() == 1) portYIELD_FROM_ISR(woken);
    } else {
        sent = xQueueGenericSend(g_queue, &slot, 0, queueSEND_TO_BACK);
    }
    if (sent != pdTRUE) {
        give_slot(slot);
        return 1;
    }
    return 0;
}

void send_heartbeat_data(void *) {}

// The read record is freed after the handler returns.
void read_data_handler(cloud_read_data *read) {
    if (read == nullptr) return;
    hlx_cloud_socket_data_handler(read);
    free_read_data(read);
}

// The custom sockets are written starting at slots[0], up to HLX_CLOUD_SLOT_COUNT entries.
int get_cloud_sockets(cloud_socket_slot **slots) {
    if (slots == nullptr) return -1;
    hlx_cloud_get_custom_sockets(&slots[0], HLX_CLOUD_SLOT_COUNT);
    return 0;
}

}  // extern "C"
