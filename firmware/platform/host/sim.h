// Test-facing control of the host platform: the virtual-time kernel, the
// heap, the storage files and the virtual network. Firmware code never
// includes this header; tests and simulators do.
//
// One virtual clock in microseconds drives everything. Exactly one task runs
// at a time; when every task waits, the clock jumps to the next event. The
// same test run twice produces the same trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hlx_os.h"
#include "hlx_supplicant.h"

namespace hlx_sim {

struct ResetOptions {
    // Virtual time at start. Lets tests begin just before the tick counter wraps.
    uint64_t start_us = 0;
    // Folder that holds flash.bin and the parameter records; empty: a fresh
    // temporary folder made on first use and removed by the next reset.
    std::string storage_dir;
    // Heap budget in bytes.
    size_t heap_budget = 256 * 1024;
    uint32_t cpu_clock_hz = 80'000'000;
};

// Ends every task, drops every kernel object, timer, interrupt handler,
// heap block and fault injection, and starts a fresh world.
void reset(const ResetOptions &options = {});

// Runs ready tasks and pending interrupts without advancing the clock.
void run_until_idle();
// Runs the world, advancing the clock through events, until the given time.
void run_until(uint64_t time_us);
void run_for(uint64_t duration_us);

uint64_t now_us();
// Earliest virtual time at which the world does something without outside
// input: the next scheduled event, the end of a busy wait, or now when an
// interrupt or a task is ready. UINT64_MAX when nothing is scheduled. Lets a
// driver of several worlds (the simulated air) know how far this one may run
// ahead of the others.
uint64_t next_activity_us();
// Tick counts of the two kernel faces (500 and 100 per second).
uint32_t driver_ticks();
uint32_t native_ticks();

// Interrupts: pending until a scheduling point outside any critical section
// finds the line enabled.
void raise_irq(unsigned n);
void raise_irq_at(uint64_t time_us, unsigned n);
// Runs fn in the controller (hardware) context at the given virtual time,
// before interrupts are delivered (the simulated chip schedules its own
// events this way).
void at(uint64_t time_us, std::function<void()> fn);
bool irq_enabled(unsigned n);
bool irq_pending(unsigned n);

// Starts a task running body (test convenience; prio as hlx_os: smaller is
// more urgent).
hlx_os_task_t spawn(const std::string &name, unsigned prio, std::function<void()> body);

struct TaskInfo {
    std::string name;
    unsigned prio;        // hlx_os scale, smaller more urgent
    uint32_t stack_size;  // as given at creation
    const void *stack;    // as given at creation
    bool alive;
};
std::vector<TaskInfo> tasks();

// Scheduling trace, one line per event: "<time_us> <event> <detail>".
const std::vector<std::string> &trace();
void clear_trace();

// CPU clock as hlx_sys_clk_get reports it; the hook, when set, runs on every
// read (tests use it to change the clock across a call).
void set_cpu_clock(uint32_t hz);
void set_cpu_clock_hook(std::function<uint32_t(uint32_t current)> hook);

// Heap.
struct HeapStats {
    size_t in_use = 0;
    size_t high_water = 0;
    size_t budget = 0;
    size_t allocations = 0;  // successful
    size_t failures = 0;
    size_t live_blocks = 0;
};
HeapStats heap_stats();
void heap_set_budget(size_t bytes);
// The n-th allocation from now (1 = the next) fails; 0 disarms.
void heap_fail_nth(unsigned n);

// Storage (flash.bin and param_<id>.bin in the storage folder).
std::string storage_dir();
std::string flash_path();
// The n-th flash write from now (raw or parameter; 1 = the next) fails
// without writing anything; 0 disarms.
void flash_fail_nth_write(unsigned n);
// The n-th flash write from now writes only its first keep_bytes, then fails.
void flash_torn_nth_write(unsigned n, uint32_t keep_bytes);
size_t flash_write_count();

// Supplicant stand-in: the events posted to it, in order ("reload_config",
// "disconnect_network", "failed_softap", "send_event <n> <len>", ...), and the
// state record to hand to the driver as wpa_s.
const std::vector<std::string> &supplicant_events();
struct wpa_supplicant *supplicant_state();

// Frames the listen-mode hook (hlx_wifi_pbreq_recv) was shown since reset.
size_t listen_hook_frames();

// Virtual network: where a connection or datagram to address:port goes.
enum class NetRoute { Loopback, Refused, Silent };
// address is dotted IPv4 text. Loopback forwards to 127.0.0.1:loopback_port.
void net_map(const std::string &address, uint16_t port, NetRoute route, uint16_t loopback_port = 0);
void net_clear();

}  // namespace hlx_sim
