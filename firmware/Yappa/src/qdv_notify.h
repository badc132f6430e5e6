/* Notifications from the SDK to the application: errors, online status and
 * bind status. The application installs its callbacks before the SDK runs;
 * missing ones are skipped. */
#ifndef QDV_NOTIFY_H
#define QDV_NOTIFY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { QDV_APP_ERROR_CONNECT = 2 };

typedef struct qdv_app_notify {
    void (*on_error)(int code);
    void (*on_online_status)(int online);
    void (*on_bind_status)(int bound);
} qdv_app_notify;

/* The table is copied; null removes every callback. */
void qdv_set_app_notify(const qdv_app_notify *table);
void qdv_internal_on_error(int code);
void qdv_internal_on_online_status(int online);
void qdv_internal_on_bind_status(int bound);

#ifdef __cplusplus
}
#endif

#endif
