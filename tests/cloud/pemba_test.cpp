// pemba adapter: the decoders of outside input (LAN packets, the flash
// record, server texts, URL-encoded and JSON service text) with the hostile
// cases each must survive, and the adapter's hand-offs to the cloud task.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cJSON.h"
#include "cloud_sim.h"
#include "hlx_mem.h"
#include "hlx_param.h"
#include "pemba_cloud.h"
#include "sim.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One formatted line per callback, in call order; cleared in SetUp and before each case.
std::vector<std::string> g_calls;

// Formats a callback as "op=N count=N" plus each name=value pair, the result only for
// PEMBA_OP_RESULT and "attribute" when one is present, e.g. "op=2 count=1 a=1 attribute".
void record_call(void *argument) {
    auto *r = static_cast<pemba_data *>(argument);
    std::string s = "op=" + std::to_string(r->op) + " count=" + std::to_string(r->count);
    for (int i = 0; i < r->count; ++i) s += std::string(" ") + r->names[i] + "=" + r->values[i];
    if (r->op == PEMBA_OP_RESULT) s += " result=" + std::to_string(r->result);
    if (r->attribute) s += " attribute";
    g_calls.push_back(s);
}

// Each test starts from a reset simulator and cloud simulator with record_call installed and the
// adapter started without a uuid; TearDown finishes the adapter before resetting, which ends the
// tasks and removes the storage folder.
class PembaTest : public ::testing::Test {
protected:
    void SetUp() override {
        hlx_sim::reset();
        cloud_sim::reset();
        g_calls.clear();
        all_cloud_callback = record_call;
        ASSERT_EQ(0, hlx_pembaclode_init(nullptr));
    }
    void TearDown() override {
        hlx_pembacloud_finish();
        hlx_sim::reset();  // ends the test's tasks
        std::filesystem::remove_all(hlx_sim::storage_dir());  // and its storage folder
    }
};

// Appends v little-endian: 0x12345678 becomes 78 56 34 12.
void le32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Lays out a flash image as the magic followed by each text's declared length and bytes; the
// declared length need not match the text's size, so the cases can give false lengths.
Bytes record(std::initializer_list<std::pair<uint32_t, std::string>> texts, uint32_t magic = PEMBA_FLASH_MAGIC) {
    Bytes b;
    le32(b, magic);
    for (auto &[length, text] : texts) {
        le32(b, length);
        b.insert(b.end(), text.begin(), text.end());
    }
    return b;
}

// Null text reads as "<absent>", so absent stays distinct from empty.
std::string text(const pemba_text &t) { return t.text ? std::string(t.text, t.length) : "<absent>"; }

// Byte 13 carries the type; every length from 0 to 18 must be refused, and exactly 19 bytes parse
// as type 3 with an empty JSON text.
TEST_F(PembaTest, LanPacketsShorterThanTheFixedPartAreDropped) {
    Bytes packet(19, 0);
    packet[13] = 3;
    for (uint32_t n = 0; n < 19; ++n) {
        uint8_t type;
        const char *json;
        uint32_t json_length;
        EXPECT_EQ(-1, pemba_lan_parse(packet.data(), n, &type, &json, &json_length)) << n;
        // The handler itself must not read a negative-length text either.
        pemba_lan_packet(nullptr, packet.data(), n, nullptr);
    }
    uint8_t type;
    const char *json;
    uint32_t json_length;
    ASSERT_EQ(0, pemba_lan_parse(packet.data(), 19, &type, &json, &json_length));
    EXPECT_EQ(3, type);
    EXPECT_EQ(0u, json_length);
}

