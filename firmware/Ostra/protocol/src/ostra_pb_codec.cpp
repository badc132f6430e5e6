// Ostra message bodies. A body is field 2 (the optype), field 1 (the base
// message) and field 4 (the optype's own message). Fields 1 and 4 are written
// behind a 4-byte slot that is filled with key and length once the content is
// known, so a body is built in one pass; when it does not fit the capacity is
// grown and the body built again.
#include "ostra_pb_codec.h"

#include <stdio.h>
#include <string.h>

#include "hlx_mem.h"
#include "ostra_port.h"

namespace {

// Largest header_room that probuf_message_encode accepts; a larger value returns OSTRA_ERR_PARAM
// before anything is allocated.
constexpr uint32_t kMaxHeaderRoom = 200;
// Body capacity tried first, and the amount added on each retry, so encode tries 200, 400, 600,
// 800, 1000 and 1200 bytes: six attempts at most.
constexpr uint32_t kCapacityStep = 200;
// Last body capacity encode tries. Also the scratch size at or above which a data-save entry that
// still does not fit is refused.
constexpr uint32_t kMaxCapacity = 1200;
// Bytes reserved in front of a nested field's content; close_nested writes the field key and
// content length into them once the content is known.
constexpr uint32_t kSlot = 4;
// First scratch size for one data-save entry. Doubling gives 128, 256, 512, 1024 and then 2048; a
// failure at 2048 (at least kMaxCapacity) ends with OSTRA_ERR_TOO_LARGE.
constexpr uint32_t kScratchInitial = 128;
// Size of the stack buffers for AES output: ciphertext in put_encrypted and plaintext in the
// decoders.
constexpr uint32_t kAesCapacity = 64;
// An encrypted server key must be shorter than this many bytes, which is checked before decrypting
// into a kAesCapacity buffer.
constexpr uint32_t kKeyExchangeLimit = 64;
// Fixed texts of the activation request.
constexpr char kActiveName[] = "Didevarir";
constexpr char kActiveSerial[] = "20180101";
constexpr char kActiveVersion[] = "1.2.3.4-4.3.2.1";
constexpr char kActiveMac[] = "00:11:22:33:44:55";
constexpr char kActiveAddress[] = "1.1.1.1";

// Cursor over a fixed output buffer. The put_ helpers pass buf, capacity and &pos to the protobuf
// writers, which advance pos past what they add, so pos is the number of bytes written so far.
struct Writer {
    uint8_t *buf;
    uint32_t capacity;
    uint32_t pos;
};

// Writes a numeric field and returns the protobuf writer's result unchanged, so any failure
// propagates to encode.
int put_number(Writer &w, uint32_t field, uint64_t value) {
    return protobuf_set_number(w.buf, w.capacity, &w.pos, field, value);
}

int put_binary(Writer &w, uint32_t field, const void *data, uint32_t length) {
    return protobuf_set_binary(w.buf, w.capacity, &w.pos, field, static_cast<const uint8_t *>(data), length);
}

// The text must be zero-terminated; its bytes go out without the terminator as a length-delimited
// field.
int put_text(Writer &w, uint32_t field, const char *text) {
    return put_binary(w, field, text, static_cast<uint32_t>(strlen(text)));
}

// Reserves the key-and-length slot of a nested field; returns its position.
int open_nested(Writer &w, uint32_t *slot) {
    // Returning OSTRA_ERR_TOO_LARGE here, rather than another code, is what lets
    // probuf_message_encode retry with a larger capacity.
    if (w.capacity - w.pos < kSlot) return OSTRA_ERR_TOO_LARGE;
    *slot = w.pos;
    w.pos += kSlot;
    return 0;
}

// Content length is what was written after the slot: a slot at 10 with pos at 30 gives 30 - 10 - 4
// = 16 bytes. Any failure to encode key and length into the slot is reported as too large, which
// triggers a retry.
int close_nested(Writer &w, uint32_t slot, uint32_t field) {
    if (protobuf_set_bin_length(w.buf + slot, field, w.pos - slot - kSlot) != 0) return OSTRA_ERR_TOO_LARGE;
    return 0;
}

// Writes the most significant byte first, so 0x01020304 becomes 01 02 03 04.
void put_be32(uint8_t *out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// Field of AES[key](plain), written as a length-delimited field.
int put_encrypted(Writer &w, uint32_t field, const uint8_t *key, const uint8_t *plain, uint32_t length) {
    // cipher_length carries the capacity in and the produced length out. A failed encryption or an
    // output over 64 bytes is reported as too large, so encode goes through every capacity and
    // then ends with OSTRA_ERR_TOO_LARGE.
    uint8_t cipher[kAesCapacity];
    uint32_t cipher_length = sizeof(cipher);
    if (aes_cbc128_encrypt(key, plain, length, cipher, &cipher_length) != 0 || cipher_length > sizeof(cipher))
        return OSTRA_ERR_TOO_LARGE;
    return put_binary(w, field, cipher, cipher_length);
}

// AES[K0](product id, random), both big-endian.
int put_token_form(Writer &w, uint32_t field, const client_handle *handle, uint32_t random) {
    // The same random value is also written unencrypted by the callers: field 6 in put_active and
    // field 3 in put_reginfo.
    uint8_t plain[8];
    put_be32(plain, handle->product_id);
    put_be32(plain + 4, random);
    return put_encrypted(w, field, handle->product_key, plain, sizeof(plain));
}

// AES[key](text zero-padded to a multiple of 4, random big-endian).
int put_text_form(Writer &w, uint32_t field, const uint8_t *key, const char *text, uint32_t random) {
    // Text longer than OSTRA_TEXT_MAX is cut at 32 bytes, and the memset makes the padding zero.
    // Example: "abcde" has length 5, padded to 8, with the random at bytes 8-11, so 12 bytes are
    // encrypted.
    uint8_t plain[OSTRA_TEXT_MAX + 4 + 4];
    uint32_t length = 0;
    while (length < OSTRA_TEXT_MAX && text[length] != '\0') ++length;
    uint32_t padded = (length + 3u) & ~3u;
    memset(plain, 0, sizeof(plain));
    memcpy(plain, text, length);
    put_be32(plain + padded, random);
    return put_encrypted(w, field, key, plain, padded + 4);
}

// Writes the base message as field 1. A service answer carries only its result; a device request
// carries the product id and, except for activation, the iotid, the token and, outside mode 1, the
// bind iotid.
int put_base(Writer &w, const client_handle *handle, const data_packet *packet) {
    uint32_t slot = 0;
    int rc = open_nested(w, &slot);
    if (rc != 0) return rc;
    if (packet->flag == OSTRA_FLAG_SERVICE) {
        // The detour through int64_t sign-extends a negative result into a 64-bit value.
        rc = put_number(w, 1, static_cast<uint64_t>(static_cast<int64_t>(packet->result)));
    } else {
        rc = put_number(w, 1, handle->product_id);
        bool active = packet->optype == OSTRA_OP_ACTIVE || packet->optype == OSTRA_OP_ACTIVE2;
        if (rc == 0 && !active) rc = put_binary(w, 4, handle->iotid, OSTRA_IOTID_LEN);
        if (rc == 0 && !active) rc = put_binary(w, 5, handle->token, OSTRA_TOKEN_LEN);
        if (rc == 0 && !active && handle->mode != 1) rc = put_binary(w, 6, handle->bind_iotid, OSTRA_IOTID_LEN);
    }
    // The slot is closed only on success; after an error the caller discards the whole block
    // anyway.
    return rc != 0 ? rc : close_nested(w, slot, 1);
}

// Field numbers are written out of order, in this fixed sequence. Field 7 depends on the mode:
// mode 1 sends packet->text encrypted under the device key, and other modes send token_text as
// given, which check_encodable has already required to be non-empty.
int put_active(Writer &w, const client_handle *handle, const data_packet *packet, uint32_t random) {
    int rc = put_text(w, 2, packet->text);
    if (rc == 0) rc = put_text(w, 4, packet->config_text);
    if (rc == 0) rc = put_text(w, 8, kActiveName);
    if (rc == 0) rc = put_text(w, 9, kActiveSerial);
    if (rc == 0) rc = put_text(w, 10, kActiveVersion);
    if (rc == 0) rc = put_text(w, 11, kActiveMac);
    if (rc == 0) rc = put_text(w, 12, kActiveAddress);
    if (rc == 0) rc = put_number(w, 3, packet->number1);
    if (rc == 0) rc = put_number(w, 5, OSTRA_SIGN_ALG);
    if (rc == 0) rc = put_number(w, 6, random);
    if (rc == 0) rc = put_token_form(w, 1, handle, random);
    if (rc != 0) return rc;
    if (handle->mode == 1) return put_text_form(w, 7, handle->device_key, packet->text, random);
    return put_text(w, 7, packet->token_text);
}

// Register-information body: the sign algorithm, the random, the product-key token form of that
// random, and packet->text in plain.
int put_reginfo(Writer &w, const client_handle *handle, const data_packet *packet, uint32_t random) {
    int rc = put_number(w, 4, OSTRA_SIGN_ALG);
    if (rc == 0) rc = put_number(w, 3, random);
    if (rc == 0) rc = put_token_form(w, 2, handle, random);
    if (rc == 0) rc = put_text(w, 1, packet->text);
    return rc;
}

// packet->text goes out twice: encrypted with the random under the device key as field 4, and in
// plain as field 1.
int put_aeskey(Writer &w, const client_handle *handle, const data_packet *packet, uint32_t random) {
    int rc = put_text_form(w, 4, handle->device_key, packet->text, random);
    if (rc == 0) rc = put_text(w, 1, packet->text);
    if (rc == 0) rc = put_number(w, 2, OSTRA_SIGN_ALG);
    if (rc == 0) rc = put_number(w, 3, random);
    return rc;
}

// One data-save entry {1: number, 2: data} in a scratch buffer that grows
// until the entry fits, then copied into the body as field 3.
int put_datasave_entry(Writer &w, const ostra_datasave_entry &entry) {
    uint32_t scratch_capacity = kScratchInitial;
    auto *scratch = static_cast<uint8_t *>(mem_alloc_debug(scratch_capacity));
    if (scratch == nullptr) return OSTRA_ERR_MEMORY;
    for (;;) {
        Writer entry_writer{scratch, scratch_capacity, 0};
        int rc = put_number(entry_writer, 1, entry.number);
        if (rc == 0) rc = put_binary(entry_writer, 2, entry.data, entry.length);
        if (rc == 0) {
            // The finished entry becomes field 3 of the body. A too-large error at this point
            // comes from the body's capacity, not the scratch, and propagates to encode's retry
            // loop.
            rc = put_binary(w, 3, scratch, entry_writer.pos);
            mem_free_debug(scratch);
            return rc;
        }
        // An entry that cannot fit the largest body is refused without growing further.
        if (scratch_capacity >= kMaxCapacity) {
            mem_free_debug(scratch);
            return OSTRA_ERR_TOO_LARGE;
        }
        // Doubling the scratch; memrealloc is given the old size together with the new one.
        uint32_t grown = scratch_capacity * 2;
        auto *bigger = static_cast<uint8_t *>(memrealloc(scratch, scratch_capacity, grown));
        if (bigger == nullptr) {
            mem_free_debug(scratch);
            return OSTRA_ERR_MEMORY;
        }
        scratch = bigger;
        scratch_capacity = grown;
    }
}

// Writes numbers 1 and 2, then one field 3 per entry in array order, stopping at the first
// failure; with zero entries only the two numbers are written.
int put_datasave(Writer &w, const data_packet *packet) {
    int rc = put_number(w, 1, packet->number1);
    if (rc == 0) rc = put_number(w, 2, packet->number2);
    for (uint32_t i = 0; rc == 0 && i < packet->entry_count; ++i) rc = put_datasave_entry(w, packet->entries[i]);
    return rc;
}

int put_optype_body(Writer &w, const client_handle *handle, const data_packet *packet, uint32_t random) {
    // encodable only lets command packets through for the service flag, so a service answer is
    // just its answer data as field 1.
    if (packet->flag == OSTRA_FLAG_SERVICE) return put_binary(w, 1, packet->res_data, packet->res_data_length);
    switch (packet->optype) {
    case OSTRA_OP_ACTIVE:
    case OSTRA_OP_ACTIVE2: return put_active(w, handle, packet, random);
    case OSTRA_OP_REGINFO: return put_reginfo(w, handle, packet, random);
    case OSTRA_OP_PUSHMSG: {
        int rc = put_number(w, 2, packet->number1);
        return rc != 0 ? rc : put_binary(w, 1, packet->data, packet->data_length);
    }
    case OSTRA_OP_DATASAVE: return put_datasave(w, packet);
    case OSTRA_OP_COMMAND: return put_binary(w, 1, packet->data, packet->data_length);
    // Function-time requests have an empty optype message, so field 4 is written with length zero.
    case OSTRA_OP_FUNCTIME: return 0;
    case OSTRA_OP_AESKEY: return put_aeskey(w, handle, packet, random);
    default: return OSTRA_ERR_OPTYPE;
    }
}

// Fixed order: optype (field 2), base (field 1), then the optype's message (field 4). Any error
// stops the remaining steps.
int put_body(Writer &w, const client_handle *handle, const data_packet *packet, uint32_t random) {
    int rc = put_number(w, 2, packet->optype);
    if (rc == 0) rc = put_base(w, handle, packet);
    uint32_t slot = 0;
    if (rc == 0) rc = open_nested(w, &slot);
    if (rc == 0) rc = put_optype_body(w, handle, packet, random);
    if (rc == 0) rc = close_nested(w, slot, 4);
    return rc;
}

// Optypes whose device requests must name OSTRA_SIGN_ALG as their sign_alg.
bool needs_sign(uint16_t optype) {
    return optype == OSTRA_OP_ACTIVE || optype == OSTRA_OP_ACTIVE2 || optype == OSTRA_OP_REGINFO ||
           optype == OSTRA_OP_AESKEY;
}

// Keepalive is not listed, so a keepalive packet is refused by encode with OSTRA_ERR_OPTYPE.
bool encodable(const data_packet *packet) {
    if (packet->flag == OSTRA_FLAG_SERVICE) return packet->optype == OSTRA_OP_COMMAND;
    switch (packet->optype) {
    case OSTRA_OP_ACTIVE:
    case OSTRA_OP_ACTIVE2:
    case OSTRA_OP_REGINFO:
    case OSTRA_OP_PUSHMSG:
    case OSTRA_OP_DATASAVE:
    case OSTRA_OP_COMMAND:
    case OSTRA_OP_FUNCTIME:
    case OSTRA_OP_AESKEY: return true;
    default: return false;
    }
}

// Checks run in this order: flag (OSTRA_ERR_PARAM), optype (OSTRA_ERR_OPTYPE), sign algorithm
// (OSTRA_ERR_SIGN_ALG), activation token text (OSTRA_ERR_NO_DATA).
int check_encodable(const client_handle *handle, const data_packet *packet) {
    if (packet->flag != OSTRA_FLAG_DEVICE && packet->flag != OSTRA_FLAG_SERVICE) return OSTRA_ERR_PARAM;
    if (!encodable(packet)) return OSTRA_ERR_OPTYPE;
    if (packet->flag == OSTRA_FLAG_DEVICE && needs_sign(packet->optype) && packet->sign_alg != OSTRA_SIGN_ALG) {
        printf("%s:%d not support sign alg\r\n", __func__, __LINE__);
        return OSTRA_ERR_SIGN_ALG;
    }
    bool active = packet->optype == OSTRA_OP_ACTIVE || packet->optype == OSTRA_OP_ACTIVE2;
    // Outside mode 1, activation sends token_text in plain, so an empty one cannot be encoded.
    if (packet->flag == OSTRA_FLAG_DEVICE && active && handle->mode != 1 && packet->token_text[0] == '\0')
        return OSTRA_ERR_NO_DATA;
    return 0;
}

// ---- decoding ----

struct Field {
    // present separates an absent field from a zero one. data points into the buffer being decoded
    // and is not copied, so it is valid only while that buffer lives.
    bool present;
    uint32_t wire_type;
    uint64_t number;
    const uint8_t *data;
    uint32_t length;
};

// The last occurrence of each of fields 1-4 of one message.
struct Fields {
    // Indexed directly by field number; f[0] is never set.
    Field f[5];
};

// Fields numbered outside 1-4 are skipped, and a repeated field overwrites the earlier one.
int collect_field(void *context, uint32_t field, uint32_t wire_type, uint64_t number, const uint8_t *data,
                  uint32_t length) {
    auto *fields = static_cast<Fields *>(context);
    if (field < 1 || field > 4) return 0;
    fields->f[field] = Field{true, wire_type, number, data, length};
    return 0;
}

// Zeroing first leaves every field that the walk does not meet with present set to false.
bool collect(const uint8_t *data, uint32_t length, Fields *fields) {
    memset(fields, 0, sizeof(*fields));
    return for_each_protobuf(data, length, collect_field, fields) == 0;
}

// Wire type 0 is a varint and 2 is length-delimited, in protobuf terms.
bool is_number(const Field &f) { return f.present && f.wire_type == 0; }
bool is_bytes(const Field &f) { return f.present && f.wire_type == 2; }

// Data shorter than size leaves a zero tail, and longer data is cut: 10 bytes into 16 leaves 6
// zeros.
void copy_cut(uint8_t *out, uint32_t size, const Field &f) {
    memset(out, 0, size);
    memcpy(out, f.data, f.length < size ? f.length : size);
}

// Decrypts into out (capacity on entry, length on return).
bool decrypt(const uint8_t *key, const Field &f, uint8_t *out, uint32_t *out_length) {
    return aes_cbc128_decrypt(key, f.data, f.length, out, out_length) == 0;
}

// Field 1 holds the iotid and field 2 the token. Both are also kept in the handle, where put_base
// takes them for later requests.
int decode_active(client_handle *handle, data_packet *packet, const Fields &body) {
    if (!is_bytes(body.f[1]) || !is_bytes(body.f[2])) return OSTRA_ERR_FIELD_MISSING;
    copy_cut(packet->iotid, OSTRA_IOTID_LEN, body.f[1]);
    copy_cut(packet->token, OSTRA_TOKEN_LEN, body.f[2]);
    memcpy(handle->iotid, packet->iotid, OSTRA_IOTID_LEN);
    memcpy(handle->token, packet->token, OSTRA_TOKEN_LEN);
    return 0;
}

int decode_reginfo(client_handle *handle, data_packet *packet, const Fields &body) {
    if (!is_bytes(body.f[1]) || !is_bytes(body.f[2])) return OSTRA_ERR_FIELD_MISSING;
    uint8_t plain[kAesCapacity];
    uint32_t plain_length = sizeof(plain);
    // Field 2 is decrypted with the product key and must give at least 16 bytes; the first 16
    // become the device key. The device id from field 1 is cut at 32 bytes, and the zeroed 33-byte
    // array keeps it terminated.
    if (!decrypt(handle->product_key, body.f[2], plain, &plain_length) || plain_length < OSTRA_KEY_LEN) {
        printf("%s:%d get reginfo decrypt error\r\n", __func__, __LINE__);
        return OSTRA_ERR_FIELD_MISSING;
    }
    uint32_t id_length = body.f[1].length < OSTRA_DEVICE_ID_MAX ? body.f[1].length : OSTRA_DEVICE_ID_MAX;
    memset(packet->device_id, 0, sizeof(packet->device_id));
    memcpy(packet->device_id, body.f[1].data, id_length);
    memcpy(packet->device_key, plain, OSTRA_KEY_LEN);
    // Copies the whole array, terminator included, into the handle.
    memcpy(handle->device_id, packet->device_id, sizeof(handle->device_id));
    memcpy(handle->device_key, packet->device_key, OSTRA_KEY_LEN);
    return 0;
}

int decode_aeskey(client_handle *handle, data_packet *packet, const Fields &body) {
    // The length limit keeps the ciphertext within the 64-byte plain buffer.
    if (!is_bytes(body.f[1]) || body.f[1].length >= kKeyExchangeLimit) return OSTRA_ERR_FIELD_MISSING;
    uint8_t plain[kAesCapacity];
    uint32_t plain_length = sizeof(plain);
    if (!decrypt(handle->device_key, body.f[1], plain, &plain_length) || plain_length < OSTRA_KEY_LEN)
        return OSTRA_ERR_FIELD_MISSING;
    // The first 16 plaintext bytes become the server key, which decode_service_command uses on
    // protected sessions.
    memcpy(packet->server_key, plain, OSTRA_KEY_LEN);
    memcpy(handle->server_key, plain, OSTRA_KEY_LEN);
    return 0;
}

int decode_functime(data_packet *packet, const Fields &body) {
    if (!is_number(body.f[1])) return OSTRA_ERR_FIELD_MISSING;
    // The timestamp is field 1 taken as a number.
    packet->timestamp = body.f[1].number;
    return 0;
}

// Keeps a heap copy of the field's data in *out.
int keep_copy(const Field &f, uint8_t **out, uint32_t *out_length) {
    // An empty field succeeds and leaves *out and *out_length unchanged. The old buffer is
    // released only after the new copy exists, so an allocation failure keeps the previous data.
    if (f.length == 0) return 0;
    auto *copy = static_cast<uint8_t *>(mem_alloc_debug(f.length));
    if (copy == nullptr) return OSTRA_ERR_MEMORY;
    memcpy(copy, f.data, f.length);
    mem_free_debug(*out);
    *out = copy;
    *out_length = f.length;
    return 0;
}

int decode_command_answer(data_packet *packet, const Fields &body) {
    // Missing answer data is not an error; the packet keeps any res_data it already had.
    if (!is_bytes(body.f[1])) return 0;
    return keep_copy(body.f[1], &packet->res_data, &packet->res_data_length);
}

// Command data from the service, under the server key on a protected session.
int decode_service_command(client_handle *handle, data_packet *packet, const Fields &body) {
    if (!is_bytes(body.f[1])) return 0;
    // On sessions that are not protected, the command data is kept exactly as received.
    if (handle->crypt_type != OSTRA_CRYPT_PROTECTED) return keep_copy(body.f[1], &packet->data, &packet->data_length);
    if (body.f[1].length == 0) return OSTRA_ERR_FIELD_MISSING;
    // CBC output is never longer than its input.
    auto *plain = static_cast<uint8_t *>(mem_alloc_debug(body.f[1].length));
    if (plain == nullptr) return OSTRA_ERR_MEMORY;
    uint32_t plain_length = body.f[1].length;
    // On failure the previous packet->data is kept.
    if (!decrypt(handle->server_key, body.f[1], plain, &plain_length) || plain_length > body.f[1].length) {
        mem_free_debug(plain);
        return OSTRA_ERR_FIELD_MISSING;
    }
    // Replaces any command data the packet already held.
    mem_free_debug(packet->data);
    packet->data = plain;
    packet->data_length = plain_length;
    return 0;
}

int decode_answer_body(client_handle *handle, data_packet *packet, const Fields &body) {
    switch (packet->optype) {
    case OSTRA_OP_ACTIVE:
    case OSTRA_OP_ACTIVE2: return decode_active(handle, packet, body);
    case OSTRA_OP_REGINFO: return decode_reginfo(handle, packet, body);
    case OSTRA_OP_FUNCTIME: return decode_functime(packet, body);
    case OSTRA_OP_AESKEY: return decode_aeskey(handle, packet, body);
    case OSTRA_OP_COMMAND: return decode_command_answer(packet, body);
    default: return OSTRA_ERR_OPTYPE;
    }
}

// Push and data-save answers carry only the base message.
bool answer_has_body(uint16_t optype) { return optype != OSTRA_OP_PUSHMSG && optype != OSTRA_OP_DATASAVE; }

bool known_answer(uint16_t optype) {
    switch (optype) {
    case OSTRA_OP_ACTIVE:
    case OSTRA_OP_ACTIVE2:
    case OSTRA_OP_REGINFO:
    case OSTRA_OP_FUNCTIME:
    case OSTRA_OP_AESKEY:
    case OSTRA_OP_COMMAND:
    case OSTRA_OP_PUSHMSG:
    case OSTRA_OP_DATASAVE: return true;
    default: return false;
    }
}

int decode_answer(client_handle *handle, data_packet *packet, const Fields &top) {
    // The top level needs the base as bytes (field 1) and an optype number (field 2). Dispatch
    // uses packet->optype from the header, and the value of field 2 is not compared with it.
    if (!is_bytes(top.f[1]) || !is_number(top.f[2])) return OSTRA_ERR_NO_BASE;
    Fields base;
    if (!collect(top.f[1].data, top.f[1].length, &base)) return OSTRA_ERR_NO_BASE;
    // A nonzero service result is stored and 0 returned without reading the body, so callers must
    // check packet->result. A zero result leaves packet->result untouched.
    if (is_number(base.f[1]) && static_cast<int32_t>(base.f[1].number) != 0) {
        packet->result = static_cast<int32_t>(base.f[1].number);
        return 0;
    }
    if (!known_answer(packet->optype)) {
        printf("%s:%d optype not support:%x\r\n", __func__, __LINE__, packet->optype);
        return OSTRA_ERR_OPTYPE;
    }
    if (!answer_has_body(packet->optype)) return 0;
    Fields body;
    memset(&body, 0, sizeof(body));
    // Without field 4 the body decodes with every field absent: required fields then give
    // OSTRA_ERR_FIELD_MISSING, and a command answer simply yields no data.
    if (is_bytes(top.f[4]) && !collect(top.f[4].data, top.f[4].length, &body)) return OSTRA_ERR_FIELD_MISSING;
    return decode_answer_body(handle, packet, body);
}

int decode_service_request(client_handle *handle, data_packet *packet, const Fields &top) {
    // A service request needs only the optype number; no base message is read.
    if (!is_number(top.f[2])) return OSTRA_ERR_NO_BASE;
    if (packet->optype != OSTRA_OP_COMMAND) return OSTRA_ERR_OPTYPE;
    Fields body;
    memset(&body, 0, sizeof(body));
    if (is_bytes(top.f[4]) && !collect(top.f[4].data, top.f[4].length, &body)) return OSTRA_ERR_FIELD_MISSING;
    return decode_service_command(handle, packet, body);
}

}  // namespace

// On success the caller owns *buffer: header_room zeroed bytes followed by the body, with *length
// counting both. Example: room 16 and a 40-byte body give *length 56.
int probuf_message_encode(client_handle *handle, data_packet *packet, uint8_t **buffer, uint32_t *length,
                          uint32_t header_room) {
    if (handle == nullptr || packet == nullptr || buffer == nullptr || length == nullptr ||
        header_room > kMaxHeaderRoom)
        return OSTRA_ERR_PARAM;
    int rc = check_encodable(handle, packet);
    if (rc != 0) return rc;
    // The random is drawn once before the retries, so every attempt encodes the same value in all
    // of its fields.
    srand(platform_get_systick());
    uint32_t random = static_cast<uint32_t>(rand());
    for (uint32_t capacity = kCapacityStep; capacity <= kMaxCapacity; capacity += kCapacityStep) {
        auto *block = static_cast<uint8_t *>(mem_alloc_debug(header_room + capacity));
        if (block == nullptr) return OSTRA_ERR_MEMORY;
        memset(block, 0, header_room);
        Writer w{block + header_room, capacity, 0};
        rc = put_body(w, handle, packet, random);
        if (rc == 0) {
            *buffer = block;
            *length = header_room + w.pos;
            return 0;
        }
        // Only OSTRA_ERR_TOO_LARGE leads to a larger capacity; any other error is returned at
        // once.
        mem_free_debug(block);
        if (rc != OSTRA_ERR_TOO_LARGE) return rc;
    }
    return OSTRA_ERR_TOO_LARGE;
}

// A null body is accepted only with length 0. The packet's flag chooses between a service request
// and an answer to our own request.
int probuf_message_decode(client_handle *handle, data_packet *packet, const uint8_t *body, uint32_t length) {
    if (handle == nullptr || packet == nullptr || (body == nullptr && length != 0)) return OSTRA_ERR_PARAM;
    Fields top;
    if (!collect(body, length, &top)) return OSTRA_ERR_NO_BASE;
    if (packet->flag == OSTRA_FLAG_SERVICE) return decode_service_request(handle, packet, top);
    return decode_answer(handle, packet, top);
}
