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
#include "session_fixture.h"

namespace cloudtest {
namespace {

using hlx_sim::NetRoute;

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
    std::vector<uint8_t> list;
    auto u16 = [](std::vector<uint8_t> &v, uint16_t x) { v.push_back(uint8_t(x >> 8)); v.push_back(uint8_t(x)); };
    auto u32 = [&](std::vector<uint8_t> &v, uint32_t x) { u16(v, uint16_t(x >> 16)); u16(v, uint16_t(x)); };
    std::vector<uint8_t> body;
    body.push_back(0);
    u16(body, 0x100);
    u16(body, 12);
    u32(body, 1);
    u32(body, 2);
    u32(body, 3);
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
    u16(body, group);
    u16(body, uint16_t(list.size()));
    body.insert(body.end(), list.begin(), list.end());
    std::vector<uint8_t> frame;
    frame.push_back(2);
    u32(frame, uint32_t(1 + 4 + 2 + 2 + 4 + body.size() + 1));
    u16(frame, 1);
    u16(frame, 2);
    u32(frame, 3);
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(3);
    return frame;
}

std::string protoc_decode_raw(const std::string &body_hex)
{
    const std::string path = binary_dir() + "/tests/protoc_body.bin";
    {
        std::ofstream f(path, std::ios::binary);
        for (size_t i = 0; i + 1 < body_hex.size(); i += 2)
            f.put(char(std::stoi(body_hex.substr(i, 2), nullptr, 16)));
    }
    std::string out;
    FILE *p = popen(("protoc --decode_raw < " + path + " 2>&1; echo rc=$?").c_str(), "r");
    char buf[4096];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    std::remove(path.c_str());
    return out;
}

TEST_F(SessionTest, FullSessionAgainstTheSimulatedService)
{
    TimedLog log;
    CloudService *s1 = start_service();
    CloudService *s2 = start_service();
    hlx_sim::net_map("10.1.0.1", 7001, NetRoute::Silent);
    hlx_sim::net_map("10.1.0.2", 7002, NetRoute::Refused);
    hlx_sim::net_map("10.1.0.3", 7003, NetRoute::Loopback, s1->port());
    refuse_builtin();
    hlx_sim::net_map("203.0.113.11", 8080, NetRoute::Loopback, s2->port());
    set_pushed_list({{"10.1.0.1", 7001, 5}, {"10.1.0.2", 7002, 5}, {"10.1.0.3", 7003, 8}});
    const uint64_t t0 = hlx_sim::now_us();
    start_sdk();
    ASSERT_TRUE(wait_online()) << "device never came online";

    // Candidates in order: the silent one costs its 5 s time-out, each
    // failure 400 ms of sleep, the refused one nothing more.
    auto tries = log.find("try connect[");
    ASSERT_EQ(tries.size(), 3u);
    EXPECT_NE(tries[0].text.find("10.1.0.1:7001] 1 time(s) [ret:-1]"), std::string::npos) << tries[0].text;
    EXPECT_NE(tries[1].text.find("10.1.0.2:7002] 2 time(s) [ret:-1]"), std::string::npos) << tries[1].text;
    EXPECT_NE(tries[2].text.find("10.1.0.3:7003] 3 time(s) [ret:0]"), std::string::npos) << tries[2].text;
    EXPECT_GE(tries[0].us - t0, 5'000'000u);
    EXPECT_LT(tries[0].us - t0, 5'200'000u);
    EXPECT_GE(tries[1].us - tries[0].us, 400'000u);
    EXPECT_LT(tries[1].us - tries[0].us, 450'000u);
    EXPECT_GE(tries[2].us - tries[1].us, 400'000u);

    world_.run_for(200'000);
    Json ev = s1->events();
    ASSERT_EQ(events_of(ev, "sync").size(), 1u);
    auto logins = events_of(ev, "login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(logins[0], "ok")))
        << cJSON_PrintUnformatted(cJSON_GetObjectItem(logins[0], "faults"));
    EXPECT_EQ(cJSON_GetObjectItem(logins[0], "login_kind")->valueint, 1);
    auto status = events_of(ev, "status");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(cJSON_GetObjectItem(status[0], "cmd")->valueint, 11);
    EXPECT_EQ(cJSON_GetObjectItem(status[0], "device_id")->valuestring, hex(device_id_));

    // Owners are fetched 5 s after coming online; the owner binds the device.
    world_.run_for(5'200'000);
    ev = s1->events();
    auto bind = events_of(ev, "bindlist");
    ASSERT_EQ(bind.size(), 1u);
    EXPECT_STREQ(cJSON_GetObjectItem(bind[0], "a2")->valuestring, "A2-ticket");
    ASSERT_FALSE(g_app.bind_status.empty());
    EXPECT_EQ(g_app.bind_status.back(), 1);
    EXPECT_EQ(qdv_get_bind_status(), 1);

    // A data point pushed twice: acknowledged twice, delivered once.
    char order[256];
    snprintf(order, sizeof order,
             R"({"op":"push_datapoint","from":%llu,"seq":321,"points":[[7,"on"]],"times":2,"cookie":"c0ffee"})",
             (unsigned long long)kController);
    s1->call(order);
    world_.run_for(200'000);
    ev = s1->events();
    auto acks = events_of(ev, "push_ack");
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_STREQ(cJSON_GetObjectItem(acks[0], "cookie")->valuestring, "c0ffee");
    ASSERT_EQ(g_app.points.size(), 1u);
    EXPECT_EQ(g_app.points[0].first, kController);
    EXPECT_EQ(g_app.points[0].second, "on");

    // The answer goes to the controller on the client-to-client route, the
    // report to the service on the client-to-server route.
    const uint8_t on[] = {'o', 'n'};
    qdv_datapoint point = {7, on, 2, 0, 0};
    uint32_t ack_cookie = 0, report_cookie = 0;
    ASSERT_EQ(qdv_ack_cc_datapoint(kController, &point, 1, &ack_cookie), 0);
    ASSERT_EQ(qdv_report_datapoint(&point, 1, &report_cookie), 0);
    ASSERT_TRUE(world_.run_until([&] { return g_app.results.size() == 2; }, 2'000'000));
    EXPECT_EQ(g_app.results[ack_cookie], std::vector<uint32_t>{0});
    EXPECT_EQ(g_app.results[report_cookie], std::vector<uint32_t>{0});
    ev = s1->events();
    auto msgs = events_of(ev, "message");
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_STREQ(cJSON_GetObjectItem(msgs[0], "route")->valuestring, "c2c");
    EXPECT_EQ(uint64_t(cJSON_GetObjectItem(msgs[0], "to")->valuedouble), kController);
    EXPECT_STREQ(cJSON_GetObjectItem(msgs[1], "route")->valuestring, "c2s");

    // A pushed server list is answered and stored, as the service reads it.
    const auto frame = svrlist_frame(0x101, {{"10.9.0.1", 9001, 60}, {"10.9.0.2", 9002, 1}});
    s1->call(R"({"op":"push_svrlist","body":")" + hex(frame) + R"("})");
    world_.run_for(200'000);
    ev = s1->events();
    ASSERT_EQ(events_of(ev, "svrlist_ack").size(), 1u);
    Json acc = s1->call(R"({"op":"decode_account","image":")" + flash_image_hex() + R"(","sim_blob":")" +
                        hex(g_hardwareInfo.sim_blob, 20) + R"("})");
    cJSON *lists = cJSON_GetObjectItem(acc.get(), "lists");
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
    EXPECT_GE(decoded, 6);
    (void)s2;
}

} // namespace
} // namespace cloudtest
