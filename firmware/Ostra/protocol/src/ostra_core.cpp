// Framing of Ostra messages on a TCP connection: a 16-byte big-endian header,
// an optional extension of type-length-value entries (the session id), then
// the body. Received bytes collect in the handle's buffer until a whole
// message is there; a malformed length is fatal for the connection because
// the stream can no longer be cut into messages.
#include "ostra_core.h"

#include <stdio.h>
#include <string.h>

#include "hlx_mem.h"
#include "ostra_methods.h"
#include "ostra_port.h"

namespace {

// Type byte of the extension entry that carries the session id.
constexpr uint8_t kExtSessionId = 1;
// Top bit of the header flags; set on messages of the service side (OSTRA_FLAG_SERVICE).
constexpr uint16_t kFlagBit = 0x8000;

// Big-endian read, e.g. bytes 00 00 01 2C give 300.
uint32_t be32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void put_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void put_be16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Protected sessions put the session-id extension after the header, except on the AES key request,
// which keeps the plain 16-byte header. The body encoder is told to leave this many bytes free at
// the front.
uint32_t header_room(const client_handle *handle, const data_packet *packet) {
    bool protected_session = handle->crypt_type == OSTRA_CRYPT_PROTECTED && packet->optype != OSTRA_OP_AESKEY;
    return protected_session ? OSTRA_HEADER_EXT_LEN : OSTRA_HEADER_LEN;
}

// Takes ownership of data and frees it when the stream record cannot be allocated, so the caller
// holds nothing after a null return.
byte_stream *wrap_stream(uint8_t *data, uint32_t length) {
    auto *stream = static_cast<byte_stream *>(mem_alloc_debug(sizeof(byte_stream)));
    if (stream == nullptr) {
        mem_free_debug(data);
        return nullptr;
    }
    stream->data = data;
    stream->length = length;
    return stream;
}

// Appends to the receive buffer, enlarging it (incoming length plus twice the
// old capacity) when the bytes do not fit behind the write position.
bool append_received(client_handle *handle, const uint8_t *bytes, uint32_t length) {
    if (length == 0) return true;
    // Bytes are appended in place only when they fit behind write_pos. Free room before read_pos
    // is reclaimed only by consume or by a reallocation.
    if (handle->recv_capacity - handle->write_pos >= length) {
        memcpy(handle->recv_buffer + handle->write_pos, bytes, length);
        handle->write_pos += length;
        return true;
    }
    uint32_t unread = handle->write_pos - handle->read_pos;
    // Growth example: capacity 1024, read_pos 900, write_pos 1000, 200 incoming bytes. Only 24
    // bytes are free, so the new capacity is 200 + 2048 = 2248. The 100 unread bytes move to the
    // front, the new 200 follow, and write_pos becomes 300.
    uint64_t wanted = static_cast<uint64_t>(length) + 2ull * handle->recv_capacity;
    // Capacities above half the 32-bit range are refused; the caller turns this into the fatal
    // OSTRA_ERR_RECV_MEMORY.
    if (wanted > UINT32_MAX / 2) return false;
    auto capacity = static_cast<uint32_t>(wanted);
    auto *bigger = static_cast<uint8_t *>(mem_alloc_debug(capacity));
    if (bigger == nullptr) return false;
    // Only unread bytes are carried over; bytes before read_pos are already consumed.
    if (unread != 0) memcpy(bigger, handle->recv_buffer + handle->read_pos, unread);
    memcpy(bigger + unread, bytes, length);
    mem_free_debug(handle->recv_buffer);
    handle->recv_buffer = bigger;
    handle->recv_capacity = capacity;
    handle->read_pos = 0;
    handle->write_pos = unread + length;
    return true;
}

// When everything has been read, both positions return to 0 so later appends start at the front.
// Once read_pos passes half the capacity, the unread rest is moved down; this keeps the room
// behind write_pos from shrinking for good.
void consume(client_handle *handle, uint32_t length) {
    handle->read_pos += length;
    if (handle->read_pos == handle->write_pos) {
        handle->read_pos = 0;
        handle->write_pos = 0;
    } else if (handle->read_pos > handle->recv_capacity / 2) {
        uint32_t unread = handle->write_pos - handle->read_pos;
        memmove(handle->recv_buffer, handle->recv_buffer + handle->read_pos, unread);
        handle->read_pos = 0;
        handle->write_pos = unread;
    }
}

// Walks the extension entries; an entry running past the header ends the walk.
void read_extension(client_handle *handle, const uint8_t *ext, uint32_t length) {
    uint32_t pos = 0;
    while (length - pos >= 2) {
        uint8_t type = ext[pos];
        uint8_t entry_length = ext[pos + 1];
        pos += 2;
        if (entry_length > length - pos) return;
        if (type == kExtSessionId) {
            // A session id of any other length is logged and the previous id is kept.
            if (entry_length == OSTRA_KEY_LEN)
                memcpy(handle->session_id, ext + pos, OSTRA_KEY_LEN);
            else
                printf("%s:%d get session_id err\r\n", __func__, __LINE__);
        }
        pos += entry_length;
    }
}

// Flag layout: bit 15 marks the service side, bits 8–11 hold the crypt type, 4–7 the data type and
// 0–3 the result. E.g. 0x8120 means service, crypt 1, data type 2, result 0.
data_packet *packet_from_message(client_handle *handle, const message_header &header, const uint8_t *message) {
    // A received message keeps the peer's sequence and takes no number from the local counter.
    auto *packet = static_cast<data_packet *>(mem_alloc_debug(sizeof(data_packet)));
    if (packet == nullptr) return nullptr;
    memset(packet, 0, sizeof(*packet));
    packet->flag = (header.flags & kFlagBit) ? OSTRA_FLAG_SERVICE : OSTRA_FLAG_DEVICE;
    packet->optype = header.optype;
    packet->sequence = header.sequence;
    packet->result = header.flags & 0x0F;
    uint8_t crypt_type = static_cast<uint8_t>((header.flags >> 8) & 0x0F);
    uint8_t data_type = static_cast<uint8_t>((header.flags >> 4) & 0x0F);
    // On a crypt or data type mismatch the packet is returned with an error result and an
    // undecoded body. The caller still consumes the message.
    if (crypt_type != handle->crypt_type) {
        printf("%s:%d crypt error\r\n", __func__, __LINE__);
        packet->result = OSTRA_ERR_CRYPT;
        return packet;
    }
    if (data_type != handle->data_type) {
        printf("%s:%d datatype error\r\n", __func__, __LINE__);
        packet->result = OSTRA_ERR_DATATYPE;
        return packet;
    }
    // message_header_decode already ensured header_length ≥ 16 and total_length ≥ header_length,
    // so neither length below can wrap.
    read_extension(handle, message + OSTRA_HEADER_LEN, header.header_length - OSTRA_HEADER_LEN);
    int rc = protocol_body_decode(handle, packet, message + header.header_length,
                                  header.total_length - header.header_length);
    if (rc != 0) {
        printf("%s:%d protocol_body_decode fail:%d\r\n", __func__, __LINE__, rc);
        packet->result = rc;
    }
    return packet;
}

}  // namespace

