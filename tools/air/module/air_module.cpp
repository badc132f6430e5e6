// A module process on the simulated air: a started driver on the simulated
// chip, joined to the air, playing the role named on the command line.
//
//   torvix-air-module --air SOCKET --name NAME --role ROLE [role options]
//
// Roles are rows of kRoles: a name, a line of help and one function that
// sets the module up before it joins the air (it may run the world to idle
// but must not transmit yet: tasks it spawns run once the air grants time).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "air_link.h"
#include "air_module_args.h"
#include "chip_sim.h"
#include "hlx_chip.h"
#include "hlx_wl_core.h"
#include "hlx_wl_hw.h"
#include "hlx_wl_mgmt.h"
#include "hlx_wl_rx.h"
#include "hlx_wl_tx.h"
#include "nv_wifi_api.h"
#include "sim.h"

// The transmitter calibrations are objects of their own; start-up runs them
// when no stored values exist. A module on the air keeps its radio as it is.
extern "C" int rf_loleakage_cal(int, int, int)
{
    return 0;
}

extern "C" int tx_iqmismatch(int)
{
    return 0;
}

namespace {

using air_module::Args;

struct ieee80211_if_data *g_sdata = nullptr;
uint64_t g_delivered = 0;
bool g_print = false;

struct hlx_wl_event_ops g_ops = [] {
    struct hlx_wl_event_ops ops;
    std::memset(&ops, 0, sizeof(ops));
    return ops;
}();

// Starts the driver at own, awake, tuned to channel (1-14).
bool start_driver(const uint8_t own[6], int channel)
{
    struct hlx_wif *wif = hlx_wl_init(nullptr, own, 0);
    if (!wif) {
        std::fprintf(stderr, "driver did not start\n");
        return false;
    }
    hlx_sim::run_until_idle();
    g_sdata = wif->priv;
    wif->ops = &g_ops;
    wif->wpa_s = hlx_sim::supplicant_state();
    hlx_wl_hw_wake_up(g_sdata);
    hlx_wl_change_chanel(u32(channel - 1));
    hlx_sim::run_until_idle();
    return true;
}

// Every frame the receive path passes to the application.
void on_frame(u8 *frame, int len, hlx_wifi_ext_t *ext)
{
    ++g_delivered;
    if (!g_print) {
        return;
    }
    int rssi = int(ext->rssi) / 2 - 110;
    std::printf("rx %llu rssi=%d len=%d ", static_cast<unsigned long long>(hlx_sim::now_us()), rssi, len);
    for (int i = 0; i < len; ++i) {
        std::printf("%02x", frame[i]);
    }
    std::printf("\n");
}

// The raw frame the sender sends as its n-th: a data frame (or, with
// --mgmt, an action frame) from own to dest, its body naming the sender and n.
std::vector<uint8_t> raw_frame(const Args &a, unsigned n)
{
    std::vector<uint8_t> f(24, 0);
    f[0] = a.mgmt ? 0xD0 : 0x08;  // action / data
    std::memcpy(&f[4], a.dest, 6);
    std::memcpy(&f[10], a.own, 6);
    std::memcpy(&f[16], a.mgmt ? a.own : a.dest, 6);
    if (a.mgmt) {
        f.push_back(127);  // vendor-specific action category
    }
    char body[64];
    int len = std::snprintf(body, sizeof(body), "%s frame %u", a.name.c_str(), n);
    f.insert(f.end(), body, body + len);
    f.resize(std::max<size_t>(f.size(), a.length), 0xA5);
    return f;
}

// Whole driver ticks (2 ms), rounded up: a wait never shrinks to nothing.
u32 ms_to_ticks(unsigned ms)
{
    return u32((uint64_t(ms) * HLX_OS_TICKS_PER_SEC + 999) / 1000);
}

// Sends --count raw frames, one every --interval-ms, through the driver's
// raw data path (or the management path), and counts what it receives.
int role_raw(const Args &a)
{
    if (!start_driver(a.own, a.channel)) {
        return 1;
    }
    if (a.listen) {
        HR_WRITE(HR_MAC_CTRL, HR_READ(HR_MAC_CTRL) | PAX_LISTEN_MODE);
    }
    g_wifi_data_ext_recv_callback = on_frame;
    Args args = a;
    hlx_sim::spawn("raw-sender", 8, [args] {
        for (unsigned n = 0; n < args.count; ++n) {
            unsigned ms = n == 0 ? args.start_ms : args.interval_ms;
            if (ms > 0) {
                hlx_os_time_delay(ms_to_ticks(ms));
            }
            std::vector<uint8_t> f = raw_frame(args, n);
            if (args.mgmt) {
                ieee80211_send_mgmt(g_sdata, f.data(), u32(f.size()));
            } else {
                ieee80211_send_data(g_sdata, f.data(), u32(f.size()), args.rate_idx, 10);
            }
        }
    });
    return 0;
}

// Replies to every data frame addressed to it with a data frame back to its
// sender carrying the same body. The receive path only queues the reply;
// a task of its own sends it, as an application would.
struct EchoQueue {
    static constexpr unsigned kSlots = 32;
    std::vector<uint8_t> frames[kSlots];
    unsigned head = 0;
    unsigned count = 0;
    unsigned dropped = 0;
    hlx_os_sem_t ready = nullptr;
};
EchoQueue g_echo;
uint8_t g_own[6];

// Hands a reply to the echo task (built before, outside the critical
// section); a full queue drops it and counts the drop.
void echo_push(std::vector<uint8_t> reply)
{
    u32 saved = hlx_os_set_critical();
    if (g_echo.count == EchoQueue::kSlots) {
        ++g_echo.dropped;
        hlx_os_release_critical(saved);
        return;
    }
    g_echo.frames[(g_echo.head + g_echo.count) % EchoQueue::kSlots] = std::move(reply);
    ++g_echo.count;
    hlx_os_release_critical(saved);
    hlx_os_sem_release(g_echo.ready);
}

// The next reply, waiting for one.
std::vector<uint8_t> echo_pop()
{
    hlx_os_sem_acquire(g_echo.ready, HLX_OS_WAIT_FOREVER);
    u32 saved = hlx_os_set_critical();
    std::vector<uint8_t> f = std::move(g_echo.frames[g_echo.head]);
    g_echo.head = (g_echo.head + 1) % EchoQueue::kSlots;
    --g_echo.count;
    hlx_os_release_critical(saved);
    return f;
}

void echo_on_frame(u8 *frame, int len, hlx_wifi_ext_t *ext)
{
    on_frame(frame, len, ext);
    bool data_to_me = len >= 24 && (frame[0] & 0x0C) == 0x08 && std::memcmp(frame + 4, g_own, 6) == 0;
    if (!data_to_me) {
        return;
    }
    std::vector<uint8_t> reply(frame, frame + len);
    std::memcpy(&reply[4], frame + 10, 6);  // back to the sender
    std::memcpy(&reply[10], g_own, 6);
    std::memcpy(&reply[16], g_own, 6);
    reply[1] = 0;
    echo_push(std::move(reply));
}

// The address filters stay on: it hears what is addressed to it.
int role_echo(const Args &a)
{
    if (!start_driver(a.own, a.channel)) {
        return 1;
    }
    std::memcpy(g_own, a.own, 6);
    hlx_os_sem_create(&g_echo.ready, 0);
    g_wifi_data_ext_recv_callback = echo_on_frame;
    Args args = a;
    hlx_sim::spawn("echo", 8, [args] {
        for (;;) {
            std::vector<uint8_t> f = echo_pop();
            ieee80211_send_data(g_sdata, f.data(), u32(f.size()), args.rate_idx, 10);
        }
    });
    return 0;
}

// ---- Station and soft AP: the Wi-Fi API over the supplicant stand-in -------------------

// Starts the driver and the supplicant's task that the Wi-Fi API posts to.
bool start_api(const Args &a)
{
    if (!start_driver(a.own, a.channel)) {
        return false;
    }
    if (supplicant_start(g_sdata->wif) != 0) {
        std::fprintf(stderr, "supplicant did not start\n");
        return false;
    }
    hlx_sim::run_until_idle();
    return true;
}

void print_hex_line(const char *what, const u8 *bytes, u32 len)
{
    std::printf("%s %llu ", what, static_cast<unsigned long long>(hlx_sim::now_us()));
    for (u32 i = 0; i < len; ++i) {
        std::printf("%02x", bytes[i]);
    }
    std::printf("\n");
}

// Every 802.3 frame the data path hands to the application.
void print_data(const u8 *, u8 *frame, u32 len)
{
    ++g_delivered;
    print_hex_line("data", frame, len);
}

// An IPv4/UDP datagram in an 802.3 frame from own to dest; the payload
// names the sender and n, so the receiver can tell frames apart.
std::vector<uint8_t> udp_frame(const Args &a, unsigned n)
{
    char text[64];
    const int text_len = std::snprintf(text, sizeof(text), "%s udp %u", a.name.c_str(), n);
    const unsigned udp_len = 8 + unsigned(text_len);
    const unsigned ip_len = 20 + udp_len;
    std::vector<uint8_t> f(a.dest, a.dest + 6);
    f.insert(f.end(), a.own, a.own + 6);
    f.insert(f.end(), {0x08, 0x00});
    const uint8_t ip[20] = {0x45, 0, uint8_t(ip_len >> 8), uint8_t(ip_len), 0, uint8_t(n), 0, 0, 64, 17, 0, 0,
                            192, 168, 4, a.own[5], 192, 168, 4, a.dest[5]};
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) {
        sum += uint32_t(ip[i] << 8 | ip[i + 1]);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    f.insert(f.end(), ip, ip + 20);
    f[14 + 10] = uint8_t(~sum >> 8);
    f[14 + 11] = uint8_t(~sum);
    // Ports 5000 to 5001; checksum 0 (none) is valid for UDP over IPv4.
    f.insert(f.end(), {0x13, 0x88, 0x13, 0x89, uint8_t(udp_len >> 8), uint8_t(udp_len), 0, 0});
    f.insert(f.end(), text, text + text_len);
    return f;
}

void send_8023(const std::vector<uint8_t> &frame)
{
    hlx_wl_if_tx(g_sdata->wif, frame.data(), u32(frame.size()), 1, 0, 0);
}

// Prints every change of the MLME state and of the API's station state,
// looked at every 20 ms of virtual time.
void watch_station_states()
{
    int mlme = -1;
    int wifi = -1;
    for (;;) {
        const int m = int(g_sdata->mgd.state);
        const int w = hlx_wifi_get_state();
        if (m != mlme || w != wifi) {
            mlme = m;
            wifi = w;
            std::printf("state %llu mlme=%d wifi=%d\n", static_cast<unsigned long long>(hlx_sim::now_us()), m, w);
        }
        hlx_os_time_delay(ms_to_ticks(20));
    }
}

hlx_os_sem_t g_scan_done = nullptr;

// Scans (the join picks its network from the scan's table), then joins
// --ssid with --password through the Wi-Fi API, as an application does.
// True once the attempt started.
bool scan_then_connect(const Args &a)
{
    hlx_wifi_scan_result_cb_register([] { hlx_os_sem_release(g_scan_done); });
    if (hlx_wifi_scan() != NV_SUCCESS) {
        std::printf("connect %llu scan-refused\n", static_cast<unsigned long long>(hlx_sim::now_us()));
        return false;
    }
    hlx_os_sem_acquire(g_scan_done, HLX_OS_WAIT_FOREVER);
    const int rc = hlx_wifi_connect(reinterpret_cast<const u8 *>(a.ssid.data()), u32(a.ssid.size()),
                                    reinterpret_cast<const u8 *>(a.password.data()), u32(a.password.size()));
    std::printf("connect %llu %d\n", static_cast<unsigned long long>(hlx_sim::now_us()), rc);
    return rc == NV_SUCCESS;
}

// Scans and connects until joined, a few times at most: on a lossy air a
// scan can miss the network, and a join can fail.
bool join_network(const Args &a)
{
    const unsigned kAttempts = 5;
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        if (scan_then_connect(a)) {
            hlx_os_time_delay(ms_to_ticks(10));
            while (hlx_wifi_get_state() == NV_WIFI_JOINING || hlx_wifi_get_state() == NV_WIFI_SCANNING) {
                hlx_os_time_delay(ms_to_ticks(10));
            }
            if (hlx_wifi_get_state() == NV_WIFI_JOINED) {
                return true;
            }
        }
        hlx_os_time_delay(ms_to_ticks(100));
    }
    std::printf("connect %llu gave-up\n", static_cast<unsigned long long>(hlx_sim::now_us()));
    return false;
}

