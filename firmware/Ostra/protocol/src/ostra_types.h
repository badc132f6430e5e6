/* Records and result codes of the Ostra cloud protocol: the client handle of
 * one connection and the in-memory message (data packet). Compiles as C and C++. */
#ifndef OSTRA_TYPES_H
#define OSTRA_TYPES_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

/* Message types. */
#define OSTRA_OP_ACTIVE 0x0101u
#define OSTRA_OP_ACTIVE2 0x0102u
#define OSTRA_OP_REGINFO 0x0105u
#define OSTRA_OP_KEEPALIVE 0x0301u
#define OSTRA_OP_PUSHMSG 0x0401u
#define OSTRA_OP_DATASAVE 0x0501u
#define OSTRA_OP_COMMAND 0x0901u
#define OSTRA_OP_FUNCTIME 0x0A01u
#define OSTRA_OP_AESKEY 0x0B01u

/* Packet flag: who started the exchange. */
#define OSTRA_FLAG_DEVICE 0u
#define OSTRA_FLAG_SERVICE 1u

#define OSTRA_PROTOCOL_VERSION 0x0101u
#define OSTRA_CRYPT_PROTECTED 2u
#define OSTRA_SIGN_ALG 3
#define OSTRA_HEADER_LEN 16u
#define OSTRA_HEADER_EXT_LEN 34u
#define OSTRA_MAX_MESSAGE 102400u
#define OSTRA_RECV_BUFFER_INITIAL 1024u

/* Result codes. */
#define OSTRA_ERR_RECV_MEMORY 1011
#define OSTRA_ERR_BAD_LENGTH 1012
#define OSTRA_ERR_PARAM 1013
#define OSTRA_ERR_OPTYPE 1016
#define OSTRA_ERR_TOO_LARGE 1023
#define OSTRA_ERR_NO_BASE 1025
#define OSTRA_ERR_MEMORY 1026
#define OSTRA_ERR_SIGN_ALG 1027
#define OSTRA_ERR_FIELD_MISSING 1029
#define OSTRA_ERR_NO_DATA 1031
#define OSTRA_ERR_CRYPT 1032
#define OSTRA_ERR_DATATYPE 1033

#define OSTRA_HANDLE_LIVE 0x4F535452u
#define OSTRA_KEY_LEN 16u
#define OSTRA_IOTID_LEN 16u
#define OSTRA_TOKEN_LEN 32u
#define OSTRA_DEVICE_ID_MAX 32u
#define OSTRA_TEXT_MAX 32u
#define OSTRA_MAC_TEXT_MAX 17u

typedef struct client_handle {
    uint8_t product_key[16];
    uint8_t device_key[16];
    uint8_t session_id[16];
    uint8_t server_key[16];
    uint8_t crypt_type;
    uint8_t data_type;
    uint8_t *recv_buffer;
    uint32_t recv_capacity;
    uint32_t read_pos;
    uint32_t write_pos;
    uint8_t mode;
    uint32_t product_id;
    uint16_t version;
    uint8_t iotid[16];
    uint8_t token[32];
    uint8_t bind_iotid[16];
    int32_t error;
    char device_id[OSTRA_DEVICE_ID_MAX + 1];
    /* OSTRA_HANDLE_LIVE while the handle owns a receive buffer, so that a
     * first initialisation of an unset handle frees nothing. */
    uint32_t live;
} client_handle;

/* One entry of a data-save request. */
typedef struct ostra_datasave_entry {
    uint64_t number;
    uint8_t *data;
    uint32_t length;
} ostra_datasave_entry;

typedef struct data_packet {
    uint8_t flag;
    uint16_t optype;
    int32_t result;
    uint32_t sequence;
    /* Request part. */
    char text[OSTRA_TEXT_MAX + 1];       /* device id, MAC text or key-exchange text */
    char config_text[OSTRA_TEXT_MAX + 1]; /* activation configuration text */
    char token_text[OSTRA_TEXT_MAX + 1];  /* activation token text outside mode 1 */
    int32_t sign_alg;
    uint32_t number1;
    uint32_t number2;
    uint8_t *data;                        /* push data or command data */
    uint32_t data_length;
    ostra_datasave_entry *entries;
    uint32_t entry_count;
    /* Answer part. */
    uint8_t iotid[16];
    uint8_t token[32];
    char device_id[OSTRA_DEVICE_ID_MAX + 1];
    uint8_t device_key[16];
    uint8_t server_key[16];
    uint64_t timestamp;
    uint8_t *res_data;                    /* command answer data */
    uint32_t res_data_length;
} data_packet;

/* An encoded message: header, extension and body (or the body alone). */
typedef struct byte_stream {
    uint8_t *data;
    uint32_t length;
} byte_stream;

/* The 16-byte message header, in host order. */
typedef struct message_header {
    uint32_t total_length;
    uint16_t header_length;
    uint16_t version;
    uint16_t flags;
    uint16_t optype;
    uint32_t sequence;
} message_header;

HLX_STATIC_ASSERT(sizeof(message_header) == 16, "message header is 16 bytes");

HLX_EXTERN_C_END

#endif
