// The station and the scapy-built access point on the simulated chip.
#include "mlme_fixture.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "hlx_mem.h"
#include "hlx_scan.h"
#include "hlx_wl_hw.h"
#include "hlx_wl_mlme.h"
#include "hlx_wl_tx.h"
#include "sim.h"

// The MLME's error number goes to the interface operations; here it is
// also recorded.
extern "C" void __real_hlx_wl_if_set_errno(int eno);
// Records every error number the MLME sets, in order, and then hands it on.
extern "C" void __wrap_hlx_wl_if_set_errno(int eno)
{
    mlme::g_events.errnos.push_back(eno);
    __real_hlx_wl_if_set_errno(eno);
}

// The core starts the MLME task through this name; a test may hold the task
// off to see what the receive path does while the MLME cannot run.
extern "C" void __real_hlx_wl_mlme_task(void *arg);
extern "C" void __wrap_hlx_wl_mlme_task(void *arg)
{
    // Waits in one-tick delays while a test holds the flag; the real task starts once it is
    // cleared.
    while (mlme::g_stall_mlme_task) {
        hlx_os_time_delay(1);
    }
    __real_hlx_wl_mlme_task(arg);
}

namespace mlme {

const char kSsid[] = "torvix-ap";
Events g_events;
bool g_stall_mlme_task = false;

namespace {

// Each reply from the access point is scheduled 1 ms of simulated time after the station's frame.
constexpr uint64_t kAirDelayUs = 1000;

std::string mac_text(const uint8_t *m)
{
    char b[18];
    std::snprintf(b, sizeof(b), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
}

// Returns the command's standard output; a nonzero exit status fails the test, but the output is
// still returned, and a failed popen gives an empty string.
std::string run(const std::string &cmd)
{
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    if (p) {
        EXPECT_EQ(pclose(p), 0) << cmd;
    }
    return out;
}

void on_assoc(struct hlx_wif *, struct wl_event_assoc_info *info)
{
    ++g_events.assoc;
    g_events.assoc_addr.assign(info->addr, info->addr + 6);
    // Address and response IEs are copied into g_events for later checks.
    g_events.assoc_resp_ies.assign(info->resp_ies, info->resp_ies + info->resp_ies_len);
}

void on_disassoc(struct hlx_wif *, void *)
{
    ++g_events.disassoc;
    if (g_events.on_disassoc) {
        g_events.on_disassoc();
    }
}

void on_rx_data(const u8 *, u8 *frame, u32 len)
{
    g_events.delivered.emplace_back(frame, frame + len);
}

struct hlx_wl_event_ops g_ops;

}  // namespace

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        out.push_back(l);
    }
    return out;
}

// Each output line of the script is "<name> <hex>", stored under its name, with a later duplicate
// name replacing an earlier one; without TORVIX_SOURCE_DIR the test fails and the map is empty.
std::map<std::string, Bytes> ap_frames(const ApOptions &o)
{
    const char *src = std::getenv("TORVIX_SOURCE_DIR");
    EXPECT_NE(src, nullptr);
    std::map<std::string, Bytes> out;
    if (!src) {
        return out;
    }
    std::string cmd = std::string("/usr/bin/python3 ") + src + "/tests/driver/mlme_ap.py --ap " + mac_text(dp::kAp) +
                      " --sta " + mac_text(dp::kOwn) + " --channel " + std::to_string(o.channel) + " --ssid " + kSsid +
                      " --ht-offset " + std::to_string(o.ht_offset) + (o.privacy ? " --privacy" : "");
    if (!o.tk.empty()) {
        cmd += " --tk " + dp::to_hex(o.tk);
    }
    for (const std::string &line : split_lines(run(cmd))) {
        std::istringstream w(line);
        std::string name, hex;
        w >> name >> hex;
        out[name] = dp::from_hex(hex);
    }
    return out;
}

