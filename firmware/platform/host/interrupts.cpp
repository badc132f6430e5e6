// Interrupt lines of the host kernel: handlers run outside critical sections
// at scheduling points, one pending cause at a time, most urgent line first.
#include "kernel_world.h"

#include <cstdio>
#include <cstdlib>

namespace hlx_sim::kernel {

void service_irqs()
{
    World &w = world();
    // Inside the world's critical section it returns at once. Pending flags stay set and are
    // served on a later call.
    if (w.controller_critical != 0) {
        return;
    }
    // A handler that never withdraws its cause would spin here for ever.
    const unsigned kStormLimit = 100000;
    for (unsigned served = 0;; ++served) {
        // After 100000 handler calls in one call, it aborts the process instead of looping for
        // ever.
        if (served == kStormLimit) {
            std::fprintf(stderr, "interrupt storm: a handler does not clear its cause\n");
            std::abort();
        }
        int n = -1;
        for (unsigned i = 0; i < HLX_IRQ_COUNT; ++i) {
            // A line is served only if it is pending, enabled and has a handler. A pending line
            // that is disabled or has no handler waits until enabled or given one.
            if (w.irqs[i].pending && w.irqs[i].enabled && w.irqs[i].handler) {
                n = static_cast<int>(i);
                break;
            }
        }
        if (n < 0) {
            return;
        }
        IrqLine &line = w.irqs[n];
        // Pending is cleared before the handler runs, so a handler that raises its own line again
        // gets served once more.
        line.pending = false;
        record("irq " + std::to_string(n));
        // isr_depth is raised around the handler so that in_isr reports true inside it.
        ++w.isr_depth;
        line.handler(line.data);
        --w.isr_depth;
    }
}

}  // namespace hlx_sim::kernel

namespace hlx_sim {

using namespace kernel;

bool in_isr()
{
    return world().isr_depth != 0;
}

void raise_irq(unsigned n)
{
    if (n < HLX_IRQ_COUNT) {
        world().irqs[n].pending = true;
    }
}

void raise_irq_at(uint64_t time_us, unsigned n)
{
    // An out-of-range line is dropped; otherwise the raise is queued as an Irq event at time_us.
    if (n < HLX_IRQ_COUNT) {
        push_event(EventKind::Irq, time_us, nullptr, 0, n);
    }
}

bool irq_enabled(unsigned n)
{
    return n < HLX_IRQ_COUNT && world().irqs[n].enabled;
}

bool irq_pending(unsigned n)
{
    return n < HLX_IRQ_COUNT && world().irqs[n].pending;
}

}  // namespace hlx_sim

using namespace hlx_sim;
using namespace hlx_sim::kernel;

extern "C" {

u32 hlx_get_isr_count(void)
{
    return world().isr_depth;
}

int hlx_irq_register_handler(u32 n, hlx_irq_handler_t handler, void *data)
{
    if (n >= HLX_IRQ_COUNT) {
        return -1;
    }
    world().irqs[n].handler = handler;
    world().irqs[n].data = data;
    return 0;
}

void hlx_irq_enable(u32 n)
{
    if (n < HLX_IRQ_COUNT) {
        world().irqs[n].enabled = true;
        record("enable irq " + std::to_string(n));
        // Outside a handler and outside a critical section, this hands over to the scheduler so
        // that a line already pending is served at once.
        if (!in_isr() && current_critical() == 0) {
            scheduling_point();
        }
    }
}

void hlx_irq_disable(u32 n)
{
    if (n < HLX_IRQ_COUNT) {
        world().irqs[n].enabled = false;
    }
}

}  // extern "C"
