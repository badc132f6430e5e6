// Finding modules and opening one of them, without widgets: the port table,
// the search over serial ports, USB bridges and the air, the device rows,
// opening the first module found and reading its model, switching between
// rows of every kind, re-opening a row for batch modification, and entering
// transparent mode.
//
// Threads. search() is long work: the GUI runs it on a worker thread
// (SearchWorker below) and shows progress; the observer is called on that
// thread and must not touch widgets. Every other operation runs on the
// caller's thread; no two operations may run at once. stop() may be called
// from any thread.
//
// Ports are probed in parallel, one command client each; the one client
// returned by client() is the link of the opened module. USB bridges are
// probed one after another (one bridge is open at a time), then the air.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Settings.h"
#include "Texts.h"
#include "Transport.h"
#include "comm.h"
#include "Language.h"

namespace torvix::link {
class staCom;
class WirelessLink;
class UsbBridge;
namespace usb {
class Backend;
}
}  // namespace torvix::link

namespace torvix::app {

// A port a module may sit behind: a serial port (kind 0) or a USB bridge
// (kinds 2-4).
struct PortRecord {
  std::string name;     // serial port path or name; a bridge's friendly name
  link::LinkKind linkKind = link::kLinkSerial;
  int usbIndex = -1;    // bridge index (kinds 2-4)
  comm_param settings{115200, 0, 0, 0};  // the line settings a module answered at
};

// One row of the device list.
struct DeviceRow {
  link::LinkKind linkKind = link::kLinkSerial;
  std::string port;     // serial port name, "USB<n>" or "CHL<n>"
  MacBytes mac{};
  int channel = 0;      // the channel of a module over the air
  PortRecord record;    // how to open a module on a port
  bool overAir() const { return linkKind == link::kLinkWireless; }
};

// The four columns: "%d " (row + 1), interface label, port, MAC text.
std::array<std::string, 4> RowColumns(const DeviceRow& row, int rowIndex);

// What the search is asked to do: the main window's current choices.
struct SearchRequest {
  bool portEnabled = true;        // port combo not on "Close"
  int selectedPort = 0;           // 0 every port, n > 0 port record n - 1
  bool autoSearch = false;
  std::string baudRateRange;      // the rates tried with autoSearch, "," separated
  comm_param serial{115200, 0, 0, 0};
  int channel = -1;               // -2 no driver, -1 off, 0 all channels, 1..14
  bool channelEnabled = false;
  MacBytes fixedMac = kNoFixedMac;
};

enum class SearchOutcome : int {
  NothingSelected,  // no port, no channel, no auto search: message SelectDeviceType
  NothingFound,     // message NoDeviceFound
  Opened,           // a module was found and its link is open
  Stopped,          // stop() ended the search; nothing was opened
};

// What the main window does after a search or a switch.
struct OpenResult {
  int row = -1;            // the opened row, -1 none
  int modelResult = 0;     // result of the model query (0 read)
  int modelType = 0;
  int family = 0;
  std::string version;
  // Pages are set up (the tab set of `modelType`) and the parameters read
  // only for a model that was read and is not of family 2.
  bool showPages = false;
  bool transparentEnabled = false;  // modules on ports can enter transparent mode
};

struct SearchResult {
  SearchOutcome outcome = SearchOutcome::NothingFound;
  std::vector<DeviceRow> rows;
  int portModules = 0;
  int airModules = 0;
  OpenResult opened;
  bool modifyAllEnabled = false;  // more than one module found
  // The message to show (SelectDeviceType, NoDeviceFound), or Count for none.
  TextId message = TextId::Count;
};

// Progress of a search, called on the search's thread.
class SearchObserver {
 public:
  virtual ~SearchObserver() = default;
  // `done` of `total` steps (ports, bridges and channels) are finished.
  virtual void searchProgress(int done, int total) { (void)done, (void)total; }
  // A row was added to the device list.
  virtual void deviceFound(const DeviceRow& row, int rowIndex) { (void)row, (void)rowIndex; }
};

enum class SwitchOutcome : int {
  Ignored,           // no such row, or the row already opened
  Switched,          // the row is opened (pages per `opened`)
  Failed,            // message SwitchFailed
  FailedSearchAgain, // message SwitchFailed, then a new search runs
};

struct SwitchResult {
  SwitchOutcome outcome = SwitchOutcome::Ignored;
  OpenResult opened;
};

// Where the search looks. The defaults are the system's serial ports (with
// the extra ports of TORVIX_PORTS), the libusb bridges and the link service
// at link::DefaultAirSocketPath().
struct DiscoveryEnvironment {
  std::function<std::vector<std::string>()> listSerialPorts;
  std::shared_ptr<link::usb::Backend> usbBackend;  // null: no USB bridges
  std::string airSocketPath;
  static DiscoveryEnvironment system();
};

// The serial port names of ComEnumPorts, split at ";" (up to 255), later
// duplicates dropped.
std::vector<std::string> SystemSerialPorts();

class Discovery {
 public:
  explicit Discovery(DiscoveryEnvironment environment = DiscoveryEnvironment::system());
  ~Discovery();
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  // The command client of the opened module (pages ask for it).
  link::staCom& client() { return *client_; }
  link::WirelessLink& wireless() { return *wireless_; }