// Scans and joins --ssid (--password), reports its states, prints the
// 802.3 frames it receives and, once joined, sends --count UDP datagrams to
// --to, one every --interval-ms.
int role_station(const Args &a)
{
    if (a.ssid.empty()) {
        std::fprintf(stderr, "station: --ssid is needed\n");
        return 1;
    }
    if (!start_api(a)) {
        return 1;
    }
    hlx_ethernet_data_rx_callback(print_data);
    hlx_wifi_status_change_cb_register([](u8 status) {
        std::printf("status %llu %u\n", static_cast<unsigned long long>(hlx_sim::now_us()), unsigned(status));
    });
    hlx_os_sem_create(&g_scan_done, 0);
    hlx_sim::spawn("state-watch", 9, [] { watch_station_states(); });
    Args args = a;
    hlx_sim::spawn("station-app", 8, [args] {
        if (!join_network(args)) {
            return;
        }
        for (unsigned n = 0; n < args.count; ++n) {
            hlx_os_time_delay(ms_to_ticks(n == 0 ? args.start_ms : args.interval_ms));
            send_8023(udp_frame(args, n));
        }
    });
    return 0;
}

// Echoes an 802.3 frame addressed to the soft AP back to its sender, and a
// broadcast one as a broadcast of its own (group-addressed data from the
// soft AP). The receive path only queues it; a task of its own sends it.
void softap_on_data(const u8 *, u8 *frame, u32 len)
{
    static const u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    print_data(nullptr, frame, len);
    if (len < 14) {
        return;
    }
    const bool broadcast = std::memcmp(frame, kBroadcast, 6) == 0;
    if (!broadcast && std::memcmp(frame, g_own, 6) != 0) {
        return;
    }
    std::vector<uint8_t> reply(frame, frame + len);
    if (!broadcast) {
        std::memcpy(&reply[0], frame + 6, 6);  // back to the sender
    }
    std::memcpy(&reply[6], g_own, 6);
    echo_push(std::move(reply));
}

