// Test-facing control of the simulated pins and of the carrier and delay
// timers. Timer period values count microseconds of the virtual clock.
//
// Input pins follow a waveform given by the test; output pins are the bits of
// the GPIO data register, and every change of an output pin's level (by a
// pin write or by a register write from the carrier handler) is recorded
// with its time. Reset with the world (hlx_sim::reset).
#pragma once

#include <cstdint>
#include <vector>

namespace hlx_gpio_sim {

struct Level {
    uint64_t time_us;
    bool high;
};

// The input pin reads `initial` until the first change, then each level from
// its time on. Times are absolute virtual microseconds, in rising order.
// An input pin without a waveform reads high (pulled up).
void drive_input(unsigned pin, bool initial, const std::vector<Level> &changes);

// Level changes of an output pin, in order (starting low at reset).
const std::vector<Level> &output_changes(unsigned pin);
bool output_level(unsigned pin);

// Direction last configured (-1 never configured, else HLX_GPIO_DIR_*).
int direction(unsigned pin);

bool carrier_running();
bool delay_timer_running();
bool pwm_enabled();

// Delay-timer interrupts raised since reset.
uint64_t delay_ticks();

}  // namespace hlx_gpio_sim
