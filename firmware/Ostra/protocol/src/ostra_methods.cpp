// Ostra messages in memory: creation with the next sequence number, readers of
// the answers, and release. Every creator copies what it is given, so the
// caller's buffers may go away once it returns.
#include "ostra_methods.h"

#include <stdio.h>
#include <string.h>

#include "hlx_mem.h"

// Shared by every creator: each new packet takes the current value and increments it, starting
// from 1 and wrapping to 0 after the 32-bit maximum.
uint32_t connect_seq = 1;

namespace {

#define OSTRA_PARAM_ERROR() printf("%s:%d param error\r\n", __func__, __LINE__)
#define OSTRA_MALLOC_ERROR() printf("%s:%d malloc error\r\n", __func__, __LINE__)

// A text fits when it is present and has at most max characters; reads at
// most max + 1 bytes of it.
bool text_fits(const char *text, size_t max) {
    // Example with max 17: "aa:bb:cc:dd:ee:ff" has its terminator at index 17 and fits; one more
    // character fails. The strcpy calls below rely on this bound.
    if (text == nullptr) return false;
    for (size_t i = 0; i <= max; ++i)
        if (text[i] == '\0') return true;
    return false;
}

// The spare bytes are zeroed. copy_out asks for one, so copied command data is terminated if read
// as text.
uint8_t *copy_bytes(const uint8_t *data, uint32_t length, uint32_t spare) {
    auto *copy = static_cast<uint8_t *>(mem_alloc_debug(length + spare));
    if (copy == nullptr) return nullptr;
    memcpy(copy, data, length);
    if (spare != 0) memset(copy + length, 0, spare);
    return copy;
}

// Creates the packet and gives it a copy of data as its request data.
data_packet *packet_with_data(uint8_t flag, uint16_t optype, const uint8_t *data, uint32_t length) {
    // Empty data is rejected before a packet, and so a sequence number, is taken. A later copy
    // failure still consumes the number.
    if (data == nullptr || length == 0) {
        OSTRA_PARAM_ERROR();
        return nullptr;
    }
    data_packet *packet = create_packet_base(flag, optype);
    if (packet == nullptr) return nullptr;
    packet->data = copy_bytes(data, length, 0);
    if (packet->data == nullptr) {
        OSTRA_MALLOC_ERROR();
        data_packet_destroy(&packet);
        return nullptr;
    }
    packet->data_length = length;
    return packet;
}

int check_answer(const data_packet *packet, uint16_t optype, uint16_t second_optype) {
    // A nonzero result takes precedence over an optype mismatch. Passing the same optype twice
    // accepts only that one.
    if (packet->result != 0) return packet->result;
    if (packet->optype != optype && packet->optype != second_optype) return OSTRA_ERR_NO_DATA;
    return 0;
}

int copy_out(const uint8_t *data, uint32_t length, uint8_t **copy, uint32_t *out_length) {
    if (data == nullptr || length == 0) {
        printf("%s:%d no command data\r\n", __func__, __LINE__);
        return OSTRA_ERR_NO_DATA;
    }
    *copy = copy_bytes(data, length, 1);
    if (*copy == nullptr) {
        OSTRA_MALLOC_ERROR();
        return OSTRA_ERR_MEMORY;
    }
    *out_length = length;
    return 0;
}

}  // namespace

data_packet *create_packet_base(uint8_t flag, uint16_t optype) {
    auto *packet = static_cast<data_packet *>(mem_alloc_debug(sizeof(data_packet)));
    if (packet == nullptr) {
        OSTRA_MALLOC_ERROR();
        return nullptr;
    }
    // Zeroing leaves every pointer null and every count 0, which data_packet_destroy relies on
    // when a half-built packet is released.
    memset(packet, 0, sizeof(*packet));
    packet->flag = flag;
    packet->optype = optype;
    // The number is taken at creation, even if a later step fails and the packet is destroyed.
    packet->sequence = connect_seq++;
    return packet;
}

data_packet *create_packet_reginfo_req(const char *mac_text, int sign_alg) {
    // strcpy below copies at most OSTRA_MAC_TEXT_MAX characters plus the terminator because of
    // this check.
    if (!text_fits(mac_text, OSTRA_MAC_TEXT_MAX)) {
        OSTRA_PARAM_ERROR();
        return nullptr;
    }
    data_packet *packet = create_packet_base(OSTRA_FLAG_DEVICE, OSTRA_OP_REGINFO);
    if (packet == nullptr) return nullptr;
    strcpy(packet->text, mac_text);
    packet->sign_alg = sign_alg;
    return packet;
}

