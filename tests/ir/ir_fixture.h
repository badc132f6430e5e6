// Shared set-up of the infrared tests: a fresh simulated world at time 0 (so
// the delay timer ticks every 8 us from 0), a receiver waveform built from
// mark and space lengths, and the emitter's output cut into carrier bursts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gpio_sim.h"
#include "hlx_gpio.h"
#include "ir_remote.h"
#include "sim.h"

namespace ir_test {

constexpr uint64_t kTickUs = 8;
constexpr uint64_t kUnitUs = 16;

class IrWorld : public ::testing::Test {
protected:
    void SetUp() override { hlx_sim::reset(); }
};

// Drives the receiver: idle high, then alternating low (mark) and high
// (space) pieces of the given microseconds, starting at `start_us`; idle
// after the last piece.
inline void drive_receiver(uint64_t start_us, const std::vector<uint64_t> &pieces_us)
{
    std::vector<hlx_gpio_sim::Level> changes;
    uint64_t t = start_us;
    bool high = false;
    for (uint64_t piece : pieces_us) {
        changes.push_back({t, high});
        t += piece;
        high = !high;
    }
    changes.push_back({t, true});
    hlx_gpio_sim::drive_input(IR_RX_PIN, true, changes);
}

struct Burst {
    uint64_t first_rise;
    uint64_t last_fall;
    std::vector<uint64_t> rises;
    std::vector<uint64_t> high_widths;
};

// Groups the high pulses of an output pin into bursts: a gap longer than one
// carrier period starts a new burst.
inline std::vector<Burst> bursts(unsigned pin)
{
    const auto &changes = hlx_gpio_sim::output_changes(pin);
    std::vector<Burst> out;
    for (size_t i = 0; i + 1 < changes.size(); i += 2) {
        EXPECT_TRUE(changes[i].high);
        EXPECT_FALSE(changes[i + 1].high);
        uint64_t rise = changes[i].time_us, fall = changes[i + 1].time_us;
        if (out.empty() || rise - out.back().last_fall > 30) {
            out.push_back(Burst{rise, fall, {}, {}});
        }
        out.back().last_fall = fall;
        out.back().rises.push_back(rise);
        out.back().high_widths.push_back(fall - rise);
    }
    EXPECT_EQ(changes.size() % 2, 0u) << "pin " << pin << " left high";
    return out;
}

// Whether everything is quiet after an entry point returned.
inline void expect_idle()
{
    EXPECT_FALSE(hlx_gpio_sim::carrier_running());
    EXPECT_FALSE(hlx_gpio_sim::delay_timer_running());
    EXPECT_FALSE(hlx_gpio_sim::output_level(IR_TX_PIN));
    EXPECT_FALSE(hlx_gpio_sim::output_level(IR_TX2_PIN));
}

}  // namespace ir_test
