/*
 * Builds the frame streams and timed runs shared by the one-shot benchmarks. The streams come from
 * a phone simulator pushed through an Air channel with loss and, for the stream functions, 30
 * noise stations; the feed functions then replay them into the receivers. The skylace receiver
 * keeps its state in a context, while the LSD receiver (hlx_lsd_*) keeps one global state that
 * init resets. The frames_to_complete and *_run functions drive phone, air and receiver in lock
 * step and stop at the first completion. The run functions add a second phone with another message
 * and a ScenarioAir that can swap neighbouring frames, and set the global combining switch back to
 * 0 before returning.
 */
#include "streams.h"

#include "nv_oneshot_lsd.h"
#include "skylace.h"

#include <cstring>
#include <random>

using namespace oneshot_test;

namespace oneshot_bench {

namespace {

// Receiver configuration handed to every skylace_init in this file: the standard memset, memcpy
// and memcmp, and a null fourth member.
const skylace_config_t kConfig = {memset, memcpy, memcmp, nullptr};

// Fills n bytes with 26 consecutive values that restart after every 26 bytes, starting at first.
// For example, text(3, 'a') gives "abc", and byte 26 wraps back to 'a'.
Bytes text(size_t n, char first)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(first + i % 26);
    }
    return b;
}

// A busy channel: 20% loss and 30 other stations adding about one frame per phone frame. The seed
// is the one the caller also gives the phone, and the LSD stream asks for multicast noise.
Impairments noisy(uint32_t seed, bool multicast)
{
    Impairments imp;
    imp.loss = 0.2;
    imp.noise_senders = 30;
    imp.noise_per_frame = 1.0;
    imp.noise_multicast = multicast;
    imp.seed = seed;
    return imp;
}

} // namespace

// The random byte is fixed at 0x5A, and other_skylace derives the second phone's value by adding
// 1, so the two results can be told apart.
SkylaceMessage skylace_message(size_t ssid_len, size_t pwd_len)
{
    SkylaceMessage m;
    m.ssid = text(ssid_len, 'a');
    m.pwd = text(pwd_len, 'K');
    m.random = 0x5A;
    return m;
}

// The BSSID is fixed, and the user data counts up from '0'. lsd_stream passes a user length of 0.
LsdMessage lsd_message(size_t ssid_len, size_t pwd_len, size_t user_len)
{
    LsdMessage m;
    m.ssid = text(ssid_len, 'a');
    m.pwd = text(pwd_len, 'K');
    m.user = text(user_len, '0');
    m.bssid = mac(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E);
    return m;
}

// Frames a phone sends through a noisy air, as the receiver hears them.
template <typename Phone>
std::vector<Bytes> phone_stream(Phone &phone, Air &air, size_t phone_frames)
{
    std::vector<Bytes> out;
    std::vector<FrameSpec> sent;
    std::vector<FrameSpec> got;
    // Each phone frame is the first spec that next() appends. The air may deliver it zero times or
    // more, mixed with noise frames, and every delivered spec is built into bytes in the order the
    // air reports it.
    for (size_t i = 0; i < phone_frames; ++i) {
        sent.clear();
        phone.next(&sent);
        got.clear();
        air.transmit(sent[0], &got);
        for (const FrameSpec &f : got) {
            out.push_back(build_frame(f));
        }
    }
    return out;
}

// One seed drives both the phone and the air's loss and noise, so equal seeds give the same stream
// of bytes.
std::vector<Bytes> skylace_stream(size_t phone_frames, uint32_t seed)
{
    SkylacePhone phone(skylace_message(12, 12), SkylaceSchedule{}, SkylacePath::ToAp, seed);
    Air air(noisy(seed, false));
    return phone_stream(phone, air, phone_frames);
}

std::vector<Bytes> lsd_stream(size_t phone_frames, uint32_t seed)
{
    LsdPhone phone(lsd_message(12, 12, 0), LsdSchedule{}, seed);
    Air air(noisy(seed, true));
    return phone_stream(phone, air, phone_frames);
}

// The context is re-initialised after each completion, so the next message is decoded from an
// empty state instead of from the bytes of the one just finished.
int feed_skylace(const std::vector<Bytes> &stream)
{
    skylace_context_t ctx;
    skylace_init(&ctx, &kConfig);
    int completions = 0;
    for (const Bytes &f : stream) {
        if (skylace_recv(&ctx, f.data(), static_cast<uint32_t>(f.size())) == SKYLACE_COMPLETE) {
            ++completions;
            skylace_init(&ctx, &kConfig);
        }
    }
    return completions;
}

// The LSD receiver has no context: hlx_lsd_init(nullptr) resets its single global state, here at
// the start and after each completion.
int feed_lsd(const std::vector<Bytes> &stream)
{
    hlx_lsd_init(nullptr);
    int completions = 0;
    for (const Bytes &f : stream) {
        if (hlx_lsd_recv(f.data(), static_cast<uint32_t>(f.size())) == LSD_ONESHOT_COMPLETE) {
            ++completions;
            hlx_lsd_init(nullptr);
        }
    }
    return completions;
}

