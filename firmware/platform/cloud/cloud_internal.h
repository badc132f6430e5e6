// Pieces of the host cloud framework shared between its source files.
#pragma once

namespace cloud_sim {

// The framework's share of the cloud task: fills the descriptors to watch,
// and handles whatever arrived on them.
struct SlotPoller {
    int (*collect)(int *fds, int capacity);
    void (*service)();
};
void set_slot_poller(const SlotPoller *poller);
void dns_reset();
void queue_reset();
// Run by reset(); the framework registers its own.
void add_reset_hook(void (*hook)());
void count_server_state_change();

}  // namespace cloud_sim
