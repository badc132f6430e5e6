/* What the Ostra connection takes from outside its own code: the network
 * layer of one connection, name resolution, the connection timer, the command
 * executor, the registry of device requests waiting for their answers, and
 * the application's globals. Compiles as C and C++. */
#ifndef OSTRA_NET_PORT_H
#define OSTRA_NET_PORT_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

struct network_context;
struct byte_stream;
struct data_packet;

/* Receive event flags. */
#define NETWORK_EVENT_CONNECTED 0x01u
#define NETWORK_EVENT_CLOSED 0x02u
#define NETWORK_EVENT_DATA 0x04u

typedef struct network_event {
    u8 flags;
    u8 *data;     /* owned by the platform until platform_network_rbuffree */
    u32 length;
} network_event;

/* The connection timer: one pending run of fn(context) at an absolute tick of
 * platform_get_systick. */
typedef void (*network_timer_fn)(void *context);
typedef struct network_timer {
    u32 tick;
    u8 armed;
    void *context;
    network_timer_fn fn;
} network_timer;

#define PLATFORM_CONNECT_DONE 0
#define PLATFORM_CONNECT_PENDING 3

int platform_network_init(struct network_context *context);
/* Starts resolving host; done(context, text or null) runs later in the
 * connection's task. 0 when started. */
int platform_dns_query(const char *host, void (*done)(void *context, const char *address_text),
                       void *context);
/* Closes any previous connection of the context and connects: 0 connected,
 * 3 in progress (completion comes as a receive event), anything else an error. */
int platform_network_connect(struct network_context *context, const char *address_text, u16 port);
/* 0 and *event while there is an event to take. */
int platform_network_recv(struct network_context *context, network_event *event);
void platform_network_rbuffree(struct network_context *context, network_event *event);
/* 0 when the whole stream was handed to the connection, non-zero when it was
 * refused (nothing of it sent then). */
int platform_network_send(struct network_context *context, const struct byte_stream *stream);

void network_timer_set(network_timer *timer, u32 tick, void *context, network_timer_fn fn);
void network_timer_cancel(network_timer *timer);

/* The application's command executor: 0 and a heap answer (mem_alloc_debug;
 * the caller frees it) on success. */
int command_execute_sync(const u8 *data, u32 length, u8 **answer, u32 *answer_length);
/* Hands the answer to a device request to whoever waits for its sequence:
 * 0 when taken (the packet stays the caller's). */
int cloud_timer_exec_ahead(network_timer *timer, u32 sequence, int kind, struct data_packet *packet);

/* The service host, the connection the application answers commands on, and
 * the connector's initial arguments (word 5 is the activation's configuration
 * text). */
extern const char *hostname;
extern struct network_context *network_handle;
extern const void *cOstra_init_arg[];

/* Logs a labelled byte string in printable form. */
void hex_base64_print(const char *label, const u8 *bytes, u32 count);

HLX_EXTERN_C_END

#endif