TEST_F(PembaTest, LanPacketLayout) {
    uint8_t out[64];
    // Two JSON bytes plus the 19-byte fixed part give 21.
    uint32_t n = pemba_lan_build(2, "{}", 2, out, sizeof out);
    ASSERT_EQ(21u, n);
    // Byte 12 is the low byte of the sum of the type, bytes 17 and 18 and the JSON:
    // 2+0x4F+0x4B+0x7B+0x7D = 404, stored as 148.
    const uint8_t head[19] = {0xAA, 0x55, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, uint8_t(2 + 0x4F + 0x4B + '{' + '}'),
                              2,    0,    0, 0, 0x4F, 0x4B};
    EXPECT_EQ(0, std::memcmp(head, out, 19));
    // A 20-byte buffer is one byte short of 21, so nothing is built and 0 is returned.
    EXPECT_EQ(0u, pemba_lan_build(2, "{}", 2, out, 20));
}

// Texts are read in the order uuid, feed, key, server. A zero length leaves a text absent, another
// magic rejects the whole record, and a wrapping, overlong or cut-off length stops parsing, so
// only the texts before it survive.
TEST_F(PembaTest, FlashRecordLengthsAreBounded) {
    struct Case {
        const char *name;
        Bytes image;
        const char *uuid, *feed, *key, *server;
    } cases[] = {
        {"whole", record({{2, "u1"}, {2, "f1"}, {2, "k1"}, {6, "h:1234"}}), "u1", "f1", "k1", "h:1234"},
        {"absent texts", record({{0, ""}, {2, "f1"}, {0, ""}, {0, ""}}), "<absent>", "f1", "<absent>", "<absent>"},
        {"other magic", record({{2, "u1"}}, 0x12345678), "<absent>", "<absent>", "<absent>", "<absent>"},
        {"length wraps", record({{2, "u1"}, {0xFFFFFFFFu, "xx"}}), "u1", "<absent>", "<absent>", "<absent>"},
        {"length past the record", record({{2, "u1"}, {200, "short"}}), "u1", "<absent>", "<absent>", "<absent>"},
        {"text too long", record({{PEMBA_TEXT_MAX + 1, std::string(PEMBA_TEXT_MAX + 1, 'a')}}), "<absent>",
         "<absent>", "<absent>", "<absent>"},
        {"cut in a length", Bytes{0x15, 0x85, 0x19, 0x61, 2, 0}, "<absent>", "<absent>", "<absent>", "<absent>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pemba_param_t p;
        pemba_store_parse(c.image.data(), uint32_t(c.image.size()), &p);
        EXPECT_EQ(c.uuid, text(p.product_uuid));
        EXPECT_EQ(c.feed, text(p.feed_id));
        EXPECT_EQ(c.key, text(p.access_key));
        EXPECT_EQ(c.server, text(p.server));
        // Releases the texts parsed for each case before the next one.
        pemba_param_free(&p);
    }
}

// An equal uuid causes no flash write, a different one exactly one, and after finishing, a start
// without a uuid reads the stored "uuid" back.
TEST_F(PembaTest, BindingSurvivesInFlashAndAnEqualUuidIsNotRewritten) {
    ASSERT_EQ(0, hlx_pembaclode_init(const_cast<char *>("uuid-long")));
    size_t writes = hlx_sim::flash_write_count();
    ASSERT_EQ(0, hlx_pembaclode_init(const_cast<char *>("uuid-long")));
    EXPECT_EQ(writes, hlx_sim::flash_write_count());
    // A shorter uuid that merely starts the stored one is another product.
    ASSERT_EQ(0, hlx_pembaclode_init(const_cast<char *>("uuid")));
    EXPECT_EQ(writes + 1, hlx_sim::flash_write_count());
    hlx_pembacloud_finish();
    ASSERT_EQ(0, hlx_pembaclode_init(nullptr));
    EXPECT_EQ("uuid", text(pemba_param.product_uuid));
}

// Hosts of up to 127 characters and ports 1 to 65535 are accepted; a missing colon, an empty host
// or port, non-digits, a second colon, port 0, a port over 65535 or a port text over 11 characters
// is refused with -1.
TEST_F(PembaTest, ServerTextsAreSplitOrRefused) {
    struct Case {
        std::string server;
        int rc;
        std::string host;
        uint16_t port;
    } cases[] = {
        {"pemba.example:6001", 0, "pemba.example", 6001},
        {"h:65535", 0, "h", 65535},
        {std::string(127, 'h') + ":1", 0, std::string(127, 'h'), 1},
        {"no-colon", -1, "", 0},
        {std::string(128, 'h') + ":1", -1, "", 0},
        {"h:65536", -1, "", 0},  // never reduced modulo 65,536
        {"h:70001", -1, "", 0},
        {"h:0", -1, "", 0},
        {"h:12a", -1, "", 0},
        {"h:", -1, "", 0},
        {":80", -1, "", 0},
        {"h:000000000080", -1, "", 0},  // port text over 11 characters
        {"h:1:2", -1, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server);
        char host[PEMBA_HOST_MAX + 1] = "";
        uint16_t port = 0;
        ASSERT_EQ(c.rc, pemba_split_server(c.server.c_str(), host, sizeof host, &port));
        if (c.rc == 0) {
            EXPECT_EQ(c.host, host);
            EXPECT_EQ(c.port, port);
        }
    }
}

// Decodes in place: %XX in either case and + to a space; a % without two following characters is
// kept as it is; skip 1 keeps only what follows the first blank line, and gives empty text when
// there is none.
TEST_F(PembaTest, UrlDecoding) {
    struct Case {
        std::string in;
        int skip;
        std::string out;
    } cases[] = {
        {"%41%62+c", 0, "Ab c"}, {"%4A", 0, "J"},        {"%4a", 0, "J"},           {"abc%", 0, "abc%"},
        {"abc%4", 0, "abc%4"},   {"%", 0, "%"},          {"a+b", 0, "a b"},         {"", 0, ""},
        {"GET\n\n\nbody", 1, "\nbody"},                  {"no header", 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<char> buf(c.in.begin(), c.in.end());
        buf.push_back('\0');
        httpdecode(buf.data(), c.skip);
        EXPECT_EQ(c.out, std::string(buf.data()));
    }
}

// Code must be a number. Control must be an array of objects whose stream_id and current_value are
// both text; other entries are skipped, and no call is made when none remain. 1003 needs a numeric
// result and 1004 an attribute member, even a null one. Of 25 control entries, only the first 20
// reach one call.
TEST_F(PembaTest, ServiceMessagesWithWrongTypesAreSkipped) {
    std::string many = R"({"code":1002,"control":[)";
    for (int i = 0; i < 25; ++i) many += std::string(i ? "," : "") + R"({"stream_id":"s)" + std::to_string(i) +
                                         R"(","current_value":"v"})";
    many += "]}";
    struct Case {
        std::string message;
        std::vector<std::string> calls;
    } cases[] = {
        {R"({"code":1002,"control":[{"stream_id":"a","current_value":"1"}],"attribute":{"x":1}})",
         {"op=2 count=1 a=1 attribute"}},
        {R"({"code":1002,"control":[{"stream_id":5,"current_value":"1"},{"stream_id":"b","current_value":{}}]})", {}},
        {R"({"code":1002,"control":[{"stream_id":"a"}]})", {}},
        {R"({"code":1002,"control":"not an array"})", {}},
        {R"({"code":1002,"control":[7,"x",null]})", {}},
        {R"({"code":"1002","control":[{"stream_id":"a","current_value":"1"}]})", {}},
        {R"({"code":1003,"result":4})", {"op=1 count=0 result=4"}},
        {R"({"code":1003,"result":"4"})", {}},
        {R"({"code":1003})", {}},
        {R"({"code":1004})", {}},
        {R"({"code":1004,"attribute":null})", {"op=4 count=0 attribute"}},
        {R"({"code":1001})", {}},
        {R"([1,2])", {}},
        {"not json", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        g_calls.clear();
        std::vector<char> buf(c.message.begin(), c.message.end());
        buf.push_back('\0');
        pemba_service_message(buf.data());
        EXPECT_EQ(c.calls, g_calls);
    }
    g_calls.clear();
    std::vector<char> buf(many.begin(), many.end());
    buf.push_back('\0');
    pemba_service_message(buf.data());
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ(0u, g_calls[0].find("op=2 count=20 s0=v"));
    EXPECT_NE(std::string::npos, g_calls[0].find("s19=v"));
    EXPECT_EQ(std::string::npos, g_calls[0].find("s20=v"));
}

