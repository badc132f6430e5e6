// Auto-reset events for the command client: a set of binary flags behind one
// mutex and condition variable. A wait returns the first signalled event among
// those it waits for and clears that one (auto-reset); other events keep
// their state. Events start unsignalled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>

namespace torvix::link {

class EventSet {
 public:
  static constexpr int kMaxEvents = 8;
  static constexpr int kTimedOut = -1;

  void set(int event);
  void reset(int event);
  // Waits until one of `events` is signalled or `timeout` passes. Returns the
  // signalled event (now cleared) or kTimedOut. Earlier entries win ties.
  int waitAny(std::initializer_list<int> events, std::chrono::milliseconds timeout);
  bool wait(int event, std::chrono::milliseconds timeout) { return waitAny({event}, timeout) == event; }

 private:
  int takeFirstSignalled(std::initializer_list<int> events);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint32_t signalled_ = 0;
};

}  // namespace torvix::link
