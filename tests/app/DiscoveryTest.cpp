// The search end to end against simulated modules: four pseudo-terminals (a
// module at 115200, an echoing module that only understands 9600, a module
// in transparent mode, a silent port), a USB bridge and two modules over the
// air; then opening, switching and re-opening every kind of row.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Discovery.h"
#include "ModuleList.h"
#include "cyusb/UsbBackend.h"
#include "modsim/AirService.h"
#include "modsim/BridgeModule.h"
#include "modsim/Module.h"
#include "WirelessLink.h"
#include "staCom.h"

using namespace torvix::app;
namespace usb = torvix::link::usb;

namespace {

// Version answers of the simulated modules: the tests expect the first to open as model 2, the
// second as model 9, and the third to open as model 1 without pages.
constexpr const char* kVersionModel2 = "H1.00.00.0001,F1.03.00";
constexpr const char* kVersionModel9 = "H1.00.00.0001,G1.01.00";
constexpr const char* kVersionFamily2 = "H1.00.00.0001,B1.00.00";

// A pseudo-terminal nobody answers on.
class SilentPort {
 public:
  // The port exists but nothing reads the master side, so any request on it goes unanswered; path_
  // stays empty if openpty fails.
  SilentPort() {
    char name[128];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
  }
  ~SilentPort() {
    ::close(slave_);
    ::close(master_);
  }
  const std::string& path() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// A pseudo-terminal in front of a module's port that passes bytes both ways
// only while the PC side's line runs at `speed`: at any other rate the module
// hears (and says) nothing, as on a real line at the wrong baud rate.
class BaudGate {
 public:
  // The module's port is set raw so relayed bytes pass through unchanged; the relay thread starts
  // only after every descriptor is open. On openpty failure path_ stays empty and no thread
  // starts.
  BaudGate(const std::string& modulePort, speed_t speed) : speed_(speed) {
    char name[128];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    path_ = name;
    module_ = ::open(modulePort.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(module_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(module_, TCSANOW, &t);
    thread_ = std::thread([this] { relay(); });
  }
  // stop_ is set first so the relay loop ends within one 20 ms poll, and the join comes before the
  // descriptors the thread uses are closed.
  ~BaudGate() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(module_);
    ::close(slave_);
    ::close(master_);
  }
  const std::string& path() const { return path_; }

 private:
  // The PC side sets its rate on the slave end; reading it through the master on every chunk lets
  // a rate change take effect on the next bytes.
  bool lineMatches() const {
    termios t{};
    return ::tcgetattr(master_, &t) == 0 && ::cfgetospeed(&t) == speed_;
  }
  void relay() {
    char buffer[512];
    while (!stop_) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {module_, POLLIN, 0}};
      // The 20 ms timeout lets the loop recheck stop_; timeouts and errors just poll again.
      if (::poll(fds, 2, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        // Bytes read at the wrong rate are dropped rather than queued, so they never reach the
        // module after a later rate change.
        if (n > 0 && lineMatches()) (void)!::write(module_, buffer, static_cast<std::size_t>(n));
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = ::read(module_, buffer, sizeof buffer);
        if (n > 0 && lineMatches()) (void)!::write(master_, buffer, static_cast<std::size_t>(n));
      }
      // On hangup or error poll returns at once; the short sleep keeps the loop from spinning
      // until the PC side reopens the port or stop_ is set.
      if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  speed_t speed_;
  int master_ = -1;
  int slave_ = -1;
  int module_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A fake USB device whose bulk transfers go straight to a simulated module behind a bridge
// interface.
struct SimulatedBridge : usb::FakeBridgeDevice {
  SimulatedBridge(modsim::BridgeInterface i, modsim::ModuleSettings s) : module(i, std::move(s)) {}
  bool bulkOut(std::string_view bytes) override { return module.bulkOut(bytes); }
  std::string bulkIn(std::size_t max, std::chrono::milliseconds timeout) override { return module.bulkIn(max, timeout); }
  modsim::BridgeModule module;
};

modsim::Options moduleOptions(const char* version, unsigned baud, bool echo, bool transparent, const char* mac) {
  modsim::Options o;
  o.version = version;
  o.baud = baud;
  o.echo = echo;
  o.transparent = transparent;
  o.mac = mac;
  return o;
}

// Starts from the bridge module's quiet settings and gives it the model-2 version and the MAC the
// search test expects on the SPI/USB1 row.
modsim::ModuleSettings bridgeSettings() {
  modsim::ModuleSettings s = modsim::BridgeModule::quietSettings();
  s.version = kVersionModel2;
  s.mac = "ACCF23000004";
  return s;
}

// Process id plus a per-process counter, so each fixture gets its own socket path.
std::string airSocketPath() {
  static std::atomic<int> n{0};
  return "/tmp/torvix-app-air-" + std::to_string(::getpid()) + "-" + std::to_string(n++) + ".sock";
}

bool hasRequest(const std::vector<std::string>& transcript, const std::string& request) {
  return std::find(transcript.begin(), transcript.end(), request) != transcript.end();
}

// Members are built in declaration order, so at9600_ exists before gate_ opens its port. The air
// service holds ACCF23000005 on channel 1 and a family-2 module ACCF23000006 on channel 6.
class DiscoveryTest : public testing::Test {
 protected:
  DiscoveryTest()
      : at115200_(moduleOptions(kVersionModel2, 115200, false, false, "ACCF23000001")),
        at9600_(moduleOptions(kVersionModel9, 9600, true, false, "ACCF23000002")),
        gate_(at9600_.portPath(), B9600),
        transparent_(moduleOptions("", 0, false, true, "ACCF23000003")),
        bridge_(std::make_shared<SimulatedBridge>(modsim::BridgeInterface::Spi, bridgeSettings())),
        backend_(std::make_shared<usb::FakeBackend>()),
        air_(airSocketPath()) {
    backend_->add(bridge_, "simulated bridge");
    air_.addModule("ACCF23000005", 1, "000000");
    modsim::ModuleSettings family2;
    family2.version = kVersionFamily2;
    air_.addModule("ACCF23000006", 6, "000000", family2);
  }

  // The list order fixes the order of the UART rows: 115200 module, gate of the 9600 module,
  // transparent module, silent port. Without withUsb no USB backend is set.
  DiscoveryEnvironment environment(bool withPorts = true, bool withUsb = true) {
    DiscoveryEnvironment env;
    if (withPorts) {
      const std::vector<std::string> ports = {at115200_.portPath(), gate_.path(), transparent_.portPath(), silent_.path()};
      env.listSerialPorts = [ports] { return ports; };
    } else {
      env.listSerialPorts = [] { return std::vector<std::string>{}; };
    }
    if (withUsb) env.usbBackend = backend_;
    env.airSocketPath = air_.path();
    return env;
  }

  // Auto search over both rates; selectedPort 0 tries every port and channel 0 tries every
  // channel, as the tests below show.
  static SearchRequest everything() {
    SearchRequest r;
    r.portEnabled = true;
    r.selectedPort = 0;
    r.autoSearch = true;
    r.baudRateRange = "115200,9600";
    r.channel = 0;
    r.channelEnabled = true;
    return r;
  }

  modsim::PtyModule at115200_;
  modsim::PtyModule at9600_;
  BaudGate gate_;
  modsim::PtyModule transparent_;
  SilentPort silent_;
  std::shared_ptr<SimulatedBridge> bridge_;
  std::shared_ptr<usb::FakeBackend> backend_;
  modsim::AirService air_;
};

struct ExpectedRow {
  const char* interfaceLabel;
  std::string port;
  const char* mac;
  int baud;  // stored line rate of a port row, 0 for the others
};

TEST_F(DiscoveryTest, SearchOverEveryKindListsEachModuleWithItsLink) {
  Discovery discovery(environment());
  const SearchRequest request = everything();
  const SearchResult result = discovery.search(request);

  ASSERT_EQ(result.outcome, SearchOutcome::Opened);
  // Rows come in search order: ports as listed, then the USB bridge, then the channels; the silent
  // port yields no row. The transparent module, created without a rate, is stored at 115200.
  const std::vector<ExpectedRow> expected = {
      {"UART", at115200_.portPath(), "ACCF23000001", 115200},
      {"UART", gate_.path(), "ACCF23000002", 9600},
      {"UART", transparent_.portPath(), "ACCF23000003", 115200},
      {"SPI", "USB1", "ACCF23000004", 0},
      {"-", "CHL1", "ACCF23000005", 0},
      {"-", "CHL6", "ACCF23000006", 0},
  };
  ASSERT_EQ(result.rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto columns = RowColumns(result.rows[i], static_cast<int>(i));
    // Column 0 is the 1-based row number followed by a space.
    EXPECT_EQ(columns[0], std::to_string(i + 1) + " ");
    EXPECT_EQ(columns[1], expected[i].interfaceLabel) << i;
    EXPECT_EQ(columns[2], expected[i].port) << i;
    EXPECT_EQ(columns[3], expected[i].mac) << i;
    if (expected[i].baud) {
      EXPECT_EQ(result.rows[i].record.settings.baud, expected[i].baud) << i;
    }
  }
  // Four port modules: the three UART rows plus the bridge row.
  EXPECT_EQ(result.portModules, 4);
  EXPECT_EQ(result.airModules, 2);
  EXPECT_TRUE(result.modifyAllEnabled);

  // The first module is open with its model read.
  EXPECT_EQ(result.opened.row, 0);
  EXPECT_EQ(result.opened.modelResult, 0);
  EXPECT_EQ(result.opened.modelType, 2);
  EXPECT_TRUE(result.opened.showPages);
  EXPECT_TRUE(result.opened.transparentEnabled);
  EXPECT_TRUE(discovery.client().linkOpen());
  EXPECT_TRUE(discovery.client().receiving());

  // The transparent module left transparent mode on the escape, without a
  // presence test.
  EXPECT_FALSE(transparent_.inTransparentMode());
  // "AT+\r" is the presence test; the transparent module must not have received it.
  EXPECT_FALSE(hasRequest(transparent_.transcript(), "AT+\r"));
}

TEST_F(DiscoveryTest, SwitchingToEveryKindOfRow) {
  Discovery discovery(environment());
  ASSERT_EQ(discovery.search(everything()).rows.size(), 6u);

  // pages is only checked when the switch succeeds; opened is checked after every step.
  struct Step {
    int row;
    SwitchOutcome outcome;
    int model;
    bool pages;  // the tab set of the model is shown
    int opened;  // row marked as opened afterwards
  };
  // Row 0 is already open and row 9 is past the six rows, so both are ignored and the opened row
  // stays put. Switching to the family-2 row 5 succeeds but the opened row stays 2.
  const Step steps[] = {
      {0, SwitchOutcome::Ignored, 0, false, 0},   // the opened row
      {1, SwitchOutcome::Switched, 9, true, 1},   // 9600 module at its stored rate
      {3, SwitchOutcome::Switched, 2, true, 3},   // USB bridge (binary frames)
      {4, SwitchOutcome::Switched, 1, true, 4},   // over the air, channel 1
      {2, SwitchOutcome::Switched, 1, true, 2},   // from the air back to a port
      {5, SwitchOutcome::Switched, 1, false, 2},  // family 2: opened, no pages
      {0, SwitchOutcome::Switched, 2, true, 0},
      {9, SwitchOutcome::Ignored, 0, false, 0},
  };
  for (const Step& step : steps) {
    const SwitchResult r = discovery.switchTo(step.row);
    EXPECT_EQ(r.outcome, step.outcome) << "row " << step.row;
    if (step.outcome == SwitchOutcome::Switched) {
      EXPECT_EQ(r.opened.modelType, step.model) << "row " << step.row;
      EXPECT_EQ(r.opened.showPages, step.pages) << "row " << step.row;
    }
    EXPECT_EQ(discovery.openedRow(), step.opened) << "row " << step.row;
  }
  // Both air modules received a version query while being switched to.
  EXPECT_TRUE(hasRequest(air_.transcript("ACCF23000005"), "AT+QVER=?\r"));
  EXPECT_TRUE(hasRequest(air_.transcript("ACCF23000006"), "AT+QVER=?\r"));
}

// A default request with no USB backend searches only the ports at one rate. The gate drops
// everything at 115200, so the 9600 module's transcript stays empty.
TEST_F(DiscoveryTest, SearchWithoutAutoSearchUsesTheDialogsRateOnly) {
  Discovery discovery(environment(true, false));
  SearchRequest request;
  request.selectedPort = 0;
  const SearchResult result = discovery.search(request);
  ASSERT_EQ(result.outcome, SearchOutcome::Opened);
  ASSERT_EQ(result.rows.size(), 2u);  // the 9600 module stays silent at 115200
  EXPECT_EQ(result.rows[0].port, at115200_.portPath());
  EXPECT_EQ(result.rows[1].port, transparent_.portPath());
  EXPECT_TRUE(result.modifyAllEnabled);
  EXPECT_TRUE(at9600_.transcript().empty());

  // One chosen port: only that one is tried.
  at115200_.clearTranscript();
  request.selectedPort = 3;  // the transparent module's record
  const SearchResult one = discovery.search(request);
  ASSERT_EQ(one.rows.size(), 1u);
  EXPECT_EQ(one.rows[0].port, transparent_.portPath());
  // With a single chosen port, modify-all is not offered.
  EXPECT_FALSE(one.modifyAllEnabled);
  EXPECT_TRUE(at115200_.transcript().empty());
}

// No port and no channel chosen: the search stops at once, without sending anything on a port or
// over the air.
TEST_F(DiscoveryTest, NothingChosenOnlyAsksForAChoice) {
  Discovery discovery(environment());
  SearchRequest request;
  request.portEnabled = false;
  request.channel = -1;
  request.channelEnabled = false;
  const SearchResult result = discovery.search(request);
  EXPECT_EQ(result.outcome, SearchOutcome::NothingSelected);
  EXPECT_EQ(result.message, TextId::SelectDeviceType);
  EXPECT_TRUE(at115200_.transcript().empty());
  EXPECT_TRUE(air_.datagrams().empty());
}

// Only silent ports, an empty channel and no USB backend: nothing is found, and neither the port
// link nor the air link is left open.
TEST_F(DiscoveryTest, NothingFoundClosesEverything) {
  DiscoveryEnvironment env;
  SilentPort other;
  env.listSerialPorts = [&] { return std::vector<std::string>{silent_.path(), other.path()}; };
  env.airSocketPath = air_.path();
  Discovery discovery(env);
  SearchRequest request;
  request.channel = 11;  // nobody there
  request.channelEnabled = true;
  const SearchResult result = discovery.search(request);
  EXPECT_EQ(result.outcome, SearchOutcome::NothingFound);
  EXPECT_EQ(result.message, TextId::NoDeviceFound);
  EXPECT_TRUE(result.rows.empty());
  EXPECT_FALSE(discovery.client().linkOpen());
  EXPECT_FALSE(discovery.wireless().isOpen());
}

TEST_F(DiscoveryTest, AirOnlySearchOpensTheFirstModuleWithItsReceiveThread) {
  Discovery discovery(environment());
  SearchRequest request;
  request.portEnabled = false;
  request.channel = 0;
  request.channelEnabled = true;
  // The loop runs two identical searches so the second one starts with the first one's link and
  // receive thread still running.
  for (int round = 0; round < 2; ++round) {
    // The second round starts with the first round's air link and receive
    // thread running: the search still gets its results.
    const SearchResult result = discovery.search(request);
    ASSERT_EQ(result.outcome, SearchOutcome::Opened) << round;
    ASSERT_EQ(result.rows.size(), 2u) << round;
    EXPECT_EQ(result.rows[0].port, "CHL1");
    EXPECT_EQ(result.rows[1].port, "CHL6");  // found after four empty channels
    EXPECT_EQ(result.opened.modelResult, 0) << round;
    EXPECT_EQ(result.opened.modelType, 1);
    EXPECT_FALSE(result.opened.transparentEnabled);
    EXPECT_TRUE(discovery.client().receiving());
  }
  // Commands reach the opened module over the air.
  char version[torvix::link::kVersionCapacity];
  // A zero result means the opened air module answered the version query.
  EXPECT_EQ(discovery.client().staQueryVersion(version), 0);
  // The channel and the fixed MAC narrow the search.
  request.channel = 6;
  EXPECT_EQ(discovery.search(request).rows.size(), 1u);
  request.channel = 0;
  // The same six bytes as ACCF23000006, so only the channel-6 module is listed.
  request.fixedMac = {0xAC, 0xCF, 0x23, 0x00, 0x00, 0x06};
  const SearchResult fixed = discovery.search(request);
  ASSERT_EQ(fixed.rows.size(), 1u);
  EXPECT_EQ(fixed.rows[0].port, "CHL6");
  EXPECT_FALSE(fixed.opened.showPages);  // family 2
}

// The air socket has no service behind it; the search still lists the three port modules, reports
// no air modules and opens row 0.
TEST_F(DiscoveryTest, FailedAirSearchKeepsTheModulesOnPorts) {
  DiscoveryEnvironment env = environment(true, false);
  env.airSocketPath = "/tmp/torvix-app-no-such-service.sock";
  Discovery discovery(env);
  SearchRequest request = everything();
  const SearchResult result = discovery.search(request);
  ASSERT_EQ(result.outcome, SearchOutcome::Opened);
  EXPECT_EQ(result.portModules, 3);
  EXPECT_EQ(result.airModules, 0);
  EXPECT_EQ(result.opened.row, 0);
  EXPECT_EQ(result.opened.modelType, 2);
  EXPECT_TRUE(discovery.client().linkOpen());
}

// The module that reports MAC 000000000000 gets no row; only the 115200 module is listed.
TEST_F(DiscoveryTest, ModuleWithoutAddressIsNeverListed) {
  modsim::PtyModule zero(moduleOptions("", 0, false, false, "000000000000"));
  DiscoveryEnvironment env;
  env.listSerialPorts = [&] { return std::vector<std::string>{zero.portPath(), at115200_.portPath()}; };
  Discovery discovery(env);
  const SearchResult result = discovery.search(SearchRequest{});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].port, at115200_.portPath());
}

// After a default ports-only search with two rows, the transparent module answers QVER with an
// error, so switching to row 1 fails and row 0 stays opened.
TEST_F(DiscoveryTest, PortRowWhoseModelCannotBeReadAsksForANewSearch) {
  Discovery discovery(environment(true, false));
  SearchRequest request;
  ASSERT_EQ(discovery.search(request).rows.size(), 2u);
  transparent_.setAnswer("QVER", "+ERR=-4\r\n\r\n");
  const SwitchResult r = discovery.switchTo(1);
  EXPECT_EQ(r.outcome, SwitchOutcome::FailedSearchAgain);
  EXPECT_EQ(discovery.openedRow(), 0);
}

// ModuleList is built from the discovery's current rows; reopenDevice returns 0 for each row,
// makes it current, and returns 255 for index 6, one past the end.
TEST_F(DiscoveryTest, BatchListReopensEveryRow) {
  Discovery discovery(environment());
  ASSERT_EQ(discovery.search(everything()).rows.size(), 6u);
  ModuleList list(discovery);
  ASSERT_EQ(list.moduleCount(), 6);
  const int models[] = {2, 9, 1, 2, 1, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(list.reopenDevice(i), 0) << i;
    EXPECT_EQ(list.currentIndex(), i);
    EXPECT_EQ(list.currentModelType(), models[i]) << i;
    EXPECT_FALSE(list.currentPortModeFirmware());
  }
  EXPECT_EQ(list.reopenDevice(6), 255);
}

// The opened module enters transparent mode; closeLink closes the link and leaves no row opened
// (-1).
TEST_F(DiscoveryTest, EnterTransparentReachesTheOpenedModule) {
  Discovery discovery(environment(true, false));
  ASSERT_EQ(discovery.search(SearchRequest{}).outcome, SearchOutcome::Opened);
  EXPECT_EQ(discovery.enterTransparent(), 0);
  EXPECT_TRUE(at115200_.inTransparentMode());
  discovery.closeLink();
  EXPECT_FALSE(discovery.client().linkOpen());
  EXPECT_EQ(discovery.openedRow(), -1);
}

// Callbacks may come from the worker thread, so each list is filled under the mutex; tests read
// them only after wait(). With stopAfterFirst, the first report with done above 0 calls stop().
class RecordingObserver : public SearchObserver {
 public:
  void searchProgress(int done, int total) override {
    std::lock_guard<std::mutex> lock(mutex_);
    progress.emplace_back(done, total);
    if (stopAfterFirst && done > 0 && discovery) discovery->stop();
  }
  void deviceFound(const DeviceRow& row, int index) override {
    std::lock_guard<std::mutex> lock(mutex_);
    found.emplace_back(index, row.port);
  }
  std::vector<std::pair<int, int>> progress;
  std::vector<std::pair<int, std::string>> found;
  bool stopAfterFirst = false;
  Discovery* discovery = nullptr;

