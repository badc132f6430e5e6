// stelo message protocol and adapter: hostile messages, the sizes and
// bounds of what the device builds, reassembly at every offset, and the
// connection torn down from inside the read handler.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cloud_sim.h"
#include "hlx_mem.h"
#include "sim.h"
#include "stelo_cloud.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Payloads taken by handlePayload_cb, in order; SetUp clears them, and so do the tests that check
// several cases.
std::vector<std::string> g_payloads;
std::vector<Bytes> g_sent;

// A 26-byte header starting 0x55 0x33, a length field at 3 equal to body size + 21 (total size −
// 5), the type at 5, the id at 6 and zeros up to 25, then the body; an empty body gives 26 bytes
// with length 21.
Bytes message(uint8_t type, const Bytes &body, uint32_t id = 0) {
    Bytes m(26, 0);
    m[0] = 0x55;
    m[1] = 0x33;
    U16ToStream(&m[3], uint16_t(body.size() + 21));
    m[5] = type;
    U32ToStream(&m[6], id);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// The answer body begins with the error byte and four zero bytes before rest; a nonzero error
// makes process return -3 and pass the error out.
Bytes answer(uint8_t type, const Bytes &rest, uint8_t error = 0) {
    Bytes b{error, 0, 0, 0, 0};
    b.insert(b.end(), rest.begin(), rest.end());
    return message(type, b);
}

// Twelve bytes: the client id at 0, 0xA1B2C3D4 at 4, the keep-alive interval he at 9 and zeros
// elsewhere; client 0 is refused.
Bytes login_answer(uint16_t he, uint32_t client = 77) {
    Bytes r(12, 0);
    U32ToStream(&r[0], client);
    U32ToStream(&r[4], 0xA1B2C3D4);
    U16ToStream(&r[9], he);
    return answer(2, r);
}

// Nine bytes: a zero, the four address bytes, the TCP port at 5 and the UDP port at 7; the whole
// message is 26 + 5 + 9 = 40 bytes, so one extra byte gives the 41-byte case.
Bytes directory_answer(Bytes address, uint16_t tcp, uint16_t udp) {
    Bytes r{0};
    r.insert(r.end(), address.begin(), address.end());
    r.resize(9);
    U16ToStream(&r[5], tcp);
    U16ToStream(&r[7], udp);
    return answer(52, r);
}

// A 13-byte prefix (random at 4, data type at 9, payload length at 11) and then the payload, sent
// as type 31 with id 9; declared replaces the true length. An empty payload gives 26 + 13 = 39
// bytes, one more than the 38-byte case.
Bytes data_request(uint32_t random, uint8_t type, const std::string &payload, int declared = -1) {
    Bytes b(13, 0);
    U32ToStream(&b[4], random);
    b[9] = type;
    U16ToStream(&b[11], uint16_t(declared < 0 ? payload.size() : size_t(declared)));
    b.insert(b.end(), payload.begin(), payload.end());
    return message(31, b, 9);
}

class SteloTest : public ::testing::Test {
protected:
    void SetUp() override {
        hlx_sim::reset();
        cloud_sim::reset();
        g_payloads.clear();
        g_sent.clear();
        // The heap of the last test is gone with the reset; so are its buffers.
        std::memset(&g_stSteloMsgBase, 0, sizeof g_stSteloMsgBase);
        // The id has 17 characters, more than the 13 the login carries.
        static const char *id[1] = {"dev-0123456789abc"};
        ASSERT_EQ(0, hlx_pembaclode_init(id));
    }
    void TearDown() override {
        hlx_sim::reset();  // ends the test's tasks
        std::filesystem::remove_all(hlx_sim::storage_dir());
    }
    // Feeds a whole message to processStelomsg as slot 0; the head output is dropped, and the
    // error byte is handed back only when asked for.
    int process(const Bytes &m, uint8_t *error = nullptr) {
        uint8_t head = 0, err = 0;
        int rc = processStelomsg(0, m.data(), uint32_t(m.size()), &head, &err);
        if (error) *error = err;
        return rc;
    }
    // Builds into a 1000-byte buffer and trims it to the length stelo_build returns.
    static Bytes built(uint8_t type) {
        Bytes b(1000);
        b.resize(stelo_build(type, b.data(), uint32_t(b.size())));
        return b;
    }
};

TEST_F(SteloTest, HostileMessagesAreDroppedWithoutStateChange) {
    // Every hostile case starts in the directory state and must leave the state, the host and port
    // 2050 as they were.
    g_conn_info.state = STELO_STATE_DIRECTORY;
    Bytes good_dir = directory_answer({10, 0, 0, 2}, 2051, 3051);
    // Only the size changes: one extra byte with a matching length field, 41 bytes in all.
    Bytes long_dir = good_dir;
    long_dir.push_back(0);
    U16ToStream(&long_dir[3], uint16_t(long_dir.size() - 5));
    Bytes bad_som = good_dir;
    // Second start byte 0x34 instead of 0x33.
    bad_som[1] = 0x34;
    struct Case {
        const char *name;
        Bytes m;
    } cases[] = {
        {"short odd", Bytes(25, 0x55)},
        {"short even", Bytes(30, 0)},
        {"bad start", bad_som},
        {"length field", Bytes(good_dir.begin(), good_dir.end() - 1)},
        {"directory of 41 bytes", long_dir},
        {"directory naming 0.0.0.0", directory_answer({0, 0, 0, 0}, 2051, 3051)},
        {"directory with TCP port 0", directory_answer({10, 0, 0, 2}, 0, 3051)},
        {"directory with UDP port 0", directory_answer({10, 0, 0, 2}, 2051, 0)},
        {"login with client 0", login_answer(30, 0)},
        {"unknown type", message(99, Bytes(5, 0))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(-1, process(c.m));
        EXPECT_EQ(STELO_STATE_DIRECTORY, g_conn_info.state);
        EXPECT_STREQ(STELO_DIRECTORY_HOST, g_stSteloConfBase.server_host);
        EXPECT_EQ(2050, g_stSteloConfBase.tcp_port);
    }
    // The untouched answer is taken: it returns 1 and moves to login with the host it names.
    EXPECT_EQ(1, process(good_dir));
    EXPECT_STREQ("10.0.0.2", g_stSteloConfBase.server_host);
    EXPECT_EQ(STELO_STATE_LOGIN, g_conn_info.state);
}

TEST_F(SteloTest, MessagesLongerThan255BytesAreReadWhole) {
    // Random 5 matches the request's, and the 400-byte payload gives a length field of 26 + 13 +
    // 400 − 5 = 434, past one byte.
    g_stSteloMsgBase.login_random = 5;
    std::string payload(400, 'x');
    EXPECT_EQ(5, process(data_request(5, 3, payload)));
    ASSERT_EQ(1u, g_payloads.size());
    EXPECT_EQ(payload, g_payloads[0]);
}

TEST_F(SteloTest, DataRequests) {
    struct Case {
        const char *name;
        Bytes m;
        std::vector<std::string> handed;
        uint8_t error;
    } cases[] = {
        {"matching random", data_request(0xA1B2C3D4, 3, "ping"), {"ping"}, 0},
        {"wrong random", data_request(1, 3, "ping"), {}, 15},
        {"type 10 with a wrong random", data_request(1, 10, "ping"), {"ping"}, 0},
        {"refused by the application", data_request(0xA1B2C3D4, 3, "refuse"), {"refuse"}, 15},
        {"payload length past the message", data_request(0xA1B2C3D4, 3, "ping", 200), {}, 15},
        {"38 bytes", message(31, Bytes(12, 0), 9), {}, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_payloads.clear();
        g_stSteloMsgBase.login_random = 0xA1B2C3D4;
        // Every case returns 5 and records request id 9, whatever happened to the payload; error
        // 15 marks a wrong random, a refusal, a length past the end, or a message too short for
        // the prefix.
        EXPECT_EQ(5, process(c.m));
        EXPECT_EQ(c.handed, g_payloads);
        EXPECT_EQ(c.error, g_stSteloMsgBase.error_code);
        EXPECT_EQ(9u, g_stSteloMsgBase.reqId);
    }
}

TEST_F(SteloTest, KeepAliveIntervalBounds) {
    struct Case {
        uint16_t he, kept;
    } cases[] = {{0, 25}, {5, 25}, {9, 25}, {10, 10}, {300, 300}, {301, 25}};
    for (const Case &c : cases) {
        g_conn_info.state = STELO_STATE_LOGIN;
        EXPECT_EQ(2, process(login_answer(c.he)));
        EXPECT_EQ(c.kept, g_stSteloMsgBase.he) << c.he;
        EXPECT_EQ(STELO_STATE_PRESENCE, g_conn_info.state);
    }
}

TEST_F(SteloTest, AnswerWithErrorCode) {
    uint8_t error = 0;
    EXPECT_EQ(-3, process(answer(42, {}, 7), &error));
    EXPECT_EQ(7, error);
}

TEST_F(SteloTest, BuiltMessagesAreWholeAndBounded) {
    // Key exchange: 47 declared body bytes, all of them set (zero beyond the key).
    Bytes k = built(STELO_KEYX_REQ);
    // 26 header bytes plus 47 body bytes.
    ASSERT_EQ(26u + 47u, k.size());
    EXPECT_EQ(k.size() - 5, StreamToU16(&k[3]));
    EXPECT_EQ(0, k[41]);  // key byte 0 is always 0
    EXPECT_EQ(Bytes(16, 0), Bytes(k.begin() + 57, k.end()));
    // A device id is sent as its first 13 bytes, a shorter one zero-padded.
    Bytes l = built(STELO_LOGIN_REQ);
    // Bytes 26 to 38 hold the first 13 characters of the 17-character id.
    EXPECT_EQ("dev-012345678", std::string(l.begin() + 26, l.begin() + 39));
    std::strcpy(g_stSteloConfBase.device_id, "ab");
    l = built(STELO_LOGIN_REQ);
    // With "ab" the body after the header is 14 bytes: the id padded with zeros, then one more
    // zero.
    EXPECT_EQ(Bytes({'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Bytes(l.begin() + 26, l.end()));
    // Data: payloads up to 900 bytes carry a length field that fits them.
    for (uint16_t n : {0, 1, 242, 243, 255, 900}) {
        Bytes payload(n, 0x5A);
        stelo_upload up{3, n, payload.data()};
        cloud_sim::start_cloud_task();
        ASSERT_EQ(0, hlx_cloud_upload_data(&up)) << n;
        Bytes d = built(STELO_DATA);
        // A 13-byte data prefix follows the 26-byte header, then the payload; the length at 37 is
        // offset 11 in the body, as in data_request.
        ASSERT_EQ(39u + n, d.size());
        EXPECT_EQ(d.size() - 5, StreamToU16(&d[3]));
        EXPECT_EQ(n, StreamToU16(&d[37]));
    }
    Bytes big(901, 1);
    stelo_upload up{3, 901, big.data()};
    // 901 bytes is one past the limit, so the upload is rejected with -1.
    EXPECT_EQ(-1, hlx_cloud_upload_data(&up));
}

TEST_F(SteloTest, MessageIdsRunThroughTheLowByte) {
    // Each keep-alive built takes the next counter value; after 255 the id goes to 0, not 256.
    g_stSteloMsgBase.counter = 254;
    uint32_t ids[4];
    for (uint32_t &id : ids) id = StreamToU32(&built(STELO_KEEPALIVE)[6]);
    EXPECT_EQ(254u, ids[0]);
    EXPECT_EQ(255u, ids[1]);
    EXPECT_EQ(0u, ids[2]);
    EXPECT_EQ(1u, ids[3]);
}

TEST_F(SteloTest, FinishByState) {
    struct Case {
        uint8_t from, to;
        bool off_line;
    } cases[] = {{0, 0, false}, {1, 0, false}, {2, 2, false}, {3, 2, true}, {4, 2, true}};
    for (const Case &c : cases) {
        cloud_set_server_state(1);
        g_conn_info.state = c.from;
        hlx_pembacloud_finish();
        EXPECT_EQ(c.to, g_conn_info.state) << int(c.from);
        EXPECT_EQ(c.off_line ? 0 : 1, server_state) << int(c.from);
    }
}

TEST_F(SteloTest, StreamCutAtEveryOffsetReassembles) {
    // The keep-alive answer is 31 bytes and the data request 43, so cut runs over all 75 splits of
    // the 74-byte stream, 0 and 74 included.
    Bytes ka = answer(42, {});
    Bytes data = data_request(0xA1B2C3D4, 3, "pong");
    Bytes stream = ka;
    stream.insert(stream.end(), data.begin(), data.end());
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        g_payloads.clear();
        // Reassembly, state and last type are reset each round, so no cut starts with a previous
        // round's partial message.
        stelo_reassembly_reset();
        g_conn_info.state = STELO_STATE_ONLINE;
        g_stSteloMsgBase.login_random = 0xA1B2C3D4;
        g_stSteloConfBase.lastRecvType = 0;
        steloReceiveCb(0, stream.data(), uint32_t(cut));
        steloReceiveCb(0, stream.data() + cut, uint32_t(stream.size() - cut));
        EXPECT_EQ(std::vector<std::string>{"pong"}, g_payloads);
        // 31 is the data request's type, the last message in the stream.
        EXPECT_EQ(31, g_stSteloConfBase.lastRecvType);
    }
}

TEST_F(SteloTest, NoiseBeforeAMessageIsSkipped) {
    // 0x55 is followed by 0x00 and then 0x33, so neither pair is a start marker and all four bytes
    // are skipped.
    Bytes stream{0x55, 0x00, 0x33, 0x12};
    Bytes data = data_request(0xA1B2C3D4, 3, "pong");
    stream.insert(stream.end(), data.begin(), data.end());
    g_stSteloMsgBase.login_random = 0xA1B2C3D4;
    steloReceiveCb(0, stream.data(), uint32_t(stream.size()));
    EXPECT_EQ(std::vector<std::string>{"pong"}, g_payloads);
}

// The refusal arrives on slot 0: the adapter tears the connection down inside
// its read handler, then passes the record on; the slot record must still be
// there (ASan judges).
TEST_F(SteloTest, TeardownInsideTheReadHandler) {
    cloud_socket_slot **slots = cloud_sim::slots();  // the framework's own array
    cloud_sim::dns_map(STELO_DIRECTORY_HOST, "10.70.0.1");
    ASSERT_EQ(0, get_cloud_sockets(slots));
    ASSERT_NE(nullptr, slots[0]);
    cloud_socket_slot *slot = slots[0];
    Bytes refusal = answer(42, {}, 9);
    // The record and its bytes come from mem_alloc_debug, with one spare byte after the message.
    auto *read = static_cast<cloud_read_data *>(mem_alloc_debug(sizeof(cloud_read_data)));
    read->slot = slot;
    read->bytes = static_cast<uint8_t *>(mem_alloc_debug(refusal.size() + 1));
    std::memcpy(read->bytes, refusal.data(), refusal.size());
    read->length = uint16_t(refusal.size());
    unsigned before = cloud_sim::default_handled();
    read_data_handler(read);
    EXPECT_EQ(nullptr, slots[0]);  // torn down inside the handler
    // default_handled rising by one shows the record was passed on after the teardown.
    EXPECT_EQ(before + 1, cloud_sim::default_handled());
}

}  // namespace

// Records each payload and refuses only "refuse", returning 0 for it.
extern "C" int handlePayload_cb(u8, u16 length, const u8 *payload) {
    std::string text(reinterpret_cast<const char *>(payload), length);
    g_payloads.push_back(text);
    return text != "refuse";
}