int client_handle_init(client_handle *handle, const uint8_t product_key[16], uint32_t product_id, uint8_t mode,
                       uint8_t crypt_type, uint8_t data_type) {
    // The cleanup frees the old buffer only while the live marker is set, so a never-initialised
    // handle's stray pointer is not freed. The memset then clears the session id, error and every
    // other field.
    if (handle == nullptr || product_key == nullptr) return -1;
    client_handle_clean(handle);
    memset(handle, 0, sizeof(*handle));
    memcpy(handle->product_key, product_key, OSTRA_KEY_LEN);
    handle->product_id = product_id;
    handle->mode = mode;
    handle->crypt_type = crypt_type;
    handle->data_type = data_type;
    handle->version = OSTRA_PROTOCOL_VERSION;
    handle->recv_buffer = static_cast<uint8_t *>(mem_alloc_debug(OSTRA_RECV_BUFFER_INITIAL));
    if (handle->recv_buffer == nullptr) {
        // The error makes later encodes and decodes refuse the handle; live stays 0, so a later
        // clean frees nothing.
        handle->error = OSTRA_ERR_RECV_MEMORY;
        return -1;
    }
    handle->recv_capacity = OSTRA_RECV_BUFFER_INITIAL;
    handle->live = OSTRA_HANDLE_LIVE;
    return 0;
}

