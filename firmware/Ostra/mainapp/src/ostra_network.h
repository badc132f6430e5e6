/* One connection of the Ostra cloud: resolution, connection, registration,
 * activation, on line; the send queue. Compiles as C and C++. */
#ifndef OSTRA_NETWORK_H
#define OSTRA_NETWORK_H

#include "ostra_net_port.h"
#include "ostra_types.h"

HLX_EXTERN_C_BEGIN

/* States. */
#define NET_STATE_IDLE 1u
#define NET_STATE_RESOLVING 2u
#define NET_STATE_RESOLVED 3u
#define NET_STATE_RESOLVE_FAILED 4u
#define NET_STATE_CONNECTING 5u
#define NET_STATE_CLOSED 6u
#define NET_STATE_CONNECTED 7u
#define NET_STATE_REGINFO_WAIT 8u
#define NET_STATE_REGINFO_FAILED 9u
#define NET_STATE_REGISTERED 10u
#define NET_STATE_ONLINE 11u
#define NET_STATE_ACTIVE_WAIT 12u
#define NET_STATE_ACTIVE_FAILED 13u

#define NET_EVENT_READ 0x01u
#define NET_DEAL_READ 0x02u

/* Ticks of platform_get_systick. */
#define NET_ANSWER_TIMEOUT 1500u
#define NET_KEEPALIVE_PERIOD 3000u
#define NET_HEARTBEAT_RETRY 100u
/* Back-off between failed connections: starts at the first value, doubles up
 * to the second, and a random part of up to half of it is added. */
#define NET_BACKOFF_FIRST 100u
#define NET_BACKOFF_MAX 3000u

/* Encoded messages waiting to be sent; a full queue refuses more. */
#define NET_SEND_QUEUE_MAX 16u

#define OSTRA_ERR_NOT_CREATED 1034
#define OSTRA_ERR_NOT_ENCODED 1035
#define OSTRA_ERR_QUEUE_FULL 1036
#define OSTRA_ERR_UNEXPECTED 1037
#define OSTRA_ERR_COMMAND 1038

typedef struct network_context {
    u8 state;
    u32 events;
    char server_address[16];
    u16 server_port;
    client_handle *handle;
    network_timer *timer;
    byte_stream *queue[NET_SEND_QUEUE_MAX];
    u8 queue_head;
    u8 queue_count;
    /* Connection back-off: no new connection before retry_at (ticks). */
    u32 retry_at;
    u32 backoff;
    /* The platform's connection (socket descriptor, -1 without one). */
    s32 socket;
    u8 connect_pending;
    /* NET_CONTEXT_LIVE once initialised, so a first initialisation frees nothing. */
    u32 live;
} network_context;

#define NET_CONTEXT_LIVE 0x4E455443u

int cloud_network_init(network_context *context, client_handle *handle, network_timer *timer);
void cloud_network_exit(network_context *context);
int cloud_network_deal(network_context *context, u32 flags);
int cloud_network_send(network_context *context, byte_stream *stream);
void network_state_machine(network_context *context, network_event *event);
void dns_query_result(void *context, const char *address_text);

HLX_EXTERN_C_END

#endif