 private:
  std::mutex mutex_;
};

TEST_F(DiscoveryTest, WorkerReportsProgressAndRows) {
  Discovery discovery(environment());
  RecordingObserver observer;
  SearchWorker worker(discovery);
  SearchResult finished;
  std::thread::id workerThread;
  // The completion callback records its thread so the test can check it ran on the worker, not on
  // the test thread.
  ASSERT_TRUE(worker.start(everything(), &observer, [&](const SearchResult& r) {
    finished = r;
    workerThread = std::this_thread::get_id();
  }));
  EXPECT_FALSE(worker.start(everything(), &observer, nullptr));  // one search at a time
  worker.wait();
  EXPECT_FALSE(worker.running());
  EXPECT_NE(workerThread, std::this_thread::get_id());
  EXPECT_EQ(finished.outcome, SearchOutcome::Opened);
  // 4 ports + 1 bridge + 14 channels.
  ASSERT_FALSE(observer.progress.empty());
  EXPECT_EQ(observer.progress.front(), std::make_pair(0, 19));
  EXPECT_EQ(observer.progress.back(), std::make_pair(19, 19));
  ASSERT_EQ(observer.found.size(), 6u);
  // Rows are reported once each, with indices 0 to 5 in search order; index 4 is the first air
  // row, CHL1.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(observer.found[static_cast<std::size_t>(i)].first, i);
  EXPECT_EQ(observer.found[4].second, "CHL1");
}

// stop() is called from the first progress report past 0, so the search ends Stopped, the last
// report stays below 19, and no link is left open.
TEST_F(DiscoveryTest, StopEndsTheSearchWithoutOpening) {
  Discovery discovery(environment());
  RecordingObserver observer;
  observer.stopAfterFirst = true;
  observer.discovery = &discovery;
  SearchWorker worker(discovery);
  SearchResult finished;
  worker.start(everything(), &observer, [&](const SearchResult& r) { finished = r; });
  worker.wait();
  EXPECT_EQ(finished.outcome, SearchOutcome::Stopped);
  EXPECT_LT(observer.progress.back().first, 19);
  EXPECT_FALSE(discovery.client().linkOpen());
}

// The empty name in the port list is left out: the combo holds Close and Auto, then the two named
// ports, and its first entry follows the language.
TEST(Discovery, PortComboAndDuplicatePorts) {
  DiscoveryEnvironment env;
  env.listSerialPorts = [] { return std::vector<std::string>{"/dev/pts/a", "", "/dev/pts/b"}; };
  Discovery discovery(env);
  EXPECT_EQ(discovery.initComSel(), 2);
  EXPECT_EQ(discovery.portComboEntries(torvix::kEnglish), (std::vector<std::string>{"Close", "Auto", "/dev/pts/a", "/dev/pts/b"}));
  EXPECT_EQ(discovery.portComboEntries(torvix::kChinese)[0], "关闭");
}

}  // namespace
