// A station on the simulated chip facing an access point whose frames
// mlme_ap.py builds with scapy from IEEE 802.11. The AP answers what the
// station sends (probe requests, authentication, association requests)
// after a short air delay, as the responder is configured; every frame is
// injected through the chip's receive side and every frame the station
// sends is captured into a pcap for tshark.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chip_sim.h"
#include "data_plane_fixture.h"
#include "hlx_wl_core.h"

namespace mlme {

using dp::Bytes;

extern const char kSsid[];

// What the station reported and stored along the way.
struct Events {
    std::vector<int> errnos;             // hlx_wl_if_set_errno
    int disassoc = 0;                    // disassoc events
    int assoc = 0;                       // assoc events
    Bytes assoc_addr;                    // addr of the last assoc event
    Bytes assoc_resp_ies;                // resp IEs of the last assoc event
    std::vector<Bytes> delivered;        // rx_data_cb
    std::function<void()> on_disassoc;   // the supplicant's reaction, if any
};
extern Events g_events;

// While set before the driver starts, the MLME task does not run.
extern bool g_stall_mlme_task;

struct ApOptions {
    int channel = 6;
    int ht_offset = 0;
    bool privacy = false;
    Bytes tk;  // CCMP frames are built when given
};

// The AP's frames by name (see mlme_ap.py).
std::map<std::string, Bytes> ap_frames(const ApOptions &options);

// How the AP answers the station's frames (each name: a frame of
// ap_frames, empty: no answer).
struct Responder {
    std::string probe = "probe_resp";
    std::string auth = "auth_open";
    std::string assoc = "assoc_resp";
    // Runs after each answer to an association request.
    std::function<void()> after_assoc;
};

class Air {
public:
    explicit Air(const ApOptions &options);
    ~Air();
    Air(const Air &) = delete;
    Air &operator=(const Air &) = delete;

    // Starts the driver as a station (HT flag set as the supplicant would)
    // and answers its frames through the responder.
    struct ieee80211_if_data *start();
    // Scans the AP's channel (the AP answers the probe).
    void scan();
    // Hands a scan of the AP's channel to the scan task and returns.
    void request_scan();
    // Scans, sets the SSID and asks for a connection; runs until the join
    // settles.
    void join();
    // A frame of the AP arrives now.
    hlx_chip_sim::RxResult inject(const std::string &name);
    hlx_chip_sim::RxResult inject(const Bytes &frame);
    // Beacons every 200 ms for the given time.
    void beacons_for(uint64_t duration_us);
    // Closes the capture and runs tshark over it.
    std::vector<std::string> tshark(const std::string &args);
    // Sends a UDP datagram through the transmit path as the IP stack does.
    void send_udp(uint16_t sport, uint16_t dport, const std::string &payload);

    const std::map<std::string, Bytes> &frames() const { return frames_; }
    Responder responder;
    struct ieee80211_if_data *sdata = nullptr;

private:
    void answer(const hlx_chip_sim::TxFrame &tx);

    ApOptions options_;
    std::map<std::string, Bytes> frames_;
    std::string pcap_;
    bool pcap_open_ = false;
};

std::vector<std::string> split_lines(const std::string &text);

}  // namespace mlme