// Sized to exactly the fixed part plus the JSON, so the build always fits.
Bytes lan(uint8_t type, const std::string &json) {
    Bytes out(19 + json.size());
    pemba_lan_build(type, json.c_str(), uint32_t(json.size()), out.data(), uint32_t(out.size()));
    return out;
}

// Members that are not text are ignored: a null key, a numeric feed id, and a server array
// [1,"x:1"] whose first element is a number, even though it also holds a text.
TEST_F(PembaTest, LanWriteTakesOnlyTextMembers) {
    Bytes p = lan(3, R"({"accesskey":null,"feedid":5,"server":[1,"x:1"]})");
    pemba_lan_packet(nullptr, p.data(), uint32_t(p.size()), nullptr);
    EXPECT_EQ("<absent>", text(pemba_param.feed_id));
    EXPECT_EQ("<absent>", text(pemba_param.access_key));
    EXPECT_EQ("<absent>", text(pemba_param.server));
}

// The replaced key stays readable until the cloud task runs; only after it has run does the live
// block count fall.
TEST_F(PembaTest, ReplacedTextsAreFreedInTheCloudTask) {
    Bytes first = lan(3, R"({"accesskey":"k1","feedid":"f1","server":["h:1"]})");
    pemba_lan_packet(nullptr, first.data(), uint32_t(first.size()), nullptr);
    const char *old_key = pemba_param.access_key.text;
    Bytes second = lan(3, R"({"accesskey":"k2"})");
    pemba_lan_packet(nullptr, second.data(), uint32_t(second.size()), nullptr);
    EXPECT_EQ("k2", text(pemba_param.access_key));
    // Not yet freed: a run of the cloud task may still be reading it.
    EXPECT_STREQ("k1", old_key);
    size_t blocks = hlx_sim::heap_stats().live_blocks;
    cloud_sim::start_cloud_task();
    hlx_sim::run_for(1000);
    EXPECT_LT(hlx_sim::heap_stats().live_blocks, blocks);
}

