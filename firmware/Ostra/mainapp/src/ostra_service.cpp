// Messages of each step of an Ostra connection. Runs in the connector's task.
//
// Secrets learnt from the service (device key, token) are never written to
// the log: only their lengths are.
#include "ostra_service.h"

#include <stdio.h>
#include <string.h>

#include "hlx_dns.h"
#include "hlx_mem.h"
#include "ostra_core.h"
#include "ostra_methods.h"
#include "ostra_port.h"

extern "C" {

// Returns OSTRA_ERR_NOT_CREATED for a null packet, so a creator's result can be passed straight
// in. The packet itself stays with the caller; only the stream encoded from it goes to
// cloud_network_send.
int service_send_packet(network_context *context, data_packet *packet) {
    if (packet == nullptr) return OSTRA_ERR_NOT_CREATED;
    byte_stream *stream = socket_stream_encode(context->handle, packet);
    if (stream == nullptr) return OSTRA_ERR_NOT_ENCODED;
    return cloud_network_send(context, stream);
}

// The packet is destroyed whatever the send returns. A null packet from a failed creator is also
// fine, because data_packet_destroy returns early on a null packet.
static int send_and_free(network_context *context, data_packet *packet) {
    int rc = service_send_packet(context, packet);
    data_packet_destroy(&packet);
    return rc;
}

int service_send_getreginfo(network_context *context) {
    const u8 *mac = wpa_supplicant_get_mac();
    char text[18];
    // Six two-digit lowercase hex pairs joined by colons make 17 characters. With the terminator
    // they fill text[18] exactly, e.g. "0a:1b:2c:3d:4e:5f". The creator copies the text, so this
    // stack buffer may end with the function.
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return send_and_free(context, create_packet_reginfo_req(text, OSTRA_SIGN_ALG));
}

int service_send_active(network_context *context) {
    // A missing config becomes the empty string because create_packet_hw_active_req refuses null
    // texts (text_fits fails on null).
    const char *config = static_cast<const char *>(cOstra_init_arg[5]);
    return send_and_free(context,
                         create_packet_hw_active_req(context->handle->device_id, config ? config : "", OSTRA_SIGN_ALG));
}

// Decodes one message from the event and returns 1 when no whole message comes out (incomplete or
// fatal). A wrong optype becomes OSTRA_ERR_UNEXPECTED even when the answer carried its own error.
// A successful answer is accepted only for activation (logged) or registration (its id and key
// stored in the handle); any other optype with result 0 is unexpected.
int service_praser_selfdata(network_context *context, const network_event *event, u16 expected_optype) {
    data_packet *packet = socket_stream_decode(context->handle, event->data, event->length);
    if (packet == nullptr) return 1;
    int rc = packet->result;
    if (packet->optype != expected_optype) {
        rc = OSTRA_ERR_UNEXPECTED;
    } else if (rc == 0 && (packet->optype == OSTRA_OP_ACTIVE || packet->optype == OSTRA_OP_ACTIVE2)) {
        hex_base64_print("IOTID:", packet->iotid, OSTRA_IOTID_LEN);
        printf("TOKEN: %u bytes\r\n", static_cast<unsigned>(OSTRA_TOKEN_LEN));
    } else if (rc == 0 && packet->optype == OSTRA_OP_REGINFO) {
        printf("%s:%d device_id:%s\r\n", __func__, __LINE__, packet->device_id);
        printf("device key: %u bytes\r\n", static_cast<unsigned>(OSTRA_KEY_LEN));
        // The whole device_id array is copied, then a terminator is forced at OSTRA_DEVICE_ID_MAX.
        // The stored id is therefore a bounded string whatever the packet held.
        memcpy(context->handle->device_id, packet->device_id, sizeof context->handle->device_id);
        context->handle->device_id[OSTRA_DEVICE_ID_MAX] = '\0';
        memcpy(context->handle->device_key, packet->device_key, OSTRA_KEY_LEN);
    } else if (rc == 0) {
        rc = OSTRA_ERR_UNEXPECTED;
    }
    data_packet_destroy(&packet);
    return rc;
}

// Reuses the received command as its own answer, so its sequence, optype and service flag go back
// unchanged. The command data copy is freed right after execution. A command counts as answered
// only when execution returned 0 with a non-empty answer that was copied into res_data. The answer
// buffer is freed afterwards because fill_packet_command_res keeps its own copy.
static void answer_command(network_context *context, data_packet *packet) {
    u8 *data = nullptr;
    u32 length = 0;
    u8 *answer = nullptr;
    u32 answer_length = 0;
    int rc = get_command_content(packet, &data, &length);
    if (rc == 0) rc = command_execute_sync(data, length, &answer, &answer_length);
    mem_free_debug(data);
    if (rc == 0 && answer != nullptr && answer_length > 0 && fill_packet_command_res(packet, answer, answer_length) == 0) {
        packet->result = 0;
    } else {
        // The service learns that its command failed; no answer data goes back.
        mem_free_debug(packet->res_data);
        packet->res_data = nullptr;
        packet->res_data_length = 0;
        packet->result = OSTRA_ERR_COMMAND;
    }
    mem_free_debug(answer);
    if (service_send_packet(context, packet) != 0) printf("%s:%d send command respond error\r\n", __func__, __LINE__);
}

static void dispatch(network_context *context, data_packet *packet) {
    printf("%s:%d receive packet optype:%x seq:%d\r\n", __func__, __LINE__, packet->optype,
           static_cast<int>(packet->sequence));
    // Messages with the service flag are the service's own requests; only commands among them are
    // answered, the rest are dropped.
    if (packet->flag == OSTRA_FLAG_SERVICE) {
        if (packet->optype == OSTRA_OP_COMMAND) answer_command(context, packet);
    } else if (packet->optype != OSTRA_OP_KEEPALIVE) {
        if (cloud_timer_exec_ahead(context->timer, packet->sequence, 2, packet) != 0)
            printf("%s:%d not found timer optype:%x\r\n", __func__, __LINE__, packet->optype);
    }
}

// Only the first decode appends the event's bytes. Later calls with null and 0 drain messages
// already buffered, so one read carrying several messages dispatches each. A fatal handle error
// (bad length, no memory) stops the loop and leaves the remaining bytes unread.
void service_praser_receive(network_context *context, const network_event *event) {
    data_packet *packet = socket_stream_decode(context->handle, event->data, event->length);
    while (packet != nullptr) {
        dispatch(context, packet);
        data_packet_destroy(&packet);
        if (context->handle->error != 0) return;
        packet = socket_stream_decode(context->handle, nullptr, 0);
    }
}

// Always reschedules itself. After a creation failure it retries in NET_HEARTBEAT_RETRY ticks;
// otherwise the next heartbeat comes NET_KEEPALIVE_PERIOD ticks later, even if encoding or sending
// failed.
void service_send_heartbeat(void *ctx) {
    network_context *context = static_cast<network_context *>(ctx);
    data_packet *packet = create_packet_keepalive_req();
    if (packet == nullptr) {
        printf("%s:%d create_packet error\n\r\n", __func__, __LINE__);
        network_timer_set(context->timer, platform_get_systick() + NET_HEARTBEAT_RETRY, context, service_send_heartbeat);
        return;
    }
    byte_stream *stream = socket_stream_encode(context->handle, packet);
    // The packet can go as soon as it is encoded, since the stream holds its own bytes.
    data_packet_destroy(&packet);
    if (stream == nullptr) {
        printf("%s:%d heartbeat encode error\n\r\n", __func__, __LINE__);
    } else if (cloud_network_send(context, stream) == 0) {
        printf("send a heartbeat\r\n");
    }
    network_timer_set(context->timer, platform_get_systick() + NET_KEEPALIVE_PERIOD, context, service_send_heartbeat);
}

// Sends through the global network_handle, and does nothing without one or without answer data.
void command_async_callback(u32 sequence, const u8 *data, u32 length) {
    if (data == nullptr || length == 0 || network_handle == nullptr) return;
    data_packet *packet = create_packet_command_respond(data, length);
    if (packet == nullptr) {
        printf("%s:%d create cmd respond packet error\r\n", __func__, __LINE__);
        return;
    }
    // The creator drew a fresh number from the shared counter. The command's sequence replaces it
    // so the service can pair the answer with its command.
    packet->sequence = sequence;
    packet->result = 0;
    if (send_and_free(network_handle, packet) == 0) {
        printf("%s:%d send a command respond ok\r\n", __func__, __LINE__);
    } else {
        printf("%s:%d send command respond error\r\n", __func__, __LINE__);
    }
}

}  // extern "C"
