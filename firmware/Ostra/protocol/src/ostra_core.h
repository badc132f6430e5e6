/* The Ostra client handle, message headers and the byte streams of one
 * connection. Compiles as C and C++. */
#ifndef OSTRA_CORE_H
#define OSTRA_CORE_H

#include "ostra_types.h"

HLX_EXTERN_C_BEGIN

/* 0, or -1 for null arguments or no memory for the receive buffer (the
 * handle's error is then 1011). A second initialisation releases the previous
 * receive buffer first. */
int client_handle_init(client_handle *handle, const uint8_t product_key[16], uint32_t product_id, uint8_t mode,
                       uint8_t crypt_type, uint8_t data_type);
/* Copies 16 bytes; 0, or 1013 for null arguments. */
int client_handle_set_bindiotid(client_handle *handle, const uint8_t id[16]);
/* Empties the receive buffer and clears the fatal error. */
void client_handle_reset(client_handle *handle);
void client_handle_exit(client_handle *handle);
void client_handle_clean(client_handle *handle);

/* Header conversion: 16 bytes in network order from and to the record. */
void message_header_hton(const message_header *header, uint8_t out[16]);
void message_header_ntoh(const uint8_t in[16], message_header *header);
/* Header of an outgoing packet. */
void socket_header_set(const client_handle *handle, const data_packet *packet, uint32_t total_length,
                       uint16_t header_length, message_header *header);
/* Reads and checks the header at the start of bytes: 0 when header and whole
 * message are present, 1 when more bytes are needed, 1012 for a total length
 * below the header length (or a header length below 16) or above 102,400. */
int message_header_decode(const uint8_t *bytes, uint32_t length, message_header *header);

/* Header, extension and body of a packet, or null. */
byte_stream *socket_stream_encode(client_handle *handle, data_packet *packet);
/* Appends bytes (may be null with length 0) to the receive buffer and returns
 * the next complete message, or null (incomplete, or a fatal error). */
data_packet *socket_stream_decode(client_handle *handle, const uint8_t *bytes, uint32_t length);
/* The body alone, or null. */
byte_stream *http_stream_encode(client_handle *handle, data_packet *packet);
/* Decodes a body into packet; the body decoder's result, or 1013. */
int http_stream_decode(client_handle *handle, const uint8_t *bytes, uint32_t length, data_packet *packet);
void byte_stream_destroy(byte_stream **stream);

HLX_EXTERN_C_END

#endif
