// Simulated pins, carrier timer and delay timer.
//
// Period values count microseconds. Nothing here runs on its own: time passes
// when the firmware waits for an interrupt (hlx_wait_for_interrupt), which
// advances the virtual clock to the next expiry of a running timer and serves
// it. The delay timer runs while its control register holds the run bits and
// a non-zero period; each expiry raises DELAY_TIMER_IRQn. The carrier timer
// calls its installed handler at each expiry; the next period is the one the
// handler wrote into the carrier control register.
#include <algorithm>
#include <map>
#include <thread>

#include "gpio_sim.h"
#include "hlx_chip.h"
#include "hlx_gpio.h"
#include "hlx_irq.h"
#include "kernel_internal.h"
#include "sim.h"

namespace hlx_gpio_sim {
namespace {

constexpr unsigned kPins = 32;

struct InputWave {
    bool initial = true;
    std::vector<Level> changes;
};

struct Model {
    int direction[kPins];
    std::map<unsigned, InputWave> inputs;
    std::vector<Level> outputs[kPins];
    bool last_output[kPins];
    hlx_timer_irq_handler_t carrier_handler = nullptr;
    bool pwm = false;
    bool carrier_on = false;
    uint64_t carrier_next = 0;
    uint32_t carrier_period = 0;
    bool delay_on = false;
    uint64_t delay_next = 0;
    uint64_t ticks = 0;
    std::thread::id controller;
};

Model &model()
{
    static Model m;
    return m;
}

void reset_model()
{
    Model &m = model();
    m = Model{};
    std::fill(std::begin(m.direction), std::end(m.direction), -1);
    std::fill(std::begin(m.last_output), std::end(m.last_output), false);
    m.controller = std::this_thread::get_id();
}

struct Registration {
    Registration()
    {
        hlx_sim::reset_hooks().push_back(reset_model);
        reset_model();
    }
};
Registration registration;

uint32_t period_of(uint32_t ctrl)
{
    return ctrl >> TIMER_CTRL_PERIOD_SHIFT;
}

// Records every output pin whose data-register bit changed.
void sample_outputs()
{
    Model &m = model();
    uint32_t data = hlx_chip_reg_read(HR_GPIO_DATA);
    for (unsigned pin = 0; pin < kPins; ++pin) {
        bool high = (data >> pin) & 1u;
        if (high != m.last_output[pin]) {
            m.last_output[pin] = high;
            m.outputs[pin].push_back(Level{hlx_sim::now_us(), high});
        }
    }
}

// The delay timer's state follows its control register.
void follow_delay_register()
{
    Model &m = model();
    uint32_t ctrl = hlx_chip_reg_read(HR_DELAY_TIMER_CTRL);
    bool run = (ctrl & TIMER_CTRL_RUN) == TIMER_CTRL_RUN && period_of(ctrl) != 0;
    if (run && !m.delay_on) {
        m.delay_next = hlx_sim::now_us() + period_of(ctrl);
    }
    m.delay_on = run;
}

bool on_controller()
{
    return std::this_thread::get_id() == model().controller;
}

// Lets virtual time pass up to t with events and interrupts served.
void advance_to(uint64_t t)
{
    uint64_t now = hlx_sim::now_us();
    if (on_controller()) {
        hlx_sim::run_until(std::max(t, now));
    } else {
        hlx_sim::busy_wait_us(t > now ? t - now : 0);
    }
}

void fire_carrier()
{
    Model &m = model();
    if (m.carrier_handler) {
        m.carrier_handler();
    }
    uint32_t period = period_of(hlx_chip_reg_read(HR_CARRIER_TIMER_CTRL));
    if (period != 0) {
        m.carrier_period = period;
    }
    m.carrier_next = hlx_sim::now_us() + m.carrier_period;
    sample_outputs();
}

void fire_delay()
{
    Model &m = model();
    ++m.ticks;
    m.delay_next = hlx_sim::now_us() + period_of(hlx_chip_reg_read(HR_DELAY_TIMER_CTRL));
    hlx_sim::raise_irq(DELAY_TIMER_IRQn);
    // Serve the interrupt before the waiting code looks again.
    advance_to(hlx_sim::now_us());
}

}  // namespace

void drive_input(unsigned pin, bool initial, const std::vector<Level> &changes)
{
    model().inputs[pin] = InputWave{initial, changes};
}

const std::vector<Level> &output_changes(unsigned pin)
{
    static const std::vector<Level> none;
    return pin < kPins ? model().outputs[pin] : none;
}

bool output_level(unsigned pin)
{
    return pin < kPins && model().last_output[pin];
}

int direction(unsigned pin)
{
    return pin < kPins ? model().direction[pin] : -1;
}

bool carrier_running()
{
    return model().carrier_on;
}

bool delay_timer_running()
{
    follow_delay_register();
    return model().delay_on;
}

bool pwm_enabled()
{
    return model().pwm;
}

uint64_t delay_ticks()
{
    return model().ticks;
}

}  // namespace hlx_gpio_sim

