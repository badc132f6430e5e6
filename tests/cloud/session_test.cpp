// The SDK session against the simulated cloud service: candidates, login,
// online, sync, owners, pushes, replies, server lists, a restarted service.
// Every time-out and back-off runs on the host platform's virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "qdv_csprocessor.h"
#include "qdv_msg_center.h"
#include "qdv_sockdelegate.h"
#include "qdv_sys.h"
#include "session_fixture.h"

namespace cloudtest {
namespace {

using hlx_sim::NetRoute;

// Collects the entries of j's "events" array whose "kind" string equals kind, as pointers into j's
// own tree rather than copies; when j has no "events" array, cJSON_ArrayForEach runs zero times
// and the result is empty.
std::vector<cJSON *> events_of(const Json &j, const std::string &kind)
{
    std::vector<cJSON *> out;
    cJSON *e;
    cJSON_ArrayForEach(e, cJSON_GetObjectItem(j.get(), "events"))
        if (kind == cJSON_GetObjectItem(e, "kind")->valuestring)
            out.push_back(e);
    return out;
}

// The built-in list 0 (three addresses on three ports each) refuses every
// try except where mapped otherwise.
void refuse_builtin()
{
    for (const char *a : {"203.0.113.10", "203.0.113.11", "203.0.113.12"})
        for (uint16_t p : {443, 8080, 14000})
            hlx_sim::net_map(a, p, NetRoute::Refused);
}

// A server-list push frame: result 0, group 0x100 and one list group.
std::vector<uint8_t> svrlist_frame(uint16_t group, const std::vector<Candidate> &entries)
{
    // list gathers the entry count and one 0x105 record per entry; body gathers the result byte,
    // the fixed 0x100 group and the list group; frame wraps body.
    std::vector<uint8_t> list;
    // Both helpers write big-endian: u16 pushes the high byte first and u32 is two u16 calls, high
    // half first, so 0x00010203 becomes 00 01 02 03.
    auto u16 = [](std::vector<uint8_t> &v, uint16_t x) { v.push_back(uint8_t(x >> 8)); v.push_back(uint8_t(x)); };
    auto u32 = [&](std::vector<uint8_t> &v, uint32_t x) { u16(v, uint16_t(x >> 16)); u16(v, uint16_t(x)); };
    std::vector<uint8_t> body;
    // Result byte 0, then group 0x100 with length 12, which holds exactly the three u32 values 1,
    // 2 and 3 written below.
    body.push_back(0);
    u16(body, 0x100);
    u16(body, 12);
    u32(body, 1);
    u32(body, 2);
    u32(body, 3);
    // The list value starts with the entry count as a u32, so two entries begin 00 00 00 02.
    u32(list, uint32_t(entries.size()));
    for (const Candidate &c : entries) {
        std::vector<uint8_t> e;
        u16(e, uint16_t(strlen(c.address)));
        e.insert(e.end(), c.address, c.address + strlen(c.address));
        u32(e, c.port);
        u32(e, c.timeout_s);
        u16(list, 0x105);
        u16(list, uint16_t(e.size()));
        list.insert(list.end(), e.begin(), e.end());
    }
    // The list group's tag is the caller's group, and its length covers the count and every framed
    // entry: two 8-character addresses give 4 + 2 × (4 + 18) = 48.
    u16(body, group);
    u16(body, uint16_t(list.size()));
    body.insert(body.end(), list.begin(), list.end());
    std::vector<uint8_t> frame;
    frame.push_back(2);
    // The length counts the whole frame, start byte 2 and end byte 3 included: with the 48-byte
    // list the body is 1 + 4 + 12 + 4 + 48 = 69 bytes, and the field reads 13 + 69 + 1 = 83.
    u32(frame, uint32_t(1 + 4 + 2 + 2 + 4 + body.size() + 1));
    // Fixed header words 1, 2 and 3 follow the length, the same for every frame this builds.
    u16(frame, 1);
    u16(frame, 2);
    u32(frame, 3);
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(3);
    return frame;
}

std::string protoc_decode_raw(const std::string &body_hex)
{
    // The body is decoded from hex into a fixed file under the build directory, two characters per
    // byte; the i + 1 bound drops a trailing odd character.
    const std::string path = binary_dir() + "/tests/protoc_body.bin";
    {
        std::ofstream f(path, std::ios::binary);
        for (size_t i = 0; i + 1 < body_hex.size(); i += 2)
            f.put(char(std::stoi(body_hex.substr(i, 2), nullptr, 16)));
    }
    std::string out;
    // The shell appends "rc=" and protoc's exit status after its combined stdout and stderr, so
    // the caller looks for "rc=0"; if popen fails, the result is empty and that check fails.
    FILE *p = popen(("protoc --decode_raw < " + path + " 2>&1; echo rc=$?").c_str(), "r");
    char buf[4096];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    // The file is removed before returning, whatever protoc printed.
    std::remove(path.c_str());
    return out;
}

TEST_F(SessionTest, FullSessionAgainstTheSimulatedService)
{
    // Gathers log lines with their virtual time in microseconds; find returns matching entries
    // with text and us, and clear drops what was gathered so far.
    TimedLog log;
    CloudService *s1 = start_service();
    CloudService *s2 = start_service();
    hlx_sim::net_map("10.1.0.1", 7001, NetRoute::Silent);
    hlx_sim::net_map("10.1.0.2", 7002, NetRoute::Refused);
    hlx_sim::net_map("10.1.0.3", 7003, NetRoute::Loopback, s1->port());
    refuse_builtin();
    hlx_sim::net_map("203.0.113.11", 8080, NetRoute::Loopback, s2->port());
    set_pushed_list({{"10.1.0.1", 7001, 5}, {"10.1.0.2", 7002, 5}, {"10.1.0.3", 7003, 8}});
    // Taken before the SDK starts, so tries[0].us - t0 includes the whole 5 s time-out of the
    // silent candidate.
    const uint64_t t0 = hlx_sim::now_us();
    start_sdk();
    ASSERT_TRUE(wait_online()) << "device never came online";

    // Candidates in order: the silent one costs its 5 s time-out, each
    // failure 400 ms of sleep, the refused one nothing more.
    auto tries = log.find("try connect[");
    // The "N time(s)" counter rises through the pass, 1, 2, 3, with ret -1 for both failures and 0
    // for s1.
    ASSERT_EQ(tries.size(), 3u);
    EXPECT_NE(tries[0].text.find("10.1.0.1:7001] 1 time(s) [ret:-1]"), std::string::npos) << tries[0].text;
    EXPECT_NE(tries[1].text.find("10.1.0.2:7002] 2 time(s) [ret:-1]"), std::string::npos) << tries[1].text;
    EXPECT_NE(tries[2].text.find("10.1.0.3:7003] 3 time(s) [ret:0]"), std::string::npos) << tries[2].text;
    // The first try ends between 5.0 and 5.2 s: the 5 s time-out plus slack.
    EXPECT_GE(tries[0].us - t0, 5'000'000u);
    EXPECT_LT(tries[0].us - t0, 5'200'000u);
    // The refused connection adds nothing to the 400 ms sleep, so the first gap stays under 450
    // ms; the last gap is bounded only from below.
    EXPECT_GE(tries[1].us - tries[0].us, 400'000u);
    EXPECT_LT(tries[1].us - tries[0].us, 450'000u);
    EXPECT_GE(tries[2].us - tries[1].us, 400'000u);

    // 200 ms lets the login, the sync and the first status reach s1 before its events are read.
    world_.run_for(200'000);
    Json ev = s1->events();
    ASSERT_EQ(events_of(ev, "sync").size(), 1u);
    auto logins = events_of(ev, "login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(logins[0], "ok")))
        << cJSON_PrintUnformatted(cJSON_GetObjectItem(logins[0], "faults"));
    // The first login is of kind 1; the login-result test expects kind 1 or 2 on retries.
    EXPECT_EQ(cJSON_GetObjectItem(logins[0], "login_kind")->valueint, 1);
    auto status = events_of(ev, "status");
    ASSERT_FALSE(status.empty());
    // The first status carries cmd 11 and the device id in hex; the heartbeat test counts cmd 13
    // instead.
    EXPECT_EQ(cJSON_GetObjectItem(status[0], "cmd")->valueint, 11);
    EXPECT_EQ(cJSON_GetObjectItem(status[0], "device_id")->valuestring, hex(device_id_));

    // Owners are fetched 5 s after coming online; the owner binds the device.
    world_.run_for(5'200'000);
    ev = s1->events();
    auto bind = events_of(ev, "bindlist");
    ASSERT_EQ(bind.size(), 1u);
    EXPECT_STREQ(cJSON_GetObjectItem(bind[0], "a2")->valuestring, "A2-ticket");
    // The application callback got bind status 1 last, and the SDK's own getter agrees.
    ASSERT_FALSE(g_app.bind_status.empty());
    EXPECT_EQ(g_app.bind_status.back(), 1);
    EXPECT_EQ(qdv_get_bind_status(), 1);

    // A data point pushed twice: acknowledged twice, delivered once.
    char order[256];
    // Point 7 with value "on" from kController, seq 321, sent twice with the same seq; the cookie
    // is echoed in each acknowledgement.
    snprintf(order, sizeof order,
             R"({"op":"push_datapoint","from":%llu,"seq":321,"points":[[7,"on"]],"times":2,"cookie":"c0ffee"})",
             (unsigned long long)kController);
    s1->call(order);
    world_.run_for(200'000);
    ev = s1->events();
    auto acks = events_of(ev, "push_ack");
    // One acknowledgement per copy, but the second copy, whose seq was already seen, does not
    // reach the application.
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_STREQ(cJSON_GetObjectItem(acks[0], "cookie")->valuestring, "c0ffee");
    ASSERT_EQ(g_app.points.size(), 1u);
    EXPECT_EQ(g_app.points[0].first, kController);
    EXPECT_EQ(g_app.points[0].second, "on");

    // The answer goes to the controller on the client-to-client route, the
    // report to the service on the client-to-server route.
    const uint8_t on[] = {'o', 'n'};
    // Point 7 with the two value bytes "on"; the same point answers the controller and goes to the
    // service as a report.
    qdv_datapoint point = {7, on, 2, 0, 0};
    uint32_t ack_cookie = 0, report_cookie = 0;
    // Both calls return 0 and write a cookie; g_app.results maps each cookie to the list of
    // results the SDK reported for it.
    ASSERT_EQ(qdv_ack_cc_datapoint(kController, &point, 1, &ack_cookie), 0);
    ASSERT_EQ(qdv_report_datapoint(&point, 1, &report_cookie), 0);
    // Both cookies get their results within 2 s of virtual time.
    ASSERT_TRUE(world_.run_until([&] { return g_app.results.size() == 2; }, 2'000'000));
    // Each cookie got exactly one result, and that result is 0.
    EXPECT_EQ(g_app.results[ack_cookie], std::vector<uint32_t>{0});
    EXPECT_EQ(g_app.results[report_cookie], std::vector<uint32_t>{0});
    ev = s1->events();
    auto msgs = events_of(ev, "message");
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_STREQ(cJSON_GetObjectItem(msgs[0], "route")->valuestring, "c2c");
    // "to" is read through valuedouble because cJSON keeps numbers as doubles.
    EXPECT_EQ(uint64_t(cJSON_GetObjectItem(msgs[0], "to")->valuedouble), kController);
    EXPECT_STREQ(cJSON_GetObjectItem(msgs[1], "route")->valuestring, "c2s");

    // A pushed server list is answered and stored, as the service reads it.
    const auto frame = svrlist_frame(0x101, {{"10.9.0.1", 9001, 60}, {"10.9.0.2", 9002, 1}});
    // The frame travels as hex inside the order.
    s1->call(R"({"op":"push_svrlist","body":")" + hex(frame) + R"("})");
    world_.run_for(200'000);
    ev = s1->events();
    ASSERT_EQ(events_of(ev, "svrlist_ack").size(), 1u);
    // The service decodes the device's flash image, together with the 20-byte SIM blob, to show
    // what the device stored.
    Json acc = s1->call(R"({"op":"decode_account","image":")" + flash_image_hex() + R"(","sim_blob":")" +
                        hex(g_hardwareInfo.sim_blob, 20) + R"("})");
    cJSON *lists = cJSON_GetObjectItem(acc.get(), "lists");
    // Group 0x101 reads back as list QDV_LIST_NET_TYPE1; each entry is an array with the address
    // at index 0 and the time-out at index 2.
    cJSON *type1 = cJSON_GetArrayItem(lists, QDV_LIST_NET_TYPE1);
    ASSERT_EQ(cJSON_GetArraySize(type1), 2);
    EXPECT_STREQ(cJSON_GetArrayItem(cJSON_GetArrayItem(type1, 0), 0)->valuestring, "10.9.0.1");
    EXPECT_EQ(cJSON_GetArrayItem(cJSON_GetArrayItem(type1, 0), 2)->valueint, 20); // 60 s clamped
    EXPECT_EQ(cJSON_GetArrayItem(cJSON_GetArrayItem(type1, 1), 2)->valueint, 5);  // 1 s clamped

    // Every protobuf body the service received reads under protoc.
    Json bodies = s1->call(R"({"op":"bodies"})");
    cJSON *b;
    int decoded = 0;
    cJSON_ArrayForEach(b, cJSON_GetObjectItem(bodies.get(), "bodies"))
    {
        const std::string out = protoc_decode_raw(cJSON_GetObjectItem(b, "body")->valuestring);
        EXPECT_NE(out.find("rc=0"), std::string::npos) << cJSON_GetObjectItem(b, "svc")->valuestring << ": " << out;
        ++decoded;
    }
    // At least six bodies, so an empty or short list cannot pass.
    EXPECT_GE(decoded, 6);

    // The connection drops: the next pass goes on from where the last one
    // stepped back to, through the pushed list's place into the built-in
    // list, and reaches the second instance there.
    hlx_sim::net_map("10.9.0.1", 9001, NetRoute::Loopback, s2->port());
    hlx_sim::net_map("10.9.0.2", 9002, NetRoute::Refused);
    // Cleared so that tries holds only the reconnection's attempts.
    log.clear();
    s1->call(R"({"op":"close_all"})");
    // Waiting for offline first makes the following wait_online see the new connection rather than
    // the one just dropped.
    ASSERT_TRUE(world_.run_until([] { return !qdv_get_online_status(); }, 5'000'000));
    ASSERT_TRUE(wait_online());
    tries = log.find("try connect[");
    ASSERT_FALSE(tries.empty());
    EXPECT_NE(tries.front().text.find("203.0.113.10:443]"), std::string::npos) << tries.front().text;
    EXPECT_NE(tries.back().text.find("203.0.113.11:8080]"), std::string::npos) << tries.back().text;
    EXPECT_NE(tries.back().text.find("[ret:0]"), std::string::npos);
    Json ev2 = s2->events();
    // s2 saw exactly one login, and the login passed its checks.
    ASSERT_EQ(events_of(ev2, "login").size(), 1u);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(events_of(ev2, "login")[0], "ok")));
}

} // namespace
} // namespace cloudtest

namespace cloudtest {
namespace {

// Sends count data points from an application task, retrying when the
// queue is full or the call comes too often; the cookies in order.
std::vector<uint32_t> *start_reporter(uint32_t count)
{
    // The vector lives on the heap and is returned at once; the caller owns it (the tests hold it
    // in a unique_ptr) while the task "app" keeps appending cookies.
    auto *cookies = new std::vector<uint32_t>;
    hlx_sim::spawn("app", 20, [cookies, count] {
        static const uint8_t v[] = {'4', '2'};
        const qdv_datapoint p = {3, v, 2, 0, 0};
        // Point 3 with value "42"; any return other than 0 means a 100 ms sleep and a retry, so
        // the task ends only after count successful reports.
        while (cookies->size() < count) {
            uint32_t cookie = 0;
            const int r = qdv_report_datapoint(&p, 1, &cookie);
            if (r == 0)
                cookies->push_back(cookie);
            else
                qdv_sleep(100);
        }
    });
    return cookies;
}

// A missing result or a second result for any cookie gives false; an empty cookie list gives true.
bool each_once(const std::vector<uint32_t> &cookies)
{
    for (uint32_t c : cookies) {
        auto it = g_app.results.find(c);
        if (it == g_app.results.end() || it->second.size() != 1)
            return false;
    }
    return true;
}

TEST_F(SessionTest, ServiceKilledAndRestartedLosesNoMessage)
{
    TimedLog log;
    // Both instances use the same state file, so the restarted one starts from what the first one
    // kept.
    const std::string state = state_dir_ + "/state.json";
    CloudService *s1 = start_service(0, state);
    const uint16_t port = s1->port();
    hlx_sim::net_map("10.1.0.1", 7001, NetRoute::Silent);
    hlx_sim::net_map("10.1.0.3", 7003, NetRoute::Loopback, port);
    refuse_builtin();
    set_pushed_list({{"10.1.0.1", 7001, 5}, {"10.1.0.3", 7003, 8}});
    start_sdk();
    ASSERT_TRUE(wait_online());
    // The service holds back its replies (delay_rounds 10), so reports pile up while they wait for
    // answers.
    s1->call(R"({"op":"script","delay_rounds":10})");
    std::unique_ptr<std::vector<uint32_t>> cookies(start_reporter(12));
    // The kill comes only once at least six reports are sent and at least one still waits in the
    // processor, within 10 s.
    ASSERT_TRUE(world_.run_until([&] { return cookies->size() >= 6 && qdv_csprocessor_pending() > 0; }, 10'000'000));

    // Killed with replies outstanding, and started again on its port.
    world_.services.clear();
    owned_.clear();
    log.clear();
    CloudService *s2 = start_service(port, state);
    ASSERT_TRUE(world_.run_until([&] { return cookies->size() == 12 && each_once(*cookies); }, 120'000'000));
    // 30 s more, so a late second result for any cookie would show in the checks below.
    world_.run_for(30'000'000);
    for (uint32_t c : *cookies)
        EXPECT_EQ(g_app.results[c], std::vector<uint32_t>{0}) << "cookie " << c;
    // Exactly twelve cookies have results, so nothing extra was reported.
    EXPECT_EQ(g_app.results.size(), 12u);
    // Back within one pass: straight to the service that last worked.
    EXPECT_FALSE(log.contains("socket connect fail"));
    auto tries = log.find("try connect[");
    ASSERT_FALSE(tries.empty());
    EXPECT_NE(tries[0].text.find("10.1.0.3:7003"), std::string::npos) << tries[0].text;
    Json delivered = s2->call(R"({"op":"delivered"})");
    // The restarted service delivered twelve messages in all.
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(delivered.get(), "delivered")), 12);
}

TEST_F(SessionTest, ThousandMessagesWhileTheServiceDelaysReplies)
{
    CloudService *s1 = start_service();
    hlx_sim::net_map("10.1.0.3", 7003, NetRoute::Loopback, s1->port());
    refuse_builtin();
    set_pushed_list({{"10.1.0.3", 7003, 8}});
    start_sdk();
    ASSERT_TRUE(wait_online());
    s1->call(R"({"op":"script","delay_rounds":10})");
    // step_us is raised to 50 ms for the run of up to 600 s below.
    world_.step_us = 50'000;
    std::unique_ptr<std::vector<uint32_t>> cookies(start_reporter(1000));
    // Up to 600 s of virtual time for all thousand cookies to get exactly one result each.
    ASSERT_TRUE(world_.run_until([&] { return cookies->size() == 1000 && each_once(*cookies); }, 600'000'000));
    for (uint32_t c : *cookies)
        ASSERT_EQ(g_app.results[c], std::vector<uint32_t>{0}) << "cookie " << c;
    Json delivered = s1->call(R"({"op":"delivered"})");
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(delivered.get(), "delivered")), 1000);
}

// One malformed length prefix: a name for the trace, the 32-bit value sent, and whether the device
// should log "so disconnect".
struct StreamFault {
    const char *name;
    uint32_t length_field;
    bool disconnects;
};

TEST_F(SessionTest, LengthFieldsOutOfRangeAndCutPackets)
{
    TimedLog log;
    CloudService *s1 = start_service();
    hlx_sim::net_map("10.1.0.3", 7003, NetRoute::Loopback, s1->port());
    refuse_builtin();
    set_pushed_list({{"10.1.0.3", 7003, 8}});
    start_sdk();
    ASSERT_TRUE(wait_online());
    // Values 0 and 3 are shorter than the 4-byte prefix itself; 1500 is expected to be skipped
    // without a disconnect, and 3000 to disconnect.
    const StreamFault faults[] = {
        {"zero", 0, true}, {"three", 3, true}, {"1500 skipped", 1500, false}, {"3000", 3000, true}};
    uint16_t seq = 500;
    for (const StreamFault &f : faults) {
        SCOPED_TRACE(f.name);
        log.clear();
        // Big-endian prefix; from 4 up the packet is padded with 0x5A to length_field bytes in
        // all, so 1500 sends 4 + 1496 bytes, and 0 or 3 sends only the four.
        std::vector<uint8_t> raw = {uint8_t(f.length_field >> 24), uint8_t(f.length_field >> 16),
                                    uint8_t(f.length_field >> 8), uint8_t(f.length_field)};
        if (f.length_field >= 4)
            raw.resize(f.length_field, 0x5A);
        s1->call(R"({"op":"send_raw","hex":")" + hex(raw) + R"("})");
        world_.run_for(200'000);
        EXPECT_EQ(log.contains("so disconnect"), f.disconnects);
        // Up to 60 s to be online again, enough for a reconnection after a disconnect.
        ASSERT_TRUE(wait_online(60'000'000));
        // The stream is in step again: a push goes through.
        const size_t before = g_app.points.size();
        char order[200];
        // seq grows each round, so no push repeats an earlier seq and each one should reach the
        // application.
        snprintf(order, sizeof order, R"({"op":"push_datapoint","from":%llu,"seq":%u,"points":[[7,"x"]]})",
                 (unsigned long long)kController, unsigned(seq++));
        s1->call(order);
        world_.run_for(200'000);
        EXPECT_EQ(g_app.points.size(), before + 1);
    }
    // Disconnected in the middle of a packet: the next connection starts clean.
    s1->call(R"({"op":"send_raw","hex":"000000640102030405"})");
    world_.run_for(100'000);
    s1->call(R"({"op":"close_all"})");
    ASSERT_TRUE(world_.run_until([] { return !qdv_get_online_status(); }, 5'000'000));
    ASSERT_TRUE(wait_online(60'000'000));
    const size_t before = g_app.points.size();
    // A different sender and seq 900, so this push repeats none seen before.
    s1->call(R"({"op":"push_datapoint","from":5551234,"seq":900,"points":[[7,"y"]]})");
    world_.run_for(200'000);
    EXPECT_EQ(g_app.points.size(), before + 1);
}

// The result the service gives the first login, a log line expected for it, whether the device is
// online within 30 s, and the login_kind expected on the second login (0 skips that check).
struct LoginCase {
    int result;
    const char *log_text;
    bool online_after_retry;
    int second_kind;
};

TEST_F(SessionTest, EachLoginResult)
{
    const LoginCase cases[] = {
        {0, "login ok & set all ok", true, 0},
        {2, "login,err,errCode[7],info[refused by test]", true, 1},
        {3, "login roolback!", true, 2},
        {9, "login reply code[9]", true, 1},
        {1, "login,erase dev so need register", true, 0},
    };
    for (const LoginCase &c : cases) {
        SCOPED_TRACE(c.result);
        // TearDown then SetUp give each case a fresh world; the fixture's own calls still wrap the
        // whole test.
        TearDown();
        SetUp();
        TimedLog log;
        CloudService *s1 = start_service();
        hlx_sim::net_map("10.1.0.3", 7003, NetRoute::Loopback, s1->port());
        refuse_builtin();
        set_pushed_list({{"10.1.0.3", 7003, 8}});
        // login_results [result, 0]: the first login gets c.result and the next one gets 0.
        s1->call("{\"op\":\"script\",\"login_results\":[" + std::to_string(c.result) + ",0]}");
        start_sdk();
        const bool online = wait_online(30'000'000);
        EXPECT_TRUE(log.contains(c.log_text)) << c.log_text;
        EXPECT_EQ(online, c.online_after_retry);
        Json ev = s1->events();
        auto logins = events_of(ev, "login");
        // Every login the service received passed its checks; "faults" lists what did not.
        for (cJSON *l : logins)
            EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(l, "ok")))
                << cJSON_PrintUnformatted(cJSON_GetObjectItem(l, "faults"));
        if (c.second_kind) {
            ASSERT_GE(logins.size(), 2u);
            EXPECT_EQ(cJSON_GetObjectItem(logins[1], "login_kind")->valueint, c.second_kind);
        }
        // Results 2 and 9 retry after one 1 s back-off, logged exactly once.
        if (c.result == 2 || c.result == 9) {
            // The retry waits the first back-off step, 1 s.
            auto delay = log.find("login, delay login delayTime[1]");
            EXPECT_EQ(delay.size(), 1u);
        }
        if (c.result == 1) {
            // Erased: bind status 0 to the application, then the device
            // registers again through its SIM card and logs in anew.
            ASSERT_FALSE(g_app.bind_status.empty());
            EXPECT_EQ(g_app.bind_status.front(), 0);
            // Three "sim" events and exactly two logins in all.
            EXPECT_EQ(events_of(ev, "sim").size(), 3u);
            EXPECT_EQ(logins.size(), 2u);
        }
    }
}

TEST_F(SessionTest, ThreeOnlineTimeOutsDisconnectTwoDoNot)
{
    for (int dropped : {2, 3}) {
        SCOPED_TRACE(dropped);
        TearDown();
        SetUp();
        TimedLog log;
        CloudService *s1 = start_service();
        hlx_sim::net_map("10.1.0.3", 7003, NetRoute::Loopback, s1->port());
        refuse_builtin();
        set_pushed_list({{"10.1.0.3", 7003, 8}});
        // The service drops the first N stat_reg requests; dropping 2 must not disconnect,
        // dropping 3 must disconnect once.
        s1->call("{\"op\":\"script\",\"drop\":{\"im_status.stat_reg\":" + std::to_string(dropped) + "}}");
        // step_us 100 ms, with up to 120 s to come online.
        world_.step_us = 100'000;
        start_sdk();
        ASSERT_TRUE(wait_online(120'000'000));
        // Exactly one disconnect line with TimeoutCount 3 when three are dropped, none when two
        // are.
        EXPECT_EQ(log.find("onoffline,TimeoutCount[3],disconnect").size(), dropped == 3 ? 1u : 0u);
        EXPECT_EQ(log.find("socket disconnected & notify").size(), dropped == 3 ? 1u : 0u);
    }
}

} // namespace
} // namespace cloudtest

namespace cloudtest {
namespace {

TEST_F(SessionTest, EndlessSyncChainAndUnreadableOwnerListAreSurvived)
{
    TimedLog log;
    CloudService *s1 = start_service();
    hlx_sim::net_map("10.1.0.3", 7003, NetRoute::Loopback, s1->port());
    refuse_builtin();
    set_pushed_list({{"10.1.0.3", 7003, 8}});
    // Each sync answer asks for another (sync_flag 1), and every owner list is unreadable
    // (bindlist_garbage).
    s1->call(R"({"op":"script","sync_flag":1,"bindlist_garbage":true})");
    start_sdk();
    ASSERT_TRUE(wait_online());
    // 8 s reaches past the owner fetch at 5 s.
    world_.run_for(8'000'000);
    Json ev = s1->events();
    // The first sync and at most 16 follow-ups, then the device stops asking.
    const size_t syncs = events_of(ev, "sync").size();
    EXPECT_EQ(syncs, 1u + QDV_MSG_SYNC_CHAIN_MAX);
    EXPECT_TRUE(log.contains("sync chain longer than"));
    // An owner list that cannot be read erases nothing; the device asks again.
    EXPECT_EQ(events_of(ev, "bindlist").size(), 1u);
    // The account uin is kept, so nothing was erased.
    EXPECT_EQ(g_account_info.uin, kUin);
    EXPECT_TRUE(g_app.bind_status.empty());
    EXPECT_TRUE(qdv_get_online_status());
    // From here the counts cover only events since the last events() call: within 31 s the device
    // asks for owners once more and gets a readable list.
    s1->call(R"({"op":"script","bindlist_garbage":false})");
    world_.run_for(31'000'000);
    ev = s1->events();
    EXPECT_EQ(events_of(ev, "bindlist").size(), 1u);
    ASSERT_FALSE(g_app.bind_status.empty());
    EXPECT_EQ(g_app.bind_status.back(), 1);
}

TEST_F(SessionTest, DeviceWithoutAccountRegistersThroughItsSimCard)
{
    TimedLog log;
    CloudService *s1 = start_service();
    hlx_sim::net_map("203.0.113.10", 443, NetRoute::Loopback, s1->port());
    // The first SIM query is answered as pending.
    s1->call(R"({"op":"script","sim_pending":1})");
    // A zeroed account leaves the device with no uin, so it must register.
    memset(&g_account_info, 0, sizeof g_account_info);
    int out = -1;
    // The SDK is started through qdv_sdk_run directly, which must return 0.
    ASSERT_EQ(qdv_sdk_run(&out), 0);
    ASSERT_TRUE(wait_online(60'000'000));
    Json ev = s1->events();
    auto sims = events_of(ev, "sim");
    ASSERT_EQ(sims.size(), 3u); // upload, a pending query, the query with the account
    EXPECT_STREQ(cJSON_GetObjectItem(sims[0], "step")->valuestring, "upload");
    // The upload carries the product, and below it the 20-byte SIM blob in hex.
    EXPECT_EQ(cJSON_GetObjectItem(sims[0], "head1")->valuedouble, double(kProduct));
    EXPECT_EQ(cJSON_GetObjectItem(sims[0], "head2")->valueint, 29963);
    EXPECT_STREQ(cJSON_GetObjectItem(sims[0], "blob")->valuestring, hex(g_hardwareInfo.sim_blob, 20).c_str());
    for (cJSON *s : sims)
        EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(s, "ok")));
    // The pending answer waits the service's query time (2 s) before asking again.
    auto queries = log.find("sim query reg devinfo send suc");
    ASSERT_EQ(queries.size(), 2u);
    // The second query comes at least 2 s after the first.
    EXPECT_GE(queries[1].us - queries[0].us, 2'000'000u);
    EXPECT_EQ(g_account_info.uin, kUin);
    auto logins = events_of(ev, "login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(logins[0], "ok")))
        << cJSON_PrintUnformatted(cJSON_GetObjectItem(logins[0], "faults"));
    // The account the registration stored reads back from flash.
    qdv_account_info stored = g_account_info;
    memset(&g_account_info, 0, sizeof g_account_info);
    ASSERT_EQ(qdv_read_basicAccountInfo(), 1);
    EXPECT_EQ(g_account_info.uin, stored.uin);
    EXPECT_EQ(0, memcmp(g_account_info.key, account_key_, 16));
}

} // namespace
} // namespace cloudtest

