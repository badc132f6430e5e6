// The stelo adapter: its eight operations, the timed sender and the receive
// side with reassembly of messages cut across TCP segments. Every send goes
// through the cloud task, whatever context built the message.
#include "stelo_cloud.h"

#include <stdio.h>
#include <string.h>

#include "hlx_dns.h"
#include "hlx_mem.h"
#include "hlx_netif.h"

namespace {

// The framework's slot array, recorded by get_cloud_sockets. send_in_cloud_task takes slot 0 from
// it, so a message queued before the first call is freed without being sent.
cloud_socket_slot **g_slots;
// The first g_rx_length bytes are received data not yet handled. resync moves a marker to the
// front before each length check.
u8 g_rx[STELO_REASSEMBLY];
u32 g_rx_length;

// Carries a heap message and its length from sendMsgData to the cloud task, which frees both.
struct Outgoing {
    u32 length;
    u8 *message;
};

// Runs on the cloud task. With connType 1, the message goes out on slot 0's connection with no
// destination address. Otherwise server_host is resolved for every message and the bytes go out as
// a datagram to udp_port; a failed lookup drops the message. Every path ends by freeing the
// message and the record.
void send_in_cloud_task(void *argument) {
    Outgoing *out = static_cast<Outgoing *>(argument);
    cloud_socket_slot *slot = g_slots != nullptr ? g_slots[0] : nullptr;
    if (slot != nullptr && g_conn_info.connType == 1) {
        // Byte 5 of every built message is its type.
        printf("[tcpSendData] %x |%d \r\n ", unsigned(out->message[5]), int(out->length));
        hlx_cloud_socket_sendto(slot, out->message, out->length, 0, nullptr, 0);
    } else if (slot != nullptr) {
        u32 address;
        if (HTTPWrapperGetHostByName(g_stSteloConfBase.server_host, &address) == 0) {
            lwip_sockaddr_in to{};
            to.sin_len = sizeof to;
            to.sin_family = LWIP_AF_INET;
            to.sin_port = lwip_htons(g_stSteloConfBase.udp_port);
            to.sin_addr.s_addr = address;
            printf("[udpSendData] %x |%d \r\n ", unsigned(out->message[5]), int(out->length));
            hlx_cloud_socket_sendto(slot, out->message, out->length, 0, &to, sizeof to);
        }
    }
    mem_free_debug(out->message);
    mem_free_debug(out);
}

// result and error_code come from processStelomsg. A directory answer sets the state to LOGIN and
// returns 1, so LOGIN with result 1 is the moment to reconnect to the named server. finish runs
// before init so the old connection is torn down first.
void after_message(int result, u8 error_code) {
    printf("[steloReceiveCb] len = %d | err = %d  | g_stSteloConfBase.lastRecvType=%d\r\n ", result, error_code,
           g_stSteloConfBase.lastRecvType);
    if (error_code != 0 || (g_conn_info.state == STELO_STATE_LOGIN && result == 1)) {
        // A refusal, or a directory answer naming the server to use: connect anew.
        hlx_cloud_finish(1);
        hlx_cloud_init(0);
    } else if (g_conn_info.state == STELO_STATE_ONLINE && g_stSteloConfBase.lastRecvType == STELO_PRESENCE_RSP) {
        cloud_set_server_state(1);
    }
}

// Drops bytes up to the next start of a message.
void resync(u32 from) {
    // Scans from index from for the two-byte marker SOM0 SOM1 and drops everything before it. With
    // no marker found, a last byte equal to SOM0 is kept as a possible first half of a marker
    // split across segments: four bytes ending in 0x55 leave one byte, while any other last byte
    // empties the buffer.
    u32 i = from;
    while (i + 1 < g_rx_length && !(g_rx[i] == STELO_SOM0 && g_rx[i + 1] == STELO_SOM1)) ++i;
    if (i + 1 >= g_rx_length && !(i < g_rx_length && g_rx[i] == STELO_SOM0)) i = g_rx_length;
    // Source and destination overlap, hence memmove.
    memmove(g_rx, g_rx + i, g_rx_length - i);
    g_rx_length -= i;
}

}  // namespace

