/* The stelo message protocol: 26-byte head, typed bodies, the connection's
 * state, configuration and session records. Multi-byte fields are
 * big-endian. Compiles as C and C++. */
#ifndef STELOMSG_H
#define STELOMSG_H

#include "hlx_types.h"
#include "stelo_port.h"

HLX_EXTERN_C_BEGIN

#define STELO_SOM0 0x55u
#define STELO_SOM1 0x33u
#define STELO_HEAD_LEN 26u
#define STELO_MSG_BUFFER 100u
#define STELO_DATA_BUFFER 1000u
#define STELO_PAYLOAD_MAX 900u
#define STELO_DEVICE_ID_SENT 13u
#define STELO_HOST_MAX 63u

#define STELO_LOGIN_REQ 1u
#define STELO_LOGIN_RSP 2u
#define STELO_PRESENCE_REQ 5u
#define STELO_PRESENCE_RSP 6u
#define STELO_DATA 31u
#define STELO_DATA_RSP 32u
#define STELO_KEEPALIVE 41u
#define STELO_KEEPALIVE_RSP 42u
#define STELO_DIR_REQ 51u
#define STELO_DIR_RSP 52u
#define STELO_KEYX_REQ 61u
#define STELO_KEYX_RSP 62u

#define STELO_STATE_IDLE 0u
#define STELO_STATE_DIRECTORY 1u
#define STELO_STATE_LOGIN 2u
#define STELO_STATE_PRESENCE 3u
#define STELO_STATE_ONLINE 4u

#define STELO_ERR_NOT_HANDLED 15u
#define STELO_DATATYPE_ANY_RANDOM 10u

typedef struct stelo_conn_info {
    u8 state;
    u8 connType;
    u32 time;
} stelo_conn_info;

typedef struct stelo_conf_base {
    char device_id[33];
    char server_host[STELO_HOST_MAX + 1];
    u32 server_address; /* network order */
    u16 tcp_port;
    u16 udp_port;
    u8 lastRecvType;
} stelo_conf_base;

typedef struct stelo_msg_base {
    u32 counter;
    u32 client_id;
    u32 session;
    u16 session_word;
    u32 login_random;
    u32 presence_ssc;
    u16 presence_sid;
    u8 ex;
    u16 he;
    u8 en;
    u32 reqId;
    u8 data_type;
    u8 *payload;
    u16 payload_length;
    u8 error_code;
    u32 lastAck;
    u8 *key;
} stelo_msg_base;

extern stelo_conn_info g_conn_info;
extern stelo_conf_base g_stSteloConfBase;
extern stelo_msg_base g_stSteloMsgBase;

/* Stream helpers. */
void U16ToStream(u8 *out, u16 value);
void U32ToStream(u8 *out, u32 value);
u16 StreamToU16(const u8 *in);
u32 StreamToU32(const u8 *in);
u8 GetMsgType(const u8 *message);
u32 GetMsgId(const u8 *message);
u32 GetClientId(const u8 *message);
u32 GetRecvId(const u8 *message);

/* Builders: one message of the type in buf (capacity bytes); its length, or
 * 0 when it does not fit. */
u32 stelo_build(u8 type, u8 *buf, u32 capacity);

/* Each builds one message in a new buffer and sends it; 0, or -1 when it
 * could not be built or handed over. */
int sendDirRequestMsg(void);
int sendLoginRequestMsg(void);
int sendPresenceMsg(void);
int sendKeepAliveMsg(void);
int sendDataMsg(void);
int sendDataRspMsg(void);
int sendKeyXReqMsg(void);

/* Reads one whole message (length bytes, any length). The result by type
 * (1 directory, 2 login, 3 keep-alive or key exchange, 4 data answer,
 * 5 data request, 7 presence), -1 for a message that fails the checks, -3
 * for an answer with a non-zero error code (stored in *error_code). */
int processStelomsg(int unused, const u8 *bytes, u32 length, u8 *head_byte, u8 *error_code);
void setIfKeepAliveNeedACK(u32 flag);
/* Microseconds since start (100 ticks per second). */
u32 system_get_time(void);

/* Supplied by the sender (stelo_cloud): hands a built message (heap, freed
 * by the callee) to the connection. 0 when taken. */
int sendMsgData(u8 *message, u32 length);
/* Records a state change (time in seconds) and traces it. */
void stelo_set_state(u8 state);

HLX_EXTERN_C_END

#endif