int client_handle_set_bindiotid(client_handle *handle, const uint8_t id[16]) {
    if (handle == nullptr || id == nullptr) return OSTRA_ERR_PARAM;
    memcpy(handle->bind_iotid, id, OSTRA_IOTID_LEN);
    return 0;
}

// Keeps the buffer and its capacity but drops buffered bytes. Clearing the error is what lets
// encode and decode work again after a fatal error.
void client_handle_reset(client_handle *handle) {
    if (handle == nullptr) return;
    handle->read_pos = 0;
    handle->write_pos = 0;
    handle->error = 0;
}

void client_handle_exit(client_handle *handle) { client_handle_clean(handle); }

void client_handle_clean(client_handle *handle) {
    if (handle == nullptr) return;
    // Clearing live below means a second call frees nothing.
    if (handle->live == OSTRA_HANDLE_LIVE) mem_free_debug(handle->recv_buffer);
    handle->recv_buffer = nullptr;
    handle->recv_capacity = 0;
    handle->read_pos = 0;
    handle->write_pos = 0;
    handle->live = 0;
}

// Offsets: 0 total length (4 bytes), 4 header length, 6 version, 8 flags, 10 optype, 12 sequence
// (4 bytes).
void message_header_hton(const message_header *header, uint8_t out[16]) {
    put_be32(out, header->total_length);
    put_be16(out + 4, header->header_length);
    put_be16(out + 6, header->version);
    put_be16(out + 8, header->flags);
    put_be16(out + 10, header->optype);
    put_be32(out + 12, header->sequence);
}

void message_header_ntoh(const uint8_t in[16], message_header *header) {
    header->total_length = be32(in);
    header->header_length = be16(in + 4);
    header->version = be16(in + 6);
    header->flags = be16(in + 8);
    header->optype = be16(in + 10);
    header->sequence = be32(in + 12);
}

void socket_header_set(const client_handle *handle, const data_packet *packet, uint32_t total_length,
                       uint16_t header_length, message_header *header) {
    header->total_length = total_length;
    header->header_length = header_length;
    header->version = OSTRA_PROTOCOL_VERSION;
    // Crypt and data type come from the handle, masked to four bits. The result bits stay 0 on
    // outgoing headers.
    header->flags = static_cast<uint16_t>((packet->flag ? kFlagBit : 0) | ((handle->crypt_type & 0x0F) << 8) |
                                          ((handle->data_type & 0x0F) << 4));
    header->optype = packet->optype;
    header->sequence = packet->sequence;
}

int message_header_decode(const uint8_t *bytes, uint32_t length, message_header *header) {
    // 1 means fewer than 16 bytes so far: wait for more.
    if (length < OSTRA_HEADER_LEN) return 1;
    message_header_ntoh(bytes, header);
    // Checked before waiting for the rest, so a bogus length is not buffered up to.
    if (header->header_length < OSTRA_HEADER_LEN || header->total_length < header->header_length ||
        header->total_length > OSTRA_MAX_MESSAGE)
        return OSTRA_ERR_BAD_LENGTH;
    return length < header->total_length ? 1 : 0;
}

