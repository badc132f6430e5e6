/* Registration of a device through its SIM card: upload the device's
 * information, query until the service has an account for it, store the
 * account. Refusals and time-outs retry with doubling delays of at most
 * 300 s. Detect packets keep the raw TCP stream alive meanwhile. */
#ifndef QDV_SIMCARD_DEV_REG_H
#define QDV_SIMCARD_DEV_REG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_SIMREG_IDLE = 0,
    QDV_SIMREG_UPLOADING = 1,
    QDV_SIMREG_UPLOADED = 2,
    QDV_SIMREG_UPLOAD_REFUSED = 3,
    QDV_SIMREG_UPLOAD_TIMEOUT = 4,
    QDV_SIMREG_QUERYING = 5,
    QDV_SIMREG_QUERY_TIMEOUT = 6,
    QDV_SIMREG_WAITING = 7,
    QDV_SIMREG_REGISTERED = 8
};

enum {
    QDV_SIMREG_CMD = 930,
    QDV_SIMREG_HEAD2 = 29963,
    QDV_SIMREG_BODY_MAX = 200,
    QDV_SIMREG_DELAY_MAX_S = 300,
    QDV_SIMREG_QUERY_DEFAULT_S = 5,
    QDV_SIMREG_STATUS_PENDING = 48,
    QDV_DETECT_LEN = 28,
    QDV_DETECT_MAGIC = 20140610,
    QDV_DETECT_INTERVAL_S = 60,
    QDV_DETECT_UNANSWERED_MAX = 3
};

/* One step of the registration; 1 when registered. */
int dev_register_bind_simcard(void);
int qdv_simreg_get_state(void);
uint32_t qdv_simreg_query_interval_s(void);
void qdv_simreg_init(void);
void qdv_simreg_handle_notify(int event);
/* The detect packet (28 bytes) into out. */
void qdv_simreg_detect_packet(uint8_t out[QDV_DETECT_LEN]);
/* A detect reply: the next interval in seconds, or 0 when invalid. */
uint32_t qdv_simreg_detect_reply_decode(const uint8_t *pkt, uint32_t len);
/* The server's push asking for a query: 1 when it names this device. */
int qdv_simreg_query_push_matches(const uint8_t *body, uint32_t len);
/* A reply to an upload (kind 1) or a query (kind 2). */
void qdv_simreg_on_reply(int kind, const uint8_t *body, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif
