// Scan requests and the scan task in the virtual-time kernel: a request wakes
// the task, which visits the region's channels (or the requested ones),
// probes unless passive, listens for the dwell time, returns to the operating
// channel, frees the request, raises scan_completed and wakes the MLME task.
// Probe requests are caught by a stand-in for the management-frame object.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hlx_mem.h"
#include "hlx_scan.h"
#include "hlx_wl_core.h"
#include "sim.h"

namespace {

// One record per probe request the scan code sends. `broadcast` is true when no destination
// address was given, and `scanning` is the interface flag at the moment of sending.
struct Probe {
    uint64_t time_us;
    int channel;
    std::string ssid;
    bool broadcast;
    std::vector<u8> ies;
    bool scanning;
};
std::vector<Probe> g_probes;

}  // namespace

// Probe requests and BSS changes the scan code sends, wrapped at link time.
extern "C" void __wrap_ieee80211_send_probe_req(struct ieee80211_if_data *sdata, const u8 *dst, const u8 *ssid,
                                                u32 ssid_len, const u8 *ie, u32 ie_len)
{
    // A null operating channel is recorded as -1. The virtual clock stamp lets the tests check
    // that probes are spaced exactly one dwell apart.
    g_probes.push_back({hlx_sim::now_us(), sdata->conf.channel ? sdata->conf.channel->hw_value : -1,
                        std::string(reinterpret_cast<const char *>(ssid), ssid_len), dst == nullptr,
                        std::vector<u8>(ie, ie + ie_len), sdata->scanning});
}

struct BeaconChange {
    bool enable_beacon;
    bool scanning;
};
std::vector<BeaconChange> g_beacon_changes;

// Only calls carrying the BSS_CHANGED_BEACON_ENABLED bit are kept, so other BSS updates during a
// scan do not show up in `g_beacon_changes`.
extern "C" void __wrap_hlx_wl_hw_bss_info_changed(struct ieee80211_if_data *sdata, u32 changed)
{
    if (changed & BSS_CHANGED_BEACON_ENABLED) {
        g_beacon_changes.push_back({sdata->bss_conf.enable_beacon, sdata->scanning});
    }
}

namespace {

constexpr uint64_t kMs = 1000;
constexpr uint64_t kActiveDwellUs = HLX_SCAN_ACTIVE_DWELL_TICKS * 2 * kMs;
constexpr uint64_t kPassiveDwellUs = HLX_SCAN_PASSIVE_DWELL_TICKS * 2 * kMs;

// A snapshot of the interface taken inside `scan_completed`, showing what the callback sees at
// that moment.
struct Completion {
    uint64_t time_us;
    bool scanning;
    bool request_cleared;
    int channel;
};
std::vector<Completion> g_completions;

// The stack is declared as u32 words, so the byte size is divided by 4; `sizeof` hands the task
// creator the full byte count back.
u32 g_scan_stack[HLX_WL_SCAN_TASK_STK_SIZE / 4];

class Scan : public ::testing::Test {
protected:
    // Each test starts with a fresh simulator, 14 channels, a region table and two semaphores. The
    // scan task is started, and `run_until_idle` lets it block on `scan_sem` before any request
    // arrives. The heap block count is taken after that, so later leak checks only count what a
    // test itself leaves behind.
    void SetUp() override
    {
        hlx_sim::reset();
        g_probes.clear();
        g_completions.clear();
        g_beacon_changes.clear();
        for (int n = 1; n <= 14; ++n) {
            channels_[n - 1].hw_value = (u16)n;
            // Channel n sits at 2407 + 5n MHz (channel 6 is 2437) except channel 14, which is at
            // 2484.
            channels_[n - 1].center_freq = (u16)(n == 14 ? 2484 : 2407 + 5 * n);
        }
        band_.channels = channels_;
        band_.n_channels = 14;
        sdata_ = std::make_unique<ieee80211_if_data>();
        sdata_->conf.sband = &band_;
        sdata_->region = kRegions;
        sdata_->region_table_size = 2;
        sdata_->region_code = 7;  // channels 1-13
        sdata_->channel = &channels_[5];
        sdata_->conf.channel = &channels_[5];
        ASSERT_EQ(hlx_os_sem_create(&sdata_->scan_sem, 0), 0);
        ASSERT_EQ(hlx_os_sem_create(&sdata_->mlme_sem, 0), 0);
        // A capture-free lambda, so it converts to a plain function pointer; it reaches the
        // interface only through `wif->priv`.
        ops_.scan_completed = [](hlx_wif *wif) {
            ieee80211_if_data *s = wif->priv;
            g_completions.push_back({hlx_sim::now_us(), s->scanning, s->scan_req == nullptr,
                                     s->conf.channel ? s->conf.channel->hw_value : -1});
        };
        wif_.priv = sdata();
        wif_.ops = &ops_;
        sdata_->wif = &wif_;
        ASSERT_EQ(hlx_os_task_create(nullptr, "scan", hlx_wl_scan_task, sdata(), g_scan_stack, sizeof(g_scan_stack),
                                     HLX_WL_SCAN_TASK_PRIO, 0),
                  0);
        // Running until idle leaves the scan task blocked on `scan_sem`, so no request work has
        // started before the baseline is taken.
        hlx_sim::run_until_idle();
        baseline_blocks_ = hlx_sim::heap_stats().live_blocks;
    }
    void TearDown() override { hlx_sim::reset(); }