// The soft AP's record from the command line: its key as ASCII, slot 1.
hlx_softap_info_t softap_info(const Args &a)
{
    hlx_softap_info_t ap;
    std::memset(&ap, 0, sizeof(ap));
    std::memcpy(ap.ssid, a.ssid.data(), a.ssid.size());
    ap.encrypt = u8(a.encrypt);
    ap.channel = u8(a.channel);
    ap.keyinfo.format = 1;
    ap.keyinfo.index = 1;
    ap.keyinfo.key_len = u8(a.password.size());
    std::memcpy(ap.keyinfo.key, a.password.data(), a.password.size());
    return ap;
}

// Creates the soft AP --ssid (--encrypt, --password) through the Wi-Fi API
// on --channel, prints clients coming and going and echoes UDP data.
int role_softap(const Args &a)
{
    if (a.ssid.empty()) {
        std::fprintf(stderr, "softap: --ssid is needed\n");
        return 1;
    }
    if (!start_api(a)) {
        return 1;
    }
    std::memcpy(g_own, a.own, 6);
    hlx_os_sem_create(&g_echo.ready, 0);
    hlx_ethernet_data_rx_callback(softap_on_data);
    hlx_wifi_softap_client_event_register([](const u8 *mac, int online) {
        std::printf("client %llu %02x:%02x:%02x:%02x:%02x:%02x %s\n",
                    static_cast<unsigned long long>(hlx_sim::now_us()), mac[0], mac[1], mac[2], mac[3], mac[4],
                    mac[5], online ? "online" : "offline");
    });
    const hlx_softap_info_t ap = softap_info(a);
    hlx_ip_info_t ip;
    std::memset(&ip, 0, sizeof(ip));
    const u8 addr[4] = {192, 168, 4, 1};
    const u8 mask[4] = {255, 255, 255, 0};
    std::memcpy(ip.ip_addr, addr, 4);
    std::memcpy(ip.netmask, mask, 4);
    if (int rc = hlx_wifi_softap_create(&ap, &ip); rc != NV_SUCCESS) {
        std::fprintf(stderr, "softap: create refused (%d)\n", rc);
        return 1;
    }
    hlx_sim::run_until_idle();
    if (hlx_wifi_softap_get_state() != 3) {
        std::fprintf(stderr, "softap: not running\n");
        return 1;
    }
    hlx_sim::spawn("softap-echo", 8, [] {
        for (;;) {
            send_8023(echo_pop());
        }
    });
    return 0;
}

