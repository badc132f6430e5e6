/* Event broadcast of the SDK: every module registers one handler and sees
 * every event, in registration order, on the SDK thread. */
#ifndef QDV_EVENT_H
#define QDV_EVENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_EVENT_DISCONNECT = 1,   /* request to close the connection */
    QDV_EVENT_CONNECTED = 2,
    QDV_EVENT_SOCKET_CLOSED = 3,
    QDV_EVENT_REGISTERED = 4,
    QDV_EVENT_OFFLINE = 5,
    QDV_EVENT_LOGIN_FAILED = 6,
    QDV_EVENT_ONLINE = 7,
    QDV_EVENT_OFFLINE_REPLY = 8,
    QDV_EVENT_HANDLERS_MAX = 16
};

typedef void (*qdv_event_handler)(int event);

/* 1, or 0 when the table is full. Registering a handler twice keeps one. */
int qdv_event_register(qdv_event_handler handler);
void qdv_event_notify(int event);
/* Forgets every handler (the SDK's start and tests). */
void qdv_event_reset(void);

#ifdef __cplusplus
}
#endif

#endif