  // --- Start-up ----------------------------------------------------------------
  // Whether the wireless link service can be opened; the device is closed
  // again either way (a search opens it for real).
  bool probeWirelessDriver();
  void setLinkPassword(const LinkPassword& password);

  // --- Port table ----------------------------------------------------------------
  // Refills the port table: serial ports first, then USB bridges. Returns
  // the number of records.
  int initComSel();
  const std::vector<PortRecord>& ports() const { return ports_; }
  // Port combo entries: "Close", "Auto", then every port record's name.
  std::vector<std::string> portComboEntries(Language language) const;

  // --- Search ----------------------------------------------------------------------
  SearchResult search(const SearchRequest& request, SearchObserver* observer = nullptr);
  // Asks a running search to end soon; the next search clears it.
  void stop() { stopRequested_ = true; }
  bool stopRequested() const { return stopRequested_; }

  // --- The found modules ---------------------------------------------------------------
  const std::vector<DeviceRow>& rows() const { return rows_; }
  int openedRow() const { return openedRow_; }
  const OpenResult& opened() const { return opened_; }

  // Opens the module of a port row (closing the current link, starting the
  // receive thread): 0 or the result of opening. Air rows are not opened here.
  int openDevice(int row);
  // Re-opens a row for batch modification: 0; 255 when the link cannot be
  // opened (message GetDeviceFailed); 1 when the channel cannot be set.
  int reopenDevice(int row);
  // Switches to another row (the caller has asked SwitchQuestion).
  SwitchResult switchTo(int row);
  // Closes the link ("Com Close", port combo "Close").
  void closeLink();
  // Asks the opened module to enter transparent mode: 0 when it answered
  // "+OK", 1 otherwise. The main window closes afterwards either way.
  int enterTransparent();

 private:
  struct PortFinding;
  PortFinding probePort(const PortRecord& record, const SearchRequest& request) const;
  void searchPorts(const SearchRequest& request, SearchObserver* observer, int& done, int total);
  bool searchAir(const SearchRequest& request, SearchObserver* observer, int& done, int total);
  int openAirLink();
  int openAirRow(const DeviceRow& row, int workValue);
  OpenResult readModel(int row);
  void addRow(DeviceRow row, SearchObserver* observer);

  DiscoveryEnvironment environment_;
  std::unique_ptr<link::staCom> client_;
  std::shared_ptr<link::WirelessLink> wireless_;
  std::unique_ptr<link::UsbBridge> usb_;
  std::vector<PortRecord> ports_;
  std::vector<DeviceRow> rows_;
  int openedRow_ = -1;
  OpenResult opened_;
  std::atomic<bool> stopRequested_{false};
};

// Runs a search on its own thread. The observer and the completion are
// called on that thread.
class SearchWorker {
 public:
  explicit SearchWorker(Discovery& discovery) : discovery_(discovery) {}
  ~SearchWorker();  // stops and joins a running search
  // Starts a search unless one runs: false when one is running.
  bool start(const SearchRequest& request, SearchObserver* observer,
             std::function<void(const SearchResult&)> finished);
  void stop() { discovery_.stop(); }
  // Waits until the search has finished (its completion has been called).
  void wait();
  bool running() const { return running_; }

 private:
  Discovery& discovery_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace torvix::app
