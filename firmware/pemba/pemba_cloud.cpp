// The eight adapter operations of the pemba cloud, its heartbeat and the
// start of the service connection. Sends on the service connection (slot 1)
// run in the cloud task.
#include <stdio.h>
#include <string.h>

#include "cJSON.h"
#include "hlx_dns.h"
#include "hlx_mem.h"
#include "pemba_cloud.h"

// Holds the slot array last given to get_cloud_sockets or send_heartbeat_data. Slot 0 is the LAN
// UDP socket, slot 1 the service TCP connection, and slots from 2 on are filled by
// hlx_cloud_get_custom_sockets; pemba_lan.cpp reads this pointer to start the connection after a
// first binding.
cloud_socket_slot **pemba_slots;

namespace {

// Only the first call of hlx_pembaclode_init installs the cJSON hooks and clears pemba_param;
// later calls only reload the binding and check the UUID.
bool g_initialised;
// Service text not yet ended by a "\n" (messages may arrive in pieces).
char g_line[2048];
// Bytes held in g_line. Kept below sizeof g_line so the terminator always fits, and reset to 0
// each time a message is handed on.
u32 g_line_length;

// Null until get_cloud_sockets or send_heartbeat_data has stored the array; slot 1 itself stays
// null while the server text is refused or unresolved.
cloud_socket_slot *service_slot() { return pemba_slots != nullptr ? pemba_slots[1] : nullptr; }

// Sends the text, then a separate "\n" that ends the message for the service. Returns -1 when slot
// 1 is absent or either send fails, and a failed text send never emits the newline.
int send_line(const char *text) {
    cloud_socket_slot *slot = service_slot();
    if (slot == nullptr) return -1;
    if (hlx_cloud_socket_sendto(slot, text, u32(strlen(text)), 0, nullptr, 0) < 0) return -1;
    return hlx_cloud_socket_sendto(slot, "\n", 1, 0, nullptr, 0) < 0 ? -1 : 0;
}

// Runs in the cloud task, queued by hlx_cloud_upload_data, and owns the text: it frees it whatever
// the send result.
void send_upload_data(void *text) {
    send_line(static_cast<char *>(text));
    cJSON_free(text);
}

// The port is turned into network order and the address is stored as given. Descriptor -1 means no
// socket is open yet, which send_heartbeat_data checks. PEMBA_OWNER makes read_data_handler route
// the slot's data here. If either allocation fails, both are released and null is returned.
cloud_socket_slot *new_slot(u8 kind, u32 address, u16 port) {
    cloud_socket_slot *slot = static_cast<cloud_socket_slot *>(mem_alloc_debug(sizeof(cloud_socket_slot)));
    lwip_sockaddr_in *a = static_cast<lwip_sockaddr_in *>(mem_alloc_debug(sizeof(lwip_sockaddr_in)));
    if (slot == nullptr || a == nullptr) {
        mem_free_debug(slot);
        mem_free_debug(a);
        return nullptr;
    }
    memset(slot, 0, sizeof *slot);
    memset(a, 0, sizeof *a);
    a->sin_family = LWIP_AF_INET;
    a->sin_port = lwip_htons(port);
    a->sin_addr.s_addr = address;
    slot->descriptor = -1;
    slot->address = a;
    slot->kind = kind;
    slot->owner = PEMBA_OWNER;
    return slot;
}

// 0, -1 when allocation failed; a server text that cannot be used leaves
// slot 1 absent.
int create_service_slot(cloud_socket_slot **slots) {
    char host[PEMBA_HOST_MAX + 1];
    u16 port;
    // A refused or unresolved server returns 0, not -1, so get_cloud_sockets reports no failure.
    // Slot 1 stays null, and because of that the next get_cloud_sockets call tries again.
    if (pemba_split_server(pemba_param.server.text, host, sizeof host, &port) != 0) {
        printf("pemba: server text refused\r\n");
        return 0;
    }
    u32 address;
    if (HTTPWrapperGetHostByName(host, &address) != 0) {
        printf("pemba: %s not resolved\r\n", host);
        return 0;
    }
    slots[1] = new_slot(HLX_CLOUD_KIND_PEMBA_TCP, address, port);
    return slots[1] != nullptr ? 0 : -1;
}

// Splits the byte stream at "\n" into g_line and hands each non-empty line to
// pemba_service_message, which decodes it in place. Bytes beyond the buffer's room are dropped
// until the next "\n", so an overlong line is handed on cut short. Example: "ab\ncd" delivers "ab"
// and keeps "cd" with length 2.
void service_text(const u8 *bytes, u32 length) {
    for (u32 i = 0; i < length; ++i) {
        if (bytes[i] == '\n') {
            g_line[g_line_length] = '\0';
            if (g_line_length > 0) pemba_service_message(g_line);
            g_line_length = 0;
        } else if (g_line_length + 1 < sizeof g_line) {
            g_line[g_line_length++] = char(bytes[i]);
        }
    }
    // A message without its "\n" is taken as it is once nothing else follows it.
    if (g_line_length > 0 && g_line[0] == '{' && g_line[g_line_length - 1] == '}') {
        g_line[g_line_length] = '\0';
        // Only text that parses as complete JSON is dispatched. A piece such as {"a":{} ends in
        // '}' but fails to parse, so it stays buffered for the rest.
        cJSON *probe = cJSON_ParseWithLength(g_line, g_line_length);
        if (probe != nullptr) {
            cJSON_Delete(probe);
            // The length is reset before dispatch. The terminator written above stays in place, so
            // the handler gets a complete string.
            g_line_length = 0;
            pemba_service_message(g_line);
        }
    }
}

}  // namespace

