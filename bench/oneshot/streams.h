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

} // namespace oneshot_bench
