// How many frames the phone must send before each receiver completes.
//
//   oneshot_loss_study [--runs N]        markdown tables for docs/performance.md
//   oneshot_loss_study --combining skylace|lsd RUNS
//                                        the receivers' table: plain decoders and
//                                        combining mode on the same seeds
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
    // Example for a 12-byte SSID and a 12-byte password: total = 12 + 1 + 12 = 25, so 12 + 2 *
    // ((25 + 3) / 4) + 25 = 12 + 14 + 25 = 51.
    const int total = static_cast<int>(m.pwd.size() + 1 + m.ssid.size());
    return 12 + 2 * ((total + 3) / 4) + total;
}

// Least the LSD encoding allows: one head of four frames and four frames per
// group of two message positions (positions 0..T+1).
int lsd_least(const LsdMessage &m)
{
    // An odd count rounds up to a full group: 26 positions give 4 + 4 * 13 = 56, and 27 give 4 + 4
    // * 14 = 60.
    const int positions = static_cast<int>(oneshot_test::lsd_message_bytes(m).size());
    return 4 + 4 * ((positions + 1) / 2);
}

// One table line per loss rate. The median and p99 are frame counts, and p99_multiple is p99
// divided by the lossless count.
struct LossRow {
    double loss;
    int median;
    int p99;
    double within[3]; // share complete within 1x, 2x, 3x the lossless count
    double p99_multiple;
};

LossRow study(const std::function<int(double, uint32_t, int)> &frames, int lossless, double loss, int runs)
{
    // The budget is 100 times the lossless count. A negative result (not completed within budget)
    // is recorded as cap + 1, so failures sort after every success.
    const int cap = 100 * lossless;
    std::vector<int> needed;
    for (int r = 0; r < runs; ++r) {
        // Seeds 1000, 1001 and onward are the same for every loss rate, so rows are reproducible
        // and comparable. The function expects at least one run.
        const int n = frames(loss, static_cast<uint32_t>(1000 + r), cap);
        needed.push_back(n < 0 ? cap + 1 : n);
    }
    std::sort(needed.begin(), needed.end());
    LossRow row{};
    row.loss = loss;
    // The median index is size / 2, the upper middle for an even count. For 1000 runs, the p99
    // index is 990 - 1 = 989, the 990th value. Below 100 runs nothing is subtracted, so 50 runs
    // use index 49, the largest.
    row.median = needed[needed.size() / 2];
    row.p99 = needed[(needed.size() * 99) / 100 - (needed.size() >= 100 ? 1 : 0)];
    for (int k = 1; k <= 3; ++k) {
        // The share of runs that needed at most k times the lossless count, as a percentage of all
        // runs.
        const long ok = std::count_if(needed.begin(), needed.end(), [&](int n) { return n <= k * lossless; });
        row.within[k - 1] = 100.0 * static_cast<double>(ok) / runs;
    }
    row.p99_multiple = static_cast<double>(row.p99) / lossless;
    return row;
}

void print_loss_table(const char *name, const std::function<int(double, uint32_t, int)> &frames, int runs)
{
    // The lossless count comes from seed 1 at zero loss with a budget of 2^20 frames. It sets the
    // scale for every multiple in the table.
    const int lossless = frames(0.0, 1, 1 << 20);
    std::printf("\n%s, lossless count %d frames, %d runs per loss rate:\n\n", name, lossless, runs);
    std::printf("| loss | median | 99th percentile | within 1x | within 2x | within 3x | 99%% need |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (double loss : {0.0, 0.1, 0.2, 0.3}) {
        const LossRow r = study(frames, lossless, loss, runs);
        // "%%" prints a literal percent sign. Loss is printed as a whole percent, so 0.1 shows as
        // 10%.
        std::printf("| %.0f%% | %d | %d | %.1f%% | %.1f%% | %.1f%% | %.1fx |\n", loss * 100, r.median, r.p99,
                    r.within[0], r.within[1], r.within[2], r.p99_multiple);
    }
}

// Receivers' table: the Parts' decoders against combining mode on the same
// seeds, at loss rates up to 40% and with duplicates, reordering and a
// second phone on the air. A run that completes with a result neither phone
// sent counts as wrong.
struct NamedScenario {
    const char *name;
    Scenario sc;
};

