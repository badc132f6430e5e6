/* What the Ostra cloud protocol objects need from outside their own code: the
 * protobuf writing and walking helpers, AES-128-CBC, the message body glue,
 * the tick and the C library's random generator. The module firmware links
 * its own implementations; host tests link doubles. Compiles as C and C++. */
#ifndef OSTRA_PORT_H
#define OSTRA_PORT_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

struct client_handle;
struct data_packet;

/* Appends a varint field (wire type 0) at buf[*pos]; 0, or 1023 when it does
 * not fit in capacity (nothing written then). */
int protobuf_set_number(uint8_t *buf, uint32_t capacity, uint32_t *pos, uint32_t field, uint64_t value);
/* Appends a length-delimited field (wire type 2); 0, or 1023 when it does not fit. */
int protobuf_set_binary(uint8_t *buf, uint32_t capacity, uint32_t *pos, uint32_t field,
                        const uint8_t *data, uint32_t length);
/* Fills a 4-byte slot reserved ahead of a length-delimited field's content
 * with its key and content length (1-byte key, 3-byte varint; fields 1-15,
 * content below 2 MiB); 0, or 1023 when the field or length cannot be held. */
int protobuf_set_bin_length(uint8_t *slot, uint32_t field, uint32_t content_length);

/* One field of a protobuf message: number for wire type 0, data and length for
 * wire type 2. A non-zero return stops the walk and is its result. */
typedef int (*protobuf_field_fn)(void *context, uint32_t field, uint32_t wire_type, uint64_t number,
                                 const uint8_t *data, uint32_t length);
/* Walks every field of buf[0..length); 0, the callback's non-zero result, or
 * -1 for a malformed message (truncated field, unknown or group wire type). */
int for_each_protobuf(const uint8_t *buf, uint32_t length, protobuf_field_fn fn, void *context);

/* Grows a heap block to new_size keeping its first old_size bytes; null when
 * there is no memory (the old block is then still owned by the caller). */
void *memrealloc(void *block, uint32_t old_size, uint32_t new_size);

/* AES-128-CBC with the routines' own padding and initial vector. *out_length
 * holds the output capacity on entry and the output length on return. 0, or
 * non-zero when the capacity is too small or the input is not valid. */
int aes_cbc128_encrypt(const uint8_t key[16], const uint8_t *in, uint32_t in_length, uint8_t *out,
                       uint32_t *out_length);
int aes_cbc128_decrypt(const uint8_t key[16], const uint8_t *in, uint32_t in_length, uint8_t *out,
                       uint32_t *out_length);

/* Body glue: builds a packet's message body behind header_room bytes in a new
 * heap block (*length counts the room), or decodes a received body into the
 * packet. 0 or a protocol result code. */
int protocol_body_encode(struct client_handle *handle, struct data_packet *packet, uint8_t **buffer,
                         uint32_t *length, uint32_t header_room);
int protocol_body_decode(struct client_handle *handle, struct data_packet *packet, const uint8_t *body,
                         uint32_t length);

/* Kernel tick count. */
uint32_t platform_get_systick(void);

/* The C library's generator, seeded from the tick, supplies the request bodies'
 * random numbers. */
int rand(void);
void srand(unsigned int seed);

HLX_EXTERN_C_END

#endif
