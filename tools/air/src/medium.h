// The medium of the air, without sockets: who is on the air and on which
// channel, what each frame reaches (per-link loss and RSSI), the frames each
// member will hear, the capture records in time order, and the virtual-time
// steps that keep the members' clocks together.
//
// Time model (conservative lock-step). Every member runs its own clock. A
// round ends when every member has reported (Sync) that it reached the last
// grant, with the earliest time it may act next without outside input. The
// earliest time anything can happen, S, is the least of those times and of
// the arrival times of frames already on their way. A frame sent at t arrives
// at t + airtime, and no airtime is shorter than kMinAirtimeUs, so nothing
// sent from S on can arrive before S + kMinAirtimeUs: every member may run up
// to S + kMinAirtimeUs - 1 knowing every frame it will hear by then.
//
// A member sends one frame at a time: a frame handed over while its last
// one is still on the air starts when that one ends. Transmissions of
// different members may overlap; collisions are not modelled.
//
// Loss draws are a pure function of (seed, sender, receiver, the sender's
// frame number), so they do not depend on the order in which the members'
// messages reach the air. Channels and addresses reported in a Sync take
// effect when the round ends, so routing sees the same state however the
// members' messages interleave.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "air_protocol.h"

namespace air {

constexpr uint64_t kMinAirtimeUs = 24;  // OFDM preamble and one symbol
constexpr const char *kTapName = "tap";

// Time a frame of len bytes (FCS not included) occupies the air.
uint64_t airtime_us(size_t len, uint8_t rate_code);

// Whether the n-th frame of sender is lost on its way to receiver.
bool draw_lost(uint64_t seed, const std::string &sender, const std::string &receiver, uint64_t n, double loss);

struct LinkParams {
    double loss = 0.0;   // 0..1
    int rssi_dbm = -40;
};

struct MediumConfig {
    uint64_t seed = 1;
    LinkParams defaults;
    std::map<std::pair<std::string, std::string>, LinkParams> links;  // (sender, receiver)
    std::vector<std::string> members;  // who must join before time starts
    uint64_t until_us = kNever;        // end of the run
};

// A frame on its way to one member, or one record of the capture.
struct Heard {
    uint64_t time_us = 0;  // arrival (capture: start of transmission)
    std::string sender;
    uint64_t number = 0;   // the sender's frame number
    uint8_t channel = 0;
    uint8_t rate_code = 0;
    int rssi_dbm = 0;
    Bytes frame;
};

struct LinkStats {
    uint64_t offered = 0;  // frames sent while the receiver was on the channel
    uint64_t heard = 0;
    uint64_t lost = 0;
};

// What a finished round hands out.
struct Step {
    uint64_t horizon_us = 0;
    bool final = false;  // the run ends after this grant
    std::map<std::string, std::vector<Heard>> deliveries;  // by member, in arrival order
    std::vector<Heard> capture;                             // records now safe to write, in order
};

class Medium {
public:
    explicit Medium(MediumConfig config);

    // Before time starts. False (and why) for a name not expected or taken.
    bool join(const std::string &name, uint8_t channel, const std::vector<Mac> &addrs, std::string *why);
    bool all_joined() const;
    bool is_member(const std::string &name) const;

    // A frame sent by a member at its time t. Returns whether a member that
    // answers to addr1 heard it (false for group frames).
    bool transmit(const std::string &sender, uint64_t t, uint8_t channel, uint8_t rate_code, const Bytes &frame);
    // The member reached its grant; next: earliest own activity (kNever: none).
    void sync(const std::string &name, uint64_t next_us, uint8_t channel, const std::vector<Mac> &addrs);
    void leave(const std::string &name);

    bool round_complete() const;
    // Ends the round: applies the reported states and computes the next grant.
    Step advance();
    // Every capture record not yet handed out (end of the run).
    std::vector<Heard> drain_capture();

    uint64_t horizon_us() const { return horizon_; }
    size_t member_count() const { return members_.size(); }
    const std::map<std::pair<std::string, std::string>, LinkStats> &stats() const { return stats_; }
    uint64_t frames_sent() const { return frames_sent_; }

private:
    struct Member {
        uint8_t channel = 0;
        std::vector<Mac> addrs;
        uint64_t next_us = 0;
        uint64_t sent = 0;
        uint64_t busy_until = 0;  // end of its last transmission
        bool synced = false;
        bool leaving = false;
        uint8_t reported_channel = 0;
        std::vector<Mac> reported_addrs;
        std::vector<Heard> pending;
    };

    const LinkParams &link(const std::string &from, const std::string &to) const;
    uint64_t earliest_activity() const;

    MediumConfig config_;
    std::map<std::string, Member> members_;  // by name: every walk is in name order
    std::vector<Heard> capture_;
    std::map<std::pair<std::string, std::string>, LinkStats> stats_;
    uint64_t horizon_ = 0;
    uint64_t floor_ = 0;  // S of the last round: no activity happens before it
    uint64_t frames_sent_ = 0;
};

}  // namespace air
