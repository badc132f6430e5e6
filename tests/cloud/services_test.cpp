// Session and message services on their own, without a network: the
// server-list push, login replies and back-off, online replies, text
// messages as JSON, the API rate limit, statistics packets, OTA commands and
// detect replies. Virtual time comes from the host platform.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstring>
#include <string>
#include <vector>

#include "cloud_test_util.h"
#include "qdv_basic_info.h"
#include "qdv_csprocessor.h"
#include "qdv_datareport.h"
#include "qdv_event.h"
#include "qdv_login.h"
#include "qdv_msg_center.h"
#include "qdv_msg_datapoint.h"
#include "qdv_onoff_line.h"
#include "qdv_ota_impl.h"
#include "qdv_sdk.h"
#include "qdv_simcard_dev_reg.h"
#include "qdv_state.h"
#include "qdv_sys.h"
#include "qdv_timer.h"
#include "sim.h"

namespace {

using cloudtest::Bytes;
using cloudtest::LogCapture;
using cloudtest::Packet;

constexpr uint64_t kUin = 144115188075855873ull;

// Defined in a translation unit compiled as C; a positive return means the public headers built
// there.
extern "C" int qdv_session_headers_compile_as_c(void);
TEST(SessionHeaders, PublicHeadersCompileAsC) { EXPECT_GT(qdv_session_headers_compile_as_c(), 0); }

class Services : public ::testing::Test {
protected:
    // Each case gets a fresh device: filled hardware and account globals, zeroed misc info, and
    // then timer, event, state, processor, message centre, report, login and online services
    // reset. The state handler is registered after qdv_event_reset, and the state starts as
    // RUNNING.
    void SetUp() override
    {
        hlx_sim::reset();
        qdv_sdk_forget_platform();
        memset(&g_hardwareInfo, 0, sizeof g_hardwareInfo);
        g_hardwareInfo.initialised = 1;
        g_hardwareInfo.net_type = 1;
        g_hardwareInfo.product_id = 4242;
        g_hardwareInfo.sim_blob_len = 16;
        memset(g_hardwareInfo.sim_blob, 0x33, 16);
        memset(g_hardwareInfo.device_key, 0x11, 16);
        g_hardwareInfo.device_id_len = 4;
        memcpy(g_hardwareInfo.device_id, "\x01\x02\x03\x04", 4);
        memset(&g_account_info, 0, sizeof g_account_info);
        qdv_account_set_uin(kUin);
        memset(g_account_info.key, 0x22, 16);
        g_account_info.key_len = 16;
        memset(&g_misc_info, 0, sizeof g_misc_info);
        qdv_timer_reset();
        qdv_event_reset();
        qdv_event_register(qdv_state_handle_notify);
        qdv_state_reset(QDV_STATE_RUNNING);
        qdv_csprocessor_init();
        msg_center_init();
        qdv_report_init();
        qdv_login_init();
        qdv_onoff_init();
    }
    void TearDown() override
    {
        hlx_sim::reset();
        qdv_sdk_forget_platform();
    }
};

// ---------------------------------------------------------- server lists --

Packet entry(const std::string &addr, uint32_t port, uint32_t timeout)
{
    // The address length is a u16, followed by the address bytes with no terminator, then a u32
    // port and a u32 time-out.
    Packet e;
    e.u16(uint16_t(addr.size())).raw(addr).u32(port).u32(timeout);
    return e;
}

Packet group(uint16_t tag, const std::vector<Packet> &entries, uint32_t count_field = UINT32_MAX)
{
    Packet list;
    list.u32(count_field == UINT32_MAX ? uint32_t(entries.size()) : count_field);
    for (const Packet &e : entries)
        list.u16(0x105).u16(uint16_t(e.b.size())).raw(e.b);
    Packet g;
    g.u16(tag).u16(uint16_t(list.b.size())).raw(list.b);
    return g;
}

Bytes frame(uint8_t result, const Bytes &groups)
{
    Packet body;
    body.u8(result).raw(groups);
    Packet f;
    // The length word counts the whole frame: 13 header bytes (1+4+2+2+4), the body, and the
    // trailing byte.
    f.u8(2).u32(uint32_t(13 + body.b.size() + 1)).u16(1).u16(2).u32(3).raw(body.b).u8(3);
    return f.b;
}

struct ListCase {
    const char *name;
    Bytes push;
    bool applied;
    uint16_t entries;      // in the type-1 list afterwards
    uint32_t first_timeout;
};

TEST_F(Services, ServerListPushIsAppliedWholeOrNotAtAll)
{
    // The time group carries 12 bytes (three u32s); short_times declares and carries only 4.
    const Packet times = Packet().u16(0x100).u16(12).u32(1).u32(2).u32(3);
    const Packet short_times = Packet().u16(0x100).u16(4).u32(1);
    const std::vector<Packet> six = {entry("10.0.0.1", 1, 60), entry("10.0.0.2", 2, 1), entry("10.0.0.3", 3, 8),
                                     entry("10.0.0.4", 4, 8), entry("10.0.0.5", 5, 8), entry("10.0.0.6", 6, 8)};
    Bytes over_group = times.b;
    const Packet g = group(0x101, {entry("10.0.0.1", 1, 8)});
    over_group.insert(over_group.end(), g.b.begin(), g.b.end());
    // Adds 40 to a byte of the group's length field, so the declared length runs past the end of
    // the push.
    over_group[times.b.size() + 3] += 40; // group length beyond the push
    Bytes six_groups = times.b;
    const Packet g6 = group(0x101, six);
    six_groups.insert(six_groups.end(), g6.b.begin(), g6.b.end());
    // Only the first case is applied: six entries arrive, five are kept, the first time-out of 60
    // comes out as 20 and the second's 1 as 5. Every refusal leaves the list untouched. Among
    // them, a 21-character address, an empty address and a count of 3 for one entry are all
    // refused.
    const ListCase cases[] = {
        {"six entries for five, time-outs clamped", frame(0, six_groups), true, 5, 20},
        {"result not 0", frame(1, six_groups), false, 1, 8},
        {"group longer than the push", frame(0, over_group), false, 1, 8},
        {"short time group", frame(0, Packet().raw(short_times.b).raw(group(0x101, six).b).b), false, 1, 8},
        {"address of 21 characters", frame(0, group(0x101, {entry("123456789012345678901", 1, 8)}).b), false, 1, 8},
        {"entry count beyond the entries", frame(0, group(0x101, {entry("10.0.0.1", 1, 8)}, 3).b), false, 1, 8},
        {"empty address", frame(0, group(0x101, {entry("", 1, 8)}).b), false, 1, 8},
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each case to one entry "old" with time-out 8, so a refused push is seen as
        // count 1 and time-out 8.
        qdv_server_list &l = g_account_info.lists[QDV_LIST_NET_TYPE1];
        memset(&l, 0, sizeof l);
        l.count = 1;
        strcpy(l.entries[0].addr, "old");
        l.entries[0].timeout_s = 8;
        // An applied list is persisted; a refused one must write no flash.
        const size_t writes = hlx_sim::flash_write_count();
        EXPECT_EQ(qdv_svrlist_on_push(c.push.data(), uint32_t(c.push.size())), c.applied ? 1 : 0);
        EXPECT_EQ(l.count, c.entries);
        EXPECT_EQ(l.entries[0].timeout_s, c.first_timeout);
        EXPECT_EQ(hlx_sim::flash_write_count() > writes, c.applied);
        if (c.applied) {
            EXPECT_EQ(l.entries[1].timeout_s, 5u);
        }
    }
}

// ---------------------------------------------------------------- login --

Bytes tlv(uint16_t tag, const Bytes &v)
{
    Packet p;
    p.u16(tag).u16(uint16_t(v.size())).raw(v);
    return p.b;
}

// A login reply as the service builds it, under the device key.
Bytes login_reply(uint8_t result, const std::vector<std::pair<uint16_t, Bytes>> &tickets)
{
    // The ticket block is a u16 count followed by TLVs, sealed under the account key into TLV
    // 0x119. The outer part is u16 0, the result byte and u16 1 before that TLV, all sealed under
    // the device key.
    Packet block;
    block.u16(uint16_t(tickets.size()));
    for (const auto &t : tickets)
        block.raw(tlv(t.first, t.second));
    Packet plain;
    plain.u16(0).u8(result).u16(1).raw(tlv(0x119, cloudtest::seal(block.b, g_account_info.key)));
    return cloudtest::seal(plain.b, g_hardwareInfo.device_key);
}

struct KeyCase {
    const char *name;
    std::vector<std::pair<uint16_t, Bytes>> tickets;
    int state;
};

TEST_F(Services, LoginResultZeroNeedsEveryKeyItem)
{
    // A 20-byte session key and a 16-byte account key pass; the 8-byte versions are refused.
    const Bytes session(20, 0x44), key(16, 0x55), d2 = {1, 2, 3}, a2 = {4, 5};
    const KeyCase cases[] = {
        {"all items", {{0x10A, session}, {0x10C, key}, {0x143, d2}, {0x305, a2}}, QDV_LOGIN_DONE},
        {"no account key", {{0x10A, session}, {0x143, d2}, {0x305, a2}}, QDV_LOGIN_REFUSED},
        {"short account key", {{0x10A, session}, {0x10C, Bytes(8, 1)}, {0x143, d2}, {0x305, a2}}, QDV_LOGIN_REFUSED},
        {"short session key", {{0x10A, Bytes(8, 1)}, {0x10C, key}, {0x143, d2}, {0x305, a2}}, QDV_LOGIN_REFUSED},
        {"no first ticket", {{0x10A, session}, {0x10C, key}, {0x305, a2}}, QDV_LOGIN_REFUSED},
        {"no second ticket", {{0x10A, session}, {0x10C, key}, {0x143, d2}}, QDV_LOGIN_REFUSED},
    };
    // The key is restored before login_reply seals the block with it, because a successful case
    // replaces g_account_info.key with the new 16-byte key.
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        qdv_login_init();
        memset(g_account_info.key, 0x22, 16);
        const Bytes r = login_reply(0, c.tickets);
        qdv_login_on_reply(QDV_LOGIN_CMD, 1, r.data(), uint32_t(r.size()), nullptr);
        EXPECT_EQ(qdv_login_get_state(), c.state);
        // The stored key changes only when login completes; every refusal keeps the 0x22 fill.
        const Bytes expected = c.state == QDV_LOGIN_DONE ? key : Bytes(16, 0x22);
        EXPECT_EQ(Bytes(g_account_info.key, g_account_info.key + 16), expected);
    }
}