extern "C" {

// Takes ownership of message: it is freed here on both failures (record allocation, queueing) and
// otherwise by send_in_cloud_task. The caller never frees it. 0 means queued, not sent.
int sendMsgData(u8 *message, u32 length) {
    Outgoing *out = static_cast<Outgoing *>(mem_alloc_debug(sizeof(Outgoing)));
    if (out == nullptr) {
        mem_free_debug(message);
        return -1;
    }
    out->length = length;
    out->message = message;
    if (hlx_task_callback_with_block(HLX_CLOUD_TASK_QUEUE, send_in_cloud_task, out, 0) != 0) {
        mem_free_debug(message);
        mem_free_debug(out);
        return -1;
    }
    return 0;
}

// arguments must point to a const char pointer holding the device id, which may itself be null.
// The old payload and key buffers are freed before the records are cleared, so repeated calls do
// not keep them.
int loadConfig(void *arguments) {
    memset(&g_conn_info, 0, sizeof g_conn_info);
    mem_free_debug(g_stSteloMsgBase.payload);
    mem_free_debug(g_stSteloMsgBase.key);
    memset(&g_stSteloMsgBase, 0, sizeof g_stSteloMsgBase);
    memset(&g_stSteloConfBase, 0, sizeof g_stSteloConfBase);
    const char *device_id = *static_cast<const char *const *>(arguments);
    // The id is cut to 32 characters; the memset above supplies the terminator strncpy may omit.
    if (device_id != nullptr) strncpy(g_stSteloConfBase.device_id, device_id, sizeof g_stSteloConfBase.device_id - 1);
    strncpy(g_stSteloConfBase.server_host, STELO_DIRECTORY_HOST, sizeof g_stSteloConfBase.server_host - 1);
    g_stSteloConfBase.tcp_port = STELO_TCP_PORT;
    g_stSteloConfBase.udp_port = STELO_UDP_PORT;
    g_stSteloMsgBase.counter = 1;
    g_stSteloMsgBase.payload = static_cast<u8 *>(mem_alloc_debug(STELO_PAYLOAD_MAX));
    g_stSteloMsgBase.key = static_cast<u8 *>(mem_alloc_debug(32));
    g_stSteloMsgBase.payload_length = STELO_PAYLOAD_MAX;
    // connType 1 selects the TCP kind and port in get_cloud_sockets and the connected send in
    // send_in_cloud_task.
    g_conn_info.connType = 1;
    printf("[loadConfig] g_conn_info.connType = %d\n", g_conn_info.connType);
    printf("[loadConfig] %s %s %d  %d\n", g_stSteloConfBase.device_id, g_stSteloConfBase.server_host,
           g_stSteloConfBase.tcp_port, g_stSteloConfBase.udp_port);
    // Without the payload buffer, hlx_cloud_upload_data refuses every upload.
    return g_stSteloMsgBase.payload != nullptr && g_stSteloMsgBase.key != nullptr ? 0 : -1;
}

// Acts only from IDLE. In DIRECTORY, send_heartbeat_data sends directory requests.
void taskInit(void) {
    if (g_conn_info.state != STELO_STATE_IDLE) return;
    stelo_set_state(STELO_STATE_DIRECTORY);
    printf("[task_init] state = %d time = %d \r\n", g_conn_info.state, int(g_conn_info.time));
}

// A null argument starts the state machine. Otherwise only the configuration is loaded, and the
// state stays IDLE from the reset in loadConfig.
int hlx_pembaclode_init(void *arguments) {
    if (arguments == nullptr) {
        taskInit();
        return 0;
    }
    loadConfig(arguments);
    printf("[hlx_pembaclode_init] %s %s %d  %d\n", g_stSteloConfBase.device_id, g_stSteloConfBase.server_host,
           g_stSteloConfBase.tcp_port, g_stSteloConfBase.udp_port);
    return 0;
}

// In LOGIN nothing changes, so a reconnect after a directory answer keeps logging in. PRESENCE or
// ONLINE falls back to LOGIN, keeping the known server, and reports the server down. DIRECTORY
// falls back to IDLE. IDLE stays IDLE with its time untouched. The state is written directly, so
// stelo_set_state's trace is not printed.
void hlx_pembacloud_finish(void) {
    u8 old = g_conn_info.state;
    if (old == STELO_STATE_LOGIN) return;
    u32 now = system_get_time() / 1000000u;
    if (old == STELO_STATE_DIRECTORY || old >= STELO_STATE_PRESENCE) g_conn_info.time = now;
    g_conn_info.state = old >= STELO_STATE_PRESENCE ? STELO_STATE_LOGIN : STELO_STATE_IDLE;
    printf("[hlx_pembacloud_finish] last_state = %d time = %d \r\n", old, int(now));
    if (old >= STELO_STATE_PRESENCE) cloud_set_server_state(0);
}

// identity points into the configuration record, not a copy, and changes when loadConfig
// overwrites it.
void *hlx_cloud_get_device_info(hlx_cloud_device_info *record) {
    if (record != nullptr) {
        record->identity = g_stSteloConfBase.device_id;
        record->key = nullptr;
    }
    return nullptr;
}

// Copies the payload into the shared buffer that body reads when building the DATA message. A zero
// length sends an empty payload; a non-zero length needs a payload pointer.
int hlx_cloud_upload_data(void *data) {
    const stelo_upload *record = static_cast<const stelo_upload *>(data);
    stelo_msg_base &m = g_stSteloMsgBase;
    // The payload buffer holds 900 bytes: a longer payload is refused whole.
    if (record == nullptr || m.payload == nullptr || record->length > STELO_PAYLOAD_MAX ||
        (record->length > 0 && record->payload == nullptr))
        return -1;
    m.data_type = record->data_type;
    // Clears bytes that a longer previous payload left behind.
    memset(m.payload, 0, STELO_PAYLOAD_MAX);
    if (record->length > 0) memcpy(m.payload, record->payload, record->length);
    m.payload_length = record->length;
    return sendDataMsg() == 0 ? 0 : -1;
}

// Self-rescheduling timer on the cloud queue. PRESENCE and IDLE send nothing but still reschedule.
void send_heartbeat_data(void *argument) {
    switch (g_conn_info.state) {
    case STELO_STATE_DIRECTORY:
        sendDirRequestMsg();
        printf("[sendDirRequestMsg] after \r\n");
        break;
    case STELO_STATE_LOGIN: sendLoginRequestMsg(); break;
    case STELO_STATE_ONLINE:
        sendKeepAliveMsg();
        printf("[sendKeepAliveMsg] \r\n");
        break;
    default: break;
    }
    // Online, the interval is the login answer's he in seconds, kept within 10 to 300 (else 25):
    // he 25 gives 25000 ms. Other states retry after STELO_RETRY_MS.
    u32 ms = g_conn_info.state == STELO_STATE_ONLINE ? u32(g_stSteloMsgBase.he) * 1000u : STELO_RETRY_MS;
    // Removing any pending timer first keeps at most one queued, even when this is called
    // directly.
    hlx_task_untimeout(HLX_CLOUD_TASK_QUEUE, send_heartbeat_data, argument);
    hlx_task_add_timeout(HLX_CLOUD_TASK_QUEUE, ms, send_heartbeat_data, argument);
}

void stelo_reassembly_reset(void) { g_rx_length = 0; }

// Input is copied in chunks that fit the free space, and whole messages are taken out after each
// chunk. A message split over any number of calls is handled once complete.
void steloReceiveCb(int, const u8 *bytes, u32 length) {
    while (length > 0) {
        u32 take = length < sizeof g_rx - g_rx_length ? length : u32(sizeof g_rx - g_rx_length);
        memcpy(g_rx + g_rx_length, bytes, take);
        g_rx_length += take;
        bytes += take;
        length -= take;
        for (;;) {
            resync(0);
            if (g_rx_length < 5) break;
            // The length field at bytes 3-4 counts the bytes after the first five. A keep-alive
            // with a one-byte body carries 22, so whole is 27.
            u32 whole = u32(StreamToU16(g_rx + 3)) + 5;
            // A length below the head or above the buffer cannot be a message, so the marker found
            // was data; resync from 1 skips it.
            if (whole < STELO_HEAD_LEN || whole > sizeof g_rx) {
                resync(1);  // not a message start after all
                continue;
            }
            if (g_rx_length < whole) break;
            u8 head = 0;
            u8 error_code = 0;
            printf("[steloReceiveCb] message of %d bytes \r\n ", int(whole));
            // processStelomsg may itself send through sendMsgData: a presence request after a
            // login answer, a data answer after a data request.
            int result = processStelomsg(0, g_rx, whole, &head, &error_code);
            // The message is removed before after_message, which may tear down the connection.
            memmove(g_rx, g_rx + whole, g_rx_length - whole);
            g_rx_length -= whole;
            after_message(result, error_code);
            if (error_code != 0 || result == 1) {
                // Bytes still buffered and the rest of this call's input belong to the old
                // connection and are dropped.
                g_rx_length = 0;  // the connection is set up anew
                return;
            }
        }
        if (g_rx_length == sizeof g_rx) g_rx_length = 0;
    }
}

// Only reads on slots carrying STELO_OWNER reach the parser. Every read is then passed to the
// generic handler and freed.
void read_data_handler(cloud_read_data *read) {
    if (read == nullptr) return;
    if (read->slot != nullptr && read->slot->owner == STELO_OWNER) steloReceiveCb(0, read->bytes, read->length);
    // The slot record stays valid here even when the connection was torn
    // down above: the framework frees it only after this handler returns.
    hlx_cloud_socket_data_handler(read);
    free_read_data(read);
}

// slots needs at least five entries. Slot 0 is stelo's own, and entries 1 to 4 are filled by
// custom sockets once the state has reached LOGIN.
int get_cloud_sockets(cloud_socket_slot **slots) {
    if (slots == nullptr) return -1;
    g_slots = slots;
    // server_host is the directory host until a directory answer replaces it with the dotted
    // address it named.
    if (slots[0] == nullptr || slots[0]->address == nullptr) {
        // tcp_port is also replaced by a directory answer.
        u16 port = g_conn_info.connType == 1 ? g_stSteloConfBase.tcp_port : u16(STELO_OTHER_PORT);
        printf("ipAddr = %s, port = %d \n", g_stSteloConfBase.server_host, port);
        u32 address = 0;
        if (HTTPWrapperGetHostByName(g_stSteloConfBase.server_host, &address) != 0) return -1;
        printf("serverAddr=%x\n", unsigned(address));
        cloud_socket_slot *slot = static_cast<cloud_socket_slot *>(mem_alloc_debug(sizeof(cloud_socket_slot)));
        lwip_sockaddr_in *a = static_cast<lwip_sockaddr_in *>(mem_alloc_debug(sizeof(lwip_sockaddr_in)));
        if (slot == nullptr || a == nullptr) {
            mem_free_debug(slot);
            mem_free_debug(a);
            return -1;
        }
        memset(slot, 0, sizeof *slot);
        memset(a, 0, sizeof *a);
        a->sin_family = LWIP_AF_INET;
        a->sin_port = lwip_htons(port);
        a->sin_addr.s_addr = address;
        slot->descriptor = -1;
        slot->address = a;
        slot->kind = g_conn_info.connType == 1 ? u8(HLX_CLOUD_KIND_STELO_TCP) : u8(HLX_CLOUD_KIND_UDP);
        slot->owner = STELO_OWNER;
        slots[0] = slot;
        // A new slot means a new stream, so bytes left from the old one must not be joined to it.
        stelo_reassembly_reset();
    }
    if (g_conn_info.state >= STELO_STATE_LOGIN) hlx_cloud_get_custom_sockets(&slots[1], 4);
    return 0;
}

}  // extern "C"
