// A running driver on the simulated chip for the data-plane tests: started
// in a process of its own (the driver starts once per process), joined to an
// AP as a station or running a soft AP, with recording event slots and an IP
// stack sink.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hlx_keys.h"
#include "hlx_wl_core.h"
#include "hlx_wl_util.h"

namespace dp {

using Bytes = std::vector<uint8_t>;

extern const uint8_t kOwn[6];
extern const uint8_t kAp[6];
extern const uint8_t kClient[6];

// What the driver handed out.
struct Record {
    std::vector<Bytes> delivered;  // rx_data_cb
    std::vector<Bytes> ip_hook;    // rx_ip_cb
    std::vector<Bytes> eapol;      // rx_eapol bodies
    std::vector<int> eapol_modes;
    std::vector<wl_event_mic_err> mic_errors;
    std::vector<Bytes> unknown_senders;
};
extern Record g_record;

// Runs scenario in a forked process with a fresh world; fails the calling
// test when the scenario failed.
void in_fresh_process(const std::function<void()> &scenario);

enum class Setup { Station, SoftAp, StationAndSoftAp };

// Starts the driver, wakes the hardware and sets the interface up for the
// setup: a station associated (and authorized) to kAp, or a soft AP at kOwn
// with kClient associated and authorized.
struct ieee80211_if_data *start(Setup setup);

// Installs a key through the key list (and so into the engine).
void add_key(struct ieee80211_if_data *sdata, uint32_t cipher, const Bytes &key, int key_idx, bool pairwise,
             bool set_tx, struct sta_info *sta);
struct sta_info *station(struct ieee80211_if_data *sdata, const uint8_t *addr);

// Every receive buffer is back in the ring: armed descriptors and the count.
void expect_all_buffers_armed(struct ieee80211_if_data *sdata);

Bytes from_hex(const std::string &hex);
std::string to_hex(const Bytes &bytes);

}  // namespace dp
