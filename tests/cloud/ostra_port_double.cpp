// Working host versions of the Ostra port: the protobuf writer and walker, the
// AES-128-CBC routines over the aes_matrix cipher, and body glue that hands
// the bodies to the protobuf codec (a keep-alive is sent as a header alone).
#include "ostra_port_double.h"

#include <cstring>

#include "aes_matrix.h"
#include "hlx_mem.h"
#include "ostra_pb_codec.h"
#include "ostra_port.h"

namespace {

// Bytes a varint of v takes: 127 needs 1, 128 needs 2, 16384 needs 3.
uint32_t varint_size(uint64_t v) {
    uint32_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// Writes at *pos and advances it with no capacity check. The writers below check room with
// varint_size first.
void put_varint(uint8_t *out, uint32_t *pos, uint64_t v) {
    while (v >= 0x80) {
        out[(*pos)++] = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    out[(*pos)++] = static_cast<uint8_t>(v);
}

// Reads a varint of at most 10 bytes; false when truncated or too long.
bool get_varint(const uint8_t *buf, uint32_t length, uint32_t *pos, uint64_t *value) {
    uint64_t v = 0;
    // Ten iterations, at shifts 0 to 63. Bits shifted past 64 are dropped.
    for (uint32_t shift = 0; shift < 70; shift += 7) {
        if (*pos >= length) return false;
        uint8_t b = buf[(*pos)++];
        v |= static_cast<uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) {
            *value = v;
            return true;
        }
    }
    return false;
}

// Shared by both directions. Every call builds a fresh cipher context with a zero initial vector,
// so no chaining state carries from one call to the next.
int cbc(bool encrypt, const uint8_t key[16], const uint8_t *in, uint32_t in_length, uint8_t *out,
        uint32_t *out_length) {
    // A null input is allowed only when its length is 0.
    if (key == nullptr || out == nullptr || out_length == nullptr || (in == nullptr && in_length != 0)) return -1;
    static const unsigned char kZeroIv[16] = {};
    psCipherContext_t ctx;
    if (psAesInit(&ctx, kZeroIv, key, 16) != 0) return -1;
    if (encrypt) {
        // PKCS#7 padding always adds 1 to 16 bytes. For example, 0 → 16 (pad 16), 15 → 16 (pad 1),
        // and 16 → 32 (pad 16). *out_length is the capacity on entry and the written length on
        // return.
        uint32_t padded = (in_length / 16 + 1) * 16;
        if (padded > *out_length) return -1;
        uint8_t pad = static_cast<uint8_t>(padded - in_length);
        // The plaintext is copied into out and encrypted in place there.
        if (in_length != 0) memcpy(out, in, in_length);
        memset(out + in_length, pad, pad);
        if (psAesEncrypt(&ctx, out, out, static_cast<int32_t>(padded)) != static_cast<int32_t>(padded)) return -1;
        *out_length = padded;
        return 0;
    }
    // Ciphertext must be a non-empty whole number of blocks that fits out.
    if (in_length == 0 || in_length % 16 != 0 || in_length > *out_length) return -1;
    if (psAesDecrypt(&ctx, in, out, static_cast<int32_t>(in_length)) != static_cast<int32_t>(in_length)) return -1;
    // The last byte gives the pad count, which must be 1 to 16, and that many trailing bytes must
    // all equal it. For example, 47 plain bytes encrypt to 48, and decrypting strips 1 pad byte to
    // give 47.
    uint8_t pad = out[in_length - 1];
    if (pad == 0 || pad > 16) return -1;
    for (uint32_t i = 0; i < pad; ++i)
        if (out[in_length - 1 - i] != pad) return -1;
    *out_length = in_length - pad;
    return 0;
}

}  // namespace

extern "C" {

int protobuf_set_number(uint8_t *buf, uint32_t capacity, uint32_t *pos, uint32_t field, uint64_t value) {
    uint64_t key = static_cast<uint64_t>(field) << 3;
    // The first test keeps the unsigned subtraction from wrapping. Error 1023 means no room, and
    // nothing is written then.
    if (capacity < *pos || capacity - *pos < varint_size(key) + varint_size(value)) return 1023;
    put_varint(buf, pos, key);
    put_varint(buf, pos, value);
    return 0;
}

int protobuf_set_binary(uint8_t *buf, uint32_t capacity, uint32_t *pos, uint32_t field, const uint8_t *data,
                        uint32_t length) {
    uint64_t key = (static_cast<uint64_t>(field) << 3) | 2;
    // The length is added up in 64 bits, so a large length cannot wrap the room check.
    uint64_t need = static_cast<uint64_t>(varint_size(key)) + varint_size(length) + length;
    if (capacity < *pos || capacity - *pos < need) return 1023;
    put_varint(buf, pos, key);
    put_varint(buf, pos, length);
    if (length != 0) memcpy(buf + *pos, data, length);
    *pos += length;
    return 0;
}

// Fills a 4-byte slot reserved before nested content is written. The field must be 1 to 15 so the
// key is one byte, and the length must be below 2^21 so it fits three 7-bit groups. For example,
// 300 gives 0xAC 0x82 0x00, a padded varint that get_varint still reads as 300.
int protobuf_set_bin_length(uint8_t *slot, uint32_t field, uint32_t content_length) {
    if (field == 0 || field > 15 || content_length >= (1u << 21)) return 1023;
    slot[0] = static_cast<uint8_t>((field << 3) | 2);
    // Three varint bytes whatever the length, so the slot size never changes.
    slot[1] = static_cast<uint8_t>((content_length & 0x7F) | 0x80);
    slot[2] = static_cast<uint8_t>(((content_length >> 7) & 0x7F) | 0x80);
    slot[3] = static_cast<uint8_t>((content_length >> 14) & 0x7F);
    return 0;
}

// Walks one level of fields and calls fn for each. Numbers come from wire types 0, 1 and 5
// (little-endian fixed widths); wire type 2 passes a pointer into buf with no copy. Field 0,
// truncation, lengths past the end or other wire types give -1, and a non-zero fn result stops the
// walk and is returned.
int for_each_protobuf(const uint8_t *buf, uint32_t length, protobuf_field_fn fn, void *context) {
    if (buf == nullptr && length != 0) return -1;
    uint32_t pos = 0;
    while (pos < length) {
        uint64_t key = 0;
        if (!get_varint(buf, length, &pos, &key) || (key >> 3) == 0 || (key >> 3) > UINT32_MAX) return -1;
        auto field = static_cast<uint32_t>(key >> 3);
        auto wire_type = static_cast<uint32_t>(key & 7);
        uint64_t number = 0;
        const uint8_t *data = nullptr;
        uint32_t data_length = 0;
        if (wire_type == 0) {
            if (!get_varint(buf, length, &pos, &number)) return -1;
        } else if (wire_type == 2) {
            uint64_t n = 0;
            // pos never exceeds length here, so length - pos cannot wrap.
            if (!get_varint(buf, length, &pos, &n) || n > length - pos) return -1;
            data = buf + pos;
            data_length = static_cast<uint32_t>(n);
            pos += data_length;
        } else if (wire_type == 1 || wire_type == 5) {
            uint32_t size = wire_type == 1 ? 8 : 4;
            if (length - pos < size) return -1;
            for (uint32_t i = 0; i < size; ++i) number |= static_cast<uint64_t>(buf[pos + i]) << (8 * i);
            pos += size;
        } else {
            return -1;
        }
        int rc = fn(context, field, wire_type, number, data, data_length);
        if (rc != 0) return rc;
    }
    return 0;
}

// Always allocates a new block, copies the smaller of the two sizes, then frees the old block.
// When allocation fails, the old block is left as it was and nullptr is returned.
void *memrealloc(void *block, uint32_t old_size, uint32_t new_size) {
    void *bigger = mem_alloc_debug(new_size);
    if (bigger == nullptr) return nullptr;
    if (block != nullptr) memcpy(bigger, block, old_size < new_size ? old_size : new_size);
    mem_free_debug(block);
    return bigger;
}

int aes_cbc128_encrypt(const uint8_t key[16], const uint8_t *in, uint32_t in_length, uint8_t *out,
                       uint32_t *out_length) {
    return cbc(true, key, in, in_length, out, out_length);
}

int aes_cbc128_decrypt(const uint8_t key[16], const uint8_t *in, uint32_t in_length, uint8_t *out,
                       uint32_t *out_length) {
    return cbc(false, key, in, in_length, out, out_length);
}

int protocol_body_encode(client_handle *handle, data_packet *packet, uint8_t **buffer, uint32_t *length,
                         uint32_t header_room) {
    // 1013 rejects null arguments.
    if (handle == nullptr || packet == nullptr || buffer == nullptr || length == nullptr) return 1013;
    // Only optype 0x0301 skips the codec: it gets a zero-filled buffer of header_room bytes and no
    // body, which is how a keep-alive goes out as a header alone. 1026 means the allocation
    // failed.
    if (packet->optype != 0x0301) return probuf_message_encode(handle, packet, buffer, length, header_room);
    *buffer = static_cast<uint8_t *>(mem_alloc_debug(header_room));
    if (*buffer == nullptr) return 1026;
    memset(*buffer, 0, header_room);
    *length = header_room;
    return 0;
}

int protocol_body_decode(client_handle *handle, data_packet *packet, const uint8_t *body, uint32_t length) {
    return probuf_message_decode(handle, packet, body, length);
}


}  // extern "C"
