// How many frames the phone must send before each receiver completes.
//
//   oneshot_loss_study [--runs N]        markdown tables for docs/performance.md
//   oneshot_loss_study --feed skylace|lsd N
//                                        feeds a noisy stream of N phone frames
//                                        (run under callgrind for the cost per frame)
//   oneshot_loss_study --dump skylace|lsd N
//                                        prints that stream, one frame in hex per
//                                        line (the Cortex-M3 cost bench feeds it)
#include "streams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace oneshot_bench;
using oneshot_test::LsdMessage;
using oneshot_test::SkylaceMessage;

namespace {

// Least the packet-length encoding allows: guide, magic and prefix of four
// frames each, then two header frames and the data frames of each sequence
// that carries data.
int skylace_least(const SkylaceMessage &m)
{
    const int total = static_cast<int>(m.pwd.size() + 1 + m.ssid.size());
    return 12 + 2 * ((total + 3) / 4) + total;
}

// Least the LSD encoding allows: one head of four frames and four frames per
// group of two message positions (positions 0..T+1).
int lsd_least(const LsdMessage &m)
{
    const int positions = static_cast<int>(oneshot_test::lsd_message_bytes(m).size());
    return 4 + 4 * ((positions + 1) / 2);
}

struct LossRow {
    double loss;
    int median;
    int p99;
    double within[3]; // share complete within 1x, 2x, 3x the lossless count
    double p99_multiple;
};

LossRow study(const std::function<int(double, uint32_t, int)> &frames, int lossless, double loss, int runs)
{
    const int cap = 100 * lossless;
    std::vector<int> needed;
    for (int r = 0; r < runs; ++r) {
        const int n = frames(loss, static_cast<uint32_t>(1000 + r), cap);
        needed.push_back(n < 0 ? cap + 1 : n);
    }
    std::sort(needed.begin(), needed.end());
    LossRow row{};
    row.loss = loss;
    row.median = needed[needed.size() / 2];
    row.p99 = needed[(needed.size() * 99) / 100 - (needed.size() >= 100 ? 1 : 0)];
    for (int k = 1; k <= 3; ++k) {
        const long ok = std::count_if(needed.begin(), needed.end(), [&](int n) { return n <= k * lossless; });
        row.within[k - 1] = 100.0 * static_cast<double>(ok) / runs;
    }
    row.p99_multiple = static_cast<double>(row.p99) / lossless;
    return row;
}

void print_loss_table(const char *name, const std::function<int(double, uint32_t, int)> &frames, int runs)
{
    const int lossless = frames(0.0, 1, 1 << 20);
    std::printf("\n%s, lossless count %d frames, %d runs per loss rate:\n\n", name, lossless, runs);
    std::printf("| loss | median | 99th percentile | within 1x | within 2x | within 3x | 99%% need |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (double loss : {0.0, 0.1, 0.2, 0.3}) {
        const LossRow r = study(frames, lossless, loss, runs);
        std::printf("| %.0f%% | %d | %d | %.1f%% | %.1f%% | %.1f%% | %.1fx |\n", loss * 100, r.median, r.p99,
                    r.within[0], r.within[1], r.within[2], r.p99_multiple);
    }
}

int feed_mode(const char *which, long frames)
{
    if (std::strcmp(which, "skylace") == 0) {
        const std::vector<Bytes> stream = skylace_stream(static_cast<size_t>(frames), 3);
        std::printf("skylace: %zu frames received, %d completions\n", stream.size(), feed_skylace(stream));
        return 0;
    }
    if (std::strcmp(which, "lsd") == 0) {
        const std::vector<Bytes> stream = lsd_stream(static_cast<size_t>(frames), 3);
        std::printf("lsd: %zu frames received, %d completions\n", stream.size(), feed_lsd(stream));
        return 0;
    }
    std::fprintf(stderr, "unknown receiver %s\n", which);
    return 2;
}

int dump_mode(const char *which, long frames)
{
    const bool skylace = std::strcmp(which, "skylace") == 0;
    if (!skylace && std::strcmp(which, "lsd") != 0) {
        std::fprintf(stderr, "unknown receiver %s\n", which);
        return 2;
    }
    const std::vector<Bytes> stream =
        skylace ? skylace_stream(static_cast<size_t>(frames), 3) : lsd_stream(static_cast<size_t>(frames), 3);
    for (const Bytes &f : stream) {
        for (uint8_t b : f) {
            std::printf("%02x", b);
        }
        std::printf("\n");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--dump") == 0) {
        return dump_mode(argv[2], std::atol(argv[3]));
    }
    if (argc == 4 && std::strcmp(argv[1], "--feed") == 0) {
        return feed_mode(argv[2], std::atol(argv[3]));
    }
    int runs = 1000;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) {
        runs = std::atoi(argv[2]);
    }

    std::printf("Frames to decode at 0%% loss against the least the encoding allows:\n\n");
    std::printf("| receiver | message | lossless | least allowed | overhead |\n|---|---|---|---|---|\n");
    const size_t sky_cases[][2] = {{8, 8}, {12, 12}, {32, 32}, {64, 0}, {0, 0}};
    for (const auto &c : sky_cases) {
        const SkylaceMessage m = skylace_message(c[0], c[1]);
        const int n = skylace_frames_to_complete(m, 0.0, 1, 1 << 20);
        const int least = skylace_least(m);
        std::printf("| skylace | SSID %zu, password %zu | %d | %d | %+d |\n", c[0], c[1], n, least, n - least);
    }
    const size_t lsd_cases[][3] = {{8, 8, 0}, {12, 12, 0}, {32, 64, 0}, {32, 64, 128}, {0, 0, 128}};
    for (const auto &c : lsd_cases) {
        const LsdMessage m = lsd_message(c[0], c[1], c[2]);
        const int n = lsd_frames_to_complete(m, 0.0, 1, 1 << 20);
        const int least = lsd_least(m);
        std::printf("| lsd | SSID %zu, password %zu, user data %zu | %d | %d | %+d |\n", c[0], c[1], c[2], n,
                    least, n - least);
    }

    const SkylaceMessage sky = skylace_message(12, 12);
    print_loss_table("skylace, SSID 12 and password 12 bytes",
                     [&](double loss, uint32_t seed, int budget) {
                         return skylace_frames_to_complete(sky, loss, seed, budget);
                     },
                     runs);
    const LsdMessage lsd = lsd_message(12, 12, 0);
    print_loss_table("lsd, SSID 12 and password 12 bytes",
                     [&](double loss, uint32_t seed, int budget) {
                         return lsd_frames_to_complete(lsd, loss, seed, budget);
                     },
                     runs);
    return 0;
}
