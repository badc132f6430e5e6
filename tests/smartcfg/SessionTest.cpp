/*
 * Tests SmartConfigSession using a fake Wi-Fi backend that lists fixed interfaces and records each
 * probe, plus pauses that either return at once or hold until stopped. Each session calls
 * readConnection before start. A test then checks either the result start returns when it refuses,
 * or the PassReport handed to the done callback. The tests wait for that report through a promise,
 * so the pass's end is observed without relying on timing.
 */
#include <gtest/gtest.h>

#include <future>

#include "SmartConfigSession.h"

namespace torvix::smartcfg {
namespace {

const MacAddress kAccessPoint{0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5};

class ListedBackend : public WifiBackend {
 public:
  explicit ListedBackend(std::vector<WifiInterface> interfaces, bool answers = true)
      : interfaces_(std::move(interfaces)), answers_(answers) {}
  std::string name() const override { return "listed"; }
  // When answers_ is false the listing fails with an error, and the "service fails" case expects
  // this to give NoService, the same result as having no backend at all.
  bool listInterfaces(std::vector<WifiInterface>& out, std::string& error) override {
    if (!answers_) {
      error = "service gone";
      return false;
    }
    out = interfaces_;
    return true;
  }
  // Records the text of each probe. The list sits behind a shared_ptr so a test can keep reading
  // it after the backend has been moved into the session.
  bool requestScan(const WifiInterface&, const ProbeRecord& record, std::string&) override {
    scans->push_back(std::string(record.text()));
    return true;
  }
  std::shared_ptr<std::vector<std::string>> scans = std::make_shared<std::vector<std::string>>();

 private:
  std::vector<WifiInterface> interfaces_;
  bool answers_;
};

class InstantPause : public Pause {
 public:
  // Returns at once and reports true until stop is set, so a pass runs all its probes without real
  // delay.
  bool wait(std::chrono::milliseconds, const std::atomic<bool>& stop) override { return !stop.load(); }
};

TEST(SmartConfigSession, ConfigureChecksComeBeforeAnyProbe) {
  const WifiInterface connected{"wlan0", "1", true, "office", kAccessPoint};
  const WifiInterface idle{"wlan0", "1", false, "", {}};
  struct Case {
    const char* name;
    std::unique_ptr<WifiBackend> backend;
    std::string ssid, key;
    StartResult expected;
  };
  Case cases[] = {
      {"no service", nullptr, "office", "key", StartResult::NoService},
      {"service fails", std::make_unique<ListedBackend>(std::vector{connected}, false), "office", "k",
       StartResult::NoService},
      {"no adapter", std::make_unique<ListedBackend>(std::vector<WifiInterface>{}), "office", "k",
       StartResult::NoAdapter},
      {"empty network name", std::make_unique<ListedBackend>(std::vector{connected}), "", "k",
       StartResult::EmptySsid},
      {"key of 25 pieces", std::make_unique<ListedBackend>(std::vector{connected}), "office", std::string(289, 'k'),
       StartResult::KeyTooLong},
      {"not connected", std::make_unique<ListedBackend>(std::vector{idle}), "office", "k",
       StartResult::NoAccessPoint},
  };
  // Each case builds a fresh session; moving the backend out leaves c.backend empty, so the loop
  // runs only once.
  for (Case& c : cases) {
    SmartConfigSession session(std::move(c.backend), std::make_unique<InstantPause>());
    session.readConnection();
    EXPECT_EQ(session.start(c.ssid, c.key, {}), c.expected) << c.name;
    // A refused start must leave no pass running.
    EXPECT_FALSE(session.busy()) << c.name;
  }
}

TEST(SmartConfigSession, PassRunsOnTheWorkerAndReportsOnce) {
  auto backend = std::make_unique<ListedBackend>(std::vector<WifiInterface>{{"wlan0", "1", true, "office", kAccessPoint}});
  auto scans = backend->scans;
  SmartConfigSession session(std::move(backend), std::make_unique<InstantPause>());
  const ConnectionState state = session.readConnection();
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.ssid, "office");
  std::promise<PassReport> done;
  std::vector<std::size_t> progress;
  ASSERT_EQ(session.start("office", "secret", {[&](std::size_t d, std::size_t) { progress.push_back(d); },
                                               [&](const PassReport& r) { done.set_value(r); }}),
            StartResult::Started);
  // Blocks until the done callback fires; with "secret" the pass sends 4 probes, and each probe
  // yields one progress call and one recorded scan.
  const PassReport report = done.get_future().get();
  EXPECT_TRUE(report.ok());
  EXPECT_EQ(report.sent, 4u);
  EXPECT_EQ(progress.size(), 4u);
  EXPECT_EQ(scans->size(), 4u);
  session.stop();
  EXPECT_FALSE(session.busy());
}

// A pause that holds the pass until the test lets it go, so the order of
// "start, second start refused, stop" does not depend on timing.
class GatedPause : public Pause {
 public:
  std::promise<void> entered;
  // The signalled_ flag fulfils the promise only on the first call, because set_value on a promise
  // twice throws. The wait then spins until stop is set and returns false, which tells the pass it
  // was stopped.
  bool wait(std::chrono::milliseconds, const std::atomic<bool>& stop) override {
    if (!signalled_) {
      signalled_ = true;
      entered.set_value();
    }
    while (!stop.load()) std::this_thread::yield();
    return false;
  }

 private:
  bool signalled_ = false;
};

TEST(SmartConfigSession, SecondStartIsRefusedAndStopEndsThePass) {
  auto pause = std::make_unique<GatedPause>();
  auto entered = pause->entered.get_future();
  SmartConfigSession session(
      std::make_unique<ListedBackend>(std::vector<WifiInterface>{{"wlan0", "1", true, "office", kAccessPoint}}),
      std::move(pause));
  session.readConnection();
  std::promise<PassReport> done;
  ASSERT_EQ(session.start("office", "k", {nullptr, [&](const PassReport& r) { done.set_value(r); }}),
            StartResult::Started);
  // Waits until the pass sits inside its first pause, so busy() and the Busy refusal are checked
  // while the pass is surely running.
  entered.wait();
  EXPECT_TRUE(session.busy());
  EXPECT_EQ(session.start("office", "k", {}), StartResult::Busy);
  session.stop();
  const PassReport report = done.get_future().get();
  EXPECT_TRUE(report.stopped);
  // Only the probe sent before the held pause counts.
  EXPECT_EQ(report.sent, 1u);
}

}  // namespace
}  // namespace torvix::smartcfg