void print_combining_table(const char *name, const std::function<RunOutcome(const Scenario &, uint32_t, int, bool)> &run,
                           int runs)
{
    // The budget here is 20 times the lossless count. The seed range printed is 1000 to 999 +
    // runs.
    const int lossless = run(Scenario{}, 1, 1 << 20, false).frames;
    const int cap = 20 * lossless;
    std::printf("\n%s, lossless count %d frames, %d runs per row (seeds 1000..%d), budget %d frames:\n\n", name,
                lossless, runs, 999 + runs, cap);
    std::printf("| air | decoder | median | 99th percentile | within 1x | within 2x | within 3x | over budget | wrong results |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    std::vector<NamedScenario> rows;
    for (double loss : {0.0, 0.1, 0.2, 0.3, 0.4}) {
        Scenario sc;
        sc.loss = loss;
        // The names are static because NamedScenario keeps only a pointer, which must outlive this
        // loop. The index rounds loss * 10, so 0.3 * 10 = 2.999... + 0.5 truncates to 3 and each
        // rate gets its own slot.
        static char names[5][32];
        const int i = static_cast<int>(loss * 10 + 0.5);
        std::snprintf(names[i], sizeof names[i], "%.0f%% loss", loss * 100);
        rows.push_back({names[i], sc});
    }
    Scenario dup;
    dup.loss = 0.2;
    dup.duplicate = 0.1;
    dup.captured_twice = 0.1;
    rows.push_back({"20% loss, 10% retries, 10% captured twice", dup});
    Scenario reorder;
    reorder.loss = 0.2;
    reorder.reorder = 0.05;
    rows.push_back({"20% loss, 5% swapped with the next frame", reorder});
    Scenario second;
    second.loss = 0.2;
    second.second_sender = true;
    rows.push_back({"20% loss, second phone sending", second});
    for (const NamedScenario &row : rows) {
        // Each scenario runs plain and then combining, on identical seeds, so the two lines differ
        // only by decoder.
        for (bool combining : {false, true}) {
            std::vector<int> needed;
            int wrong = 0;
            for (int r = 0; r < runs; ++r) {
                const RunOutcome o = run(row.sc, static_cast<uint32_t>(1000 + r), cap, combining);
                // Runs that did not finish count as cap + 1, which the over-budget count below
                // matches exactly. A wrong result is counted even when the run completed.
                needed.push_back(o.frames < 0 ? cap + 1 : o.frames);
                wrong += o.wrong ? 1 : 0;
            }
            std::sort(needed.begin(), needed.end());
            double within[3];
            for (int k = 1; k <= 3; ++k) {
                within[k - 1] = 100.0 * static_cast<double>(std::count_if(
                                            needed.begin(), needed.end(), [&](int n) { return n <= k * lossless; })) /
                                runs;
            }
            const long over = std::count(needed.begin(), needed.end(), cap + 1);
            // A value above the budget prints as "> cap". Otherwise the count prints with its
            // multiple, so 102 frames against a lossless 51 prints "102 (2.0x)".
            auto frames_text = [&](int n, char *out, size_t size) {
                if (n > cap) {
                    std::snprintf(out, size, "> %d", cap);
                } else {
                    std::snprintf(out, size, "%d (%.1fx)", n, static_cast<double>(n) / lossless);
                }
            };
            char median_text[32];
            char p99_text[32];
            frames_text(needed[needed.size() / 2], median_text, sizeof median_text);
            // Always one below the 99% position: for 1000 runs, index 989.
            frames_text(needed[(needed.size() * 99) / 100 - 1], p99_text, sizeof p99_text);
            std::printf("| %s | %s | %s | %s | %.1f%% | %.1f%% | %.1f%% | %.1f%% | %d |\n", row.name,
                        combining ? "combining" : "plain", median_text, p99_text, within[0], within[1], within[2],
                        100.0 * static_cast<double>(over) / runs, wrong);
        }
    }
}

// This builds a stream of the requested number of phone frames (with 3 as the second stream
// argument) and feeds it once. It prints the received frame count and completions. An unknown
// receiver name returns 2.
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
    // The receiver name is checked before any stream is built. Each frame then prints as two
    // lowercase hex digits per byte, one frame per line.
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

// Dispatch order: --dump and --feed with exactly three arguments return at once. --runs N with two
// arguments only changes the run count. --combining with three arguments takes its run count from
// argv[3]. Everything else prints the default tables with 1000 runs.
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
    if (argc == 4 && std::strcmp(argv[1], "--combining") == 0) {
        runs = std::atoi(argv[3]);
        // Any receiver name other than "skylace" takes the lsd branch.
        const bool skylace = std::strcmp(argv[2], "skylace") == 0;
        const SkylaceMessage sky = skylace_message(12, 12);
        const LsdMessage lsd = lsd_message(12, 12, 0);
        if (skylace) {
            print_combining_table("skylace, SSID 12 and password 12 bytes",
                                  [&](const Scenario &sc, uint32_t seed, int budget, bool combining) {
                                      return skylace_run(sky, sc, seed, budget, combining);
                                  },
                                  runs);
        } else {
            print_combining_table("lsd, SSID 12 and password 12 bytes",
                                  [&](const Scenario &sc, uint32_t seed, int budget, bool combining) {
                                      return lsd_run(lsd, sc, seed, budget, combining);
                                  },
                                  runs);
        }
        return 0;
    }

    std::printf("Frames to decode at 0%% loss against the least the encoding allows:\n\n");
    std::printf("| receiver | message | lossless | least allowed | overhead |\n|---|---|---|---|---|\n");
    // Each pair is (SSID bytes, password bytes), passed in that order and printed the same way.
    const size_t sky_cases[][2] = {{8, 8}, {12, 12}, {32, 32}, {64, 0}, {0, 0}};
    for (const auto &c : sky_cases) {
        const SkylaceMessage m = skylace_message(c[0], c[1]);
        // At zero loss with seed 1 and a budget of 2^20. The overhead n - least is printed with
        // its sign, so a count of 55 against a least of 51 shows +4.
        const int n = skylace_frames_to_complete(m, 0.0, 1, 1 << 20);
        const int least = skylace_least(m);
        std::printf("| skylace | SSID %zu, password %zu | %d | %d | %+d |\n", c[0], c[1], n, least, n - least);
    }
    // Each triple is (SSID, password, user data) in bytes. The last two cases add 128 bytes of
    // user data.
    const size_t lsd_cases[][3] = {{8, 8, 0}, {12, 12, 0}, {32, 64, 0}, {32, 64, 128}, {0, 0, 128}};
    for (const auto &c : lsd_cases) {
        const LsdMessage m = lsd_message(c[0], c[1], c[2]);
        const int n = lsd_frames_to_complete(m, 0.0, 1, 1 << 20);
        const int least = lsd_least(m);
        std::printf("| lsd | SSID %zu, password %zu, user data %zu | %d | %d | %+d |\n", c[0], c[1], c[2], n,
                    least, n - least);
    }

    // The loss tables use the 12-byte SSID and 12-byte password message, the same one the
    // combining table uses.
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