TEST_F(Services, LoginBackOffDoublesUpTo300Seconds)
{
    LogCapture log;
    const Bytes refused = login_reply(2, {});
    std::vector<uint32_t> delays;
    // Each refusal is followed by qdv_login, which returns -1 and moves to DELAYED. The delay read
    // before that call doubles from 1 to 256 and is then capped: 512 becomes 300.
    for (int i = 0; i < 11; ++i) {
        qdv_login_on_reply(QDV_LOGIN_CMD, 1, refused.data(), uint32_t(refused.size()), nullptr);
        ASSERT_EQ(qdv_login_get_state(), QDV_LOGIN_REFUSED);
        const uint32_t before = qdv_login_backoff_s();
        EXPECT_EQ(qdv_login(), -1);
        EXPECT_EQ(qdv_login_get_state(), QDV_LOGIN_DELAYED);
        delays.push_back(before);
    }
    EXPECT_EQ(delays, (std::vector<uint32_t>{1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300}));
}

TEST_F(Services, RollbackValueLongerThanItsTlvIsRefused)
{
    // A 0x172 value of 30 bytes leads to RELOGIN; 31 bytes is refused, and the state stays REPLY.
    for (size_t n : {30u, 31u}) {
        SCOPED_TRACE(n);
        qdv_login_init();
        Packet inner;
        inner.raw(tlv(0x172, Bytes(n, 0x61)));
        Packet v161;
        v161.u16(1).raw(inner.b);
        Packet plain;
        plain.u16(0).u8(3).u16(1).raw(tlv(0x161, v161.b));
        const Bytes r = cloudtest::seal(plain.b, g_hardwareInfo.device_key);
        qdv_login_on_reply(QDV_LOGIN_CMD, 1, r.data(), uint32_t(r.size()), nullptr);
        EXPECT_EQ(qdv_login_get_state(), n <= 30 ? QDV_LOGIN_RELOGIN : QDV_LOGIN_REPLY);
    }
}

