// rovo adapter against the stand-in of its SDK: onboarding order and
// retries, push notifications, object creation through the object task,
// a full queue, and uploads from an interrupt handler.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cloud_sim.h"
#include "hlx_irq.h"
#include "rovo_cloud.h"
#include "rovo_sdk_standin.h"
#include "sim.h"

namespace {

// The eight texts given to hlx_pembaclode_init. Case B's expected calls show where each goes: the
// first three to rovo_init, the fifth and seventh to getToken, the fourth with those two to
// register, the sixth inside the firmware bucket name, and the eighth as the second subscription.
const char *kTexts[8] = {"a1", "a2", "a3", "lamp", "thing-9", "m7", "pw-secret", "ctrl"};
// Filled by app, the callback set as all_cloud_callback: one "bucket id body" line per object the
// adapter delivers.
std::vector<std::string> g_app;
std::vector<std::string> g_done;

void app(void *argument) {
    auto *o = static_cast<rovo_object *>(argument);
    g_app.push_back(std::string(o->bucket) + " " + o->object_id + " " + o->body);
}

// Upload completion callback. A failed create leaves object_id null, which is printed as "<null>",
// and the result code goes last.
void done(rovo_object *o, int result) {
    g_done.push_back(std::string(o->bucket) + " " + (o->object_id ? o->object_id : "<null>") + " " + o->body + " " +
                     std::to_string(result));
}

// Drops the leading virtual time and its space so cases compare only names and arguments. A line
// without a space is kept whole, because find gives npos and npos + 1 wraps to 0.
std::vector<std::string> without_time(const std::vector<std::string> &calls) {
    std::vector<std::string> out;
    for (const std::string &c : calls) out.push_back(c.substr(c.find(' ') + 1));
    return out;
}

// The adapter keeps its state for good (queue and task are created once):
// one world serves the cases of a process. Each case that needs an
// onboarded adapter gets one first.
bool g_onboarded = false;

// Onboards at most once per process. ASSERT_EQ returns only from this helper, so a failed init
// leaves g_onboarded false while the calling case goes on. Ten virtual seconds cover the 2 s first
// delay and the one-second retries.
void onboard() {
    if (g_onboarded) return;
    ASSERT_EQ(0, hlx_pembaclode_init(kTexts));
    hlx_sim::run_for(10'000'000);
    g_onboarded = true;
}

class RovoTest : public ::testing::Test {
protected:
    // Runs once for the suite, because the adapter's queue and task persist. The application
    // callback is installed before the cloud task starts.
    static void SetUpTestSuite() {
        hlx_sim::reset();
        cloud_sim::reset();
        rovostandin::reset();
        all_cloud_callback = app;
        cloud_sim::start_cloud_task();
    }
    static void TearDownTestSuite() {
        hlx_sim::reset();
        std::filesystem::remove_all(hlx_sim::storage_dir());
    }
};

// The A to F prefixes depend on gtest running cases in declaration order; A and B must come before
// any onboarding. Here a null fifth text makes init return -1, and after 5 s nothing has been
// called.
TEST_F(RovoTest, A_MissingTextRefusedAndNothingScheduled) {
    if (g_onboarded) GTEST_SKIP() << "runs before the first initialisation";
    const char *texts[8] = {"a1", "a2", "a3", "lamp", nullptr, "m7", "pw", "ctrl"};
    EXPECT_EQ(-1, hlx_pembaclode_init(texts));
    hlx_sim::run_for(5'000'000);
    EXPECT_TRUE(rovostandin::calls.empty());
}

TEST_F(RovoTest, B_OnboardingRetriedThenSubscribed) {
    if (g_onboarded) GTEST_SKIP() << "runs as the first initialisation";
    // Two failures give three rovo_init calls before getToken, as the expected list shows.
    rovostandin::results.init_failures = 2;
    rovostandin::calls.clear();
    uint64_t start = hlx_sim::now_us() / 1000;
    onboard();
    std::vector<std::string> expected = {"rovo_init a1 a2 a3", "rovo_init a1 a2 a3", "rovo_init a1 a2 a3",
                                         "getToken thing-9 pw-secret", "register thing-9 lamp pw-secret",
                                         "subscribe 0 FirmwareUpgrade_m7", "subscribe 1 ctrl", "push_init 46 47"};
    EXPECT_EQ(expected, without_time(rovostandin::calls));
    // First try 2 s after initialisation, then every second.
    ASSERT_GE(rovostandin::calls.size(), 3u);
    // The time prefix is in ms, matching start: the first try is 2000 ms after start and the
    // second 1000 ms later.
    EXPECT_EQ(std::to_string(start + 2000), rovostandin::calls[0].substr(0, rovostandin::calls[0].find(' ')));
    EXPECT_EQ(std::to_string(start + 3000), rovostandin::calls[1].substr(0, rovostandin::calls[1].find(' ')));
    // A second initialisation changes nothing.
    rovostandin::calls.clear();
    // A repeated init still returns 0 but schedules no SDK call.
    EXPECT_EQ(0, hlx_pembaclode_init(kTexts));
    hlx_sim::run_for(5'000'000);
    EXPECT_TRUE(rovostandin::calls.empty());
    hlx_cloud_device_info info{};
    hlx_cloud_get_device_info(&info);
    EXPECT_STREQ("thing-9", info.identity);
    EXPECT_STREQ("pw-secret", info.key);
}

// push is the callback the adapter passes to push_init. Either key order is accepted. An unknown
// object is retrieved but not delivered. Another bucket, a space after the colon, an unterminated
// value, a 40-character id or a 68-character bucket is dropped before any retrieve. The first
// retrieve argument matches the subscription index: 0 for the firmware bucket, 1 for ctrl.
TEST_F(RovoTest, C_PushNotifications) {
    onboard();
    ASSERT_NE(nullptr, rovostandin::push);
    rovostandin::results.objects = {{"o1", "on"}, {"o2", "fw-2"}};
    struct Case {
        std::string message;
        std::vector<std::string> app;
        std::string retrieve;
    } cases[] = {
        {R"({"objectID":"o1","bucketID":"ctrl"})", {"ctrl o1 on"}, "retrieve 1 ctrl o1 256"},
        {R"({"bucketID":"FirmwareUpgrade_m7","objectID":"o2"})", {"FirmwareUpgrade_m7 o2 fw-2"},
         "retrieve 0 FirmwareUpgrade_m7 o2 256"},
        {R"({"objectID":"o3","bucketID":"ctrl"})", {}, "retrieve 1 ctrl o3 256"},
        {R"({"objectID":"o1","bucketID":"other"})", {}, ""},
        {R"({"objectID": "o1","bucketID":"ctrl"})", {}, ""},
        {R"({"objectID":"o1)", {}, ""},
        {R"({"objectID":")" + std::string(40, 'x') + R"(","bucketID":"ctrl"})", {}, ""},
        {R"({"objectID":"o1","bucketID":")" + std::string(68, 'b') + R"("})", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        g_app.clear();
        rovostandin::calls.clear();
        rovostandin::push(c.message.c_str());
        EXPECT_EQ(c.app, g_app);
        EXPECT_EQ(c.retrieve.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.retrieve},
                  without_time(rovostandin::calls));
    }
}

TEST_F(RovoTest, D_ObjectsCreatedByTheObjectTask) {
    onboard();
    g_done.clear();
    rovostandin::calls.clear();
    rovo_upload up{"ctrl", "state=1", done};
    ASSERT_EQ(0, hlx_cloud_upload_data(&up));
    hlx_sim::run_for(10'000);
    // Set after the first upload has had 10 ms to complete, so only the second create returns -5.
    // That upload's callback then gets a null id and -5.
    rovostandin::results.create = -5;
    rovo_upload failing{"ctrl", "state=2", done};
    ASSERT_EQ(0, hlx_cloud_upload_data(&failing));
    hlx_sim::run_for(10'000);
    EXPECT_EQ((std::vector<std::string>{"create 1 ctrl state=1 report", "create 1 ctrl state=2 report"}),
              without_time(rovostandin::calls));
    EXPECT_EQ((std::vector<std::string>{"ctrl obj-1 state=1 0", "ctrl <null> state=2 -5"}), g_done);
    // Restored so later cases create successfully.
    rovostandin::results.create = 0;
}

// Accepts exactly ROVO_QUEUE_LENGTH uploads and then returns 1. A refusal calls no callback, so
// after draining, g_done holds only the accepted uploads.
TEST_F(RovoTest, E_FullQueueRefusesWithoutCallingBack) {
    onboard();
    g_done.clear();
    rovo_upload up{"ctrl", "x", done};
    int accepted = 0;
    int rc = 0;
    while ((rc = hlx_cloud_upload_data(&up)) == 0) ++accepted;
    EXPECT_EQ(1, rc);
    EXPECT_EQ(int(ROVO_QUEUE_LENGTH), accepted);
    hlx_sim::run_for(100'000);
    EXPECT_EQ(size_t(accepted), g_done.size());
    const std::string long_body(ROVO_BODY_MAX, 'b');
    rovo_upload too_long{"ctrl", long_body.c_str(), done};
    // A body of exactly ROVO_BODY_MAX characters is refused with -1.
    EXPECT_EQ(-1, hlx_cloud_upload_data(&too_long));
}

void upload_from_isr(void *) {
    // Static so the descriptor outlives the handler, since the object task completes it later.
    static rovo_upload up{"ctrl", "from-isr", done};
    hlx_cloud_upload_data(&up);
}

// The allocation count is compared across the interrupt and the idle run. The 10 ms that follow
// let the object task create the object and call done.
TEST_F(RovoTest, F_UploadFromAnInterruptHandlerAllocatesNothing) {
    onboard();
    g_done.clear();
    hlx_irq_register_handler(20, upload_from_isr, nullptr);
    hlx_irq_enable(20);
    size_t before = hlx_sim::heap_stats().allocations;
    hlx_sim::raise_irq(20);
    hlx_sim::run_until_idle();
    EXPECT_EQ(before, hlx_sim::heap_stats().allocations);
    hlx_sim::run_for(10'000);
    ASSERT_EQ(1u, g_done.size());
    EXPECT_EQ(0u, g_done[0].find("ctrl obj-"));
    EXPECT_NE(std::string::npos, g_done[0].find(" from-isr 0"));
}

}  // namespace
