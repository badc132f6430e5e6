// Task queue 1 and the cloud task that runs it, the on-line flag and the
// application's callback.
//
// The queue is a fixed table of pending runs (function, argument, due time).
// Runs are taken in due order, and in the order they were added when due at
// the same time. The cloud task runs due entries, then lets the framework
// serve its sockets, then waits for the next due time, a socket, or a new
// entry.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <cstring>

#include "cloud_internal.h"
#include "cloud_pace.h"
#include "cloud_sim.h"
#include "hlx_cloud.h"
#include "hlx_os.h"
#include "sim.h"

namespace cloud_sim {
namespace {

constexpr int kQueueSize = 32;
constexpr int kMaxFds = 8;
struct Entry {
    bool used;
    hlx_task_fn fn;
    void *argument;
    uint64_t due_us;
    uint64_t order;
};
Entry g_queue[kQueueSize];
uint64_t g_order;
hlx_os_sem_t g_wake;
bool g_task_running;
const SlotPoller *g_poller;
unsigned g_state_changes;
void (*g_hooks[4])();
int g_hook_count;

Entry *next_due(uint64_t limit) {
    Entry *best = nullptr;
    for (Entry &e : g_queue) {
        if (!e.used || e.due_us > limit) continue;
        if (!best || e.due_us < best->due_us || (e.due_us == best->due_us && e.order < best->order)) best = &e;
    }
    return best;
}

void run_due() {
    for (Entry *e = next_due(hlx_sim::now_us()); e; e = next_due(hlx_sim::now_us())) {
        hlx_task_fn fn = e->fn;
        void *argument = e->argument;
        e->used = false;
        fn(argument);
    }
}

void cloud_task(void *) {
    for (;;) {
        run_due();
        int fds[kMaxFds];
        int count = 0;
        if (g_poller) {
            g_poller->service();
            run_due();
            count = g_poller->collect(fds, kMaxFds);
        }
        Entry *e = next_due(UINT64_MAX);
        uint64_t deadline = hlx_sim::now_us() + 10'000;
        if (e && e->due_us < deadline) deadline = e->due_us;
        wait_readable(fds, count, deadline, g_wake);
    }
}

int add(uint64_t due, hlx_task_fn fn, void *argument) {
    for (Entry &e : g_queue) {
        if (!e.used) {
            e = Entry{true, fn, argument, due, g_order++};
            if (g_wake) hlx_os_sem_release(g_wake);
            return 0;
        }
    }
    return 1;
}

}  // namespace

void set_slot_poller(const SlotPoller *poller) { g_poller = poller; }

void add_reset_hook(void (*hook)()) {
    for (int i = 0; i < g_hook_count; ++i) {
        if (g_hooks[i] == hook) return;
    }
    if (g_hook_count < 4) g_hooks[g_hook_count++] = hook;
}

void queue_reset() {
    std::memset(g_queue, 0, sizeof g_queue);
    g_order = 0;
    g_wake = nullptr;
    g_task_running = false;
    g_poller = nullptr;
    g_state_changes = 0;
    server_state = 0;
    all_cloud_callback = nullptr;
}

void count_server_state_change() { g_state_changes++; }
unsigned server_state_changes() { return g_state_changes; }

void start_cloud_task(unsigned prio) {
    if (g_task_running) return;
    hlx_os_sem_create(&g_wake, 0);
    hlx_os_task_create(nullptr, "cloud", cloud_task, nullptr, nullptr, 4096, static_cast<u8>(prio), 0);
    g_task_running = true;
}

void reset() {
    queue_reset();
    dns_reset();
    pace_reset();
    for (int i = 0; i < g_hook_count; ++i) g_hooks[i]();
}

}  // namespace cloud_sim

using namespace cloud_sim;

extern "C" {

hlx_cloud_callback_t all_cloud_callback;
u8 server_state;

void cloud_set_server_state(u8 on_line) {
    u8 next = on_line ? 1 : 0;
    if (next != server_state) count_server_state_change();
    server_state = next;
}

int hlx_task_add_timeout(int queue, u32 milliseconds, hlx_task_fn fn, void *argument) {
    if (queue != HLX_CLOUD_TASK_QUEUE || fn == nullptr) return 1;
    return add(hlx_sim::now_us() + uint64_t(milliseconds) * 1000, fn, argument);
}

void hlx_task_untimeout(int queue, hlx_task_fn fn, void *argument) {
    if (queue != HLX_CLOUD_TASK_QUEUE) return;
    for (Entry &e : g_queue) {
        if (e.used && e.fn == fn && e.argument == argument) e.used = false;
    }
}

int hlx_task_callback_with_block(int queue, hlx_task_fn fn, void *argument, u32) {
    if (queue != HLX_CLOUD_TASK_QUEUE || fn == nullptr) return 1;
    return add(hlx_sim::now_us(), fn, argument);
}

}  // extern "C"
