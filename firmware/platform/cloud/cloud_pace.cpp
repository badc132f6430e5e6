// Virtual time meets real peers. Peers (Python services) run in real time;
// the device's clock is virtual. While nothing was sent recently, a wait
// lets the virtual clock run on; right after a send the wait holds the
// virtual clock for a real grace period, so the peer's answer arrives before
// any time-out it could not have beaten on a real network.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include "cloud_pace.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "cloud_sim.h"
#include "sim.h"

#include "hlx_sockets.h"

namespace cloud_sim {
namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point g_last_send{};
unsigned g_grace_ms = 2000;
constexpr uint64_t kSliceUs = 10'000;

}  // namespace

void note_send() { g_last_send = Clock::now(); }
void set_grace_ms(unsigned real_ms) { g_grace_ms = real_ms; }
void pace_reset() { g_last_send = Clock::time_point{}; g_grace_ms = 2000; }

bool readable(int fd) {
    if (fd < 0) return false;
    lwip_fd_set set;
    LWIP_FD_ZERO(&set);
    LWIP_FD_SET(fd, &set);
    lwip_timeval zero{0, 0};
    return lwip_select(fd + 1, &set, nullptr, nullptr, &zero) > 0 && LWIP_FD_ISSET(fd, &set);
}

static bool any_readable(const int *fds, int count) {
    for (int i = 0; i < count; ++i) {
        if (readable(fds[i])) return true;
    }
    return false;
}

bool wait_readable(const int *fds, int count, uint64_t deadline_us, hlx_os_sem_t wake) {
    for (;;) {
        if (any_readable(fds, count)) return true;
        uint64_t now = hlx_sim::now_us();
        if (now >= deadline_us) return false;
        bool in_grace = count > 0 && Clock::now() - g_last_send < std::chrono::milliseconds(g_grace_ms);
        if (in_grace) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            hlx_os_time_delay(0);
            continue;
        }
        uint64_t step = deadline_us - now < kSliceUs ? deadline_us - now : kSliceUs;
        u32 ticks = static_cast<u32>((step + 1999) / 2000);
        if (wake) {
            if (hlx_os_sem_acquire(wake, ticks ? ticks : 1) == 0) return any_readable(fds, count);
        } else {
            hlx_os_time_delay(ticks ? ticks : 1);
        }
        if (count > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace cloud_sim