namespace cloudtest {
namespace {

TEST_F(SessionTest, HeartbeatFollowsTheHelloInterval)
{
    CloudService *s1 = start_service();
    hlx_sim::net_map("10.1.0.3", 7003, NetRoute::Loopback, s1->port());
    refuse_builtin();
    set_pushed_list({{"10.1.0.3", 7003, 8}});
    // hello 2 gives a 2 s interval.
    s1->call(R"({"op":"script","hello":2})");
    start_sdk();
    ASSERT_TRUE(wait_online());
    // Discards the events so far, so the count below starts after coming online.
    s1->events();
    world_.run_for(7'000'000);
    Json ev = s1->events();
    int hellos = 0;
    for (cJSON *e : events_of(ev, "status"))
        hellos += cJSON_GetObjectItem(e, "cmd")->valueint == 13;
    EXPECT_EQ(hellos, 3); // at 2, 4 and 6 s
    EXPECT_TRUE(qdv_get_online_status());
}

} // namespace
} // namespace cloudtest

namespace cloudtest {
namespace {

TEST_F(SessionTest, FullStatisticsTableGoesOutInPacketsOfSix)
{
    CloudService *s1 = start_service();
    hlx_sim::net_map("10.1.0.3", 7003, NetRoute::Loopback, s1->port());
    refuse_builtin();
    set_pushed_list({{"10.1.0.3", 7003, 8}});
    start_sdk();
    ASSERT_TRUE(wait_online());
    world_.run_for(6'000'000); // past the owner fetch
    // Discards the events so far, so only statistics caused by the pushes below are counted.
    s1->events();
    // Pushes nobody handles are counted one item each, with code 6; the
    // item that finds the table full sends it first.
    for (int i = 0; i < 30; ++i) {
        // Each push names a different unknown service, Unknown.Svc0 to Unknown.Svc29, one world
        // step apart.
        s1->call(R"({"op":"push","svc":"Unknown.Svc)" + std::to_string(i) + R"(","body":"00"})");
        world_.step();
    }
    world_.run_for(500'000);
    Json ev = s1->events();
    auto stats = events_of(ev, "statistics");
    // Four full packets of six make 24 items; no further packet goes out within this run.
    ASSERT_EQ(stats.size(), 4u);
    int items = 0, unknown = 0;
    for (cJSON *st : stats) {
        EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(st, "ok")));
        cJSON *list = cJSON_GetObjectItem(st, "items");
        EXPECT_EQ(cJSON_GetArraySize(list), 6);
        cJSON *it;
        cJSON_ArrayForEach(it, list)
        {
            ++items;
            EXPECT_STREQ(cJSON_GetObjectItem(it, "sdk")->valuestring, "RTOSSDK");
            EXPECT_EQ(cJSON_GetObjectItem(it, "product")->valuedouble, double(kProduct));
            const std::string name = cJSON_GetObjectItem(it, "name")->valuestring;
            // Items for unknown pushes are named Net_MsgPush_ followed by the service; other items
            // may share the packets, so the check only needs unknown > 0.
            if (name.rfind("Net_MsgPush_Unknown.Svc", 0) == 0) {
                ++unknown;
                EXPECT_EQ(cJSON_GetObjectItem(it, "code")->valueint, 6);
                EXPECT_EQ(cJSON_GetObjectItem(it, "count")->valueint, 1);
            }
        }
    }
    EXPECT_EQ(items, 24);
    EXPECT_GT(unknown, 0);
}

} // namespace
} // namespace cloudtest
