/* The SDK's connection state: what the state step may do next. One word of
 * flags, changed by the events of the session and read by the application's
 * calls, hence atomic (a word write is atomic on the target). */
#ifndef QDV_STATE_H
#define QDV_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_STATE_RUNNING = 0x01, /* the SDK thread runs */
    QDV_STATE_CONNECTED = 0x02,
    QDV_STATE_REGISTERED = 0x04, /* an account record is present */
    QDV_STATE_LOGGED_IN = 0x08,
    QDV_STATE_ONLINE = 0x10
};

/* SDK errors of the application calls. */
enum {
    QDV_ERR_NOT_RUNNING = 0x20001,
    QDV_ERR_TIMEOUT = 0x20002,
    QDV_ERR_PARAM = 0x20003,
    QDV_ERR_QUEUE_FULL = 0x20004,
    QDV_ERR_TOO_LONG = 0x20005,
    QDV_ERR_SEND = 0x20006,
    QDV_ERR_TOO_FREQUENT = 0x20007
};

void qdv_state_reset(uint32_t flags);
uint32_t qdv_state_get(void);
void qdv_state_set(uint32_t flags);
void qdv_state_clear(uint32_t flags);
/* 0, or the SDK error that keeps an application call from being accepted. */
int qdv_state_check(void);
int qdv_state_can_connect(void);
int qdv_state_can_register(void);
int qdv_state_can_login(void);
int qdv_state_can_online(void);
int qdv_state_is_online(void);
/* Follows the session's events (connected, closed, registered, offline,
 * online). */
void qdv_state_handle_notify(int event);

#ifdef __cplusplus
}
#endif

#endif