data_packet *create_packet_hw_active_req(const char *device_id, const char *config_text, int sign_alg) {
    // Both texts are checked before any packet or sequence number is taken.
    if (!text_fits(device_id, OSTRA_TEXT_MAX) || !text_fits(config_text, OSTRA_TEXT_MAX)) {
        OSTRA_PARAM_ERROR();
        return nullptr;
    }
    data_packet *packet = create_packet_base(OSTRA_FLAG_DEVICE, OSTRA_OP_ACTIVE);
    if (packet == nullptr) return nullptr;
    strcpy(packet->text, device_id);
    strcpy(packet->config_text, config_text);
    packet->number1 = 1;
    packet->sign_alg = sign_alg;
    return packet;
}

data_packet *create_packet_aeskey_req(const char *text, int sign_alg) {
    if (!text_fits(text, OSTRA_TEXT_MAX)) {
        OSTRA_PARAM_ERROR();
        return nullptr;
    }
    data_packet *packet = create_packet_base(OSTRA_FLAG_DEVICE, OSTRA_OP_AESKEY);
    if (packet == nullptr) return nullptr;
    strcpy(packet->text, text);
    packet->sign_alg = sign_alg;
    return packet;
}

data_packet *create_packet_functime_req(void) { return create_packet_base(OSTRA_FLAG_DEVICE, OSTRA_OP_FUNCTIME); }

data_packet *create_packet_keepalive_req(void) { return create_packet_base(OSTRA_FLAG_DEVICE, OSTRA_OP_KEEPALIVE); }

data_packet *create_packet_datasave_req(uint32_t number2, uint32_t number1, const ostra_datasave_entry *entries,
                                        uint32_t count) {
    // All checks run before create_packet_base, so a rejected call consumes no sequence number.
    if (count != 0 && entries == nullptr) {
        OSTRA_PARAM_ERROR();
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].data == nullptr && entries[i].length != 0) {
            OSTRA_PARAM_ERROR();
            return nullptr;
        }
    }
    // Guards the count * sizeof multiplication of the allocation against wrapping.
    if (count > UINT32_MAX / sizeof(ostra_datasave_entry)) {
        OSTRA_PARAM_ERROR();
        return nullptr;
    }
    data_packet *packet = create_packet_base(OSTRA_FLAG_DEVICE, OSTRA_OP_DATASAVE);
    if (packet == nullptr) return nullptr;
    packet->number1 = number1;
    packet->number2 = number2;
    // Note the argument order: number2 comes first in the parameters.
    if (count == 0) return packet;
    packet->entries = static_cast<ostra_datasave_entry *>(mem_alloc_debug(count * sizeof(ostra_datasave_entry)));
    if (packet->entries == nullptr) {
        OSTRA_MALLOC_ERROR();
        data_packet_destroy(&packet);
        return nullptr;
    }
    memset(packet->entries, 0, count * sizeof(ostra_datasave_entry));
    // The count is set before the copies, so destroying on a partial failure visits every entry;
    // uncopied ones are still null from the memset.
    packet->entry_count = count;
    for (uint32_t i = 0; i < count; ++i) {
        packet->entries[i].number = entries[i].number;
        // Entries of zero length keep null data and length 0, even if the caller passed a data
        // pointer.
        if (entries[i].length == 0) continue;
        packet->entries[i].data = copy_bytes(entries[i].data, entries[i].length, 0);
        if (packet->entries[i].data == nullptr) {
            OSTRA_MALLOC_ERROR();
            data_packet_destroy(&packet);
            return nullptr;
        }
        packet->entries[i].length = entries[i].length;
    }
    return packet;
}

data_packet *create_packet_pushmsg_req(uint32_t number, const uint8_t *data, uint32_t length) {
    data_packet *packet = packet_with_data(OSTRA_FLAG_DEVICE, OSTRA_OP_PUSHMSG, data, length);
    if (packet != nullptr) packet->number1 = number;
    return packet;
}

data_packet *create_packet_command_req(const uint8_t *data, uint32_t length) {
    return packet_with_data(OSTRA_FLAG_DEVICE, OSTRA_OP_COMMAND, data, length);
}

