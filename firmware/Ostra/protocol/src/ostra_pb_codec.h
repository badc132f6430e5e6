/* Protobuf-coded bodies of Ostra messages. Compiles as C and C++. */
#ifndef OSTRA_PB_CODEC_H
#define OSTRA_PB_CODEC_H

#include "ostra_types.h"

HLX_EXTERN_C_BEGIN

/* Builds the packet's body behind header_room bytes (at most 200) in a new
 * heap block; *length counts the room too. 0, or 1013, 1016, 1023, 1026,
 * 1027 or 1031. */
int probuf_message_encode(client_handle *handle, data_packet *packet, uint8_t **buffer, uint32_t *length,
                          uint32_t header_room);
/* Decodes a received body into the packet (whose flag and optype come from
 * the header) and keeps learnt ids and keys in the handle. 0 (the packet's
 * result then holds the service's result), or 1013, 1016, 1025, 1026, 1029. */
int probuf_message_decode(client_handle *handle, data_packet *packet, const uint8_t *body, uint32_t length);

HLX_EXTERN_C_END

#endif