Air::Air(const ApOptions &options) : options_(options), frames_(ap_frames(options))
{
    // mkstemp creates a unique empty file for the capture; only its name is kept, and the
    // descriptor is closed at once.
    char p[] = "/tmp/hlx_mlme_XXXXXX";
    int fd = mkstemp(p);
    ::close(fd);
    pcap_ = p;
    // Events are reset for each Air, so counts from an earlier test do not carry over.
    g_events = Events{};
}

Air::~Air()
{
    // The sink is removed first, because its lambda holds this pointer.
    hlx_chip_sim::set_tx_sink(nullptr);
    hlx_chip_sim::pcap_close();
    std::remove(pcap_.c_str());
}

struct ieee80211_if_data *Air::start()
{
    // Zeroing leaves every callback that is not set here null.
    std::memset(&g_ops, 0, sizeof(g_ops));
    g_ops.assoc = on_assoc;
    g_ops.disassoc = on_disassoc;
    struct hlx_wif *wif = hlx_wl_init(nullptr, dp::kOwn, 0);
    EXPECT_NE(wif, nullptr);
    if (!wif) {
        return nullptr;
    }
    // Init's queued work finishes before the interface's hooks and state are set.
    hlx_sim::run_until_idle();
    sdata = wif->priv;
    wif->ops = &g_ops;
    wif->rx_data_cb = on_rx_data;
    wif->wpa_s = hlx_sim::supplicant_state();
    wif->wpa_s->wpa_state = WPA_DISCONNECTED;
    hlx_wl_hw_wake_up(sdata);
    ieee80211_change_iface(sdata, IEEE80211_MODE_INFRA);
    sdata->mgd.flags |= IEEE80211_STA_WMM_ENABLED | IEEE80211_STA_HT_FLAG_9;
    sdata->mgd.auth_algs = IEEE80211_AUTH_ALG_OPEN;
    pcap_open_ = hlx_chip_sim::pcap_open(pcap_, false);
    EXPECT_TRUE(pcap_open_);
    // From here every frame the chip transmits reaches answer.
    hlx_chip_sim::set_tx_sink([this](const hlx_chip_sim::TxFrame &tx) { answer(tx); });
    hlx_sim::run_until_idle();
    return sdata;
}

void Air::answer(const hlx_chip_sim::TxFrame &tx)
{
    // Frames shorter than a 24-byte header or sent on another channel get no reply.
    if (tx.frame.size() < 24 || tx.channel != options_.channel) {
        return;
    }
    std::string name;
    bool assoc = false;
    // The first frame-control byte picks the request: 0x40 probe request, 0xB0 authentication,
    // 0x00 association request.
    switch (tx.frame[0]) {
    case 0x40:
        name = responder.probe;
        break;
    case 0xB0:
        name = responder.auth;
        break;
    case 0x00:
        name = responder.assoc;
        assoc = true;
        break;
    default:
        return;
    }
    // An empty responder name leaves that request unanswered.
    if (name.empty()) {
        return;
    }
    // name and assoc are captured by value because the reply runs later; after_assoc runs right
    // after the association reply is injected.
    hlx_sim::at(hlx_sim::now_us() + kAirDelayUs, [this, name, assoc] {
        inject(name);
        if (assoc && responder.after_assoc) {
            responder.after_assoc();
        }
    });
}

void Air::request_scan()
{
    struct hlx_scan_request *req = alloc_scan_req(0);
    ASSERT_NE(req, nullptr);
    req->n_channels = 1;
    req->channels[0] = (u8)options_.channel;
    if (ieee80211_request_scan(sdata, req) != 0) {
        // When the call fails, the request is freed here; one scan is already pending.
        mem_free_debug(req);  // one is pending already
    }
}