// Fills the cloud task queue until adding fails, then checks that a LAN write on another task
// still returns and stores the feed id even though no hand-off can be queued.
TEST_F(PembaTest, RefusedConnectionStartGivesUp) {
    static cloud_socket_slot *slots[HLX_CLOUD_SLOT_COUNT];
    ASSERT_EQ(0, get_cloud_sockets(slots));
    auto nothing = [](void *) {};
    while (hlx_task_add_timeout(HLX_CLOUD_TASK_QUEUE, 100000, nothing, nullptr) == 0) {
    }
    bool returned = false;
    hlx_sim::spawn("rx", 10, [&] {
        Bytes p = lan(3, R"({"feedid":"f1"})");
        pemba_lan_packet(slots[0], p.data(), uint32_t(p.size()), nullptr);
        returned = true;
    });
    hlx_sim::run_for(5'000'000);
    EXPECT_TRUE(returned);
    EXPECT_EQ("f1", text(pemba_param.feed_id));
}

// A null record and a record sent while the server is offline both give -1; after the state is set
// to 1, a result record gives 0.
TEST_F(PembaTest, UploadsNeedTheServiceOnLine) {
    pemba_data record{PEMBA_OP_UPLOAD, 0, nullptr, nullptr, nullptr, 0, nullptr};
    EXPECT_EQ(-1, hlx_cloud_upload_data(nullptr));
    EXPECT_EQ(-1, hlx_cloud_upload_data(&record));
    cloud_set_server_state(1);
    record.op = PEMBA_OP_RESULT;
    EXPECT_EQ(0, hlx_cloud_upload_data(&record));
}

}  // namespace
