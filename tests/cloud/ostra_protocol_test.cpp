// Ostra protocol layer: message creation and readers, framing and reassembly
// of received messages, protobuf bodies with their AES-protected fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aes_matrix.h"
#include "hlx_mem.h"
#include "ostra_core.h"
#include "ostra_methods.h"
#include "ostra_pb_codec.h"
#include "ostra_port.h"
#include "ostra_port_double.h"
#include "sim.h"

namespace {

using Bytes = std::vector<uint8_t>;

// K0: registration answers carry the device key encrypted under it.
const uint8_t kProductKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Device key: key-exchange answers carry the server key encrypted under it.
const uint8_t kDeviceKey[16] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
                                0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f};
// Server key: commands from the service are encrypted under it.
const uint8_t kServerKey[16] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
                                0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f};
constexpr uint32_t kProductId = 0x12345678;

// Protobuf writer of the test side, independent of the port helpers.
struct Pb {
    Bytes b;
    void varint(uint64_t v) {
        while (v >= 0x80) {
            b.push_back(uint8_t(v | 0x80));
            v >>= 7;
        }
        b.push_back(uint8_t(v));
    }
    Pb &num(uint32_t field, uint64_t v) {
        varint(field << 3);
        varint(v);
        return *this;
    }
    Pb &bytes(uint32_t field, const Bytes &v) {
        varint((field << 3) | 2);
        varint(v.size());
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    // Writes the string's characters without a terminator.
    Pb &text(uint32_t field, const std::string &v) { return bytes(field, Bytes(v.begin(), v.end())); }
    Pb &msg(uint32_t field, const Pb &m) { return bytes(field, m.b); }
};

// Encrypts with the port's own routine. PKCS#7 padding grows the output to the next whole block,
// for example 16 → 32 and 47 → 48, and plaintext must stay under 256 bytes to fit out.
Bytes encrypt(const uint8_t key[16], const Bytes &plain) {
    uint8_t out[256];
    uint32_t n = sizeof(out);
    EXPECT_EQ(0, aes_cbc128_encrypt(key, plain.data(), uint32_t(plain.size()), out, &n));
    return Bytes(out, out + n);
}

// Answer body of the service: {2: optype, 1: {1: result}, 4: body}.
Bytes answer_body(uint16_t optype, int32_t result, const Pb &body) {
    Pb top;
    // The result goes through int64_t, so a negative result such as -7 is written as a ten-byte
    // two's-complement varint.
    top.num(2, optype).msg(1, Pb().num(1, uint64_t(int64_t(result)))).msg(4, body);
    return top.b;
}

Bytes frame(uint16_t optype, uint32_t seq, const Bytes &body, uint16_t flags, const Bytes &ext = {}) {
    Bytes out;
    // The header length includes the extension bytes, and the total counts header, extension and
    // body.
    uint32_t hlen = 16 + uint32_t(ext.size());
    uint32_t total = hlen + uint32_t(body.size());
    auto be = [&](uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    };
    be(total, 4);
    be(hlen, 2);
    be(0x0101, 2);
    be(flags, 2);
    be(optype, 2);
    be(seq, 4);
    out.insert(out.end(), ext.begin(), ext.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

uint16_t flags_of(uint8_t flag, uint8_t crypt, uint8_t data_type) {
    // Bit 15 is the service flag, bits 8-11 the crypt type and bits 4-7 the data type. For
    // example, flags_of(1, 2, 1) is 0x8210.
    return uint16_t((flag ? 0x8000 : 0) | (crypt << 8) | (data_type << 4));
}

// SetUp starts a mode 0, crypt 0, data type 1 handle. TearDown requires zero live heap blocks
// after client_handle_exit, so every test must destroy each packet, stream and copy it gets.
class Ostra : public ::testing::Test {
protected:
    void SetUp() override {
        hlx_sim::reset();
        memset(&handle, 0, sizeof(handle));
        ASSERT_EQ(0, client_handle_init(&handle, kProductKey, kProductId, 0, 0, 1));
    }
    void TearDown() override {
        client_handle_exit(&handle);
        EXPECT_EQ(0u, hlx_sim::heap_stats().live_blocks);
    }
    // Re-initialises the same handle. A later test shows that re-initialising keeps the live block
    // count, so this does not leak the receive buffer.
    void reinit(uint8_t mode, uint8_t crypt) {
        ASSERT_EQ(0, client_handle_init(&handle, kProductKey, kProductId, mode, crypt, 1));
    }
    // Feeds one received message and returns its packet (owned by the caller).
    data_packet *receive(const Bytes &bytes) {
        return socket_stream_decode(&handle, bytes.data(), uint32_t(bytes.size()));
    }
    client_handle handle;
};

// Each creator takes the global connect_seq and advances it by one. data_packet_destroy also sets
// the caller's pointer to nullptr.
TEST_F(Ostra, PacketsTakeConsecutiveSequenceNumbers) {
    data_packet *a = create_packet_keepalive_req();
    data_packet *b = create_packet_functime_req();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->sequence + 1, b->sequence);
    EXPECT_EQ(b->sequence + 1, connect_seq);
    data_packet_destroy(&a);
    data_packet_destroy(&b);
    EXPECT_EQ(a, nullptr);
}

// Null input, an 18-character MAC, a 33-character id, null data with a non-zero length, and
// zero-length data are all refused without taking a sequence number.
TEST_F(Ostra, CreatorsRefuseMissingOrOversizeInput) {
    const std::string long33(33, 'x'), mac18(18, 'a');
    uint32_t before = connect_seq;
    EXPECT_EQ(nullptr, create_packet_reginfo_req(nullptr, 3));
    EXPECT_EQ(nullptr, create_packet_reginfo_req(mac18.c_str(), 3));
    EXPECT_EQ(nullptr, create_packet_hw_active_req(long33.c_str(), "cfg", 3));
    EXPECT_EQ(nullptr, create_packet_hw_active_req("dev", nullptr, 3));
    EXPECT_EQ(nullptr, create_packet_aeskey_req(long33.c_str(), 3));
    EXPECT_EQ(nullptr, create_packet_pushmsg_req(1, nullptr, 4));
    EXPECT_EQ(nullptr, create_packet_command_req(reinterpret_cast<const uint8_t *>("x"), 0));
    EXPECT_EQ(nullptr, create_packet_command_respond(nullptr, 1));
    EXPECT_EQ(nullptr, create_packet_datasave_req(1, 2, nullptr, 2));
    EXPECT_EQ(before, connect_seq);
    // The first allocation fails, so the packet itself cannot be made.
    hlx_sim::heap_fail_nth(1);
    EXPECT_EQ(nullptr, create_packet_keepalive_req());
    // The second allocation, for the command data copy, fails. The half-built packet must be
    // freed, which TearDown's block count checks.
    hlx_sim::heap_fail_nth(2);
    EXPECT_EQ(nullptr, create_packet_command_req(reinterpret_cast<const uint8_t *>("abc"), 3));
}

TEST_F(Ostra, DatasaveTakesADeepCopy) {
    uint8_t a[3] = {1, 2, 3};
    ostra_datasave_entry entries[2] = {{7, a, 3}, {8, nullptr, 0}};
    // The first number argument lands in number2 and the second in number1. An entry with null
    // data and length 0 is accepted.
    data_packet *p = create_packet_datasave_req(20, 10, entries, 2);
    ASSERT_NE(p, nullptr);
    a[0] = 99;
    EXPECT_EQ(10u, p->number1);
    EXPECT_EQ(20u, p->number2);
    ASSERT_EQ(2u, p->entry_count);
    EXPECT_EQ(1, p->entries[0].data[0]);
    EXPECT_NE(a, p->entries[0].data);
    data_packet_destroy(&p);
}

// Until a result is set, readers report OSTRA_ERR_NO_DATA for fields never received and
// OSTRA_ERR_PARAM for buffers under 16 bytes (key, iotid) or 32 bytes (token).
TEST_F(Ostra, ReadersCheckOptypeResultAndBuffers) {
    data_packet *p = create_packet_base(0, OSTRA_OP_AESKEY);
    uint8_t key[16], iotid[16], token[32];
    uint64_t ts = 0;
    memcpy(p->server_key, kServerKey, 16);
    EXPECT_EQ(0, get_server_key(p, key, 16));
    EXPECT_EQ(0, memcmp(key, kServerKey, 16));
    EXPECT_EQ(OSTRA_ERR_PARAM, get_server_key(p, key, 15));
    EXPECT_EQ(OSTRA_ERR_NO_DATA, get_iotidandtoken(p, iotid, 16, token, 32));
    EXPECT_EQ(OSTRA_ERR_PARAM, get_iotidandtoken(p, iotid, 16, token, 31));
    EXPECT_EQ(OSTRA_ERR_NO_DATA, get_funcutil_timestamp(p, &ts));
    // Once the packet's result is non-zero, readers return that result in place of data.
    p->result = 1500;
    EXPECT_EQ(1500, get_server_key(p, key, 16));
    EXPECT_EQ(1500, get_common_result(p));
    EXPECT_EQ(OSTRA_ERR_PARAM, get_common_result(nullptr));
    uint8_t *copy = nullptr;
    uint32_t n = 0;
    p->result = 0;
    p->optype = OSTRA_OP_COMMAND;
    EXPECT_EQ(OSTRA_ERR_NO_DATA, get_command_content(p, &copy, &n));
    EXPECT_EQ(OSTRA_ERR_NO_DATA, get_command_res(p, &copy, &n));
    EXPECT_EQ(OSTRA_ERR_PARAM, fill_packet_command_res(p, nullptr, 3));
    ASSERT_EQ(0, fill_packet_command_res(p, reinterpret_cast<const uint8_t *>("ok!"), 3));
    // A second response replaces the first. get_command_res then returns a zero-terminated heap
    // copy that the caller frees.
    ASSERT_EQ(0, fill_packet_command_res(p, reinterpret_cast<const uint8_t *>("done"), 4));
    ASSERT_EQ(0, get_command_res(p, &copy, &n));
    EXPECT_EQ(4u, n);
    EXPECT_STREQ("done", reinterpret_cast<char *>(copy));
    mem_free_debug(copy);
    hlx_sim::heap_fail_nth(1);
    EXPECT_EQ(OSTRA_ERR_MEMORY, fill_packet_command_res(p, reinterpret_cast<const uint8_t *>("x"), 1));
    data_packet_destroy(&p);
}

// The header is 16 big-endian bytes: total length (4), header length (2), version (2), flags (2),
// optype (2), sequence (4). 0x8010 is the service flag on a device answer to a command, plus data
// type 1, with crypt 0. message_header_hton writes back the same 16 bytes.
TEST_F(Ostra, HeaderCarriesFlagsAndBigEndianFields) {
    reinit(0, 0);
    const uint8_t cmd[] = {0xAA, 0xBB};
    data_packet *p = create_packet_command_respond(cmd, 2);
    p->sequence = 0x01020304;
    byte_stream *s = socket_stream_encode(&handle, p);
    ASSERT_NE(s, nullptr);
    message_header h;
    ASSERT_EQ(0, message_header_decode(s->data, s->length, &h));
    EXPECT_EQ(s->length, h.total_length);
    EXPECT_EQ(16, h.header_length);
    EXPECT_EQ(0x0101, h.version);
    EXPECT_EQ(0x8010, h.flags);
    EXPECT_EQ(0x0901, h.optype);
    EXPECT_EQ(0x01020304u, h.sequence);
    EXPECT_EQ(0x01, s->data[12]);
    EXPECT_EQ(0x04, s->data[15]);
    uint8_t raw[16];
    message_header_hton(&h, raw);
    EXPECT_EQ(0, memcmp(raw, s->data, 16));
    byte_stream_destroy(&s);
    data_packet_destroy(&p);
}

// In mode 1, every packet but key exchange carries an 18-byte extension of entry type 1, length 16
// and the session id, giving a 34-byte header. Flags 0x0210 are crypt type 2 and data type 1 in
// every case.
TEST_F(Ostra, ProtectedSessionSendsTheSessionIdExceptInKeyExchange) {
    reinit(1, 2);
    memset(handle.session_id, 0x5A, 16);
    memcpy(handle.device_key, kDeviceKey, 16);
    data_packet *packets[] = {create_packet_functime_req(), create_packet_keepalive_req(),
                              create_packet_reginfo_req("aa:bb:cc:dd:ee:ff", 3),
                              create_packet_aeskey_req("hello", 3)};
    for (data_packet *p : packets) {
        byte_stream *s = socket_stream_encode(&handle, p);
        ASSERT_NE(s, nullptr) << std::hex << p->optype;
        uint32_t hlen = (s->data[4] << 8) | s->data[5];
        if (p->optype == OSTRA_OP_AESKEY) {
            EXPECT_EQ(16u, hlen);
        } else {
            ASSERT_EQ(34u, hlen);
            EXPECT_EQ(1, s->data[16]);
            EXPECT_EQ(16, s->data[17]);
            EXPECT_EQ(Bytes(16, 0x5A), Bytes(s->data + 18, s->data + 34));
        }
        EXPECT_EQ(0x0200 | 0x10, (s->data[8] << 8) | s->data[9]);
        byte_stream_destroy(&s);
        data_packet_destroy(&p);
    }
}

TEST_F(Ostra, EncoderRefusals) {
    struct Case {
        const char *what;
        uint8_t flag;
        uint16_t optype;
        int sign;
        int expect;
    } cases[] = {
        {"sign algorithm 2 on registration", 0, OSTRA_OP_REGINFO, 2, OSTRA_ERR_SIGN_ALG},
        {"sign algorithm 0 on key exchange", 0, OSTRA_OP_AESKEY, 0, OSTRA_ERR_SIGN_ALG},
        {"activation without token text", 0, OSTRA_OP_ACTIVE, 3, OSTRA_ERR_NO_DATA},
        {"device answer to a push", 1, OSTRA_OP_PUSHMSG, 3, OSTRA_ERR_OPTYPE},
        {"unknown optype", 0, 0x0777, 3, OSTRA_ERR_OPTYPE},
        {"keep-alive has no body of its own", 0, OSTRA_OP_KEEPALIVE, 3, OSTRA_ERR_OPTYPE},
    };
    // Each refusal must leave buf nullptr, so no buffer leaks to the caller.
    for (const Case &c : cases) {
        data_packet *p = create_packet_base(c.flag, c.optype);
        p->sign_alg = c.sign;
        uint8_t *buf = nullptr;
        uint32_t len = 0;
        EXPECT_EQ(c.expect, probuf_message_encode(&handle, p, &buf, &len, 16)) << c.what;
        EXPECT_EQ(nullptr, buf) << c.what;
        data_packet_destroy(&p);
    }
    data_packet *p = create_packet_reginfo_req("aa:bb:cc:dd:ee:ff", 2);
    // Registration with sign algorithm 2 cannot be encoded, so socket_stream_encode gives nullptr.
    EXPECT_EQ(nullptr, socket_stream_encode(&handle, p));
    uint8_t *buf = nullptr;
    uint32_t len = 0;
    p->sign_alg = 3;
    // Header room above 200 is refused, and 200 is accepted.
    EXPECT_EQ(OSTRA_ERR_PARAM, probuf_message_encode(&handle, p, &buf, &len, 201));
    EXPECT_EQ(0, probuf_message_encode(&handle, p, &buf, &len, 200));
    mem_free_debug(buf);
    hlx_sim::heap_fail_nth(1);
    EXPECT_EQ(OSTRA_ERR_MEMORY, probuf_message_encode(&handle, p, &buf, &len, 16));
    data_packet_destroy(&p);
}

// The body buffer grows in steps up to a largest capacity. 1050 data bytes still fit with their
// keys and lengths, while 1190 do not. A fitting body is longer than the header room plus the data
// because of field keys and lengths.
TEST_F(Ostra, BodyGrowsUpToTheLargestCapacity) {
    struct Case {
        uint32_t size;
        bool fits;
    } cases[] = {{150, true}, {700, true}, {1050, true}, {1190, false}, {5000, false}};
    for (const Case &c : cases) {
        Bytes data(c.size, 0x61);
        data_packet *p = create_packet_pushmsg_req(5, data.data(), c.size);
        uint8_t *buf = nullptr;
        uint32_t len = 0;
        int rc = probuf_message_encode(&handle, p, &buf, &len, 16);
        EXPECT_EQ(c.fits ? 0 : OSTRA_ERR_TOO_LARGE, rc) << c.size;
        if (rc == 0) {
            EXPECT_GT(len, 16 + c.size);
        }
        mem_free_debug(buf);
        data_packet_destroy(&p);
    }
    // Entries above the 128-byte scratch buffer.
    Bytes big(300, 0x42);
    ostra_datasave_entry e[] = {{1, big.data(), 300}, {2, big.data(), 10}};
    data_packet *p = create_packet_datasave_req(1, 2, e, 2);
    uint8_t *buf = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(0, probuf_message_encode(&handle, p, &buf, &len, 0));
    mem_free_debug(buf);
    data_packet_destroy(&p);
}

// The first part of a split message returns nullptr and is kept buffered; the rest completes it.
// After delivery read_pos catches up with write_pos. Cuts step by 5 from offset 1.
TEST_F(Ostra, SplitMessagesAndTwoInOneReceive) {
    Bytes a = frame(OSTRA_OP_FUNCTIME, 7, answer_body(OSTRA_OP_FUNCTIME, 0, Pb().num(1, 1700000000123ull)),
                    flags_of(0, 0, 1));
    Bytes b = frame(OSTRA_OP_PUSHMSG, 8, answer_body(OSTRA_OP_PUSHMSG, 0, Pb()), flags_of(0, 0, 1));
    for (size_t cut = 1; cut < a.size(); cut += 5) {
        EXPECT_EQ(nullptr, socket_stream_decode(&handle, a.data(), uint32_t(cut)));
        data_packet *p = socket_stream_decode(&handle, a.data() + cut, uint32_t(a.size() - cut));
        ASSERT_NE(p, nullptr) << cut;
        uint64_t ts = 0;
        EXPECT_EQ(0, get_funcutil_timestamp(p, &ts));
        EXPECT_EQ(1700000000123ull, ts);
        EXPECT_EQ(7u, p->sequence);
        data_packet_destroy(&p);
        EXPECT_EQ(handle.read_pos, handle.write_pos);
    }
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    // Two messages in one receive: the first call returns the first message, a call with no new
    // bytes returns the buffered second, and a third gives nullptr with the buffer emptied.
    data_packet *p1 = receive(both);
    data_packet *p2 = socket_stream_decode(&handle, nullptr, 0);
    data_packet *p3 = socket_stream_decode(&handle, nullptr, 0);
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(nullptr, p3);
    EXPECT_EQ(7u, p1->sequence);
    EXPECT_EQ(8u, p2->sequence);
    EXPECT_EQ(0, handle.write_pos);
    data_packet_destroy(&p1);
    data_packet_destroy(&p2);
}

// 200 answers are fed in 333-byte chunks that do not line up with message boundaries, and each
// chunk is drained with empty calls. All 200 must arrive in order with their data, so the buffer
// has to grow and compact along the way.
TEST_F(Ostra, ManyMessagesGrowAndCompactTheReceiveBuffer) {
    Bytes stream;
    for (uint32_t i = 0; i < 200; ++i) {
        Bytes m = frame(OSTRA_OP_COMMAND, i, answer_body(OSTRA_OP_COMMAND, 0, Pb().bytes(1, Bytes(20, uint8_t(i)))),
                        flags_of(0, 0, 1));
        stream.insert(stream.end(), m.begin(), m.end());
    }
    uint32_t got = 0;
    for (size_t pos = 0; pos < stream.size(); pos += 333) {
        size_t n = std::min<size_t>(333, stream.size() - pos);
        for (data_packet *p = socket_stream_decode(&handle, stream.data() + pos, uint32_t(n)); p != nullptr;
             p = socket_stream_decode(&handle, nullptr, 0)) {
            uint8_t *copy = nullptr;
            uint32_t len = 0;
            ASSERT_EQ(0, get_command_res(p, &copy, &len));
            EXPECT_EQ(Bytes(20, uint8_t(got)), Bytes(copy, copy + len));
            EXPECT_EQ(got, p->sequence);
            mem_free_debug(copy);
            data_packet_destroy(&p);
            ++got;
        }
    }
    EXPECT_EQ(200u, got);
}

TEST_F(Ostra, TotalLengthLimitsAreFatalUntilReset) {
    struct Case {
        uint32_t total;
        uint16_t hlen;
        bool fatal;
    } cases[] = {{102400, 16, false}, {102401, 16, true}, {15, 16, true}, {0xFFFFFFFF, 16, true},
                 {20, 24, true},      {16, 8, true},      {16, 16, false}};
    for (const Case &c : cases) {
        // Clears the fatal error from the previous case so each case is judged alone.
        client_handle_reset(&handle);
        Bytes h = frame(OSTRA_OP_PUSHMSG, 1, {}, flags_of(0, 0, 1));
        h[0] = uint8_t(c.total >> 24);
        h[1] = uint8_t(c.total >> 16);
        h[2] = uint8_t(c.total >> 8);
        h[3] = uint8_t(c.total);
        h[4] = uint8_t(c.hlen >> 8);
        h[5] = uint8_t(c.hlen);
        data_packet *p = receive(h);
        EXPECT_EQ(c.fatal ? OSTRA_ERR_BAD_LENGTH : 0, handle.error) << c.total << "/" << c.hlen;
        data_packet_destroy(&p);
    }
    client_handle_reset(&handle);
    // Exactly the largest message, delivered whole, is accepted.
    Bytes big = frame(OSTRA_OP_COMMAND, 3, answer_body(OSTRA_OP_COMMAND, 0, Pb().bytes(1, Bytes(102400 - 16 - 20, 1))),
                      flags_of(0, 0, 1));
    big.resize(102400 - 0);
    uint32_t total = uint32_t(big.size());
    EXPECT_EQ(102400u, total);
    data_packet *p = receive(big);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(0, handle.error);
    data_packet_destroy(&p);
    // While fatal, nothing is decoded or encoded.
    handle.error = OSTRA_ERR_BAD_LENGTH;
    p = create_packet_functime_req();
    EXPECT_EQ(nullptr, socket_stream_encode(&handle, p));
    EXPECT_EQ(nullptr, http_stream_encode(&handle, p));
    data_packet_destroy(&p);
    EXPECT_EQ(nullptr, socket_stream_decode(&handle, nullptr, 0));
    EXPECT_EQ(nullptr, socket_stream_decode(nullptr, nullptr, 0));
}

TEST_F(Ostra, CryptAndDataTypeMismatchSkipTheBody) {
    Bytes body = answer_body(OSTRA_OP_FUNCTIME, 0, Pb().num(1, 5));
    // Crypt type 2 on a crypt 0 handle gives a packet with result OSTRA_ERR_CRYPT and leaves the
    // body undecoded, so the timestamp stays 0. Data type 3 likewise gives OSTRA_ERR_DATATYPE.
    data_packet *p = receive(frame(OSTRA_OP_FUNCTIME, 1, body, flags_of(0, 2, 1)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(OSTRA_ERR_CRYPT, p->result);
    EXPECT_EQ(0u, p->timestamp);
    data_packet_destroy(&p);
    p = receive(frame(OSTRA_OP_FUNCTIME, 2, body, flags_of(0, 0, 3)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(OSTRA_ERR_DATATYPE, p->result);
    data_packet_destroy(&p);
    // Bits 0-3 give the initial result when the body carries none.
    p = receive(frame(OSTRA_OP_PUSHMSG, 3, answer_body(OSTRA_OP_PUSHMSG, 0, Pb()), flags_of(0, 0, 1) | 0x5));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(5, p->result);
    EXPECT_EQ(0, handle.error);
    data_packet_destroy(&p);
}

TEST_F(Ostra, ExtensionSetsTheSessionId) {
    Bytes sid(16, 0x77);
    // Extension entries are type, length, value. The type 9 entry of 2 bytes is skipped, and the
    // type 1 entry of 16 bytes sets the session id.
    Bytes ext = {9, 2, 0xEE, 0xEE, 1, 16};
    ext.insert(ext.end(), sid.begin(), sid.end());
    Bytes body = answer_body(OSTRA_OP_PUSHMSG, 0, Pb());
    data_packet *p = receive(frame(OSTRA_OP_PUSHMSG, 1, body, flags_of(0, 0, 1), ext));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(0, p->result);
    EXPECT_EQ(sid, Bytes(handle.session_id, handle.session_id + 16));
    data_packet_destroy(&p);
    // Wrong length and an entry running past the header leave it alone.
    Bytes bad = {1, 4, 1, 2, 3, 4, 1, 200, 0x11, 0x11};
    p = receive(frame(OSTRA_OP_PUSHMSG, 2, body, flags_of(0, 0, 1), bad));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sid, Bytes(handle.session_id, handle.session_id + 16));
    data_packet_destroy(&p);
}

TEST_F(Ostra, AnswersFillThePacketAndTheHandle) {
    // The steps must run in this order: registration stores the device key that key exchange
    // decrypts with, and key exchange stores the server key that the command decrypts with.
    reinit(0, 2);
    // Registration: device id and AES[K0](device key).
    Bytes key_plain(kDeviceKey, kDeviceKey + 16);
    // The decrypted field is 18 bytes, of which only the first 16 become the device key.
    key_plain.push_back(0xde);
    key_plain.push_back(0xad);
    data_packet *p = receive(frame(OSTRA_OP_REGINFO, 1,
                                   answer_body(OSTRA_OP_REGINFO, 0,
                                               Pb().text(1, "dev-0001").bytes(2, encrypt(kProductKey, key_plain))),
                                   flags_of(0, 2, 1)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(0, p->result);
    EXPECT_STREQ("dev-0001", handle.device_id);
    EXPECT_EQ(Bytes(kDeviceKey, kDeviceKey + 16), Bytes(handle.device_key, handle.device_key + 16));
    data_packet_destroy(&p);
    // Activation: iotid and token longer than their sizes are cut.
    p = receive(frame(OSTRA_OP_ACTIVE2, 2,
                      answer_body(OSTRA_OP_ACTIVE2, 0, Pb().bytes(1, Bytes(20, 'I')).bytes(2, Bytes(40, 'T'))),
                      flags_of(0, 2, 1)));
    ASSERT_NE(p, nullptr);
    uint8_t iotid[16], token[32];
    ASSERT_EQ(0, get_iotidandtoken(p, iotid, 16, token, 32));
    EXPECT_EQ(Bytes(16, 'I'), Bytes(iotid, iotid + 16));
    EXPECT_EQ(Bytes(32, 'T'), Bytes(handle.token, handle.token + 32));
    data_packet_destroy(&p);
    // Key exchange: AES[device key](server key).
    p = receive(frame(OSTRA_OP_AESKEY, 3,
                      answer_body(OSTRA_OP_AESKEY, 0,
                                  Pb().bytes(1, encrypt(kDeviceKey, Bytes(kServerKey, kServerKey + 16)))),
                      flags_of(0, 2, 1)));
    ASSERT_NE(p, nullptr);
    uint8_t server[16];
    ASSERT_EQ(0, get_server_key(p, server, 16));
    EXPECT_EQ(Bytes(kServerKey, kServerKey + 16), Bytes(server, server + 16));
    EXPECT_EQ(0, memcmp(handle.server_key, kServerKey, 16));
    data_packet_destroy(&p);
    // A command from the service, under the server key.
    Bytes cmd = {'{', '"', 'o', 'n', '"', '}'};
    Pb service;
    service.num(2, OSTRA_OP_COMMAND).msg(4, Pb().bytes(1, encrypt(kServerKey, cmd)));
    p = receive(frame(OSTRA_OP_COMMAND, 900, service.b, flags_of(1, 2, 1)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(0, p->result);
    EXPECT_EQ(1, p->flag);
    uint8_t *copy = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(0, get_command_content(p, &copy, &n));
    EXPECT_EQ(cmd, Bytes(copy, copy + n));
    // The content copy carries a zero byte after its n bytes.
    EXPECT_EQ(0, copy[n]);
    mem_free_debug(copy);
    data_packet_destroy(&p);
}

TEST_F(Ostra, MalformedBodies) {
    // The handle's crypt type is 0, but the device key is set, so the key-exchange field is still
    // decrypted with it.
    reinit(0, 0);
    memcpy(handle.device_key, kDeviceKey, 16);
    // 47 plain bytes give 48 bytes of cipher, which is accepted as a key. 48 plain bytes give 64
    // bytes, which is refused.
    Bytes key63 = encrypt(kDeviceKey, Bytes(47, 1));  // 48 bytes of cipher
    Bytes key64 = encrypt(kDeviceKey, Bytes(48, 1));  // 64 bytes
    Pb no_base;
    no_base.num(2, OSTRA_OP_FUNCTIME);
    Pb no_optype;
    no_optype.msg(1, Pb().num(1, 0));
    Pb svc_no_optype;
    svc_no_optype.msg(4, Pb().bytes(1, {1}));
    Pb svc_push;
    svc_push.num(2, OSTRA_OP_PUSHMSG);
    struct Case {
        const char *what;
        uint8_t flag;
        uint16_t optype;
        Bytes body;
        int result;
    } cases[] = {
        {"empty answer", 0, OSTRA_OP_FUNCTIME, {}, OSTRA_ERR_NO_BASE},
        {"answer without base", 0, OSTRA_OP_FUNCTIME, no_base.b, OSTRA_ERR_NO_BASE},
        {"answer without optype", 0, OSTRA_OP_FUNCTIME, no_optype.b, OSTRA_ERR_NO_BASE},
        {"truncated varint", 0, OSTRA_OP_FUNCTIME, {0x10, 0xFF}, OSTRA_ERR_NO_BASE},
        {"length past the end", 0, OSTRA_OP_FUNCTIME, {0x0A, 0x40, 0x08}, OSTRA_ERR_NO_BASE},
        {"group wire type", 0, OSTRA_OP_FUNCTIME, {0x0B}, OSTRA_ERR_NO_BASE},
        {"timestamp missing", 0, OSTRA_OP_FUNCTIME, answer_body(OSTRA_OP_FUNCTIME, 0, Pb()), OSTRA_ERR_FIELD_MISSING},
        {"timestamp as bytes", 0, OSTRA_OP_FUNCTIME, answer_body(OSTRA_OP_FUNCTIME, 0, Pb().text(1, "x")),
         OSTRA_ERR_FIELD_MISSING},
        {"activation without token", 0, OSTRA_OP_ACTIVE, answer_body(OSTRA_OP_ACTIVE, 0, Pb().text(1, "i")),
         OSTRA_ERR_FIELD_MISSING},
        {"registration key not decryptable", 0, OSTRA_OP_REGINFO,
         answer_body(OSTRA_OP_REGINFO, 0, Pb().text(1, "d").bytes(2, Bytes(16, 9))), OSTRA_ERR_FIELD_MISSING},
        {"key exchange of 64 bytes", 0, OSTRA_OP_AESKEY, answer_body(OSTRA_OP_AESKEY, 0, Pb().bytes(1, key64)),
         OSTRA_ERR_FIELD_MISSING},
        {"key exchange of 48 bytes", 0, OSTRA_OP_AESKEY, answer_body(OSTRA_OP_AESKEY, 0, Pb().bytes(1, key63)), 0},
        {"answer to an unknown optype", 0, 0x0777, answer_body(0x0777, 0, Pb()), OSTRA_ERR_OPTYPE},
        {"service error ends decoding", 0, OSTRA_OP_AESKEY, answer_body(OSTRA_OP_AESKEY, 4001, Pb()), 4001},
        {"negative service result", 0, OSTRA_OP_ACTIVE, answer_body(OSTRA_OP_ACTIVE, -7, Pb()), -7},
        {"service request without optype", 1, OSTRA_OP_COMMAND, svc_no_optype.b, OSTRA_ERR_NO_BASE},
        {"service request other than a command", 1, OSTRA_OP_PUSHMSG, svc_push.b, OSTRA_ERR_OPTYPE},
    };
    for (const Case &c : cases) {
        data_packet *p = receive(frame(c.optype, 1, c.body, flags_of(c.flag, 0, 1)));
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(c.result, p->result) << c.what;
        EXPECT_EQ(0, handle.error) << c.what;
        data_packet_destroy(&p);
    }
}

TEST_F(Ostra, HttpStreamsCarryTheBodyAlone) {
    data_packet *p = create_packet_command_req(reinterpret_cast<const uint8_t *>("ping"), 4);
    byte_stream *s = http_stream_encode(&handle, p);
    ASSERT_NE(s, nullptr);
    // HTTP streams have no 16-byte header. Decoding needs a non-null, non-empty body and fills the
    // packet the caller passes.
    EXPECT_EQ(0x10, s->data[0]);  // field 2, varint: no header in front
    data_packet_destroy(&p);
    byte_stream_destroy(&s);
    EXPECT_EQ(nullptr, s);
    Bytes body = answer_body(OSTRA_OP_FUNCTIME, 0, Pb().num(1, 42));
    data_packet *in = create_packet_base(0, OSTRA_OP_FUNCTIME);
    EXPECT_EQ(OSTRA_ERR_PARAM, http_stream_decode(&handle, body.data(), 0, in));
    EXPECT_EQ(OSTRA_ERR_PARAM, http_stream_decode(&handle, nullptr, 4, in));
    EXPECT_EQ(0, http_stream_decode(&handle, body.data(), uint32_t(body.size()), in));
    EXPECT_EQ(42u, in->timestamp);
    data_packet_destroy(&in);
}

TEST_F(Ostra, HandleInitResetAndFailures) {
    uint8_t id[16];
    memset(id, 0xB1, 16);
    EXPECT_EQ(OSTRA_ERR_PARAM, client_handle_set_bindiotid(&handle, nullptr));
    EXPECT_EQ(0, client_handle_set_bindiotid(&handle, id));
    EXPECT_EQ(0, memcmp(handle.bind_iotid, id, 16));
    // A null handle is refused with -1. Initialisation sets the version to 0x0101.
    EXPECT_EQ(-1, client_handle_init(nullptr, kProductKey, 1, 0, 0, 0));
    EXPECT_EQ(0x0101, handle.version);
    // Re-initialisation keeps one receive buffer alive.
    size_t live = hlx_sim::heap_stats().live_blocks;
    ASSERT_EQ(0, client_handle_init(&handle, kProductKey, 1, 0, 0, 1));
    EXPECT_EQ(live, hlx_sim::heap_stats().live_blocks);
    // A failed receive-buffer allocation during initialisation gives -1 and sets
    // OSTRA_ERR_RECV_MEMORY on the handle.
    hlx_sim::heap_fail_nth(1);
    EXPECT_EQ(-1, client_handle_init(&handle, kProductKey, 1, 0, 0, 1));
    EXPECT_EQ(OSTRA_ERR_RECV_MEMORY, handle.error);
    ASSERT_EQ(0, client_handle_init(&handle, kProductKey, 1, 0, 0, 1));
    // No memory to grow the receive buffer is fatal.
    Bytes big(2000, 0);
    // 2000 bytes need a larger receive buffer. When that allocation fails, the handle error is
    // fatal until client_handle_reset, which also clears write_pos.
    hlx_sim::heap_fail_nth(1);
    EXPECT_EQ(nullptr, receive(big));
    EXPECT_EQ(OSTRA_ERR_RECV_MEMORY, handle.error);
    client_handle_reset(&handle);
    EXPECT_EQ(0, handle.error);
    EXPECT_EQ(0u, handle.write_pos);
}

}  // namespace