void Air::scan()
{
    request_scan();
    hlx_sim::run_for(500'000);
    // 500 ms of simulated time must be enough for the one-channel scan to finish.
    ASSERT_FALSE(sdata->scanning);
}

void Air::join()
{
    scan();
    ASSERT_EQ(ieee80211_sta_set_ssid(sdata, reinterpret_cast<const u8 *>(kSsid), std::strlen(kSsid)), 0);
    ieee80211_sta_req_auth(sdata);
    // 100 ms for authentication and association, answered by answer.
    hlx_sim::run_for(100'000);
}

hlx_chip_sim::RxResult Air::inject(const std::string &name)
{
    auto it = frames_.find(name);
    // An unknown frame name fails the test and returns Lost without injecting anything.
    EXPECT_NE(it, frames_.end()) << name;
    if (it == frames_.end()) {
        return hlx_chip_sim::RxResult::Lost;
    }
    return inject(it->second);
}

hlx_chip_sim::RxResult Air::inject(const Bytes &frame)
{
    hlx_chip_sim::RxMeta meta;
    // Every injected frame has the same -50 dBm signal.
    meta.rssi_dbm = -50;
    return hlx_chip_sim::inject_rx(frame, meta);
}

void Air::beacons_for(uint64_t duration_us)
{
    const uint64_t end = hlx_sim::now_us() + duration_us;
    // A beacon every 200 ms while a full period still fits; 500 ms gives beacons at 200 and 400 ms
    // and then 100 ms without one.
    while (hlx_sim::now_us() + 200'000 <= end) {
        hlx_sim::run_for(200'000);
        inject("beacon");
    }
    hlx_sim::run_until(end);
}

std::vector<std::string> Air::tshark(const std::string &args)
{
    // The capture is closed first so tshark reads a complete file; its error output is discarded.
    hlx_chip_sim::pcap_close();
    return split_lines(run("tshark -n -r " + pcap_ + " " + args + " 2>/dev/null"));
}

void Air::send_udp(uint16_t sport, uint16_t dport, const std::string &payload)
{
    const uint8_t host[6] = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
    // Ethernet header: destination is the host address, source the station's own, type 0x0800.
    Bytes f(host, host + 6);
    f.insert(f.end(), dp::kOwn, dp::kOwn + 6);
    f.push_back(0x08);
    f.push_back(0x00);
    const size_t udp_len = 8 + payload.size();
    const size_t ip_len = 20 + udp_len;
    Bytes ip = {0x45, 0, (uint8_t)(ip_len >> 8), (uint8_t)ip_len, 0, 1, 0, 0, 64, 17, 0, 0,
                192,  168, 4, 2, 192, 168, 4, 1};
    uint32_t sum = 0;
    for (size_t i = 0; i < ip.size(); i += 2) {
        sum += (uint32_t)(ip[i] << 8 | ip[i + 1]);
    }
    // Folds carries back into 16 bits, for example 0x1A2B3 becomes 0xA2B4, before the complement
    // is stored.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    ip[10] = (uint8_t)(~sum >> 8);
    ip[11] = (uint8_t)~sum;
    f.insert(f.end(), ip.begin(), ip.end());
    Bytes udp = {(uint8_t)(sport >> 8), (uint8_t)sport, (uint8_t)(dport >> 8), (uint8_t)dport,
                 (uint8_t)(udp_len >> 8), (uint8_t)udp_len, 0, 0};
    f.insert(f.end(), udp.begin(), udp.end());
    f.insert(f.end(), payload.begin(), payload.end());
    struct ieee80211_if_data *s = sdata;
    // Sent from a spawned task that holds tx_sem around hlx_wl_if_tx; 10 ms of simulated time lets
    // it run.
    hlx_sim::spawn("ip", 8, [s, f] {
        hlx_os_sem_acquire(s->tx_sem, HLX_OS_WAIT_FOREVER);
        hlx_wl_if_tx(s->wif, f.data(), (u32)f.size(), 1, 0, 0);
        hlx_os_sem_release(s->tx_sem);
    });
    hlx_sim::run_for(10'000);
}

}  // namespace mlme
