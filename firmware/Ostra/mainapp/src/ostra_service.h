/* The messages of each step of an Ostra connection: registration, activation,
 * keep-alive, the service's commands and the answers to device requests.
 * Compiles as C and C++. */
#ifndef OSTRA_SERVICE_H
#define OSTRA_SERVICE_H

#include "ostra_network.h"

HLX_EXTERN_C_BEGIN

int service_send_getreginfo(network_context *context);
int service_send_active(network_context *context);
int service_send_packet(network_context *context, data_packet *packet);
int service_praser_selfdata(network_context *context, const network_event *event, u16 expected_optype);
void service_praser_receive(network_context *context, const network_event *event);
void service_send_heartbeat(void *context);
void command_async_callback(u32 sequence, const u8 *data, u32 length);

HLX_EXTERN_C_END

#endif
