// The medium: routing, loss draws, arrival times, capture order and the
// lock-step of the members' clocks (see medium.h).
#include "medium.h"

#include <algorithm>
#include <tuple>

namespace air {
namespace {

// splitmix64 finalizer: spreads every input bit over the output, so neighbouring frame numbers
// give unrelated draws.
uint64_t mix(uint64_t z)
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// 64-bit FNV-1a of a name, so a draw depends on the names themselves and not on any join order.
uint64_t fnv1a(const std::string &s)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : s) {
        h = (h ^ c) * 0x100000001B3ull;
    }
    return h;
}

uint64_t ceil_div(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

uint64_t saturating_add(uint64_t a, uint64_t b)
{
    return a > kNever - b ? kNever : a + b;
}

bool arrival_order(const Heard &a, const Heard &b)
{
    // Time first, then sender name and frame number, so ties come out in one order however the
    // messages arrived.
    return std::tie(a.time_us, a.sender, a.number) < std::tie(b.time_us, b.sender, b.number);
}

bool answers_to(const std::vector<Mac> &addrs, const Bytes &frame)
{
    // Compares addr1, bytes 4-9 of the frame; transmit calls this only for frames of at least 10
    // bytes.
    return std::any_of(addrs.begin(), addrs.end(),
                       [&](const Mac &a) { return std::equal(a.begin(), a.end(), frame.begin() + 4); });
}

}  // namespace

uint64_t airtime_us(size_t len, uint8_t rate_code)
{
    uint64_t bits = 8 * (uint64_t(len) + 4);  // with the FCS
    uint64_t t = 0;
    if (rate_code >= 0x80) {
        static const uint64_t kBitsPerSymbol[8] = {26, 52, 78, 104, 156, 208, 234, 260};
        unsigned mcs = rate_code & 0x1F;
        // The table holds bits per 4 us symbol of MCS 0-7 for one stream; mcs / 8 + 1 streams
        // multiply it, so MCS 15 carries 520.
        uint64_t bps = kBitsPerSymbol[mcs % 8] * (mcs / 8 + 1);
        // Example, 100 bytes at MCS 0: 832 bits plus 16 service and 6 tail bits make 854, which is
        // 33 symbols of 26 bits, so 36 + 132 = 168 us.
        t = 36 + 4 * ceil_div(16 + bits + 6, bps);
    } else if (rate_code == 12 || rate_code == 18 || rate_code == 24 || rate_code == 36 || rate_code == 48 ||
               rate_code == 72 || rate_code == 96 || rate_code == 108) {
        // An OFDM code c (500 kb/s units) carries 2c bits per 4 us symbol: code 12, 6 Mb/s, gives
        // 24, so 100 bytes need 36 symbols, 164 us.
        t = 20 + 4 * ceil_div(16 + bits + 6, 2u * rate_code);
    } else {
        // DSSS/CCK with the long preamble; unknown codes count as 1 Mb/s.
        uint64_t code = (rate_code == 4 || rate_code == 11 || rate_code == 22) ? rate_code : 2;
        // 16 * bits / 8 is 2 * bits, so this divides bits by the rate in Mb/s: 100 bytes at code 2
        // take 192 + 832 = 1024 us.
        t = 192 + ceil_div(16 * bits / 8, code);
    }
    return std::max(t, kMinAirtimeUs);
}

bool draw_lost(uint64_t seed, const std::string &sender, const std::string &receiver, uint64_t n, double loss)
{
    // The ends skip the hash: loss 0 never drops and loss 1 always does.
    if (loss <= 0.0) {
        return false;
    }
    if (loss >= 1.0) {
        return true;
    }
    uint64_t h = mix(mix(mix(seed ^ fnv1a(sender)) ^ fnv1a(receiver)) ^ n);
    double u = double(h >> 11) * 0x1.0p-53;
    return u < loss;
}

Medium::Medium(MediumConfig config) : config_(std::move(config)) {}

bool Medium::join(const std::string &name, uint8_t channel, const std::vector<Mac> &addrs, std::string *why)
{
    const auto &expected = config_.members;
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
        *why = "no member named " + name + " is expected on this air";
        return false;
    }
    if (members_.count(name)) {
        *why = "a member named " + name + " has joined already";
        return false;
    }
    Member m;
    // Both the applied and the reported state are set, so the first advance keeps them.
    m.channel = m.reported_channel = channel;
    m.addrs = m.reported_addrs = addrs;
    members_.emplace(name, std::move(m));
    return true;
}

bool Medium::all_joined() const
{
    return std::all_of(config_.members.begin(), config_.members.end(),
                       [&](const std::string &n) { return members_.count(n) != 0; });
}

bool Medium::is_member(const std::string &name) const
{
    return members_.count(name) != 0;
}

const LinkParams &Medium::link(const std::string &from, const std::string &to) const
{
    auto it = config_.links.find({from, to});
    return it == config_.links.end() ? config_.defaults : it->second;
}

