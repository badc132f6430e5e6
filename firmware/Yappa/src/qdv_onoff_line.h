/* Online status of the device: the status request after login, its reply
 * (server time, hello interval), delayed retries with a back-off that doubles
 * up to 300 s, the heartbeat while online, and the disconnect after three
 * consecutive time-outs. Called by the SDK's state step. */
#ifndef QDV_ONOFF_LINE_H
#define QDV_ONOFF_LINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_ONLINE_IDLE = 0,
    QDV_ONLINE_SENT = 1,
    QDV_ONLINE_DONE = 2,
    QDV_ONLINE_DELAYED = 3
};

enum {
    QDV_STATUS_CMD_ONLINE = 11,
    QDV_STATUS_CMD_OFFLINE = 21,
    QDV_STATUS_CMD_HELLO = 13,
    QDV_ONLINE_BACKOFF_MAX_S = 300,
    QDV_ONLINE_TIMEOUTS_MAX = 3,
    QDV_HELLO_DEFAULT_S = 60,
    QDV_ONLINE_ERRTEXT_MAX = 130,
    QDV_ONLINE_ADDR_MAX = 20
};

/* One step: 1 online (the state returns to idle), else 0. */
int qdv_on_line(void);
int qdv_onoff_get_state(void);
uint32_t qdv_onoff_retry_delay_s(void);
uint32_t qdv_onoff_timeout_count(void);
/* Sends the status request with the command (11 online, 21 offline). */
int qdv_onoff_send_status(uint32_t cmd);
/* The heartbeat: a status hello every hello interval while online. */
void qdv_start_heart_beat(void);
uint32_t qdv_heart_beat_interval_s(void);
void qdv_onoff_on_reply(uint16_t cmd, uint16_t seq, const uint8_t *body, uint32_t len, void *user);
void qdv_onoff_on_timeout(uint16_t cmd, uint16_t seq, void *user);
void qdv_onoff_init(void);
void qdv_onoff_handle_notify(int event);

#ifdef __cplusplus
}
#endif

#endif
