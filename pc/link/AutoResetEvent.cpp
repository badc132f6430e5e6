/*
 * Keeps the event flags as bits of one word under a mutex: set and reset change one bit, and
 * waitAny takes and clears the first requested flag it finds, so only one waiter consumes each
 * set.
 */
#include "AutoResetEvent.h"

namespace torvix::link {

void EventSet::set(int event) {
  {
    std::lock_guard lock(mutex_);
    signalled_ |= 1u << event;
  }
  changed_.notify_all();
}

void EventSet::reset(int event) {
  std::lock_guard lock(mutex_);
  signalled_ &= ~(1u << event);
}

int EventSet::takeFirstSignalled(std::initializer_list<int> events) {
  for (int e : events) {
    if (signalled_ & (1u << e)) {
      signalled_ &= ~(1u << e);
      return e;
    }
  }
  return kTimedOut;
}

int EventSet::waitAny(std::initializer_list<int> events, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const int e = takeFirstSignalled(events);
    if (e != kTimedOut) return e;
    // The flags are checked once more after the deadline, so an event set just before it is still
    // returned instead of kTimedOut.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return takeFirstSignalled(events);
  }
}

}  // namespace torvix::link