// --------------------------------------------------------------- online --

Bytes status_reply(uint32_t ret, uint64_t server_time, uint32_t hello)
{
    // Protobuf-style varint fields: a key byte of field number << 3 (wire type 0), then the value
    // 7 bits at a time, low bits first, with the high bit set while more follows. For example, 300
    // is encoded as 0xAC 0x02.
    std::vector<uint8_t> b;
    auto varint = [&](uint64_t v) {
        do {
            uint8_t x = v & 0x7F;
            v >>= 7;
            b.push_back(uint8_t(x | (v ? 0x80 : 0)));
        } while (v);
    };
    b.push_back(1 << 3);
    varint(ret);
    b.push_back(3 << 3);
    varint(server_time);
    b.push_back(8 << 3);
    varint(hello);
    return b;
}

// The server time is sent in seconds and stored times 1000. A hello of 0 is replaced by
// QDV_HELLO_DEFAULT_S.
TEST_F(Services, OnlineReplyKeepsServerTimeInMillisecondsAndAUsableHello)
{
    const Bytes r = status_reply(0, 1'700'000'000ull, 0);
    qdv_onoff_on_reply(QDV_STATUS_CMD_ONLINE, 1, r.data(), uint32_t(r.size()), nullptr);
    EXPECT_EQ(qdv_onoff_get_state(), QDV_ONLINE_DONE);
    EXPECT_EQ(g_misc_info.server_time_ms, 1'700'000'000'000ull);
    EXPECT_EQ(qdv_heart_beat_interval_s(), uint32_t(QDV_HELLO_DEFAULT_S));
}

TEST_F(Services, OnlineRetryDelayDoublesUpTo300Seconds)
{
    // Return code 5 with hello 30. The delays start at 2 and double to 256, then stay at 300.
    const Bytes failed = status_reply(5, 0, 30);
    std::vector<uint32_t> delays;
    for (int i = 0; i < 10; ++i) {
        qdv_onoff_on_reply(QDV_STATUS_CMD_ONLINE, 1, failed.data(), uint32_t(failed.size()), nullptr);
        EXPECT_EQ(qdv_onoff_get_state(), QDV_ONLINE_DELAYED);
        delays.push_back(qdv_onoff_retry_delay_s());
    }
    EXPECT_EQ(delays, (std::vector<uint32_t>{2, 4, 8, 16, 32, 64, 128, 256, 300, 300}));
    // The delay is virtual time: the state returns to idle once it passed.
    hlx_sim::spawn("sdk", 20, [] {
        while (qdv_onoff_get_state() == QDV_ONLINE_DELAYED) {
            qdv_timer_run();
            qdv_sleep(100);
        }
    });
    hlx_sim::run_for(299'000'000);
    EXPECT_EQ(qdv_onoff_get_state(), QDV_ONLINE_DELAYED);
    hlx_sim::run_for(2'000'000);
    EXPECT_EQ(qdv_onoff_get_state(), QDV_ONLINE_IDLE);
}

// ----------------------------------------------------------------- text --

struct TextCase {
    const char *name;
    std::string text;
};

TEST_F(Services, TextMessageJsonEscapesWhatJsonRequires)
{
    // The injection case would add members to the object if its quotes were left unescaped.
    // Control bytes and a UTF-8 text must survive a round trip.
    const TextCase cases[] = {
        {"quote", "say \"hi\""},
        {"backslash before quote", "a\\\"b"},
        {"injection", "x\",\"value\":999,\"y\":\""},
        {"line end and tab", "one\ntwo\tthree\r"},
        {"control bytes", std::string("bell\x07 esc\x1b nul-free\x01")},
        {"utf-8", "\xe4\xbd\xa0\xe5\xa5\xbd"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        char json[QDV_DP_JSON_BUF];
        // Text, value 7 and time 1000. The time comes back from qdv_parse_text_msg and the value
        // is checked through cJSON.
        ASSERT_GT(format_datapoint_2_json(c.text.c_str(), 7, 1000, json, sizeof json), 0);
        // cJSON as an independent reader: one object, the text intact, the
        // value not overridden.
        cJSON *o = cJSON_Parse(json);
        ASSERT_NE(o, nullptr) << json;
        EXPECT_STREQ(cJSON_GetObjectItem(o, "text")->valuestring, c.text.c_str());
        EXPECT_EQ(cJSON_GetObjectItem(o, "value")->valueint, 7);
        // Exactly four members; an escaping failure would show up as extra or overridden members.
        EXPECT_EQ(cJSON_GetArraySize(o), 4);
        cJSON_Delete(o);
        // And our own reader gives it back.
        char back[QDV_DP_JSON_BUF];
        uint32_t t = 0;
        ASSERT_EQ(qdv_parse_text_msg(json, strlen(json), back, sizeof back, &t), 1);
        EXPECT_EQ(std::string(back), c.text);
        EXPECT_EQ(t, 1000u);
    }
}

TEST_F(Services, TextMessageLimits)
{
    // A null text or 401 characters is a parameter error, and 400 is accepted. 215 quotes, within
    // 400 raw, still give TOO_LONG, as each quote takes two characters once escaped.
    EXPECT_EQ(send_text_msg(nullptr, 1, 0), QDV_ERR_PARAM);
    EXPECT_EQ(send_text_msg(std::string(401, 'a').c_str(), 1, 0), QDV_ERR_PARAM);
    EXPECT_EQ(send_text_msg(std::string(400, 'a').c_str(), 1, 0), 0);
    EXPECT_EQ(send_text_msg(std::string(215, '"').c_str(), 2, 0), QDV_ERR_TOO_LONG);
}

TEST_F(Services, SdkRefusesToStartWithoutHardwareInfo)
{
    // Without initialised hardware info, qdv_sdk_run fails and leaves out unchanged.
    g_hardwareInfo.initialised = 0;
    int out = -1;
    EXPECT_EQ(qdv_sdk_run(&out), QDV_SDK_ERR_HW_INFO);
    EXPECT_EQ(out, -1);
    EXPECT_STREQ(qdv_get_version(), "1.0.3");
}

TEST_F(Services, SixthCallWithinOneSecondIsRefused)
{
    static const uint8_t v[] = {1};
    const qdv_datapoint p = {1, v, 1, 0, 0};
    // Runs in a simulated task so that qdv_sleep advances virtual time. Five calls in one second
    // pass, the sixth is refused, and one second later calls pass again.
    hlx_sim::spawn("app", 20, [&] {
        std::vector<int> r;
        for (int i = 0; i < 6; ++i) {
            uint32_t cookie;
            r.push_back(qdv_report_datapoint(&p, 1, &cookie));
        }
        for (int i = 0; i < 5; ++i)
            EXPECT_NE(r[size_t(i)], QDV_ERR_TOO_FREQUENT) << i;
        EXPECT_EQ(r[5], QDV_ERR_TOO_FREQUENT);
        qdv_sleep(1000);
        uint32_t cookie;
        EXPECT_NE(qdv_report_datapoint(&p, 1, &cookie), QDV_ERR_TOO_FREQUENT);
    });
    hlx_sim::run_for(2'000'000);
}

// ----------------------------------------------------------- statistics --

TEST_F(Services, TwelveItemsGoOutAsTwoPacketsOfSix)
{
    // Twelve distinct names, each accepted. A repeated name only raises the count of its entry
    // (item0 to 2), and the table stays at 12.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(qdv_report_item(("item" + std::to_string(i)).c_str(), 0), 1);
    EXPECT_EQ(qdv_report_item("item0", 0), 1); // counted, no new entry
    EXPECT_EQ(qdv_report_count(), 12u);
    qdv_report_entry items[12];
    for (uint32_t i = 0; i < 12; ++i)
        ASSERT_EQ(qdv_report_get(i, &items[i]), 1);
    EXPECT_EQ(items[0].count, 2u);
    uint8_t pkt[QDV_REPORT_PACKET_MAX];
    // Each group of six encodes with 2, 1 and the item count 6 as its first bytes. Seven items
    // encode to 0 bytes, so six is the per-packet limit.
    for (int half = 0; half < 2; ++half) {
        const uint32_t n = qdv_report_encode(items + 6 * half, 6, pkt, sizeof pkt);
        ASSERT_GT(n, 3u);
        EXPECT_EQ(pkt[0], 2);
        EXPECT_EQ(pkt[1], 1);
        EXPECT_EQ(pkt[2], 6);
    }
    EXPECT_EQ(qdv_report_encode(items, 7, pkt, sizeof pkt), 0u);
    // Eighteen further names stop at 24 entries; the rest are dropped.
    for (int i = 12; i < 30; ++i)
        qdv_report_item(("more" + std::to_string(i)).c_str(), 0);
    EXPECT_EQ(qdv_report_count(), 24u); // offline: a full table drops new items
}

// ------------------------------------------------------------------ OTA --

std::vector<int> g_updates;
int accept_pkg(const qdv_ota_pkg *) { return 1; }
void on_update(const qdv_ota_pkg *) { g_updates.push_back(1); }

// Field 1 as a varint carries cmd. With a package, field 3 is added as a length-delimited nested
// message.
Bytes ota_body(uint32_t cmd, bool with_pkg)
{
    Bytes b = {0x08, uint8_t(cmd)};
    if (with_pkg) {
        const Bytes pkg = {0x12, 0x03, 'f', 'w', '1', 0x20, 0x80, 0x08};
        b.push_back(0x1A);
        b.push_back(uint8_t(pkg.size()));
        b.insert(b.end(), pkg.begin(), pkg.end());
    }
    return b;
}

// A device-type OTA push routed C2C from the given uin, stamped with server second 1000 and handed
// to the message centre.
void ota_push(uint64_t from, uint32_t seq, const Bytes &body)
{
    msg_pack p{};
    p.head.content.msg_type = QDV_MSG_TYPE_DEVICE;
    p.head.content.sub_type = QDV_MSG_SUB_OTA;
    p.head.content.seq = seq;
    p.head.content.f4 = 1000; // server seconds
    p.head.routine.route_type = MSG_ROUTE_C2C;
    p.head.routine.c2c.from_uin = from;
    p.body = body.data();
    p.body_len = uint32_t(body.size());
    msg_center_on_svr_push_msg(&p);
}

struct OtaCase {
    const char *name;
    bool offer_first;
    uint64_t update_from;
    size_t updates;
};

// An update starts only after an offer from sender 77 and only when it comes from 77. Otherwise
// the state stays OFFERED, or IDLE when nothing was offered.
TEST_F(Services, UpdateStartsOnlyForTheOfferedPackageFromItsSender)
{
    const OtaCase cases[] = {
        {"offered, same sender", true, 77, 1},
        {"offered, another sender", true, 78, 0},
        {"never offered", false, 77, 0},
    };
    uint32_t seq = 1;
    for (const OtaCase &c : cases) {
        SCOPED_TRACE(c.name);
        g_updates.clear();
        // Local time is set to now, so the server clock reads 1000 s, the same as the message
        // stamp.
        g_misc_info.server_time_ms = 1000 * 1000ull;
        g_misc_info.local_time_ms = qdv_time_get_sysclock();
        const qdv_ota_callbacks cb = {accept_pkg, nullptr, on_update};
        qdv_init_ota(&cb, 0);
        if (c.offer_first) {
            ota_push(77, seq++, ota_body(QDV_OTA_CMD_OFFER, true));
            EXPECT_EQ(qdv_ota_get_state(), QDV_OTA_OFFERED);
        }
        ota_push(c.update_from, seq++, ota_body(QDV_OTA_CMD_UPDATE, false));
        EXPECT_EQ(g_updates.size(), c.updates);
        EXPECT_EQ(qdv_ota_get_state(), c.updates ? QDV_OTA_UPDATING : (c.offer_first ? QDV_OTA_OFFERED : QDV_OTA_IDLE));
    }
    // A message older than 20 s of server time is refused.
    g_updates.clear();
    const qdv_ota_callbacks cb = {accept_pkg, nullptr, on_update};
    qdv_init_ota(&cb, 0);
    // The server clock reads 1030 s, so the offer stamped at 1000 s is 30 s old and refused,
    // beyond the 20 s limit.
    g_misc_info.server_time_ms = 1030 * 1000ull;
    g_misc_info.local_time_ms = qdv_time_get_sysclock();
    ota_push(77, seq++, ota_body(QDV_OTA_CMD_OFFER, true));
    EXPECT_EQ(qdv_ota_get_state(), QDV_OTA_IDLE);
}

// --------------------------------------------------------------- detect --

struct DetectCase {
    const char *name;
    Bytes reply;
    uint32_t next;
};

// The first u32 is overwritten last, big-endian, with the packet size plus total_delta. name_len
// is written as given, so it can disagree with the name bytes. The optional interval follows as
// tag 5 and a u32.
Bytes detect(uint32_t total_delta, uint32_t pid, uint8_t name_len, const std::string &name, bool with_interval,
             uint32_t interval)
{
    Packet p;
    p.u32(0).u32(QDV_DETECT_MAGIC).u32(pid).u8(name_len).raw(name);
    if (with_interval)
        p.u8(5).u32(interval);
    const uint32_t total = uint32_t(p.b.size()) + total_delta;
    p.b[0] = uint8_t(total >> 24);
    p.b[1] = uint8_t(total >> 16);
    p.b[2] = uint8_t(total >> 8);
    p.b[3] = uint8_t(total);
    return p.b;
}

TEST_F(Services, DetectRepliesAreCheckedFieldByField)
{
    // A valid reply gives its interval and one without an interval gives 60. Every malformed field
    // gives 0.
    const DetectCase cases[] = {
        {"valid", detect(0, 4242, 7, "RTOSKP", true, 30), 30},
        {"no interval", detect(0, 4242, 7, "RTOSKP", false, 0), 60},
        {"length word wrong", detect(1, 4242, 7, "RTOSKP", true, 30), 0},
        {"other product", detect(0, 4243, 7, "RTOSKP", true, 30), 0},
        {"other name", detect(0, 4242, 7, "RTOSXX", true, 30), 0},
        {"name length zero", detect(0, 4242, 0, "", true, 30), 0},
        {"name beyond the packet", detect(0, 4242, 200, "RTOSKP", false, 0), 0},
    };
    for (const DetectCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qdv_simreg_detect_reply_decode(c.reply.data(), uint32_t(c.reply.size())), c.next);
    }
    uint8_t pkt[QDV_DETECT_LEN];
    // Only the first 20 bytes of the built packet are compared.
    qdv_simreg_detect_packet(pkt);
    EXPECT_EQ(cloudtest::Bytes(pkt, pkt + 20),
              (Bytes{0, 0, 0, 28, 0x01, 0x33, 0x52, 0x42, 0, 0, 0x10, 0x92, 7, 'R', 'T', 'O', 'S', 'K', 'P', 5}));
}

} // namespace
