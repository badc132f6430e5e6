/*
 * Prepares a device for session tests against simulated cloud services. SetUp resets the simulator
 * and the SDK's platform binding, fills the hardware and account globals from fixed keys, installs
 * application callbacks that log into g_app, and creates a temporary state directory.
 * start_service keeps each CloudService alive in owned_ and configures it with the same uin, keys,
 * token and device id the device holds, so the two sides agree; world_ gets a raw pointer.
 * start_sdk writes the account to flash before qdv_sdk_run. TearDown prints the log tail on
 * failure and drops services before resetting the simulator.
 */
#include "session_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "qdv_msg_datapoint.h"
#include "qdv_notify.h"
#include "qdv_sys.h"

namespace cloudtest {

AppLog g_app;

namespace {

// Every result for a cookie is appended, so repeats stay visible.
void on_result(uint32_t cookie, uint32_t result) { g_app.results[cookie].push_back(result); }

// Value bytes are copied with value_len rather than read up to a NUL.
void on_points(uint64_t from, const qdv_datapoint *points, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        g_app.points.emplace_back(from, std::string(reinterpret_cast<const char *>(points[i].value), points[i].value_len));
}

void on_bind(int bound) { g_app.bind_status.push_back(bound); }
void on_error(int code) { g_app.errors.push_back(code); }

} // namespace

// Clears g_app, then registers static tables so they stay valid after this returns.
void install_app_callbacks()
{
    g_app = AppLog{};
    static const qdv_datapoint_callbacks cb = {on_points, nullptr, on_result};
    qdv_init_datapoint(&cb);
    static const qdv_app_notify notify = {on_error, nullptr, on_bind};
    qdv_set_app_notify(&notify);
}

void SessionTest::SetUp()
{
    hlx_sim::reset();
    qdv_sdk_forget_platform();
    hlx_sim::net_clear();
    // Each key byte differs: 0x10 to 0x1F for the device key and 0xA0 to 0xAF for the account key.
    for (int i = 0; i < 16; ++i) {
        device_key_[i] = uint8_t(0x10 + i);
        account_key_[i] = uint8_t(0xA0 + i);
    }
    device_id_ = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18, 0x29, 0x3A, 0x4B, 0x5C};
    qdv_hardware_info &hw = g_hardwareInfo;
    memset(&hw, 0, sizeof hw);
    hw.initialised = 1;
    hw.net_type = 1;
    hw.server_list_index = 0;
    strcpy(hw.identity1, "ident-one");
    hw.identity1_len = 9;
    strcpy(hw.identity2, "ident-two");
    hw.identity2_len = 9;
    memcpy(hw.device_key, device_key_, 16);
    hw.reg_blob_len = 4;
    memcpy(hw.reg_blob, "BLOB", 4);
    hw.value1 = 7;
    hw.value2 = 8;
    hw.product_id = kProduct;
    hw.device_id_len = uint16_t(device_id_.size());
    memcpy(hw.device_id, device_id_.data(), device_id_.size());
    hw.sim_blob_len = 20;
    for (int i = 0; i < 20; ++i)
        hw.sim_blob[i] = uint8_t(0x30 + i);
    memset(&g_account_info, 0, sizeof g_account_info);
    qdv_account_set_uin(kUin);
    memcpy(g_account_info.key, account_key_, 16);
    g_account_info.key_len = 16;
    memcpy(g_account_info.token, "TOKEN-1", 7);
    g_account_info.token_len = 7;
    install_app_callbacks();
    // mkdtemp fills in tmpl; the path is copied into state_dir_ before tmpl goes out of scope.
    char tmpl[] = "/tmp/yappa-session-XXXXXX";
    state_dir_ = mkdtemp(tmpl);
}

void SessionTest::TearDown()
{
    if (HasFailure()) {
        TimedLog tail(false);
        const auto &lines = tail.lines();
        // At most the last 120 lines, each with its time in seconds.
        for (size_t i = lines.size() > 120 ? lines.size() - 120 : 0; i < lines.size(); ++i)
            printf("%10.3f %s\n", lines[i].us / 1e6, lines[i].text.c_str());
    }
    // world_ holds raw pointers into owned_, so both are cleared before the simulator reset.
    owned_.clear();
    world_.services.clear();
    hlx_sim::reset();
    qdv_sdk_forget_platform();
    std::remove((state_dir_ + "/state.json").c_str());
    rmdir(state_dir_.c_str());
}

CloudService *SessionTest::start_service(uint16_t port, const std::string &state)
{
    // owned_ keeps the service alive for the case; world_ only refers to it.
    owned_.push_back(std::make_unique<CloudService>(port, state));
    CloudService *s = owned_.back().get();
    configure(s);
    world_.services.push_back(s);
    return s;
}

void SessionTest::configure(CloudService *s)
{
    char order[1024];
    // Sends the keys and the hex of "TOKEN-1" that SetUp gave the device, a 40-character session
    // key of '4's, and kController as owner.
    snprintf(order, sizeof order,
             R"({"op":"configure","uin":"%llu","device_key":"%s","account_key":"%s","session_key":"%s",)"
             R"("token":"%s","device_id":"%s","product_id":%u,"identity1":"ident-one","owner":%llu})",
             (unsigned long long)kUin, hex(device_key_, 16).c_str(), hex(account_key_, 16).c_str(),
             std::string(40, '4').c_str(), hex(reinterpret_cast<const uint8_t *>("TOKEN-1"), 7).c_str(),
             hex(device_id_).c_str(), kProduct, (unsigned long long)kController);
    s->call(order);
}

void SessionTest::set_pushed_list(const std::vector<Candidate> &list)
{
    qdv_server_list &l = g_account_info.lists[QDV_LIST_NET_TYPE1];
    memset(&l, 0, sizeof l);
    for (const Candidate &c : list) {
        // Entries are filled from index 0, with count growing by one for each candidate.
        qdv_server_entry &e = l.entries[l.count++];
        strcpy(e.addr, c.address);
        e.port = c.port;
        e.timeout_s = c.timeout_s;
    }
}

void SessionTest::start_sdk()
{
    // The account must be in flash before qdv_sdk_run, which must return 0 and set out to 0.
    ASSERT_EQ(qdv_write_basicAccountInfo(), 1);
    int out = -1;
    ASSERT_EQ(qdv_sdk_run(&out), 0);
    EXPECT_EQ(out, 0);
}

bool SessionTest::wait_online(uint64_t limit_us)
{
    return world_.run_until([] { return qdv_get_online_status() == 1; }, limit_us);
}

std::string SessionTest::flash_image_hex() const
{
    std::ifstream f(hlx_sim::flash_path(), std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Empty when the flash file does not reach 1024 bytes past QDV_ACCOUNT_FLASH_ADDR.
    if (all.size() < QDV_ACCOUNT_FLASH_ADDR + 1024)
        return "";
    return hex(all.data() + QDV_ACCOUNT_FLASH_ADDR, 1024);
}

} // namespace cloudtest
