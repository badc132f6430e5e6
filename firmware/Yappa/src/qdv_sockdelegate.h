/* The socket delegate: the SDK's one TCP connection to the service. It tries
 * the connection candidates in order (the pushed list of the device's
 * network type, then the built-in list), cuts the received stream into
 * packets (a big-endian u32 length that counts itself) and hands each packet
 * to the receiver. SDK thread only. */
#ifndef QDV_SOCKDELEGATE_H
#define QDV_SOCKDELEGATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_RECV_BUF_SIZE = 1024,
    QDV_TCP_MAX_SIZE = 2048,
    QDV_TCP_MIN_SIZE = 4, /* the length word alone */
    QDV_SEND_TIMEOUT_MS = 3000,
    QDV_RECV_WAIT_MS = 10,
    QDV_CONNECT_RETRY_SLEEP_MS = 400
};

typedef void (*qdv_packet_receiver)(const uint8_t *packet, uint32_t len);

/* Chooses the pushed list of the network type (1 or 2) and the receiver of
 * whole packets. 0 for another network type. */
int qdv_sockdelegate_init(uint32_t net_type, qdv_packet_receiver receiver);
/* One connection pass: 0 connected (event 2), -1 when every candidate failed. */
int qdv_sockdelegate_connect(void);
/* Reads what arrived; 1 when bytes came or the connection ended, else 0. */
int qdv_sockdelegate_run(void);
/* len sent, or -1 (closed, or the send failed and the socket was closed). */
int qdv_sockdelegate_send(const uint8_t *data, uint32_t len);
void qdv_sockdelegate_disconnect(void);
int qdv_sockdelegate_is_open(void);
/* The platform was reset under the SDK: the socket handle is gone. */
void qdv_sockdelegate_forget_platform(void);
/* A login reply arrived: the next pass starts with the server that worked. */
void qdv_sockdelegate_step_back(void);
/* Number of candidates of a pass, and the index the next pass starts at. */
uint32_t qdv_sockdelegate_candidate_count(void);
uint32_t qdv_sockdelegate_saved_index(void);
void qdv_sockdelegate_handle_notify(int event);

#ifdef __cplusplus
}
#endif

#endif