// No noise stations here, only loss. n counts phone frames, not delivered frames, so the result is
// the index of the phone frame whose delivery completed the message. A budget of 0 or less returns
// -1 at once.
int skylace_frames_to_complete(const SkylaceMessage &m, double loss, uint32_t seed, int budget)
{
    skylace_context_t ctx;
    skylace_init(&ctx, &kConfig);
    SkylacePhone phone(m, SkylaceSchedule{}, SkylacePath::ToAp, seed);
    Impairments imp;
    imp.loss = loss;
    imp.seed = seed;
    Air air(imp);
    std::vector<FrameSpec> sent;
    std::vector<FrameSpec> got;
    for (int n = 1; n <= budget; ++n) {
        sent.clear();
        phone.next(&sent);
        got.clear();
        air.transmit(sent[0], &got);
        for (const FrameSpec &f : got) {
            const Bytes b = build_frame(f);
            if (skylace_recv(&ctx, b.data(), static_cast<uint32_t>(b.size())) == SKYLACE_COMPLETE) {
                return n;
            }
        }
    }
    return -1;
}

int lsd_frames_to_complete(const LsdMessage &m, double loss, uint32_t seed, int budget)
{
    // The global LSD state is reset first, so anything left by an earlier feed or run cannot
    // complete this one early.
    hlx_lsd_init(nullptr);
    LsdPhone phone(m, LsdSchedule{}, seed);
    Impairments imp;
    imp.loss = loss;
    imp.seed = seed;
    Air air(imp);
    std::vector<FrameSpec> sent;
    std::vector<FrameSpec> got;
    for (int n = 1; n <= budget; ++n) {
        sent.clear();
        phone.next(&sent);
        got.clear();
        air.transmit(sent[0], &got);
        for (const FrameSpec &f : got) {
            const Bytes b = build_frame(f);
            if (hlx_lsd_recv(b.data(), static_cast<uint32_t>(b.size())) == LSD_ONESHOT_COMPLETE) {
                return n;
            }
        }
    }
    return -1;
}

namespace {

// The channel of a scenario: loss, duplicates, and frames swapped with the next.
class ScenarioAir {
public:
    // The reorder generator is seeded with seed ^ 0x5EEDu, while the wrapped Air gets seed itself.
    ScenarioAir(const Scenario &sc, uint32_t seed) : air_(impairments(sc, seed)), rng_(seed ^ 0x5EEDu), sc_(sc) {}

    // While a frame is held, the next delivered frame goes out first and the held one right after
    // it, so two neighbours swap places. Only frames that arrive while nothing is held draw a
    // random number. At most one frame waits, and it can stay held across calls until a later call
    // delivers a frame. Example with frames A B C: if A's draw falls below reorder, the output is
    // B, A, C.
    void transmit(const FrameSpec &f, std::vector<Bytes> *out)
    {
        got_.clear();
        air_.transmit(f, &got_);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (const FrameSpec &g : got_) {
            if (!held_.empty()) {
                out->push_back(build_frame(g));
                out->push_back(held_);
                held_.clear();
            } else if (unit(rng_) < sc_.reorder) {
                held_ = build_frame(g);
            } else {
                out->push_back(build_frame(g));
            }
        }
    }

private:
    // The reorder share is handled by ScenarioAir itself and is not passed to Air. The noise
    // fields keep their Impairments defaults.
    static Impairments impairments(const Scenario &sc, uint32_t seed)
    {
        Impairments imp;
        imp.loss = sc.loss;
        imp.duplicate = sc.duplicate;
        imp.captured_twice = sc.captured_twice;
        imp.seed = seed;
        return imp;
    }

    Air air_;
    std::mt19937 rng_;
    Scenario sc_;
    std::vector<FrameSpec> got_;
    Bytes held_;
};

// Besides the lengths, bytes and random value, this requires a terminating zero right after each
// string in the result.
bool skylace_result_is(const skylace_result_t &r, const SkylaceMessage &m)
{
    return r.pwd_len == m.pwd.size() && r.ssid_len == m.ssid.size() && r.random == m.random &&
           equal_bytes(r.pwd, m.pwd) && equal_bytes(r.ssid, m.ssid) && r.pwd[r.pwd_len] == 0 &&
           r.ssid[r.ssid_len] == 0;
}

// Reads the global lsd_param that the LSD receiver fills. Only the lengths and the bytes of
// password, SSID and user data are compared; the BSSID is not.
bool lsd_result_is(const LsdMessage &m)
{
    return lsd_param.pwd_len == m.pwd.size() && lsd_param.ssid_len == m.ssid.size() &&
           lsd_param.user_len == m.user.size() && equal_bytes(lsd_param.pwd, m.pwd) &&
           equal_bytes(lsd_param.ssid, m.ssid) && equal_bytes(lsd_param.user_data, m.user);
}

// A second phone: other station, other message, same encoding.
SkylaceMessage other_skylace(const SkylaceMessage &m)
{
    // Each field differs from m's but keeps its length. XOR 0x20 turns 'a' into 'A', the password
    // bytes step from 'K' to 'L', and random becomes 0x5B.
    SkylaceMessage o = m;
    for (uint8_t &b : o.ssid) {
        b = static_cast<uint8_t>(b ^ 0x20);
    }
    for (uint8_t &b : o.pwd) {
        b = static_cast<uint8_t>(b + 1);
    }
    o.random = static_cast<uint8_t>(m.random + 1);
    return o;
}

LsdMessage other_lsd(const LsdMessage &m)
{
    // Only the SSID and password change, so the two LSD messages share user data and BSSID.
    LsdMessage o = m;
    for (uint8_t &b : o.ssid) {
        b = static_cast<uint8_t>(b ^ 0x20);
    }
    for (uint8_t &b : o.pwd) {
        b = static_cast<uint8_t>(b + 1);
    }
    return o;
}

// The second phone started earlier: it is somewhere in its cycle.
template <typename Phone>
void start_mid_cycle(Phone *phone, uint32_t seed)
{
    // Example: with a cycle of 40 frames and seed 7, seven frames are generated and dropped.
    // cycle_frames() must not be 0, because the modulo would divide by zero.
    std::vector<FrameSpec> discarded;
    const size_t skip = seed % phone->cycle_frames();
    for (size_t i = 0; i < skip; ++i) {
        phone->next(&discarded);
    }
}

} // namespace

