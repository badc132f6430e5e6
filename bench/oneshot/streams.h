// Frame streams and runs shared by the benchmark and the loss study.
#pragma once

#include "air.h"
#include "phones.h"

#include <cstdint>
#include <vector>

namespace oneshot_bench {

using oneshot_test::Bytes;

// The message both studies use: SSID and password of 12 bytes each.
oneshot_test::SkylaceMessage skylace_message(size_t ssid_len, size_t pwd_len);
oneshot_test::LsdMessage lsd_message(size_t ssid_len, size_t pwd_len, size_t user_len);

// What a sniffer records while a phone sends `phone_frames` frames: 20% loss,
// 30 other stations sending about one frame per phone frame.
std::vector<Bytes> skylace_stream(size_t phone_frames, uint32_t seed);
std::vector<Bytes> lsd_stream(size_t phone_frames, uint32_t seed);

// Feeds a stream; starts over after every completion. Returns completions.
int feed_skylace(const std::vector<Bytes> &stream);
int feed_lsd(const std::vector<Bytes> &stream);

// Phone frames sent until the receiver completes (no noise), or -1 after
// `budget` frames.
int skylace_frames_to_complete(const oneshot_test::SkylaceMessage &m, double loss, uint32_t seed,
                               int budget);
int lsd_frames_to_complete(const oneshot_test::LsdMessage &m, double loss, uint32_t seed, int budget);

// One run of the robustness table: the channel, and a second phone sending
// another message on the same air (its frames interleaved with the first's).
struct Scenario {
    double loss = 0.0;
    double duplicate = 0.0;      // resent with the retry bit
    double captured_twice = 0.0; // delivered twice by the sniffer
    double reorder = 0.0;        // share of frames delivered after the next one
    bool second_sender = false;
};

struct RunOutcome {
    int frames = -1;    // frames of the first phone sent until completion, -1 over budget
    bool wrong = false; // completed with a result neither phone sent
};

RunOutcome skylace_run(const oneshot_test::SkylaceMessage &m, const Scenario &sc, uint32_t seed,
                       int budget, bool combining);
RunOutcome lsd_run(const oneshot_test::LsdMessage &m, const Scenario &sc, uint32_t seed, int budget,
                   bool combining);

} // namespace oneshot_bench
