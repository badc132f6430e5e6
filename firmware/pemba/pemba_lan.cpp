// LAN discovery and binding on UDP port 80.
#include <stdio.h>
#include <string.h>

#include "cJSON.h"
#include "hlx_dns.h"
#include "hlx_mem.h"
#include "hlx_rtos.h"
#include "pemba_cloud.h"

namespace {

// Hand-offs of the connection start are tried this often, one tick apart.
constexpr int kHandOffTries = 100;

// The packet buffer is static storage reused by each call. JSON that does not fit the 512 bytes
// after the header is not sent, because pemba_lan_build returns 0.
void answer(cloud_socket_slot *slot, const lwip_sockaddr_in *to, u8 type, const char *json) {
    static u8 packet[PEMBA_LAN_HEADER + 512];
    u32 n = pemba_lan_build(type, json, u32(strlen(json)), packet, sizeof packet);
    if (n > 0) hlx_cloud_socket_sendto(slot, packet, n, 0, to, sizeof *to);
}

const char *text_or_empty(const pemba_text &t) { return t.text != nullptr ? t.text : ""; }

// Answers the sender with {"mac":"..","productuuid":..,"feedid":..}. The 18 bytes hold the 17
// characters of the MAC text plus the terminator.
void discovery(cloud_socket_slot *slot, const lwip_sockaddr_in *from) {
    const u8 *mac = wpa_supplicant_get_mac();
    char mac_text[18];
    snprintf(mac_text, sizeof mac_text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
             mac[5]);
    cJSON *o = cJSON_CreateObject();
    if (o == nullptr) return;
    cJSON_AddStringToObject(o, "mac", mac_text);
    cJSON_AddStringToObject(o, "productuuid", text_or_empty(pemba_param.product_uuid));
    cJSON_AddStringToObject(o, "feedid", text_or_empty(pemba_param.feed_id));
    char *json = cJSON_PrintUnformatted(o);
    cJSON_Delete(o);
    if (json == nullptr) return;
    answer(slot, from, PEMBA_LAN_DISCOVER_ANSWER, json);
    cJSON_free(json);
}

// Texts replaced by a write are freed in the cloud task, after every run of
// it that may still read them has finished.
void free_texts(void *texts) {
    pemba_param_t *old = static_cast<pemba_param_t *>(texts);
    pemba_param_free(old);
    mem_free_debug(old);
}

// Returns false and leaves slot untouched when the value is not a string, is longer than
// PEMBA_TEXT_MAX, or cannot be copied. Otherwise the previous text moves into *old so it can be
// freed later.
bool replace_text(pemba_text *slot, const cJSON *value, pemba_text *old) {
    if (!cJSON_IsString(value) || value->valuestring == nullptr) return false;
    u32 n = u32(strlen(value->valuestring));
    if (n > PEMBA_TEXT_MAX) return false;
    char *copy = static_cast<char *>(mem_alloc_debug(n + 1));
    if (copy == nullptr) return false;
    memcpy(copy, value->valuestring, n + 1);
    *old = *slot;
    slot->text = copy;
    slot->length = n;
    return true;
}

// Cancels a pending heartbeat on these slots, then tries to queue connect_pembacloud up to
// kHandOffTries times.
void start_connection(cloud_socket_slot **slots) {
    hlx_task_untimeout(HLX_CLOUD_TASK_QUEUE, send_heartbeat_data, slots);
    for (int i = 0; i < kHandOffTries; ++i) {
        if (hlx_task_callback_with_block(HLX_CLOUD_TASK_QUEUE, connect_pembacloud, slots, 0) == 0) return;
        vTaskDelay(1);
    }
    printf("pemba: connection start refused\r\n");
}

// Updates the access key, the feed id and the server, which is the first element of the "server"
// array. Once the JSON parses, the answer is always code 0, even when nothing was replaced or
// saving failed. The connection starts only when the save succeeded and no feed id was bound
// before, so re-binding a bound device does not restart it.
void write_binding(cloud_socket_slot *slot, const lwip_sockaddr_in *from, const char *json, u32 json_length,
                   cloud_socket_slot **slots) {
    const bool had_feed = pemba_param.feed_id.text != nullptr;
    cJSON *o = cJSON_ParseWithLength(json, json_length);
    if (o == nullptr) {
        answer(slot, from, PEMBA_LAN_WRITE_ANSWER, "{\"code\":1,\"msg\":\"parse json data failed.\"}");
        return;
    }
    pemba_param_t *old = static_cast<pemba_param_t *>(mem_alloc_debug(sizeof(pemba_param_t)));
    if (old != nullptr) {
        memset(old, 0, sizeof *old);
        replace_text(&pemba_param.access_key, cJSON_GetObjectItemCaseSensitive(o, "accesskey"), &old->access_key);
        replace_text(&pemba_param.feed_id, cJSON_GetObjectItemCaseSensitive(o, "feedid"), &old->feed_id);
        const cJSON *server = cJSON_GetObjectItemCaseSensitive(o, "server");
        if (cJSON_IsArray(server)) replace_text(&pemba_param.server, cJSON_GetArrayItem(server, 0), &old->server);
        // If queueing fails, the old texts are freed right away.
        if (hlx_task_callback_with_block(HLX_CLOUD_TASK_QUEUE, free_texts, old, 0) != 0) free_texts(old);
    }
    cJSON_Delete(o);
    const bool stored = pemba_store_save() == 0;
    answer(slot, from, PEMBA_LAN_WRITE_ANSWER, "{\"code\":0}");
    if (stored && !had_feed && slots != nullptr) start_connection(slots);
}

}  // namespace

