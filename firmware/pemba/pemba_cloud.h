/* The pemba cloud adapter: JSON messages over one TCP connection, LAN
 * discovery and binding on UDP port 80, the binding kept in flash.
 * Compiles as C and C++. */
#ifndef PEMBA_CLOUD_H
#define PEMBA_CLOUD_H

#include "hlx_cloud.h"

HLX_EXTERN_C_BEGIN

struct cJSON;

#define PEMBA_OWNER 0x61198515u
#define PEMBA_FLASH_MAGIC 0x61198515u
#define PEMBA_FLASH_ADDRESS 0xEEE00u
#define PEMBA_LAN_PORT 80u
/* Longest text kept in the binding, and the room the record may take. */
#define PEMBA_TEXT_MAX 256u
#define PEMBA_RECORD_MAX (4u + 4u * (4u + PEMBA_TEXT_MAX))
#define PEMBA_HOST_MAX 127u
#define PEMBA_PORT_TEXT_MAX 11u
#define PEMBA_CONTROL_MAX 20
#define PEMBA_HEARTBEAT_MS 60000u
#define PEMBA_CONNECT_RETRY_MS 5000u

/* Operations of the data record. */
#define PEMBA_OP_UPLOAD 0u
#define PEMBA_OP_RESULT 1u
#define PEMBA_OP_CONTROL_REQ 2u
#define PEMBA_OP_CONTROL_RESP 3u
#define PEMBA_OP_SNAPSHOT_REQ 4u
#define PEMBA_OP_SNAPSHOT_RESP 5u

/* LAN packet. */
#define PEMBA_LAN_HEADER 19u
#define PEMBA_LAN_DISCOVER 1u
#define PEMBA_LAN_DISCOVER_ANSWER 2u
#define PEMBA_LAN_WRITE 3u
#define PEMBA_LAN_WRITE_ANSWER 4u

typedef struct pemba_text {
    char *text;  /* zero-terminated copy, or null when absent */
    u32 length;
} pemba_text;

typedef struct pemba_param_t {
    pemba_text product_uuid;
    pemba_text feed_id;
    pemba_text access_key;
    pemba_text server;
} pemba_param_t;

extern pemba_param_t pemba_param;

typedef struct pemba_data {
    u8 op;
    s32 result;
    char *message;
    char **names;
    char **values;
    s32 count;
    struct cJSON *attribute;
} pemba_data;

/* LAN packet: type and JSON text of a received packet. 0, or -1 when it is
 * shorter than its fixed part. */
int pemba_lan_parse(const u8 *bytes, u32 length, u8 *type, const char **json, u32 *json_length);
/* Builds a packet of the given type around json into out (capacity bytes);
 * its length, or 0 when it does not fit. */
u32 pemba_lan_build(u8 type, const char *json, u32 json_length, u8 *out, u32 capacity);

/* Binding record in flash: load into pemba_param (texts absent on any fault),
 * store pemba_param (0 on success). */
void pemba_store_load(void);
int pemba_store_save(void);
/* Parses a stored record image; 0 when the magic matched. */
int pemba_store_parse(const u8 *record, u32 length, pemba_param_t *out);
void pemba_param_free(pemba_param_t *param);

/* Splits "host:port"; 0, or -1 when there is no ':', the host or port text
 * is too long or the port is not a decimal number 1-65535. */
int pemba_split_server(const char *server, char *host, u32 host_capacity, u16 *port);

/* URL-decodes text in place (see the service handler); the result is
 * zero-terminated. */
void httpdecode(char *text, int skip_header);

/* Handles one service message (the received text, URL-encoded). */
void pemba_service_message(char *text);
/* Handles one LAN packet received on slot from the sender. */
void pemba_lan_packet(cloud_socket_slot *slot, const u8 *bytes, u32 length, const struct lwip_sockaddr_in *from);

/* Message texts (heap, zero-terminated; null when they cannot be built). */
char *pemba_build_heartbeat(void);
char *pemba_build_upload(pemba_data *record);

void connect_pembacloud(void *slots);

HLX_EXTERN_C_END

#endif
