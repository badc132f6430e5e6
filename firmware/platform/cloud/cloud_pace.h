// Waiting on live sockets in virtual time (host framework internals).
#pragma once

#include <cstdint>

#include "hlx_os.h"

namespace cloud_sim {

// Marks that bytes just went out on a live connection.
void note_send();
// Waits until one of the lwIP descriptors is readable (true) or the virtual
// deadline passes (false). With a semaphore, releasing it ends the wait early.
bool wait_readable(const int *fds, int count, uint64_t deadline_us, hlx_os_sem_t wake = nullptr);
bool readable(int fd);
void pace_reset();

}  // namespace cloud_sim
