// Joins this module process to the simulated air (tools/air): frames the
// chip transmits go to the air with the channel the radio is tuned to and
// their rate; a unicast frame is acknowledged when its addressee heard it;
// frames from the air are injected through inject_rx with their RSSI at
// their arrival time, when the radio is then tuned to their channel; and the
// world's virtual clock advances only as far as the air grants.
//
// Joining takes the chip's transmit-outcome hook (set_tx_outcome; the sink
// stays free) and switches the chip's beacons on.
//
// Host build only. Use: hlx_sim::reset(), set the module up (tuned, own
// address written; frames sent before joining do not reach the air), join(),
// then run() until the air ends the run. The module joins at the time its
// set-up reached; frames that arrive before that time are taken at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chip_sim.h"

namespace hlx_air {

struct HeardFrame {
    uint64_t time_us = 0;
    std::string sender;
    uint8_t channel = 0;
    uint8_t rate_code = 0;
    int rssi_dbm = 0;
    std::vector<uint8_t> frame;
    bool on_channel = false;  // the radio was tuned to its channel on arrival
    hlx_chip_sim::RxResult result = hlx_chip_sim::RxResult::Off;  // when on_channel
};

struct LinkStats {
    uint64_t sent = 0;
    uint64_t acked = 0;        // unicast frames whose addressee heard them
    uint64_t unacked = 0;
    uint64_t heard = 0;        // frames the air brought
    uint64_t off_channel = 0;  // of those, arrived while tuned elsewhere
    uint64_t filled = 0;       // put into the receive ring (or waiting for it)
    uint64_t rejected = 0;     // filtered, reception off or lost in the MAC
};

// Connects to the air's socket, announces the member, waits until time
// starts and installs the chip's transmit hooks. False with a reason.
bool join(const std::string &socket_path, const std::string &name, std::string *error);
// Runs the world in step with the air until the air ends the run (true) or
// the connection breaks or is refused (false, with a reason).
bool run(std::string *error);
// Leaves the air before the end of the run.
void leave();
bool joined();

// Called in the hardware context for every frame the air brings, after it
// was injected (or found off channel).
void on_heard(std::function<void(const HeardFrame &)> observer);
const LinkStats &stats();

}  // namespace hlx_air
