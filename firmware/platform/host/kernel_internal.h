// Pieces of the host platform shared between its source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hlx_sim {

bool in_isr();
uint64_t kernel_now();
// Busy-waits the caller for us of virtual time (interrupts and more urgent
// tasks still run).
void busy_wait_us(uint64_t us);
void reap_dead_tasks_if_controller();

void heap_reset(size_t budget);
void storage_reset(const std::string &dir);
void net_reset();
void supplicant_reset();

// Run at the end of every reset (the simulated chip registers here).
std::vector<std::function<void()>> &reset_hooks();

}  // namespace hlx_sim