bool Medium::transmit(const std::string &sender, uint64_t t, uint8_t channel, uint8_t rate_code, const Bytes &frame)
{
    auto self = members_.find(sender);
    if (self == members_.end() || frame.empty()) {
        return false;
    }
    Member &me = self->second;
    // Frame numbers count from 0 per sender and feed the loss draw, keeping it independent of
    // other senders.
    uint64_t n = me.sent++;
    ++frames_sent_;
    // One frame at a time per member: the next starts when the last one
    // ended. (A member that runs behind what it was told lands in order too.)
    uint64_t start = std::max({t, floor_, me.busy_until});
    uint64_t end = saturating_add(start, airtime_us(frame.size(), rate_code));
    me.busy_until = end;
    // Never inside a grant already handed out: a member running behind still gets the frame after
    // horizon_.
    uint64_t arrival = std::max(end, saturating_add(horizon_, 1));
    // Captured at its start with the tap link's RSSI, whether or not anyone hears it.
    capture_.push_back(Heard{start, sender, n, channel, rate_code, link(sender, kTapName).rssi_dbm, frame});
    // Unicast when addr1 is present (10 bytes hold it) and its group bit, bit 0 of byte 4, is
    // clear.
    bool unicast = frame.size() >= 10 && !(frame[4] & 1);
    bool acked = false;
    for (auto &[name, m] : members_) {
        // A sender on channel 0 reaches nobody; routing uses the applied channel, not one reported
        // since the round began.
        if (name == sender || m.leaving || channel == 0 || m.channel != channel) {
            continue;
        }
        const LinkParams &p = link(sender, name);
        LinkStats &s = stats_[{sender, name}];
        ++s.offered;
        if (draw_lost(config_.seed, sender, name, n, p.loss)) {
            ++s.lost;
            continue;
        }
        ++s.heard;
        m.pending.push_back(Heard{arrival, sender, n, channel, rate_code, p.rssi_dbm, frame});
        // Only a receiver that both heard the frame and answers to addr1 acknowledges it.
        acked = acked || (unicast && answers_to(m.addrs, frame));
    }
    return acked;
}

void Medium::sync(const std::string &name, uint64_t next_us, uint8_t channel, const std::vector<Mac> &addrs)
{
    auto it = members_.find(name);
    if (it == members_.end()) {
        return;
    }
    Member &m = it->second;
    m.synced = true;
    m.next_us = next_us;
    m.reported_channel = channel;
    m.reported_addrs = addrs;
}

void Medium::leave(const std::string &name)
{
    auto it = members_.find(name);
    if (it != members_.end()) {
        // Counts as synced so the round can end without it; advance then removes it.
        it->second.leaving = true;
        it->second.synced = true;
    }
}

bool Medium::round_complete() const
{
    return std::all_of(members_.begin(), members_.end(), [](const auto &kv) { return kv.second.synced; });
}

uint64_t Medium::earliest_activity() const
{
    uint64_t s = kNever;
    for (const auto &[name, m] : members_) {
        // A next time below floor_ counts as floor_, since nothing can happen earlier.
        s = std::min(s, std::max(m.next_us, floor_));
        for (const Heard &h : m.pending) {
            s = std::min(s, h.time_us);
        }
    }
    return s;
}

Step Medium::advance()
{
    // Leavers go first, dropping their pending frames; the rest take their reported state and wait
    // for a new Sync.
    for (auto it = members_.begin(); it != members_.end();) {
        if (it->second.leaving) {
            it = members_.erase(it);
            continue;
        }
        Member &m = it->second;
        m.channel = m.reported_channel;
        m.addrs = m.reported_addrs;
        m.synced = false;
        ++it;
    }
    Step step;
    uint64_t s = earliest_activity();
    if (s == kNever || members_.empty()) {
        // Nobody will act again: the run ends here (or at its set end).
        step.horizon_us = config_.until_us == kNever ? horizon_ : std::max(horizon_, config_.until_us);
        step.final = true;
    } else {
        // Example: S = 1000 gives horizon 1023 unless until_us is sooner; it never falls below the
        // previous horizon.
        step.horizon_us = std::max(horizon_, std::min(saturating_add(s, kMinAirtimeUs - 1), config_.until_us));
        step.final = step.horizon_us >= config_.until_us;
        floor_ = std::max(floor_, s);
    }
    horizon_ = step.horizon_us;
    for (auto &[name, m] : members_) {
        // Each member gets an entry, empty when nothing is due, with the frames arriving by the
        // horizon.
        auto due = std::stable_partition(m.pending.begin(), m.pending.end(),
                                         [&](const Heard &h) { return h.time_us <= horizon_; });
        std::vector<Heard> out(std::make_move_iterator(m.pending.begin()), std::make_move_iterator(due));
        m.pending.erase(m.pending.begin(), due);
        std::sort(out.begin(), out.end(), arrival_order);
        step.deliveries.emplace(name, std::move(out));
    }
    // Nothing sent from now on starts before floor_: earlier records are final.
    uint64_t safe = step.final ? kNever : floor_;
    auto done = std::stable_partition(capture_.begin(), capture_.end(),
                                      [&](const Heard &h) { return h.time_us < safe; });
    step.capture.assign(std::make_move_iterator(capture_.begin()), std::make_move_iterator(done));
    capture_.erase(capture_.begin(), done);
    std::sort(step.capture.begin(), step.capture.end(), arrival_order);
    return step;
}

std::vector<Heard> Medium::drain_capture()
{
    std::vector<Heard> out = std::move(capture_);
    capture_.clear();
    std::sort(out.begin(), out.end(), arrival_order);
    return out;
}

}  // namespace air
