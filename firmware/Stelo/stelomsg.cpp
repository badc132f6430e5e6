// The stelo message protocol: building the device's messages and reading the
// service's. Every message is built in a buffer of its own, zeroed first, so
// no byte of a message is ever left unset.
#include "stelomsg.h"

#include <stdio.h>
#include <string.h>

#include "hlx_mem.h"
#include "hlx_rtos.h"

namespace {

// Sent as the keep-alive's one body byte; setIfKeepAliveNeedACK changes it, and only its low 8
// bits go out.
u32 g_keep_alive_ack = 1;

// Whole seconds from system_get_time, used for lastAck and state times.
u32 seconds() { return system_get_time() / 1000000u; }

// The first 13 bytes of the device id, zero-padded; never read past its end.
void put_device_id(u8 *out) {
    // Stops at the terminator or after 13 bytes; bytes not written stay zero from the memset in
    // stelo_build.
    for (u32 i = 0; i < STELO_DEVICE_ID_SENT && g_stSteloConfBase.device_id[i] != '\0'; ++i)
        out[i] = u8(g_stSteloConfBase.device_id[i]);
}

// Writes a type's body at fixed offsets from byte 26 of a zeroed buffer and returns the body
// length. It returns 0 for an unknown type or a DATA message that does not fit. Only DATA checks
// capacity; the other types write up to byte 56, so the buffer must hold at least 57 bytes, as the
// 100-byte buffers of the send functions do.
u32 body(u8 type, u8 *b, u32 capacity) {
    stelo_msg_base &m = g_stSteloMsgBase;
    switch (type) {
    case STELO_LOGIN_REQ:
        put_device_id(b + 26);
        printf("[buildLoginBody]: %s \r\n", g_stSteloConfBase.device_id);
        // The body runs from byte 26 to 39, so the login request is 40 bytes.
        return 14;
    case STELO_PRESENCE_REQ:
        b[30] = 1;
        return 7;
    case STELO_DATA:
        // DATA needs 39 bytes before its payload, so a 900-byte payload takes 939 of the 1000-byte
        // data buffer.
        if (m.payload_length > STELO_PAYLOAD_MAX || 39u + m.payload_length > capacity) return 0;
        U32ToStream(b + 30, m.login_random);
        b[35] = m.data_type;
        U16ToStream(b + 37, m.payload_length);
        if (m.payload_length > 0) memcpy(b + 39, m.payload, m.payload_length);
        // 13 covers bytes 26 to 38; bytes 26 to 29, 34 and 36 stay zero.
        return 13u + m.payload_length;
    case STELO_DATA_RSP:
        b[26] = m.error_code;
        U32ToStream(b + 27, m.reqId);
        printf("[buildDataRespBody]: %d | %d \r\n", m.error_code, int(m.reqId));
        return 5;
    case STELO_KEEPALIVE:
        b[26] = u8(g_keep_alive_ack);
        return 1;
    case STELO_DIR_REQ:
        put_device_id(b + 26);
        printf("[buildDirectoryBody]: %s \r\n", g_stSteloConfBase.device_id);
        return 15;
    case STELO_KEYX_REQ: {
        put_device_id(b + 26);
        // The 16 bytes after this one come from the tick clock. They are sent and, when key was
        // allocated, also kept there. The body ends at byte 72.
        b[40] = 0x20;
        u32 clock = system_get_time();
        for (u32 i = 0; i < 16; ++i) {
            u8 v = u8(clock * i);
            if (m.key) m.key[i] = v;
            b[41 + i] = v;
        }
        return 47;
    }
    default: return 0;
    }
}

// Answers have even type numbers and carry an error byte at 26 and the receive id at 27 to 30.
bool even(u8 type) { return (type & 1u) == 0; }

// Accepts only a 43-byte answer with a non-zero client id. session_word and client_id then go into
// the head of every later message.
int login_answer(const u8 *b, u32 length) {
    stelo_msg_base &m = g_stSteloMsgBase;
    if (length != 43 || StreamToU32(b + 31) == 0) return -1;
    m.session_word = StreamToU16(b + 18);
    m.client_id = StreamToU32(b + 31);
    m.login_random = StreamToU32(b + 35);
    m.ex = b[39];
    u16 he = StreamToU16(b + 40);
    // An interval outside 10 to 300 seconds becomes 25: he 5 gives 25, he 120 stays 120.
    m.he = (he < 10 || he > 300) ? 25 : he;
    m.en = b[42];
    printf("[processLoginRespBody] C:%ld Ra:%ld Ex:%ld He:%ld En%d Se:%ld\r\n", long(m.client_id),
           long(m.login_random), long(m.ex), long(m.he), m.en, long(m.session_word));
    // The state is PRESENCE before the request is built, and the request carries the new client
    // id.
    stelo_set_state(STELO_STATE_PRESENCE);
    sendPresenceMsg();
    m.lastAck = seconds();
    return 2;
}

int presence_answer(const u8 *b, u32 length) {
    stelo_msg_base &m = g_stSteloMsgBase;
    // lastAck is updated before the length check, so even a refused answer counts.
    m.lastAck = seconds();
    if (length != 42) return -1;
    m.presence_ssc = StreamToU32(b + 33);
    m.presence_sid = StreamToU16(b + 38);
    printf("processPresenceRespBody]: ssc: %ld |  st: %ld | sid : %ld | pid: %ld.\r\n", long(m.presence_ssc),
           long(b[37]), long(m.presence_sid), long(StreamToU16(b + 40)));
    // This value becomes the session written into the head of DATA and DATA_RSP messages.
    m.session = m.presence_ssc;
    stelo_set_state(STELO_STATE_ONLINE);
    return 7;
}

// Accepts only a 40-byte answer. Bytes 32 to 35 are the server address in network order, and 36 to
// 39 are the TCP and UDP ports.
int directory_answer(const u8 *b, u32 length) {
    stelo_conf_base &c = g_stSteloConfBase;
    printf("[processStelomsg] g_stSteloConfBase.lastRecvType=%d\r\n ", c.lastRecvType);
    if (length != 40) return -1;
    u16 tcp = StreamToU16(b + 36);
    u16 udp = StreamToU16(b + 38);
    // An answer naming no server (0.0.0.0) or no port cannot be used.
    if ((b[32] | b[33] | b[34] | b[35]) == 0 || tcp == 0 || udp == 0) return -1;
    memcpy(&c.server_address, b + 32, 4);
    c.tcp_port = tcp;
    c.udp_port = udp;
    snprintf(c.server_host, sizeof c.server_host, "%u.%u.%u.%u", b[32], b[33], b[34], b[35]);
    printf("[convertToIpStr] : %s \r\n", c.server_host);
    printf("[processDirectoryRespBody] %d | %s | %d | %d \r\n", 0, c.server_host, tcp, udp);
    g_stSteloMsgBase.lastAck = seconds();
    stelo_set_state(STELO_STATE_LOGIN);
    // Returning 1 in LOGIN makes after_message reconnect to this server.
    return 1;
}

// Sets error_code, which the data answer sent by processStelomsg carries. It stays
// STELO_ERR_NOT_HANDLED unless every check passes and handlePayload_cb returns non-zero.
void data_request(const u8 *b, u32 length) {
    stelo_msg_base &m = g_stSteloMsgBase;
    printf("[processDataReqBody] u8MsgLen=%d\n", int(length));
    m.error_code = STELO_ERR_NOT_HANDLED;
    if (length <= 38) return;
    u8 data_type = b[35];
    u32 random = StreamToU32(b + 30);
    u16 payload_length = StreamToU16(b + 37);
    printf("[processDataReqBody] datatype : %d | ramd : %d  | msg_ramd : %d \r\n", data_type, int(m.login_random),
           int(random));
    // The payload must lie inside the message.
    if (39u + payload_length > length) return;
    // The request must repeat the random from the login answer, unless its type is
    // STELO_DATATYPE_ANY_RANDOM.
    if (random != m.login_random && data_type != STELO_DATATYPE_ANY_RANDOM) return;
    printf("[processDataReqBody] err : %d | ramd : %d \r\n", 0, int(random));
    if (handlePayload_cb(data_type, payload_length, b + 39) != 0) m.error_code = 0;
}

}  // namespace

