/* Creating, reading and freeing Ostra messages. Compiles as C and C++. */
#ifndef OSTRA_METHODS_H
#define OSTRA_METHODS_H

#include "ostra_types.h"

HLX_EXTERN_C_BEGIN

/* Global sequence counter, 1 at start; every created packet takes the next value. */
extern uint32_t connect_seq;

/* Each creator returns a new packet (free with data_packet_destroy) or null. */
data_packet *create_packet_base(uint8_t flag, uint16_t optype);
data_packet *create_packet_reginfo_req(const char *mac_text, int sign_alg);
data_packet *create_packet_hw_active_req(const char *device_id, const char *config_text, int sign_alg);
data_packet *create_packet_aeskey_req(const char *text, int sign_alg);
data_packet *create_packet_functime_req(void);
data_packet *create_packet_keepalive_req(void);
data_packet *create_packet_datasave_req(uint32_t number2, uint32_t number1, const ostra_datasave_entry *entries,
                                        uint32_t count);
data_packet *create_packet_pushmsg_req(uint32_t number, const uint8_t *data, uint32_t length);
data_packet *create_packet_command_req(const uint8_t *data, uint32_t length);
data_packet *create_packet_command_respond(const uint8_t *data, uint32_t length);
/* Sets (replaces) the answer data of a received command; 0, 1013 or 1026. */
int fill_packet_command_res(data_packet *packet, const uint8_t *data, uint32_t length);

/* Readers of answers: the packet's result when not 0, 1031 for another
 * optype, 1013 for null arguments or too small buffers, else 0. */
int get_iotidandtoken(const data_packet *packet, uint8_t *iotid, uint32_t iotid_size, uint8_t *token,
                      uint32_t token_size);
int get_server_key(const data_packet *packet, uint8_t *key, uint32_t key_size);
int get_funcutil_timestamp(const data_packet *packet, uint64_t *timestamp);
int get_common_result(const data_packet *packet);
/* Heap copies (one spare zero byte at the end) of the command data a
 * command carries, or of its answer data; free with mem_free_debug. */
int get_command_content(const data_packet *packet, uint8_t **copy, uint32_t *length);
int get_command_res(const data_packet *packet, uint8_t **copy, uint32_t *length);

/* Frees the packet with everything it owns and clears the pointer. */
void data_packet_destroy(data_packet **packet);

HLX_EXTERN_C_END

#endif