// The second phone is always built and advanced to mid-cycle, but it sends only when
// sc.second_sender is set. Both phones' frames pass through one ScenarioAir in the order they were
// sent, so reordering can swap a frame of one phone with a frame of the other. The first
// completion ends the run: the break leaves the delivery loop, and out.frames >= 0 stops the outer
// loop. The result is wrong only when it matches neither message.
RunOutcome skylace_run(const SkylaceMessage &m, const Scenario &sc, uint32_t seed, int budget, bool combining)
{
    skylace_set_combining(combining ? 1 : 0);
    skylace_context_t ctx;
    skylace_init(&ctx, &kConfig);
    SkylacePhone phone(m, SkylaceSchedule{}, SkylacePath::ToAp, seed);
    const SkylaceMessage other_m = other_skylace(m);
    SkylacePhone other(other_m, SkylaceSchedule{}, SkylacePath::ToAp, seed + 1);
    // The second phone gets its own MAC address and a base of 95, so the receiver sees it as a
    // separate station.
    other.phone = mac(0x5C, 0xCF, 0x7F, 0x65, 0x43, 0x21);
    other.base = 95;
    start_mid_cycle(&other, seed);
    ScenarioAir air(sc, seed);
    std::vector<FrameSpec> sent;
    std::vector<Bytes> heard;
    RunOutcome out;
    for (int n = 1; n <= budget && out.frames < 0; ++n) {
        sent.clear();
        phone.next(&sent);
        if (sc.second_sender) {
            other.next(&sent);
        }
        heard.clear();
        for (const FrameSpec &f : sent) {
            air.transmit(f, &heard);
        }
        for (const Bytes &b : heard) {
            if (skylace_recv(&ctx, b.data(), static_cast<uint32_t>(b.size())) == SKYLACE_COMPLETE) {
                skylace_result_t r;
                skylace_get_result(&ctx, &r);
                out.frames = n;
                out.wrong = !skylace_result_is(r, m) && !skylace_result_is(r, other_m);
                break;
            }
        }
    }
    // Combining is set through a global call, not through ctx, so it is reset here to keep it from
    // carrying over into the next run.
    skylace_set_combining(0);
    return out;
}

RunOutcome lsd_run(const LsdMessage &m, const Scenario &sc, uint32_t seed, int budget, bool combining)
{
    hlx_lsd_set_combining(combining ? 1 : 0);
    // The LSD receiver state is global, so it is reset before each run. Unlike the skylace run,
    // only the second phone's MAC address is changed.
    hlx_lsd_init(nullptr);
    LsdPhone phone(m, LsdSchedule{}, seed);
    const LsdMessage other_m = other_lsd(m);
    LsdPhone other(other_m, LsdSchedule{}, seed + 1);
    other.phone = mac(0x8C, 0xBE, 0xBE, 0x09, 0x08, 0x07);
    start_mid_cycle(&other, seed);
    ScenarioAir air(sc, seed);
    std::vector<FrameSpec> sent;
    std::vector<Bytes> heard;
    RunOutcome out;
    for (int n = 1; n <= budget && out.frames < 0; ++n) {
        sent.clear();
        phone.next(&sent);
        if (sc.second_sender) {
            other.next(&sent);
        }
        heard.clear();
        for (const FrameSpec &f : sent) {
            air.transmit(f, &heard);
        }
        for (const Bytes &b : heard) {
            if (hlx_lsd_recv(b.data(), static_cast<uint32_t>(b.size())) == LSD_ONESHOT_COMPLETE) {
                out.frames = n;
                out.wrong = !lsd_result_is(m) && !lsd_result_is(other_m);
                break;
            }
        }
    }
    hlx_lsd_set_combining(0);
    return out;
}

} // namespace oneshot_bench