extern "C" {

// Zero at start; loadConfig resets all three.
stelo_conn_info g_conn_info;
stelo_conf_base g_stSteloConfBase;
stelo_msg_base g_stSteloMsgBase;

// Multi-byte fields go most significant byte first.
void U16ToStream(u8 *out, u16 value) {
    out[0] = u8(value >> 8);
    out[1] = u8(value);
}
void U32ToStream(u8 *out, u32 value) {
    out[0] = u8(value >> 24);
    out[1] = u8(value >> 16);
    out[2] = u8(value >> 8);
    out[3] = u8(value);
}
u16 StreamToU16(const u8 *in) { return u16(in[0] << 8 | in[1]); }
u32 StreamToU32(const u8 *in) { return u32(in[0]) << 24 | u32(in[1]) << 16 | u32(in[2]) << 8 | in[3]; }
// Head offsets: type at 5, message id at 6, client id at 14. The receive id at 27 exists only in
// answers.
u8 GetMsgType(const u8 *message) { return message[5]; }
u32 GetMsgId(const u8 *message) { return StreamToU32(message + 6); }
u32 GetClientId(const u8 *message) { return StreamToU32(message + 14); }
u32 GetRecvId(const u8 *message) { return StreamToU32(message + 27); }

// One tick is 10 ms. The u32 product wraps after 429,497 ticks, about 71.6 minutes, so times
// derived from it start again at 0.
u32 system_get_time(void) { return xTaskGetTickCountFromISR() * 10000u; }

void setIfKeepAliveNeedACK(u32 flag) { g_keep_alive_ack = flag; }

// Clears the whole buffer, lets body fill its part, then writes the head. The counter advances
// only for messages whose body was built, and only its low 8 bits go out as the id: counter 257
// gives id 1. Byte 2 and bytes 20 to 25 stay zero.
u32 stelo_build(u8 type, u8 *b, u32 capacity) {
    if (b == nullptr || capacity < STELO_HEAD_LEN) return 0;
    memset(b, 0, capacity);
    u32 body_length = body(type, b, capacity);
    if (body_length == 0 || STELO_HEAD_LEN + body_length > capacity) return 0;
    stelo_msg_base &m = g_stSteloMsgBase;
    u32 id = m.counter & 0xFFu;
    m.counter++;
    b[5] = type;
    U32ToStream(b + 6, id);
    U32ToStream(b + 10, (type == STELO_DATA || type == STELO_DATA_RSP) ? m.session : 0);
    U32ToStream(b + 14, m.client_id);
    U16ToStream(b + 18, m.session_word);
    printf("[buildHeader]: %d %d %d %d  \r\n", type, int(id), int(m.client_id), int(m.session));
    b[0] = STELO_SOM0;
    b[1] = STELO_SOM1;
    // The body plus 21 is the total less 5: a one-byte keep-alive body gives 22 for a 27-byte
    // message.
    U16ToStream(b + 3, u16(body_length + 21));
    printf("[buildSOM] : %d %d \r\n", b[0], b[1]);
    return STELO_HEAD_LEN + body_length;
}

// sendMsgData takes over the buffer and frees it on every path; here it is freed only when
// building fails. trace, when given, is a printf format for the length.
static int build_and_send(u8 type, u32 capacity, const char *trace) {
    u8 *buffer = static_cast<u8 *>(mem_alloc_debug(capacity));
    if (buffer == nullptr) return -1;
    u32 length = stelo_build(type, buffer, capacity);
    if (length == 0) {
        mem_free_debug(buffer);
        return -1;
    }
    if (trace) printf(trace, int(length));
    return sendMsgData(buffer, length);
}

int sendDirRequestMsg(void) { return build_and_send(STELO_DIR_REQ, STELO_MSG_BUFFER, "[sendDirRequestMsg] %d \r\n"); }
int sendLoginRequestMsg(void) {
    return build_and_send(STELO_LOGIN_REQ, STELO_MSG_BUFFER, "[sendLoginRequestMsg] %d \r\n");
}
int sendPresenceMsg(void) { return build_and_send(STELO_PRESENCE_REQ, STELO_MSG_BUFFER, nullptr); }
int sendKeepAliveMsg(void) { return build_and_send(STELO_KEEPALIVE, STELO_MSG_BUFFER, nullptr); }
int sendDataMsg(void) { return build_and_send(STELO_DATA, STELO_DATA_BUFFER, nullptr); }
int sendDataRspMsg(void) { return build_and_send(STELO_DATA_RSP, STELO_MSG_BUFFER, nullptr); }
int sendKeyXReqMsg(void) { return build_and_send(STELO_KEYX_REQ, STELO_MSG_BUFFER, "[sendKeyXReqMsg] %d \r\n"); }

// Checks in order: at least the 26-byte head, at least 31 bytes for an answer (error byte and
// receive id), the marker, and a length field equal to length less 5. Type 17 also records reqId.
int processStelomsg(int, const u8 *b, u32 length, u8 *head_byte, u8 *error_code) {
    if (b == nullptr || length < STELO_HEAD_LEN) {
        printf("MsgLen error.\r\n");
        return -1;
    }
    u8 type = b[5];
    if (even(type) && length < 31) {
        printf("MsgLen error.\r\n");
        return -1;
    }
    if (b[0] != STELO_SOM0 || b[1] != STELO_SOM1) return -1;
    if (StreamToU16(b + 3) != length - 5) {
        printf("SOM error len =%d, u8MsgLen=%d.\r\n", int(length), int(StreamToU16(b + 3)));
        return -1;
    }
    if (type == STELO_DATA || type == 17) {
        g_stSteloMsgBase.reqId = GetMsgId(b);
        printf("[parseHeader] %d | %d | %d | %d \r\n", type, int(GetMsgId(b)), int(GetClientId(b)),
               int(StreamToU32(b + 10)));
    }
    if (head_byte) *head_byte = b[21];
    printf("[processStelomsg]  type = %d | reqId = %d \r\n ", type, int(g_stSteloMsgBase.reqId));
    if (even(type)) {
        printf("[parseRspBodySOM] ReId = %ld \r\n", long(GetRecvId(b)));
        printf("[processStelomsg]  *pu8ErrorCode  = %d \r\n ", b[26]);
        // An error answer returns -3 before lastRecvType is set. lastRecvType therefore holds the
        // last type that passed these checks, unknown types included.
        if (b[26] != 0) {
            if (error_code) *error_code = b[26];
            return -3;
        }
    }
    g_stSteloConfBase.lastRecvType = type;
    stelo_msg_base &m = g_stSteloMsgBase;
    switch (type) {
    case STELO_LOGIN_RSP: return login_answer(b, length);
    case STELO_PRESENCE_RSP: return presence_answer(b, length);
    // A data request is always answered, with whatever error code data_request left.
    case STELO_DATA:
        data_request(b, length);
        m.lastAck = seconds();
        sendDataRspMsg();
        printf("[processStelomsg] err = %d\r\n", m.error_code);
        return 5;
    case STELO_DATA_RSP:
        m.lastAck = seconds();
        printf("[processStelomsg] Data ACK lastAck = %d\r\n ", int(m.lastAck));
        return 4;
    case STELO_KEEPALIVE_RSP:
        m.lastAck = seconds();
        printf("[processStelomsg] Keep Alive ACK lastAck = %d\r\n ", int(m.lastAck));
        return 3;
    case STELO_DIR_RSP: return directory_answer(b, length);
    case STELO_KEYX_RSP:
        m.lastAck = seconds();
        printf("[processStelomsg]  lastAck = %d\r\n ", int(m.lastAck));
        return 3;
    default: return -1;
    }
}

// The time changes only on a real change, so setting the same state again keeps the time it was
// entered.
void stelo_set_state(u8 state) {
    if (g_conn_info.state != state) g_conn_info.time = system_get_time() / 1000000u;
    g_conn_info.state = state;
    printf("[processStelomsg] state = %d time = %d \r\n", state, int(g_conn_info.time));
}

}  // extern "C"