    ieee80211_if_data *sdata() { return sdata_.get(); }

    // A request as the supplicant's task would post it.
    int post_from_task(hlx_scan_request *req)
    {
        // The 99 sentinel shows up if the spawned task never ran the call.
        int result = 99;
        // The request is made from a spawned task at priority 8, as a supplicant would make it.
        // `run_until_idle` finishes that task before `result` is read.
        hlx_sim::spawn("supplicant", 8, [&] { result = ieee80211_request_scan(sdata(), req); });
        hlx_sim::run_until_idle();
        return result;
    }

    static std::vector<int> probe_channels()
    {
        std::vector<int> out;
        for (const Probe &p : g_probes) {
            out.push_back(p.channel);
        }
        return out;
    }

    // Region code 1 and region code 7 entries; the tests rely on code 7 allowing channels 1 to 13,
    // so channel 14 is skipped.
    static constexpr region_param kRegions[2] = {{1, 1, 11}, {7, 1, 13}};
    ieee80211_channel channels_[14] = {};
    ieee80211_supported_band band_ = {};
    hlx_wl_event_ops ops_ = {};
    hlx_wif wif_ = {};
    std::unique_ptr<ieee80211_if_data> sdata_;
    size_t baseline_blocks_ = 0;
};

// Thirteen channels are probed one active dwell apart: probe i is sent at start + i × dwell, and
// completion comes at start + 13 × dwell, when the last dwell ends.
TEST_F(Scan, ARequestWakesTheTaskWhichProbesEveryRegionChannelAndCompletes)
{
    uint64_t mlme_woken_us = 0;
    hlx_sim::spawn("mlme", HLX_WL_MLME_TASK_PRIO, [&] {
        hlx_os_sem_acquire(sdata()->mlme_sem, HLX_OS_WAIT_FOREVER);
        mlme_woken_us = hlx_sim::now_us();
    });
    hlx_scan_request *req = alloc_scan_req(3);
    ASSERT_NE(req, nullptr);
    req->ssid_len = 4;
    std::memcpy(req->ssid, "home", 4);
    const u8 ies[3] = {0xDD, 0x01, 0x42};
    std::memcpy(hlx_scan_req_ies(req), ies, 3);
    const uint64_t start = hlx_sim::now_us();

    ASSERT_EQ(post_from_task(req), 0);
    EXPECT_TRUE(sdata()->scanning);
    hlx_scan_request *second = alloc_scan_req(0);
    // While a scan runs, a second request is refused and ownership stays with the caller, which
    // frees it itself.
    EXPECT_EQ(post_from_task(second), -1);  // one scan at a time; the caller keeps it
    mem_free_debug(second);

    hlx_sim::run_for(2000 * kMs);
    EXPECT_EQ(probe_channels(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    for (size_t i = 0; i < g_probes.size(); ++i) {
        EXPECT_EQ(g_probes[i].time_us, start + i * kActiveDwellUs);
        EXPECT_EQ(g_probes[i].ssid, "home");
        EXPECT_TRUE(g_probes[i].broadcast);
        EXPECT_EQ(g_probes[i].ies, std::vector<u8>(ies, ies + 3));
        EXPECT_TRUE(g_probes[i].scanning);
    }
    ASSERT_EQ(g_completions.size(), 1u);
    EXPECT_EQ(g_completions[0].time_us, start + 13 * kActiveDwellUs);
    EXPECT_FALSE(g_completions[0].scanning);
    EXPECT_TRUE(g_completions[0].request_cleared);
    EXPECT_EQ(g_completions[0].channel, 6);  // back on the operating channel
    EXPECT_EQ(mlme_woken_us, g_completions[0].time_us);
    // `last_scan_completed` is in ticks, so the completion time in µs is divided by 2000.
    EXPECT_EQ(sdata()->last_scan_completed, (u32)(g_completions[0].time_us / (2 * kMs)));
    EXPECT_EQ(sdata()->scan_state, SCAN_IDLE);
    EXPECT_EQ(hlx_sim::heap_stats().live_blocks, baseline_blocks_);  // the request was freed

    // The task waits for the next request.
    hlx_scan_request *again = alloc_scan_req(0);
    // A nonzero BSSID makes the next probe directed rather than broadcast. The SSID stays empty
    // because the allocation is zeroed.
    again->bssid[0] = 0x02;
    again->n_channels = 1;
    again->channels[0] = 11;
    ASSERT_EQ(post_from_task(again), 0);
    hlx_sim::run_for(1000 * kMs);
    // 13 probes from the first scan plus the single channel-11 probe.
    ASSERT_EQ(g_probes.size(), 14u);
    EXPECT_EQ(g_probes.back().channel, 11);
    EXPECT_FALSE(g_probes.back().broadcast);
    EXPECT_EQ(g_probes.back().ssid, "");
    EXPECT_EQ(g_completions.size(), 2u);
}

TEST_F(Scan, RequestedChannelsOutsideTheRegionAreSkippedAndPassiveChannelsOnlyListen)
{
    struct Case {
        const char *what;
        u32 flags;
        std::vector<u8> channels;
        // hw_value of the one channel flagged passive-only.
        u32 passive_flag_on_channel;  // 0: none
        std::vector<int> probed;
        uint64_t duration_us;
    };
    // Case 1: channel 14 is outside region 7 and is dropped without a dwell, so only two active
    // dwells pass. Case 2: a passive scan probes nothing but listens three passive dwells. Case 3:
    // channel 1 is passive-only, so it only listens and only channel 6 is probed.
    const Case cases[] = {
        {"active, 14 outside region 7", 0, {11, 14, 1}, 0, {11, 1}, 2 * kActiveDwellUs},
        {"passive scan", HLX_SCAN_FLAG_PASSIVE, {11, 6, 1}, 0, {}, 3 * kPassiveDwellUs},
        {"passive channel in an active scan", 0, {1, 6}, 1, {6}, kPassiveDwellUs + kActiveDwellUs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_probes.clear();
        g_completions.clear();
        for (auto &chan : channels_) {
            // Flags are rewritten on every pass, so a passive flag from an earlier case does not
            // carry over.
            chan.flags = chan.hw_value == c.passive_flag_on_channel ? IEEE80211_CHAN_PASSIVE_SCAN : 0;
        }
        hlx_scan_request *req = alloc_scan_req(0);
        req->flags = c.flags;
        req->n_channels = (u8)c.channels.size();
        std::memcpy(req->channels, c.channels.data(), c.channels.size());
        const uint64_t start = hlx_sim::now_us();
        ASSERT_EQ(post_from_task(req), 0);
        hlx_sim::run_for(1000 * kMs);
        EXPECT_EQ(probe_channels(), c.probed);
        ASSERT_EQ(g_completions.size(), 1u);
        EXPECT_EQ(g_completions[0].time_us - start, c.duration_us);
    }
}

TEST_F(Scan, AStopEndsTheScanBeforeItsNextChannelAndStillCompletes)
{
    hlx_scan_request *req = alloc_scan_req(0);
    const uint64_t start = hlx_sim::now_us();
    ASSERT_EQ(post_from_task(req), 0);
    // This stops halfway through the third dwell, after channel 3 has been probed at start + 2 ×
    // dwell.
    hlx_sim::run_until(start + 2 * kActiveDwellUs + kActiveDwellUs / 2);
    // The stop is set from another task. The scan task sees it before moving on, so channel 4 is
    // never visited and completion falls at the end of the third dwell.
    hlx_sim::spawn("disconnect", 8, [&] { sdata()->scan_state = SCAN_ACTIVE_STOP; });
    hlx_sim::run_for(1000 * kMs);
    EXPECT_EQ(probe_channels(), (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(g_completions.size(), 1u);
    EXPECT_EQ(g_completions[0].time_us, start + 3 * kActiveDwellUs);
    EXPECT_EQ(sdata()->scan_state, SCAN_IDLE);
    EXPECT_FALSE(sdata()->scanning);
    EXPECT_EQ(hlx_sim::heap_stats().live_blocks, baseline_blocks_);
}

TEST_F(Scan, ASoftApStopsBeaconingOffChannelAndResumesAfterwards)
{
    // Static storage keeps the beacon valid after `sdata` points at it.
    static u8 frame[64];
    static beacon_data beacon = {frame, nullptr, sizeof(frame), 0, 1};
    sdata()->mode = IEEE80211_MODE_AP | IEEE80211_MODE_INFRA;
    sdata()->ap.beacon = &beacon;
    sdata()->bss_conf.enable_beacon = 1;
    hlx_scan_request *req = alloc_scan_req(0);
    req->n_channels = 1;
    req->channels[0] = 1;
    ASSERT_EQ(post_from_task(req), 0);
    hlx_sim::run_for(1000 * kMs);
    // Beaconing is switched off while `scanning` is set and switched back on only after it is
    // cleared, giving exactly two changes.
    ASSERT_EQ(g_beacon_changes.size(), 2u);
    EXPECT_FALSE(g_beacon_changes[0].enable_beacon);
    EXPECT_TRUE(g_beacon_changes[0].scanning);
    EXPECT_TRUE(g_beacon_changes[1].enable_beacon);
    EXPECT_FALSE(g_beacon_changes[1].scanning);

    // A plain station has no beacon to stop.
    g_beacon_changes.clear();
    sdata()->mode = IEEE80211_MODE_INFRA;
    // With no channels given, the request covers every region channel.
    ASSERT_EQ(post_from_task(alloc_scan_req(0)), 0);
    hlx_sim::run_for(1000 * kMs);
    EXPECT_TRUE(g_beacon_changes.empty());
}

TEST_F(Scan, AllocationIsZeroedBoundedAndFailsCleanlyWithoutMemory)
{
    hlx_scan_request *req = alloc_scan_req(HLX_SCAN_MAX_IE_LEN);
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->ie_len, HLX_SCAN_MAX_IE_LEN);
    // The IE area follows the fixed struct, so the size is the struct plus `ie_len`.
    EXPECT_EQ(hlx_scan_req_size(req), sizeof(hlx_scan_request) + HLX_SCAN_MAX_IE_LEN);
    const u8 *bytes = reinterpret_cast<const u8 *>(req);
    for (u32 i = 0; i < hlx_scan_req_size(req); ++i) {
        // Everything is checked for zero except the bytes from `ie_len` up to the end of the
        // struct, since `ie_len` itself is filled in.
        if (i < offsetof(hlx_scan_request, ie_len) || i >= sizeof(hlx_scan_request)) {
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
        }
    }
    mem_free_debug(req);
    // One byte over the IE limit is refused outright.
    EXPECT_EQ(alloc_scan_req(HLX_SCAN_MAX_IE_LEN + 1), nullptr);

    const size_t failures = hlx_sim::heap_stats().failures;
    // The next heap allocation is made to fail, so `alloc_scan_req` must return null and leave no
    // block behind.
    hlx_sim::heap_fail_nth(1);
    EXPECT_EQ(alloc_scan_req(0), nullptr);
    EXPECT_EQ(hlx_sim::heap_stats().failures, failures + 1);
    EXPECT_EQ(hlx_sim::heap_stats().live_blocks, baseline_blocks_);
}

TEST_F(Scan, MalformedRequestsAreRefusedAndLeftWithTheCaller)
{
    hlx_scan_request *req = alloc_scan_req(0);
    // A 33-byte SSID is refused; 32 passes that check, so the next refusal comes from the channel
    // count alone.
    req->ssid_len = 33;
    EXPECT_EQ(post_from_task(req), -1);
    req->ssid_len = 32;
    req->n_channels = HLX_SCAN_MAX_CHANNELS + 1;
    EXPECT_EQ(post_from_task(req), -1);
    req->n_channels = 0;
    // Null arguments are checked directly, without a task context.
    EXPECT_EQ(ieee80211_request_scan(nullptr, req), -1);
    EXPECT_EQ(ieee80211_request_scan(sdata(), nullptr), -1);
    // A refused request is never stored on the interface, so the scan task is never woken and no
    // completion follows.
    EXPECT_EQ(sdata()->scan_req, nullptr);
    hlx_sim::run_for(1000 * kMs);
    EXPECT_TRUE(g_completions.empty());
    mem_free_debug(req);
}

}  // namespace

namespace {

// The driver is a singleton: started in a child process of its own.
void in_fresh_process(const std::function<void()> &scenario)
{
    // `fork` copies only the calling thread, so simulator task threads are stopped first.
    hlx_sim::reset();  // no task threads across the fork
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        hlx_sim::reset();
        scenario();
        hlx_sim::reset();
        std::fflush(stdout);
        // `_exit` returns the child's test result as its exit status without running the parent's
        // exit-time handlers.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "scenario failed (see output above)";
}

TEST(ScanInDriver, TheTaskTheCoreStartsServesRequests)
{
    in_fresh_process([] {
        static ieee80211_channel channels[14] = {};
        for (int n = 1; n <= 14; ++n) {
            channels[n - 1].hw_value = (u16)n;
        }
        // `hlx_wl_init` reads the global 2.4 GHz band, so its channels must be set up before init.
        band_2GHz.channels = channels;  // the hardware layer installs the band's channels
        band_2GHz.n_channels = 14;
        const u8 mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
        // Init itself is expected to create the scan task, which the loop below looks for by name,
        // priority and liveness.
        hlx_wif *wif = hlx_wl_init(nullptr, mac, 0);
        ASSERT_NE(wif, nullptr);
        static hlx_wl_event_ops ops = {};
        static int completed = 0;
        ops.scan_completed = [](hlx_wif *) { ++completed; };
        wif->ops = &ops;
        hlx_sim::run_until_idle();
        bool scan_task_started = false;
        for (const auto &t : hlx_sim::tasks()) {
            scan_task_started |= t.name == "scan" && t.prio == HLX_WL_SCAN_TASK_PRIO && t.alive;
        }
        ASSERT_TRUE(scan_task_started);

        g_probes.clear();
        hlx_scan_request *req = alloc_scan_req(0);
        req->n_channels = 2;
        req->channels[0] = 3;
        req->channels[1] = 9;
        int posted = -1;
        // The request goes through the interface that init created, so the task under test is the
        // core's own task, not one started by the fixture.
        hlx_sim::spawn("supplicant", 8, [&] { posted = ieee80211_request_scan(wif->priv, req); });
        hlx_sim::run_for(500 * kMs);
        EXPECT_EQ(posted, 0);
        ASSERT_EQ(g_probes.size(), 2u);
        EXPECT_EQ(g_probes[0].channel, 3);
        EXPECT_EQ(g_probes[1].channel, 9);
        EXPECT_EQ(completed, 1);
        EXPECT_FALSE(wif->priv->scanning);
        EXPECT_EQ(wif->priv->scan_req, nullptr);
    });
}

}  // namespace