extern cloud_socket_slot **pemba_slots;

extern "C" {

// Reads the type from byte 13 and takes everything after the 19-byte header as JSON. Nothing else
// in the header is checked.
int pemba_lan_parse(const u8 *bytes, u32 length, u8 *type, const char **json, u32 *json_length) {
    if (bytes == nullptr || length < PEMBA_LAN_HEADER) return -1;
    *type = bytes[13];
    *json = reinterpret_cast<const char *>(bytes + PEMBA_LAN_HEADER);
    *json_length = length - PEMBA_LAN_HEADER;
    return 0;
}

u32 pemba_lan_build(u8 type, const char *json, u32 json_length, u8 *out, u32 capacity) {
    // The first test keeps the subtraction from wrapping.
    if (json_length > capacity || capacity - json_length < PEMBA_LAN_HEADER) return 0;
    memset(out, 0, PEMBA_LAN_HEADER);
    out[0] = 0xAA;
    out[1] = 0x55;
    // Byte 4 holds the low 8 bits of json_length + 6. Bytes 17 and 18 are 'O' and 'K'.
    out[4] = u8(json_length + 6);
    out[13] = type;
    out[17] = 0x4F;
    out[18] = 0x4B;
    memcpy(out + PEMBA_LAN_HEADER, json, json_length);
    u32 n = PEMBA_LAN_HEADER + json_length;
    u8 sum = 0;
    // The checksum is the 8-bit sum of bytes 13 through the end. Example: type 2 with "{}" gives
    // 2+79+75+123+125 = 404, so byte 12 is 148.
    for (u32 i = 13; i < n; ++i) sum = u8(sum + out[i]);
    out[12] = sum;
    return n;
}

// Packets of other types are ignored. pemba_slots is passed so that a first binding can start the
// connection.
void pemba_lan_packet(cloud_socket_slot *slot, const u8 *bytes, u32 length, const lwip_sockaddr_in *from) {
    u8 type;
    const char *json;
    u32 json_length;
    if (pemba_lan_parse(bytes, length, &type, &json, &json_length) != 0) return;
    if (type == PEMBA_LAN_DISCOVER) {
        discovery(slot, from);
    } else if (type == PEMBA_LAN_WRITE) {
        write_binding(slot, from, json, json_length, pemba_slots);
    }
}

}  // extern "C"
