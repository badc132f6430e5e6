#include "streams.h"

#include "nv_oneshot_lsd.h"
#include "skylace.h"

#include <cstring>

using namespace oneshot_test;

namespace oneshot_bench {

namespace {

const skylace_config_t kConfig = {memset, memcpy, memcmp, nullptr};

Bytes text(size_t n, char first)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(first + i % 26);
    }
    return b;
}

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

SkylaceMessage skylace_message(size_t ssid_len, size_t pwd_len)
{
    SkylaceMessage m;
    m.ssid = text(ssid_len, 'a');
    m.pwd = text(pwd_len, 'K');
    m.random = 0x5A;
    return m;
}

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

} // namespace oneshot_bench