struct Role {
    const char *name;
    const char *help;
    int (*setup)(const Args &);
};

constexpr Role kRoles[] = {
    {"raw", "sends raw frames (--count, --interval-ms, --to, --mgmt) and counts what it hears", role_raw},
    {"echo", "answers every data frame addressed to it with the same body, back to its sender", role_echo},
    {"station", "joins --ssid (--password), prints states and data, sends --count UDP datagrams to --to",
     role_station},
    {"softap", "creates the soft AP --ssid (--encrypt, --password), prints clients, echoes UDP data (a broadcast "
               "as a broadcast)",
     role_softap},
};

const Role *find_role(const std::string &name)
{
    for (const Role &r : kRoles) {
        if (name == r.name) {
            return &r;
        }
    }
    return nullptr;
}

void usage()
{
    std::fprintf(stderr, "%s", air_module::kUsage);
    for (const Role &r : kRoles) {
        std::fprintf(stderr, "  role %-8s %s\n", r.name, r.help);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    Args a;
    std::string error;
    if (!air_module::parse(std::vector<std::string>(argv + 1, argv + argc), &a, &error)) {
        std::fprintf(stderr, "torvix-air-module: %s\n", error.c_str());
        usage();
        return 2;
    }
    const Role *role = find_role(a.role);
    if (!role) {
        std::fprintf(stderr, "torvix-air-module: no role '%s'\n", a.role.c_str());
        usage();
        return 2;
    }
    g_print = a.print;
    hlx_sim::reset();
    // Set up first, so the air learns the channel and addresses at once.
    if (int rc = role->setup(a)) {
        hlx_sim::reset();
        return rc;
    }
    if (!hlx_air::join(a.air, a.name, &error)) {
        std::fprintf(stderr, "torvix-air-module %s: %s\n", a.name.c_str(), error.c_str());
        hlx_sim::reset();
        return 1;
    }
    bool ended = hlx_air::run(&error);
    const hlx_air::LinkStats &s = hlx_air::stats();
    std::printf("summary name=%s sent=%llu acked=%llu unacked=%llu heard=%llu filled=%llu rejected=%llu "
                "off_channel=%llu delivered=%llu now=%llu\n",
                a.name.c_str(), (unsigned long long)s.sent, (unsigned long long)s.acked,
                (unsigned long long)s.unacked, (unsigned long long)s.heard, (unsigned long long)s.filled,
                (unsigned long long)s.rejected, (unsigned long long)s.off_channel,
                (unsigned long long)g_delivered, (unsigned long long)hlx_sim::now_us());
    std::fflush(stdout);
    hlx_air::leave();
    // Ends the world's tasks and removes its storage folder.
    hlx_sim::reset();
    if (!ended) {
        std::fprintf(stderr, "torvix-air-module %s: %s\n", a.name.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
