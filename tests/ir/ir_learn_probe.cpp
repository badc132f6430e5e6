// Learns one waveform on the simulated receiver for a script peer.
// Usage: ir_learn_probe OUT < waveform
// The waveform is whitespace-separated microseconds: the start of the first
// mark, then alternating mark and space lengths. OUT receives one line
// "<result> <header hex> <capture hex>" (the capture decoded back from the
// encoded output); the learner's own trace goes to standard output.
#include <cstdio>
#include <vector>

#include "gpio_sim.h"
#include "ir_remote.h"
#include "sim.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ir_learn_probe OUT < waveform\n");
        return 2;
    }
    std::vector<unsigned long long> numbers;
    unsigned long long v;
    while (std::scanf("%llu", &v) == 1) {
        numbers.push_back(v);
    }
    if (numbers.empty()) {
        std::fprintf(stderr, "empty waveform\n");
        return 2;
    }
    hlx_sim::reset();
    std::vector<hlx_gpio_sim::Level> changes;
    uint64_t t = numbers[0];
    for (size_t i = 1; i < numbers.size(); ++i) {
        changes.push_back({t, i % 2 == 0});
        t += numbers[i];
    }
    changes.push_back({t, true});
    hlx_gpio_sim::drive_input(IR_RX_PIN, true, changes);

    static u8 encoded[IR_ENCODED_SIZE(IR_CAPTURE_MAX)];
    u8 header[IR_LEARN_HEADER_SIZE] = {};
    u8 result = IR_Learn_Start(header, encoded);
    static u8 capture[IR_BUF_SIZE];
    u16 n = u16(header[7] | header[8] << 8);
    if (result == IR_LEARNED) {
        Decode(u16(header[1] | header[2] << 8), n, encoded, capture);
    }
    FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        return 2;
    }
    std::fprintf(out, "%u ", result);
    for (u8 b : header) {
        std::fprintf(out, "%02x", b);
    }
    std::fprintf(out, " ");
    for (u16 i = 0; result == IR_LEARNED && i < n; ++i) {
        std::fprintf(out, "%02x", capture[i]);
    }
    std::fprintf(out, "\n");
    std::fclose(out);
    return 0;
}