extern "C" {

// arguments is an optional product UUID text. Returns -1 when it is longer than PEMBA_TEXT_MAX or
// the copy cannot be allocated. Flash is written only when the UUID differs from the stored one,
// so a repeated init with the same UUID leaves the store untouched.
int hlx_pembaclode_init(void *arguments) {
    if (!g_initialised) {
        // Every cJSON allocation in the adapter goes through these hooks, including the printed
        // texts released later with cJSON_free.
        static cJSON_Hooks hooks = {mem_alloc_debug, mem_free_debug};
        cJSON_InitHooks(&hooks);
        memset(&pemba_param, 0, sizeof pemba_param);
        g_initialised = true;
    }
    pemba_store_load();
    const char *uuid = static_cast<const char *>(arguments);
    if (uuid == nullptr) return 0;
    u32 n = u32(strlen(uuid));
    if (n > PEMBA_TEXT_MAX) return -1;
    const pemba_text &stored = pemba_param.product_uuid;
    if (stored.text != nullptr && stored.length == n && memcmp(stored.text, uuid, n) == 0) return 0;
    char *copy = static_cast<char *>(mem_alloc_debug(n + 1));
    if (copy == nullptr) return -1;
    memcpy(copy, uuid, n + 1);
    // The old text is freed only after the copy succeeded, so an allocation failure keeps the
    // stored UUID.
    mem_free_debug(pemba_param.product_uuid.text);
    pemba_param.product_uuid.text = copy;
    pemba_param.product_uuid.length = n;
    pemba_store_save();
    return 0;
}

void hlx_pembacloud_finish(void) { pemba_param_free(&pemba_param); }

int hlx_cloud_start_config(void) { return 0; }

void *hlx_cloud_get_device_info(hlx_cloud_device_info *record) {
    if (record == nullptr) return nullptr;
    record->identity = pemba_param.feed_id.text;
    record->key = pemba_param.access_key.text;
    return record;
}

// Returns -1 for a null record or when server_state is not 1. Ops other than upload and the two
// responses are accepted with 0 and nothing is sent. The text is built here and only the send is
// queued; if queueing fails, the text is freed here and 0 is still returned.
int hlx_cloud_upload_data(void *data) {
    pemba_data *record = static_cast<pemba_data *>(data);
    if (record == nullptr || server_state != 1) return -1;
    if (record->op != PEMBA_OP_UPLOAD && record->op != PEMBA_OP_CONTROL_RESP && record->op != PEMBA_OP_SNAPSHOT_RESP)
        return 0;
    char *text = pemba_build_upload(record);
    // For the response ops, pemba_build_upload has already moved the attribute into the message
    // and nulled it. For an upload the attribute is unused and is deleted here.
    cJSON_Delete(record->attribute);
    record->attribute = nullptr;
    if (text == nullptr) return -1;
    if (hlx_task_callback_with_block(HLX_CLOUD_TASK_QUEUE, send_upload_data, text, 0) != 0) cJSON_free(text);
    return 0;
}

// Reschedules itself every PEMBA_HEARTBEAT_MS while slot 1 is open. An absent or closed slot, or a
// failed send, ends the chain. If the heartbeat text cannot be built, the chain continues without
// sending.
void send_heartbeat_data(void *slots) {
    pemba_slots = static_cast<cloud_socket_slot **>(slots);
    cloud_socket_slot *slot = service_slot();
    if (slot == nullptr || slot->descriptor == -1) return;
    char *text = pemba_build_heartbeat();
    if (text != nullptr) {
        int rc = send_line(text);
        cJSON_free(text);
        if (rc != 0) return;
    }
    hlx_task_add_timeout(HLX_CLOUD_TASK_QUEUE, PEMBA_HEARTBEAT_MS, send_heartbeat_data, slots);
}

// Retries get_sockets every PEMBA_CONNECT_RETRY_MS until it returns 0, then schedules the first
// heartbeat after the same delay.
void connect_pembacloud(void *slots) {
    auto **array = static_cast<cloud_socket_slot **>(slots);
    if (get_sockets(array) != 0) {
        hlx_task_add_timeout(HLX_CLOUD_TASK_QUEUE, PEMBA_CONNECT_RETRY_MS, connect_pembacloud, slots);
    } else {
        hlx_task_add_timeout(HLX_CLOUD_TASK_QUEUE, PEMBA_CONNECT_RETRY_MS, send_heartbeat_data, slots);
    }
}

// UDP slots owned by pemba go to the LAN handler and its other slots go to line assembly. Slots of
// other owners go to the generic handler. The read record is freed in every non-null case.
void read_data_handler(cloud_read_data *read) {
    if (read == nullptr) return;
    cloud_socket_slot *slot = read->slot;
    if (slot != nullptr && slot->owner == PEMBA_OWNER) {
        if (slot->kind == HLX_CLOUD_KIND_UDP) {
            pemba_lan_packet(slot, read->bytes, read->length, &read->from);
        } else {
            service_text(read->bytes, read->length);
        }
    } else {
        hlx_cloud_socket_data_handler(read);
    }
    free_read_data(read);
}

// Creates only the slots that are missing or have no address, and keeps existing ones. Slot 1 is
// created only while a server text is bound. Returns -1 when an allocation failed.
int get_cloud_sockets(cloud_socket_slot **slots) {
    if (slots == nullptr) return -1;
    pemba_slots = slots;
    int rc = 0;
    if (slots[0] == nullptr || slots[0]->address == nullptr) {
        slots[0] = new_slot(HLX_CLOUD_KIND_UDP, LWIP_INADDR_ANY, PEMBA_LAN_PORT);
        if (slots[0] == nullptr) rc = -1;
    }
    if ((slots[1] == nullptr || slots[1]->address == nullptr) && pemba_param.server.text != nullptr &&
        create_service_slot(slots) != 0)
        rc = -1;
    hlx_cloud_get_custom_sockets(&slots[2], 3);
    return rc;
}

}  // extern "C"
