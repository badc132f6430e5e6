// Ostra connection state machine, driven with hand-built receive events in
// virtual time: time-outs, refused answers, commands, reassembly, the bounded
// send queue and the connection back-off.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cloud_sim.h"
#include "hlx_cloud.h"
#include "hlx_mem.h"
#include "hlx_netif.h"
#include "ostra_app_double.h"
#include "ostra_core.h"
#include "ostra_methods.h"
#include "ostra_port.h"
#include "ostra_service.h"
#include "sim.h"

namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kProductKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Minimal protobuf writer for the service bodies these tests build. Fields are appended in call
// order, and a nested message is written as a length-delimited field.
struct Pb {
    Bytes b;
    // Base-128 varint with the low 7 bits first and 0x80 set on every byte but the last. For
    // example, 300 is written as 0xAC 0x02.
    void varint(uint64_t v) {
        while (v >= 0x80) {
            b.push_back(uint8_t(v | 0x80));
            v >>= 7;
        }
        b.push_back(uint8_t(v));
    }
    // The key is field << 3 with wire type 0. For example, num(2, 0x0901) writes 0x10, then 0x81
    // 0x12.
    Pb &num(uint32_t field, uint64_t v) {
        varint(field << 3);
        varint(v);
        return *this;
    }
    // Wire type 2: the key (field << 3) | 2, then the length as a varint, then the raw bytes.
    // Field 4 gives key byte 0x22.
    Pb &bytes(uint32_t field, const Bytes &v) {
        varint((field << 3) | 2);
        varint(v.size());
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Pb &msg(uint32_t field, const Pb &m) { return bytes(field, m.b); }
};

// Appends the low n bytes of v, most significant first. For example, be(out, 0x0101, 2) appends 01
// 01.
void be(Bytes &out, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// A whole message of the service: crypt type 0, data type 1.
Bytes frame(uint16_t optype, uint32_t seq, bool service_flag, const Bytes &body) {
    Bytes out;
    // The total length counts the 16-byte header plus the body.
    be(out, 16 + body.size(), 4);
    // Header length 16: no extension entries follow the fixed header.
    be(out, 16, 2);
    be(out, 0x0101, 2);
    // Bit 15 marks an exchange the service started. 0x10 puts data type 1 in bits 4-7, and bits
    // 8-11 stay 0 for crypt type 0, which matches the handle set up in SetUp.
    be(out, (service_flag ? 0x8000 : 0) | 0x10, 2);
    be(out, optype, 2);
    // Length, header length, version, flags and optype take 12 bytes, so the 4-byte sequence ends
    // the 16-byte header.
    be(out, seq, 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A service answer to a device request (service flag clear), with the body {2: optype, 1: {1:
// result}, 4: body}.
Bytes answer(uint16_t optype, uint32_t seq, int result, const Pb &body = Pb()) {
    return frame(optype, seq, false, Pb().num(2, optype).msg(1, Pb().num(1, uint32_t(result))).msg(4, body).b);
}

// A command the service starts: optype 0x0901, service flag set, base result 0, and the command
// data as field 1 inside field 4, in clear text because the crypt type is 0.
Bytes command(uint32_t seq, const std::string &data) {
    return frame(0x0901, seq, true, Pb().num(2, 0x0901).msg(1, Pb().num(1, 0)).msg(4, Pb().bytes(1, Bytes(data.begin(), data.end()))).b);
}

// Reads one level of protobuf fields: field -> last value (bytes or number).
struct Fields {
    // Wire-type-0 values go to num and everything else goes to bin. get returns the first bin
    // entry with that field number, or nullptr.
    std::vector<std::pair<uint32_t, Bytes>> bin;
    std::vector<std::pair<uint32_t, uint64_t>> num;
    const Bytes *get(uint32_t f) const {
        for (auto &p : bin)
            if (p.first == f) return &p.second;
        return nullptr;
    }
};
// Advances pos past the varint. Returns false when the bytes run out or ten 7-bit groups pass
// without an end byte.
bool read_varint(const Bytes &b, size_t &pos, uint64_t &v) {
    v = 0;
    for (int shift = 0; pos < b.size() && shift < 64; shift += 7) {
        uint8_t c = b[pos++];
        v |= uint64_t(c & 0x7F) << shift;
        if (!(c & 0x80)) return true;
    }
    return false;
}
// Wire type 0 is read as a number. Any other wire type is read as a length plus that many bytes,
// which covers the types 0 and 2 these tests produce. The walk stops at the end or at the first
// key that cannot be read.
Fields parse(const Bytes &b) {
    Fields f;
    size_t pos = 0;
    uint64_t key, v;
    while (pos < b.size() && read_varint(b, pos, key)) {
        if ((key & 7) == 0) {
            read_varint(b, pos, v);
            f.num.push_back({uint32_t(key >> 3), v});
        } else {
            read_varint(b, pos, v);
            f.bin.push_back({uint32_t(key >> 3), Bytes(b.begin() + long(pos), b.begin() + long(pos + v))});
            pos += v;
        }
    }
    return f;
}

// Owns the handle, connection context and timer of one test. SetUp builds them and publishes the
// context through network_handle, and TearDown takes them down in reverse order.
class OstraNetworkTest : public ::testing::Test {
protected:
    client_handle handle{};
    network_context ctx{};
    network_timer timer{};

    void SetUp() override {
        hlx_sim::reset();
        cloud_sim::reset();
        ostraapp::answers_taken = 0;
        // Mode 1, crypt type 0, data type 1: frames built by frame() carry the same crypt and data
        // types, so their bodies are decoded.
        ASSERT_EQ(0, client_handle_init(&handle, kProductKey, 0x12345678, 1, 0, 1));
        ASSERT_EQ(0, cloud_network_init(&ctx, &handle, &timer));
        // Port 7001 is the port the tests' net_map routes are given.
        ctx.server_port = 7001;
        network_handle = &ctx;
    }
    void TearDown() override {
        cloud_network_exit(&ctx);
        client_handle_exit(&handle);
        network_handle = nullptr;
        hlx_sim::reset();  // ends the test's tasks
        std::filesystem::remove_all(hlx_sim::storage_dir());  // and its storage folder
    }

    // Hands one receive event to the state machine. The bytes are copied first, and the default
    // flags report a live connection with data.
    void feed(const Bytes &bytes, uint8_t flags = NETWORK_EVENT_CONNECTED | NETWORK_EVENT_DATA) {
        Bytes copy = bytes;
        network_event ev{flags, copy.data(), uint32_t(copy.size())};
        network_state_machine(&ctx, &ev);
    }
    // Advances virtual time and runs the connection timer when it is due.
    void pass_ticks(uint32_t ticks) {
        hlx_sim::run_for(uint64_t(ticks) * 10'000);
        if (timer.armed && int32_t(platform_get_systick() - timer.tick) >= 0) {
            // Disarmed before the callback runs, so the callback is free to arm it again.
            timer.armed = 0;
            timer.fn(timer.context);
        }
    }
    // The send queue is a ring of NET_SEND_QUEUE_MAX slots. i counts from the oldest entry at
    // queue_head, and indexes past queue_count give nullptr.
    const byte_stream *queued(unsigned i) const {
        return i < ctx.queue_count ? ctx.queue[(ctx.queue_head + i) % NET_SEND_QUEUE_MAX] : nullptr;
    }
    // The optype is big-endian in bytes 10-11 of the header, and the sequence is in bytes 12-15.
    static uint16_t optype_of(const byte_stream *s) { return uint16_t(s->data[10] << 8 | s->data[11]); }
    static uint32_t seq_of(const byte_stream *s) {
        return uint32_t(s->data[12]) << 24 | uint32_t(s->data[13]) << 16 | uint32_t(s->data[14]) << 8 | s->data[15];
    }
    static Fields body_of(const byte_stream *s) {
        // The header length in bytes 4-5 skips any extension, so only the protobuf body is parsed.
        uint16_t hlen = uint16_t(s->data[4] << 8 | s->data[5]);
        return parse(Bytes(s->data + hlen, s->data + s->length));
    }
};

// With DNS silent, the resolution is still pending after 1499 ticks and times out on the 1500th.
// The next deal starts a fresh resolution instead of staying failed.
TEST_F(OstraNetworkTest, SilentResolutionTimesOutAndResolvesAgain) {
    cloud_sim::dns_silent(hostname);
    cloud_network_deal(&ctx, NET_DEAL_READ);
    EXPECT_EQ(NET_STATE_RESOLVING, ctx.state);
    pass_ticks(1499);
    EXPECT_EQ(NET_STATE_RESOLVING, ctx.state);
    pass_ticks(1);
    EXPECT_EQ(NET_STATE_RESOLVE_FAILED, ctx.state);
    cloud_network_deal(&ctx, NET_DEAL_READ);
    EXPECT_EQ(NET_STATE_RESOLVING, ctx.state);
}

// From REGISTERED, deal queues an activation request (0x0101) and waits. A non-zero result (5)
// moves to ACTIVE_FAILED, drops the queued request and disarms the timer, and the next deal queues
// exactly one new activation request.
TEST_F(OstraNetworkTest, RefusedActivationIsSentAgainOnTheNextStep) {
    ctx.state = NET_STATE_REGISTERED;
    cloud_network_deal(&ctx, NET_DEAL_READ);  // no connection: the request stays queued
    ASSERT_EQ(NET_STATE_ACTIVE_WAIT, ctx.state);
    ASSERT_EQ(1u, ctx.queue_count);
    uint32_t seq = seq_of(queued(0));
    feed(answer(0x0101, seq, 5));
    EXPECT_EQ(NET_STATE_ACTIVE_FAILED, ctx.state);
    EXPECT_EQ(0u, ctx.queue_count);
    EXPECT_FALSE(timer.armed);
    cloud_network_deal(&ctx, NET_DEAL_READ);
    EXPECT_EQ(NET_STATE_ACTIVE_WAIT, ctx.state);
    ASSERT_EQ(1u, ctx.queue_count);
    EXPECT_EQ(0x0101, optype_of(queued(0)));
}

// A command arriving before activation changes no state, is not answered, and leaves the receive
// buffer empty.
TEST_F(OstraNetworkTest, DataBeforeActivationIsRefused) {
    ctx.state = NET_STATE_REGISTERED;
    feed(command(9, "hello"));
    EXPECT_EQ(NET_STATE_REGISTERED, ctx.state);
    EXPECT_EQ(0u, handle.write_pos);
    EXPECT_EQ(0u, ctx.queue_count);
}

// Each answer must reuse the command's optype and sequence and keep the service flag. "fail" gets
// result 1038 and no data. cloud_network_exit between cases empties the queue, so each case sees
// only its own answer.
TEST_F(OstraNetworkTest, CommandsAreAnsweredUnderTheirOwnSequence) {
    struct Case {
        std::string data;
        int result;
        std::string answer;
    } cases[] = {{"hello", 0, "ok:hello"}, {"fail", 1038, ""}};
    ctx.state = NET_STATE_ONLINE;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        feed(command(4242, c.data));
        ASSERT_EQ(1u, ctx.queue_count);
        const byte_stream *s = queued(0);
        EXPECT_EQ(0x0901, optype_of(s));
        EXPECT_EQ(4242u, seq_of(s));
        EXPECT_TRUE(s->data[8] & 0x80);  // the service started this exchange
        Fields body = body_of(s);
        ASSERT_NE(nullptr, body.get(1));
        Fields base = parse(*body.get(1));
        ASSERT_EQ(1u, base.num.size());
        EXPECT_EQ(uint64_t(uint32_t(c.result)), base.num[0].second);
        const Bytes *inner = body.get(4);
        std::string got;
        if (inner) {
            Fields fields = parse(*inner);
            if (const Bytes *data = fields.get(1)) got.assign(data->begin(), data->end());
        }
        EXPECT_EQ(c.answer, got);
        cloud_network_exit(&ctx);
    }
}

// Two copies of one command are split at every offset into two receive events. This covers cuts
// inside the header, inside the body and on the message boundary. Each split must yield exactly
// two answers under sequence 77 and leave nothing buffered after exit.
TEST_F(OstraNetworkTest, CommandSplitAtEveryOffsetIsAnsweredOnce) {
    Bytes whole = command(77, "hello");
    Bytes two = whole;
    two.insert(two.end(), whole.begin(), whole.end());
    for (size_t cut = 1; cut < two.size(); ++cut) {
        SCOPED_TRACE(cut);
        ctx.state = NET_STATE_ONLINE;
        feed(Bytes(two.begin(), two.begin() + long(cut)));
        feed(Bytes(two.begin() + long(cut), two.end()));
        ASSERT_EQ(2u, ctx.queue_count);
        EXPECT_EQ(77u, seq_of(queued(0)));
        EXPECT_EQ(77u, seq_of(queued(1)));
        cloud_network_exit(&ctx);
        EXPECT_EQ(0u, handle.write_pos);
    }
}

// Two answers arrive in one event. The 0x0301 keep-alive answer is not passed on, while the 0x0401
// answer is, so answers_taken ends at 1.
TEST_F(OstraNetworkTest, AnswersToDeviceRequestsGoToTheWaitingRegistryButKeepAlivesDoNot) {
    ctx.state = NET_STATE_ONLINE;
    Bytes both = answer(0x0301, 5, 0);
    Bytes push = answer(0x0401, 6, 0);
    both.insert(both.end(), push.begin(), push.end());
    feed(both);
    EXPECT_EQ(1u, ostraapp::answers_taken);
}

// A full queue refuses one more packet with OSTRA_ERR_QUEUE_FULL. The live block count afterwards
// shows that exit freed every queued stream and that the refused packet was destroyed.
TEST_F(OstraNetworkTest, SendQueueIsBounded) {
    ctx.state = NET_STATE_ONLINE;
    size_t blocks = hlx_sim::heap_stats().live_blocks;
    for (unsigned i = 0; i < NET_SEND_QUEUE_MAX; ++i) service_send_heartbeat(&ctx);
    EXPECT_EQ(NET_SEND_QUEUE_MAX, ctx.queue_count);
    data_packet *p = create_packet_keepalive_req();
    EXPECT_EQ(OSTRA_ERR_QUEUE_FULL, service_send_packet(&ctx, p));
    data_packet_destroy(&p);
    cloud_network_exit(&ctx);
    EXPECT_EQ(blocks, hlx_sim::heap_stats().live_blocks);
}

TEST_F(OstraNetworkTest, FatalErrorClosesAndTheNextConnectionStartsClean) {
    ctx.state = NET_STATE_ONLINE;
    Bytes bad;
    // A declared total length of 102401 is over the accepted maximum, so decoding stops with
    // OSTRA_ERR_BAD_LENGTH.
    be(bad, 102401, 4);
    be(bad, 16, 2);
    be(bad, 0x0101, 2);
    be(bad, 0x10, 2);
    be(bad, 0x0901, 2);
    be(bad, 1, 4);
    feed(bad);
    EXPECT_EQ(OSTRA_ERR_BAD_LENGTH, handle.error);
    EXPECT_EQ(NET_STATE_CLOSED, ctx.state);
    EXPECT_EQ(0, server_state);
    // The address is refused: the attempt fails, but the handle is clean again.
    hlx_sim::net_map("10.1.1.1", 7001, hlx_sim::NetRoute::Refused);
    std::strcpy(ctx.server_address, "10.1.1.1");
    // retry_at minus the current tick is the remaining wait in ticks, so the next deal is the
    // first one allowed to connect.
    pass_ticks(ctx.retry_at - platform_get_systick());
    cloud_network_deal(&ctx, NET_DEAL_READ);
    EXPECT_EQ(0, handle.error);
}

// Each refused attempt doubles the back-off from NET_BACKOFF_FIRST up to NET_BACKOFF_MAX. retry_at
// lands between backoff and 1.5 × backoff ticks ahead; for example, a back-off of 400 allows 400
// to 600. A deal made before retry_at must leave it unchanged.
TEST_F(OstraNetworkTest, RefusedConnectionsBackOffWithJitter) {
    hlx_sim::net_map("10.1.1.1", 7001, hlx_sim::NetRoute::Refused);
    std::strcpy(ctx.server_address, "10.1.1.1");
    ctx.state = NET_STATE_RESOLVED;
    uint32_t expected = NET_BACKOFF_FIRST;
    for (int attempt = 0; attempt < 8; ++attempt) {
        SCOPED_TRACE(attempt);
        cloud_network_deal(&ctx, NET_DEAL_READ);
        uint32_t now = platform_get_systick();
        EXPECT_EQ(expected, ctx.backoff);
        EXPECT_GE(ctx.retry_at - now, expected);
        EXPECT_LE(ctx.retry_at - now, expected + expected / 2);
        // No attempt before the wait is over.
        uint32_t before = ctx.retry_at;
        cloud_network_deal(&ctx, NET_DEAL_READ);
        EXPECT_EQ(before, ctx.retry_at);
        pass_ticks(ctx.retry_at - now);
        expected = expected * 2 > NET_BACKOFF_MAX ? NET_BACKOFF_MAX : expected * 2;
    }
}

// Runs every state from 0 to 14 with no event. server_state must be 1 only for NET_STATE_ONLINE.
// Any timer a state arms is cancelled, so the next state starts without one.
TEST_F(OstraNetworkTest, OnLineOnlyInStateEleven) {
    for (uint8_t state = 0; state <= 14; ++state) {
        ctx.state = state;
        network_state_machine(&ctx, nullptr);
        EXPECT_EQ(ctx.state == NET_STATE_ONLINE ? 1 : 0, server_state) << int(state);
        network_timer_cancel(&timer);
    }
}

}  // namespace