data_packet *create_packet_command_respond(const uint8_t *data, uint32_t length) {
    if (data == nullptr || length == 0) {
        OSTRA_PARAM_ERROR();
        return nullptr;
    }
    // The service flag marks this as the answer to a service command. Its counter-drawn sequence
    // is expected to be replaced by the caller, as command_async_callback does.
    data_packet *packet = create_packet_base(OSTRA_FLAG_SERVICE, OSTRA_OP_COMMAND);
    if (packet == nullptr) return nullptr;
    if (fill_packet_command_res(packet, data, length) != 0) {
        OSTRA_MALLOC_ERROR();
        data_packet_destroy(&packet);
        return nullptr;
    }
    return packet;
}

int fill_packet_command_res(data_packet *packet, const uint8_t *data, uint32_t length) {
    if (packet == nullptr || data == nullptr || length == 0) return OSTRA_ERR_PARAM;
    // The copy is made before the old answer is freed, so on failure the packet keeps its previous
    // res_data.
    uint8_t *copy = copy_bytes(data, length, 0);
    if (copy == nullptr) return OSTRA_ERR_MEMORY;
    mem_free_debug(packet->res_data);
    packet->res_data = copy;
    packet->res_data_length = length;
    return 0;
}

int get_iotidandtoken(const data_packet *packet, uint8_t *iotid, uint32_t iotid_size, uint8_t *token,
                      uint32_t token_size) {
    // Buffer sizes are checked before any byte is copied.
    if (packet == nullptr || iotid == nullptr || token == nullptr || iotid_size < OSTRA_IOTID_LEN ||
        token_size < OSTRA_TOKEN_LEN)
        return OSTRA_ERR_PARAM;
    // Either activation optype is accepted.
    int rc = check_answer(packet, OSTRA_OP_ACTIVE, OSTRA_OP_ACTIVE2);
    if (rc != 0) return rc;
    memcpy(iotid, packet->iotid, OSTRA_IOTID_LEN);
    memcpy(token, packet->token, OSTRA_TOKEN_LEN);
    return 0;
}

int get_server_key(const data_packet *packet, uint8_t *key, uint32_t key_size) {
    if (packet == nullptr || key == nullptr || key_size < OSTRA_KEY_LEN) return OSTRA_ERR_PARAM;
    int rc = check_answer(packet, OSTRA_OP_AESKEY, OSTRA_OP_AESKEY);
    if (rc != 0) return rc;
    memcpy(key, packet->server_key, OSTRA_KEY_LEN);
    return 0;
}

int get_funcutil_timestamp(const data_packet *packet, uint64_t *timestamp) {
    if (packet == nullptr || timestamp == nullptr) return OSTRA_ERR_PARAM;
    int rc = check_answer(packet, OSTRA_OP_FUNCTIME, OSTRA_OP_FUNCTIME);
    if (rc != 0) return rc;
    *timestamp = packet->timestamp;
    return 0;
}

int get_common_result(const data_packet *packet) {
    if (packet == nullptr) return OSTRA_ERR_PARAM;
    return packet->result;
}

int get_command_content(const data_packet *packet, uint8_t **copy, uint32_t *length) {
    if (packet == nullptr || copy == nullptr || length == nullptr) return OSTRA_ERR_PARAM;
    int rc = check_answer(packet, OSTRA_OP_COMMAND, OSTRA_OP_COMMAND);
    if (rc != 0) return rc;
    // Hands out a new copy with one extra zero byte; the caller frees it.
    return copy_out(packet->data, packet->data_length, copy, length);
}

int get_command_res(const data_packet *packet, uint8_t **copy, uint32_t *length) {
    if (packet == nullptr || copy == nullptr || length == nullptr) return OSTRA_ERR_PARAM;
    int rc = check_answer(packet, OSTRA_OP_COMMAND, OSTRA_OP_COMMAND);
    if (rc != 0) return rc;
    return copy_out(packet->res_data, packet->res_data_length, copy, length);
}

void data_packet_destroy(data_packet **packet) {
    if (packet == nullptr || *packet == nullptr) return;
    data_packet *p = *packet;
    // Entry data is freed only up to entry_count.
    for (uint32_t i = 0; i < p->entry_count; ++i) mem_free_debug(p->entries[i].data);
    mem_free_debug(p->entries);
    mem_free_debug(p->data);
    mem_free_debug(p->res_data);
    mem_free_debug(p);
    *packet = nullptr;
}
