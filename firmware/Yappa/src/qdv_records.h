/* The device and account records of the cloud SDK. The application fills the
 * hardware-info record before the SDK starts; the account-info record is the
 * SDK's own and survives restarts through the account store. */
#ifndef QDV_RECORDS_H
#define QDV_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One capacity per item, shared by the codecs, the records and the store. */
enum {
    QDV_KEY_LEN = 16,
    QDV_IDENTITY_TEXT_MAX = 32,
    QDV_REG_BLOB_MAX = 128,
    QDV_APP_BYTES_MAX = 16,
    QDV_DEVICE_ID_MAX = 18, /* its base-16 UTF-16 text fills a 74-byte buffer */
    QDV_SIM_BLOB_MAX = 128,
    QDV_UIN_TEXT_MAX = 20,  /* decimal text of a u64, without terminator */
    QDV_TOKEN_MAX = 250,
    QDV_SIM_REG_DATA_MAX = 100,
    QDV_SERVER_ADDR_MAX = 20,
    QDV_SERVER_LIST_MAX = 5,
    QDV_SERVER_LISTS = 4
};

/* Indices of the account's server lists, in the order they are stored. */
enum {
    QDV_LIST_NET_TYPE2 = 0, /* capacity 5 */
    QDV_LIST_NET_TYPE1 = 1, /* capacity 5 */
    QDV_LIST_THIRD = 2,     /* capacity 2 */
    QDV_LIST_FOURTH = 3     /* capacity 2 */
};

typedef struct qdv_hardware_info {
    uint8_t initialised;
    uint8_t server_list_index; /* 0-4: built-in server list */
    uint8_t test_server;       /* 1: connect only to the built-in test host */
    uint8_t offline_handling;  /* 2: offline event also closes the socket */
    uint16_t identity1_len;
    char identity1[QDV_IDENTITY_TEXT_MAX];
    uint16_t identity2_len;
    char identity2[QDV_IDENTITY_TEXT_MAX];
    uint16_t reg_blob_len;
    uint8_t reg_blob[QDV_REG_BLOB_MAX];
    uint8_t device_key[QDV_KEY_LEN];
    uint8_t random_key[QDV_KEY_LEN];
    uint32_t value1;
    uint32_t value2;
    uint32_t product_id;
    int32_t value3;
    uint16_t app_bytes_len;
    uint8_t app_bytes[QDV_APP_BYTES_MAX];
    uint16_t device_id_len;
    uint8_t device_id[QDV_DEVICE_ID_MAX];
    uint16_t sim_blob_len;
    uint8_t sim_blob[QDV_SIM_BLOB_MAX];
    uint32_t net_type; /* 1 or 2 */
} qdv_hardware_info;

typedef struct qdv_server_entry {
    char addr[QDV_SERVER_ADDR_MAX + 1];
    uint32_t port;
    uint32_t timeout_s;
} qdv_server_entry;

typedef struct qdv_server_list {
    uint16_t count;
    qdv_server_entry entries[QDV_SERVER_LIST_MAX];
} qdv_server_list;

typedef struct qdv_account_info {
    uint64_t uin; /* 0: no account */
    uint8_t uin_text_len;
    char uin_text[QDV_UIN_TEXT_MAX + 1];
    uint16_t token_len;
    uint8_t token[QDV_TOKEN_MAX];
    uint16_t sim_reg_len;
    uint8_t sim_reg[QDV_SIM_REG_DATA_MAX];
    uint16_t key_len;
    uint8_t key[QDV_KEY_LEN];
    qdv_server_list lists[QDV_SERVER_LISTS];
    uint64_t ota_requester;
    uint8_t bound;
} qdv_account_info;

typedef struct qdv_misc_info {
    uint64_t server_time_ms;
    uint64_t local_time_ms; /* local clock when the server time arrived */
    uint32_t hello_interval;
} qdv_misc_info;

extern qdv_hardware_info g_hardwareInfo;
extern qdv_account_info g_account_info;
extern qdv_misc_info g_misc_info;
extern char qdv_g_smart_link_ip[32];
extern uint16_t qdv_g_smart_link_port;

/* Entries a server list may hold: 5, 5, 2, 2. */
uint16_t qdv_server_list_capacity(int list);

/* Sets the account id and its decimal text. */
void qdv_account_set_uin(uint64_t uin);

#ifdef __cplusplus
}
#endif

#endif