// The body is encoded behind room free bytes. The header then goes into the first 16 bytes, with
// total length equal to the whole buffer. In protected sessions it is followed by one extension
// entry: type 1, length OSTRA_KEY_LEN, then the session id.
byte_stream *socket_stream_encode(client_handle *handle, data_packet *packet) {
    if (handle == nullptr || packet == nullptr || handle->error != 0) return nullptr;
    uint32_t room = header_room(handle, packet);
    uint8_t *buffer = nullptr;
    uint32_t length = 0;
    int rc = protocol_body_encode(handle, packet, &buffer, &length, room);
    // length < room would leave no space for the header, so such a buffer is rejected.
    if (rc != 0 || buffer == nullptr || length < room) {
        printf("%s:%d protocol_body_encode error:%d\r\n", __func__, __LINE__, rc);
        if (rc == 0) mem_free_debug(buffer);
        return nullptr;
    }
    message_header header;
    socket_header_set(handle, packet, length, static_cast<uint16_t>(room), &header);
    message_header_hton(&header, buffer);
    if (room == OSTRA_HEADER_EXT_LEN) {
        buffer[OSTRA_HEADER_LEN] = kExtSessionId;
        buffer[OSTRA_HEADER_LEN + 1] = OSTRA_KEY_LEN;
        memcpy(buffer + OSTRA_HEADER_LEN + 2, handle->session_id, OSTRA_KEY_LEN);
    }
    return wrap_stream(buffer, length);
}

data_packet *socket_stream_decode(client_handle *handle, const uint8_t *bytes, uint32_t length) {
    if (handle == nullptr) {
        printf("%s:%d prama error\r\n", __func__, __LINE__);
        return nullptr;
    }
    // After a fatal error every call returns null until client_handle_reset.
    if (handle->error != 0 || handle->recv_buffer == nullptr) return nullptr;
    if (bytes == nullptr) length = 0;
    if (!append_received(handle, bytes, length)) {
        handle->error = OSTRA_ERR_RECV_MEMORY;
        return nullptr;
    }
    const uint8_t *message = handle->recv_buffer + handle->read_pos;
    message_header header;
    int rc = message_header_decode(message, handle->write_pos - handle->read_pos, &header);
    // A bad length is made fatal, since later bytes can no longer be split into messages.
    if (rc == OSTRA_ERR_BAD_LENGTH) handle->error = OSTRA_ERR_BAD_LENGTH;
    if (rc != 0) return nullptr;
    // The packet is built from the buffer before consume runs, because consume may move the unread
    // bytes.
    data_packet *packet = packet_from_message(handle, header, message);
    // Without memory for the packet the message stays buffered for the next call.
    if (packet != nullptr) consume(handle, header.total_length);
    return packet;
}

// Same body encoding with no header room: the body alone becomes the stream.
byte_stream *http_stream_encode(client_handle *handle, data_packet *packet) {
    if (handle == nullptr || packet == nullptr || handle->error != 0) return nullptr;
    uint8_t *buffer = nullptr;
    uint32_t length = 0;
    int rc = protocol_body_encode(handle, packet, &buffer, &length, 0);
    if (rc != 0 || buffer == nullptr) {
        printf("%s:%d protocol_body_encode error:%d\r\n", __func__, __LINE__, rc);
        return nullptr;
    }
    return wrap_stream(buffer, length);
}

int http_stream_decode(client_handle *handle, const uint8_t *bytes, uint32_t length, data_packet *packet) {
    if (handle == nullptr || bytes == nullptr || length == 0 || packet == nullptr) return OSTRA_ERR_PARAM;
    return protocol_body_decode(handle, packet, bytes, length);
}

// Frees the bytes and the record, then nulls the caller's pointer so a repeated call does nothing.
void byte_stream_destroy(byte_stream **stream) {
    if (stream == nullptr || *stream == nullptr) return;
    mem_free_debug((*stream)->data);
    mem_free_debug(*stream);
    *stream = nullptr;
}
