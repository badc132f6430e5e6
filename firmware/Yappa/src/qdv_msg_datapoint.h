/* Data points: reports to the service, answers to a controller, text
 * messages (a data point 9999 whose value is a JSON object) and received
 * data points handed to the application. */
#ifndef QDV_MSG_DATAPOINT_H
#define QDV_MSG_DATAPOINT_H

#include <stddef.h>
#include <stdint.h>

#include "qdv_msg_center.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_DP_TEXT_ID = 9999,
    QDV_DP_TEXT_MAX = 400,
    QDV_DP_JSON_BUF = 480,
    QDV_DP_JSON_LIMIT = 478,
    QDV_DP_RECV_MAX = 16
};

typedef msg_datapoint qdv_datapoint;

typedef struct qdv_datapoint_callbacks {
    void (*on_receive_datapoint)(uint64_t from_uin, const qdv_datapoint *points, uint32_t count);
    void (*on_receive_text)(uint64_t from_uin, const char *text, uint32_t time_s);
    void (*on_send_result)(uint32_t cookie, uint32_t result);
} qdv_datapoint_callbacks;

void init_datapoint(const qdv_datapoint_callbacks *cb);
void init_datapoint_for_file_msg(const qdv_datapoint_callbacks *cb);
void qdv_init_text_msg(const qdv_datapoint_callbacks *cb);

/* Queued for the SDK thread: 0, or an SDK error. */
int report_datapoint(const qdv_datapoint *points, uint32_t count, uint32_t cookie);
int send_cc_datapoint(uint64_t to_uin, const qdv_datapoint *points, uint32_t count, uint32_t cookie);
int send_text_msg(const char *text, uint32_t cookie, int32_t value);

/* The text message's JSON into out (cap bytes, terminated): its length, or
 * -1 when it reaches the limit. Every character JSON requires is escaped. */
int format_datapoint_2_json(const char *text, int32_t value, uint32_t time_s, char *out, uint32_t cap);
/* The keys "text" and "msg_time" (or "time") of a received text message;
 * 1 parsed. */
int qdv_parse_text_msg(const char *json, size_t len, char *text, uint32_t cap, uint32_t *time_s);

#ifdef __cplusplus
}
#endif

#endif
