// Data-plane test fixture: a started driver on the simulated chip.
#include "data_plane_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "chip_sim.h"
#include "hlx_sta_table.h"
#include "hlx_wl_hw.h"
#include "hlx_wl_rf.h"
#include "hlx_wl_rx.h"
#include "sim.h"

// The transmitter calibrations are objects of their own; start-up runs them
// when no stored values exist. These leave the radio as it is.
extern "C" int rf_loleakage_cal(int, int, int)
{
    // Returning 0 without touching any register lets start-up get past this calibration on the
    // simulated chip.
    return 0;
}

extern "C" int tx_iqmismatch(int)
{
    return 0;
}

namespace dp {

// The three addresses differ, so a frame's address fields show which role sent it; kOwn and
// kClient have the locally administered bit (0x02) set in their first byte, and kAp does not.
const uint8_t kOwn[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kAp[6] = {0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50};
const uint8_t kClient[6] = {0x06, 0xAA, 0xBB, 0xCC, 0xDD, 0x01};

// Cleared in the child process before each scenario; the callbacks below only append to it.
Record g_record;

namespace {

// Copies len bytes into a vector of the record's own, so the entry stays valid after the driver
// reuses the frame buffer; the first argument is ignored.
void on_rx_data(const u8 *, u8 *frame, u32 len)
{
    g_record.delivered.emplace_back(frame, frame + len);
}

void on_rx_ip(const u8 *, u8 *frame, u32 len)
{
    g_record.ip_hook.emplace_back(frame, frame + len);
}

void on_eapol(struct hlx_wif *, struct wl_event_rx_eapol *ev)
{
    // The body and its mode are pushed together, so eapol[i] and eapol_modes[i] always describe
    // the same event.
    g_record.eapol.emplace_back(ev->eapol_body, ev->eapol_body + ev->eapol_body_len);
    g_record.eapol_modes.push_back(ev->mode);
}

void on_mic_err(struct hlx_wif *, struct wl_event_mic_err *ev)
{
    // The whole event structure is stored by value.
    g_record.mic_errors.push_back(*ev);
}

void on_unknown(struct hlx_wif *, struct wl_event_rx_from_unknown *ev)
{
    // Only the 6-byte sender address is kept.
    g_record.unknown_senders.emplace_back(ev->addr, ev->addr + 6);
}

// Built once during static initialisation; the memset leaves every slot not assigned below null,
// so only these three events are recorded.
struct hlx_wl_event_ops g_ops = [] {
    struct hlx_wl_event_ops ops;
    std::memset(&ops, 0, sizeof(ops));
    ops.rx_eapol = on_eapol;
    ops.mic_err = on_mic_err;
    ops.rx_from_unknown_sta = on_unknown;
    return ops;
}();

}  // namespace

void in_fresh_process(const std::function<void()> &scenario)
{
    // Resetting before the fork leaves the parent with a cleared simulator. Flushing stdout keeps
    // buffered text from being written twice, once by each process.
    hlx_sim::reset();
    std::fflush(stdout);
    pid_t pid = fork();
    // On failure ASSERT_GE returns from this function in the parent, and no scenario runs.
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child resets again and clears the record, so each scenario starts from an empty
        // world even though the driver can start only once per process.
        hlx_sim::reset();
        g_record = Record{};
        scenario();
        hlx_sim::reset();
        std::fflush(stdout);
        // _exit skips static destructors and atexit handlers and never returns into the test
        // runner; the child's gtest failure state becomes its exit code.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that exits non-zero or is killed by a signal fails the calling test; the details are
    // in the child's own output.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "scenario failed (see output above)";
}

struct sta_info *station(struct ieee80211_if_data *sdata, const uint8_t *addr)
{
    // The pointer returned to the caller holds no reference of its own and stays valid only while
    // the station remains listed.
    struct sta_info *sta = sta_info_get(sdata, addr);
    sta_info_put(sta);  // the table keeps its own reference while listed
    return sta;
}

struct ieee80211_if_data *start(Setup setup)
{
    // The driver is started with kOwn as its address and a null first argument.
    struct hlx_wif *wif = hlx_wl_init(nullptr, kOwn, 0);
    EXPECT_NE(wif, nullptr);
    if (!wif) {
        return nullptr;
    }
    // Lets the tasks started by init run before the interface fields are changed below.
    hlx_sim::run_until_idle();
    struct ieee80211_if_data *sdata = wif->priv;
    wif->ops = &g_ops;
    wif->rx_data_cb = on_rx_data;
    wif->rx_ip_cb = on_rx_ip;
    wif->wpa_s = hlx_sim::supplicant_state();
    wif->wpa_s->wpa_state = WPA_COMPLETED;
    hlx_wl_hw_wake_up(sdata);
    // StationAndSoftAp takes both branches: first the station join to kAp, then the switch to AP
    // mode, so the interface ends in AP mode holding both the kAp and kClient entries.
    if (setup != Setup::SoftAp) {
        ieee80211_change_iface(sdata, IEEE80211_MODE_INFRA);
        std::memcpy(sdata->mgd.bssid, kAp, 6);
        sdata->mgd.state = IEEE80211_STA_MLME_ASSOCIATED;
        sdata->mgd.flags |= IEEE80211_STA_ASSOCIATED;
        struct sta_info *ap = sta_info_add_with_mode(sdata, kAp, STA_INFO_MODE_JOINED_AP);
        ap->flags |= WLAN_STA_ASSOC | WLAN_STA_AUTHORIZED;
    }
    if (setup != Setup::Station) {
        ieee80211_change_iface(sdata, IEEE80211_MODE_AP);
        std::memcpy(sdata->addr2, kOwn, 6);
        wif->wlan_create = 1;
        struct sta_info *client = sta_info_add_with_mode(sdata, kClient, STA_INFO_MODE_SOFTAP_CLIENT);
        client->flags |= WLAN_STA_ASSOC | WLAN_STA_AUTHORIZED;
    }
    // Runs the work queued by the mode changes before the caller injects anything.
    hlx_sim::run_until_idle();
    return sdata;
}

void add_key(struct ieee80211_if_data *sdata, uint32_t cipher, const Bytes &key, int key_idx, bool pairwise,
             bool set_tx, struct sta_info *sta)
{
    iw_key_params p;
    std::memset(&p, 0, sizeof(p));
    p.pairwise = pairwise ? 1 : 0;
    p.set_tx = set_tx ? 1 : 0;
    p.key_idx = key_idx;
    p.key_len = (u32)key.size();
    std::memcpy(p.key, key.data(), key.size());
    // The address defaults to broadcast ff:ff:ff:ff:ff:ff when no station is given; otherwise the
    // station's address replaces it.
    std::memset(p.addr, 0xFF, 6);
    if (sta) {
        std::memcpy(p.addr, sta->addr, 6);
    }
    // A failed ASSERT returns only from this helper, so the caller must check HasFailure itself if
    // it needs to stop.
    ASSERT_EQ(ieee80211_add_key(sdata, &p, cipher, sta), 0) << "cipher " << cipher << " index " << key_idx;
}

void expect_all_buffers_armed(struct ieee80211_if_data *sdata)
{
    // Drains pending tasks first, so buffers still being handed back are counted. The driver's
    // count, the chip's armed descriptors and the list length must all agree.
    hlx_sim::run_until_idle();
    EXPECT_EQ(sdata->rx.rxbuf_cnt, (int)MAC_MAX_RXBUF_CNT);
    EXPECT_EQ(hlx_chip_sim::rx_armed_descriptors(), MAC_MAX_RXBUF_CNT);
    EXPECT_EQ(list_count(&sdata->rx.rxbuf_list), sdata->rx.rxbuf_num);
}

Bytes from_hex(const std::string &hex)
{
    Bytes out;
    // Reads two hex digits at a time and drops a trailing odd digit: "0a1" gives {0x0a}, and an
    // empty string gives an empty vector. A pair that starts with a non-hex character makes
    // std::stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

std::string to_hex(const Bytes &bytes)
{
    std::string out;
    char b[3];
    for (uint8_t v : bytes) {
        // Each byte becomes two lowercase digits, and b has room for them plus the terminator:
        // {0x0a, 0xff} gives "0aff".
        std::snprintf(b, sizeof(b), "%02x", v);
        out += b;
    }
    return out;
}

}  // namespace dp