using namespace hlx_gpio_sim;

extern "C" {

void hlx_gpio_cfg(u32 pin, u32 direction, u32 attribute)
{
    (void)attribute;
    if (pin < kPins) {
        model().direction[pin] = int(direction);
    }
}

u32 hlx_gpio_read(u32 pin)
{
    if (pin >= kPins) {
        return 0;
    }
    Model &m = model();
    auto it = m.inputs.find(pin);
    if (m.direction[pin] != int(HLX_GPIO_DIR_INPUT)) {
        return (hlx_chip_reg_read(HR_GPIO_DATA) >> pin) & 1u;
    }
    if (it == m.inputs.end()) {
        return 1;  // pulled up
    }
    const InputWave &wave = it->second;
    uint64_t now = hlx_sim::now_us();
    auto after = std::upper_bound(wave.changes.begin(), wave.changes.end(), now,
                                  [](uint64_t t, const Level &l) { return t < l.time_us; });
    bool high = after == wave.changes.begin() ? wave.initial : std::prev(after)->high;
    return high ? 1u : 0u;
}

void hlx_gpio_write(u32 pin, u32 level)
{
    if (pin >= kPins) {
        return;
    }
    uint32_t data = hlx_chip_reg_read(HR_GPIO_DATA);
    data = level ? (data | (1u << pin)) : (data & ~(1u << pin));
    hlx_chip_reg_write(HR_GPIO_DATA, data);
    sample_outputs();
}

void hlx_timer_irq_register(hlx_timer_irq_handler_t handler)
{
    model().carrier_handler = handler;
}

void hlx_set_pwm_flag(u32 flag)
{
    model().pwm = flag != 0;
}

void hlx_timer_start(u32 period)
{
    Model &m = model();
    if (period == 0) {
        return;
    }
    m.carrier_on = true;
    m.carrier_period = period;
    m.carrier_next = hlx_sim::now_us() + period;
}

void hlx_timer_stop(void)
{
    model().carrier_on = false;
}

void hlx_pwm_stop(void)
{
    Model &m = model();
    m.carrier_on = false;
    m.pwm = false;
}

void hlx_wait_for_interrupt(void)
{
    Model &m = model();
    follow_delay_register();
    bool carrier = m.carrier_on && m.carrier_handler;
    if (!carrier && !m.delay_on) {
        // Nothing here will interrupt; let one microsecond pass so other
        // sources (kernel events, other tasks) get their turn.
        advance_to(hlx_sim::now_us() + 1);
        return;
    }
    uint64_t next = UINT64_MAX;
    if (carrier) {
        next = m.carrier_next;
    }
    if (m.delay_on) {
        next = std::min(next, m.delay_next);
    }
    advance_to(next);
    if (carrier && m.carrier_on && hlx_sim::now_us() >= m.carrier_next) {
        fire_carrier();
    }
    follow_delay_register();
    if (m.delay_on && hlx_sim::now_us() >= m.delay_next) {
        fire_delay();
    }
}

}  // extern "C"
