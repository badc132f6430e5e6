/* The SDK's public API and its thread. The application fills the hardware
 * info, installs its callbacks and starts the SDK; data points and text
 * messages are then queued from any task (at most 5 calls per second per
 * function) and sent by the SDK thread while online. */
#ifndef QDV_SDK_H
#define QDV_SDK_H

#include <stdint.h>

#include "qdv_msg_datapoint.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_SDK_STACK_SIZE = 12288,
    QDV_SDK_PRIORITY = 8,
    QDV_SDK_IDLE_SLEEP_MS = 100,
    QDV_API_CALLS_PER_SECOND = 5,
    QDV_SDK_ERR_THREAD = 1,
    QDV_SDK_ERR_HW_INFO = 19
};

/* 0 started (*out = 0), 1 thread not created, 19 hardware info not set. */
int qdv_sdk_run(int *out);
int qdv_report_datapoint(const qdv_datapoint *points, uint32_t count, uint32_t *cookie);
int qdv_ack_cc_datapoint(uint64_t to_uin, const qdv_datapoint *points, uint32_t count, uint32_t *cookie);
int qdv_send_text_msg(const char *text, int32_t value, uint32_t *cookie);
int qdv_get_online_status(void);
int qdv_get_bind_status(void);
void qdv_init_datapoint(const qdv_datapoint_callbacks *cb);
const char *qdv_get_version(void);

/* The platform under the SDK was reset (heap, kernel objects and sockets
 * are gone, as after a warm restart): every handle to them is dropped, so
 * the next start makes new ones. */
void qdv_sdk_forget_platform(void);

/* The SDK thread's pieces, for tests that drive it step by step. */
void qdv_sdk_setup(void);
/* One pass of the loop; 1 when something was done. */
int qdv_sdk_loop_once(void);
void qdv_state_run(void);

#ifdef __cplusplus
}
#endif

#endif
