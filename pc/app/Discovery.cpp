/*
 * Finds modules on serial ports, on USB bridges and over the air, and keeps one open link to a
 * chosen module. search() closes the previous link and refreshes the port table with initComSel().
 * searchPorts() then probes serial ports in parallel and bridges one at a time, and searchAir()
 * scans channels; both append DeviceRows and report progress to the observer. Afterwards search()
 * opens the first row through the shared staCom client_, which runs over a serial port, over a
 * bridge attached by usb_, or over the wireless_ transport. switchTo() and reopenDevice() later
 * move that one client between rows, openedRow_ records which row it serves, and stopRequested_
 * ends the loops early.
 */
#include "Discovery.h"

#include <algorithm>
#include <cstdio>
#include <future>

#include "AirProtocol.h"
#include "Log.h"
#include "UsbBridge.h"
#include "WirelessLink.h"
#include "cyusb/UsbBackend.h"
#include "staActions.h"
#include "staCom.h"

namespace torvix::app {
namespace {

using namespace std::chrono_literals;
using link::staCom;

// This cap bounds the enumerated port names, the port table and the room given to bridge
// enumeration.
constexpr int kMaxPorts = 255;
// Number of tries passed to staExitTransparent in moduleAnswers.
constexpr int kEscapeTries = 2;
// Upper bound on drainLine's reads.
constexpr int kDrainReads = 64;
// How long each channel is searched before the search is stopped and its results are read.
constexpr auto kAirDwell = 200ms;
constexpr auto kAirStopPause = 5ms;
// readModel shows pages for any family code other than this one.
constexpr int kFamilyWithoutPages = 2;

// Only these two kinds pass true to attachTo.
bool binaryBridge(link::LinkKind kind) { return kind == link::kLinkBridgeSpi || kind == link::kLinkBridgeSdio; }
// Relies on the bridge kinds lying contiguously in LinkKind from kLinkBridgeSpi to
// kLinkBridgeUart.
bool isBridge(link::LinkKind kind) { return kind >= link::kLinkBridgeSpi && kind <= link::kLinkBridgeUart; }

// A positive channel scans only that channel; anything else scans 1 to 14. For example 6 gives
// {6}, and 0 gives all fourteen channels.
std::vector<int> airChannels(int channel) {
  if (channel > 0) return {channel};
  std::vector<int> all;
  for (int c = 1; c <= 14; ++c) all.push_back(c);
  return all;
}

// Reads and drops whatever is still arriving until the line stays quiet
// for one read (bounded, for a port that never stops talking).
void drainLine(staCom& com) {
  // Ends on a failed read, on an empty read, or after kDrainReads reads.
  char buffer[256];
  for (int i = 0; i < kDrainReads; ++i) {
    int got = 0;
    if (!com.staRawRead(buffer, sizeof buffer, &got) || got == 0) return;
  }
}

// Escape, then the presence test unless the module answered the escape.
// Both are taken as answered on the first bytes of their answers; at low
// rates the rest (and the answer to the echo switch-off) may still be on
// the line, so it is let through and dropped before the next request, which
// would otherwise read it as its own answer.
bool moduleAnswers(staCom& com) {
  // A zero result means the escape was answered, so no presence test follows.
  const bool escaped = com.staExitTransparent(kEscapeTries) == 0;
  drainLine(com);
  if (escaped) return true;
  if (com.staProbe() != 0) return false;
  drainLine(com);
  return true;
}

// An all-zero MAC counts as no answer from the module.
bool zeroMac(const MacBytes& mac) {
  return std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; });
}

// The module's MAC. A module that still echoes requests (known from its
// escape answer, or whose echo went unnoticed in a presence test cut short
// at a low rate) can crowd the MAC answer out of the query's reads: then
// the presence test (which switches echo off) runs again and the query is
// repeated once.
bool readMac(staCom& com, MacBytes& mac) {
  if (com.staQueryMac(mac.data()) == 0 && !zeroMac(mac)) return true;
  drainLine(com);
  if (com.staProbe() != 0) return false;
  drainLine(com);
  return com.staQueryMac(mac.data()) == 0 && !zeroMac(mac);
}

}  // namespace

// Column 0 is the 1-based row number with a trailing space; for example row 0 gives "1 ".
// BatchModify reads columns 2 and 3 as the port and the MAC.
std::array<std::string, 4> RowColumns(const DeviceRow& row, int rowIndex) {
  return {std::to_string(rowIndex + 1) + " ", link::LinkKindLabel(row.linkKind), row.port, MacText(row.mac)};
}

// ComEnumPorts returns names separated by semicolons; empty pieces and repeats are dropped and at
// most kMaxPorts names are kept. For "COM3;COM4;COM3;" the result is COM3 and COM4.
std::vector<std::string> SystemSerialPorts() {
  std::string text;
  int count = 0;
  ComEnumPorts(text, count);
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < text.size() && names.size() < static_cast<std::size_t>(kMaxPorts)) {
    const std::size_t semicolon = text.find(';', pos);
    const std::string name = text.substr(pos, semicolon == std::string::npos ? std::string::npos : semicolon - pos);
    // Without a further semicolon, the last piece runs to the end of the text and the loop ends.
    pos = semicolon == std::string::npos ? text.size() : semicolon + 1;
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// Wires in the platform's port lister, the libusb backend for the known bridge IDs and the default
// air socket path.
DiscoveryEnvironment DiscoveryEnvironment::system() {
  DiscoveryEnvironment environment;
  environment.listSerialPorts = SystemSerialPorts;
  environment.usbBackend = link::usb::MakeLibusbBackend(link::usb::BridgeIds());
  environment.airSocketPath = link::DefaultAirSocketPath();
  return environment;
}

// What probing one port found.
struct Discovery::PortFinding {
  bool found = false;
  PortRecord record;
  MacBytes mac{};
};

// usb_ exists only when the environment supplies a backend, and every use of it checks for it. The
// link password is set here, so the wireless link has one before any open.
Discovery::Discovery(DiscoveryEnvironment environment)
    : environment_(std::move(environment)),
      client_(std::make_unique<staCom>()),
      wireless_(std::make_shared<link::WirelessLink>(environment_.airSocketPath)) {
  if (environment_.usbBackend) usb_ = std::make_unique<link::UsbBridge>(environment_.usbBackend);
  setLinkPassword(kDefaultLinkPassword);
}

// Closes both transports, whichever one is in use.
Discovery::~Discovery() {
  client_->staClose();
  wireless_->close();
}

// Opens the wireless device only to see whether it can be opened, and always leaves it closed.
bool Discovery::probeWirelessDriver() {
  const bool available = wireless_->staWirelessOpen() == 0;
  wireless_->close();
  return available;
}

void Discovery::setLinkPassword(const LinkPassword& password) { wireless_->staSetLinkPass(password); }

// Rebuilds ports_: serial names first, at 115200 baud with usbIndex -1, then USB bridges in the
// room left under kMaxPorts. Returns the size of the table.
int Discovery::initComSel() {
  ports_.clear();
  const std::vector<std::string> names =
      environment_.listSerialPorts ? environment_.listSerialPorts() : std::vector<std::string>{};
  for (const std::string& name : names) {
    if (name.empty() || ports_.size() >= static_cast<std::size_t>(kMaxPorts)) continue;
    TLOG_INFO("DeviceInfo add " << ports_.size() << " : " << name);
    ports_.push_back(PortRecord{name, link::kLinkSerial, -1, comm_param{115200, 0, 0, 0}});
  }
  if (usb_) {
    // room bounds both the buffer and what staUsbEnum may fill. For example 250 serial ports leave
    // room for 5 bridges, and 255 serial ports skip bridge enumeration.
    const int room = kMaxPorts - static_cast<int>(ports_.size());
    std::vector<link::BridgePortRecord> bridges(static_cast<std::size_t>(std::max(room, 0)), link::BridgePortRecord{});
    int present = 0;
    if (room > 0 && usb_->staUsbEnum(bridges.data(), room, &present) == 0) {
      // present may exceed room, so only the entries that fit in the buffer are read.
      for (int i = 0; i < std::min(present, room); ++i) {
        const link::BridgePortRecord& bridge = bridges[static_cast<std::size_t>(i)];
        if (bridge.name[0] == '\0' || !isBridge(bridge.linkKind)) continue;  // could not be opened
        ports_.push_back(PortRecord{bridge.name, bridge.linkKind, bridge.deviceIndex, bridge.settings});
      }
    }
    usb_->device().Close();  // enumeration leaves the last bridge open
  }
  return static_cast<int>(ports_.size());
}

// Two fixed entries come first, followed by the port names in table order.
std::vector<std::string> Discovery::portComboEntries(Language language) const {
  std::vector<std::string> entries{Text(TextId::ComboClose, language), Text(TextId::ComboAuto, language)};
  for (const PortRecord& record : ports_) entries.push_back(record.name);
  return entries;
}

// --- Search ----------------------------------------------------------------------------

Discovery::PortFinding Discovery::probePort(const PortRecord& candidate, const SearchRequest& request) const {
  // Runs on a search thread with its own staCom and only reads members. found stays false unless
  // the port opens, the module answers and a non-zero MAC is read.
  PortFinding finding;
  finding.record = candidate;
  // The request's serial settings replace the table's defaults; a rate that auto search finds
  // replaces them again below.
  finding.record.settings = request.serial;
  staCom com;
  TLOG_INFO("ComOpen start：" << candidate.name << ":" << request.serial.baud);
  if (com.staComOpen(candidate.name, request.serial) != 0) {
    TLOG_INFO("ComOpen ERR：" << candidate.name << "," << request.serial.baud);
    return finding;
  }
  TLOG_INFO("ComOpen OK：" << candidate.name << ":" << request.serial.baud);
  com.staSetFrameMode(0);

  // With auto search and no rates the MAC query alone decides.
  bool answered = true;
  // Without auto search the port is tried only at the request's settings. With auto search each
  // parsed rate is tried in turn, and the first rate that answers is kept in the record.
  if (!request.autoSearch) {
    answered = moduleAnswers(com);
  } else if (const std::vector<int> rates = ParseBaudRateRange(request.baudRateRange); !rates.empty()) {
    answered = false;
    for (int rate : rates) {
      if (stopRequested_) break;
      TLOG_INFO("staComUart start：" << candidate.name << ":" << rate);
      comm_param line = request.serial;
      line.baud = rate;
      // A rate the port refuses is skipped rather than ending the scan.
      if (com.staComUart(line) != 0) continue;
      if (moduleAnswers(com)) {
        finding.record.settings = line;
        answered = true;
        break;
      }
    }
  }
  // A stop after the port has answered still skips the MAC query.
  if (answered && !stopRequested_) finding.found = readMac(com, finding.mac);
  com.staClose();
  return finding;
}

// The observer gets the row's position in rows_.
void Discovery::addRow(DeviceRow row, SearchObserver* observer) {
  rows_.push_back(std::move(row));
  if (observer) observer->deviceFound(rows_.back(), static_cast<int>(rows_.size()) - 1);
}

// A selectedPort of 0, or auto search, probes the whole table. Otherwise selectedPort - 1 indexes
// ports_, and a value past the end probes nothing. done is advanced once per finished candidate,
// for progress.
void Discovery::searchPorts(const SearchRequest& request, SearchObserver* observer, int& done, int total) {
  std::vector<PortRecord> candidates;
  if (request.selectedPort == 0 || request.autoSearch) {
    candidates = ports_;
  } else if (request.selectedPort - 1 < static_cast<int>(ports_.size())) {
    candidates.push_back(ports_[static_cast<std::size_t>(request.selectedPort - 1)]);
  }

  // Serial ports are independent: each is probed on its own thread with its
  // own command client. Rows keep the port table's order.
  std::vector<std::future<PortFinding>> serial;
  for (const PortRecord& candidate : candidates) {
    if (candidate.linkKind != link::kLinkSerial) continue;
    // Each task copies its candidate but takes request by reference, which holds because every
    // future is waited on below.
    serial.push_back(std::async(std::launch::async, [this, candidate, &request] { return probePort(candidate, request); }));
  }
  // Futures are waited on in launch order, so rows and progress follow the port table even when a
  // later port finishes first.
  for (auto& pending : serial) {
    const PortFinding finding = pending.get();
    if (observer) observer->searchProgress(++done, total);
    if (!finding.found) continue;
    addRow(DeviceRow{finding.record.linkKind, finding.record.name, finding.mac, 0, finding.record}, observer);
  }

  // USB bridges one after another: one bridge is open at a time.
  for (const PortRecord& candidate : candidates) {
    // Bridges are probed on this thread only after every serial probe has finished.
    if (!isBridge(candidate.linkKind) || !usb_) continue;
    if (stopRequested_) break;
    staCom com;
    MacBytes mac{};
    bool found = false;
    // The bridge is opened by usbIndex, and then the command client is attached to it.
    if (usb_->staUsbOpen(candidate.usbIndex) == 0 && usb_->attachTo(com, binaryBridge(candidate.linkKind)) == 0) {
      // With auto search only the MAC query decides on a bridge.
      const bool answered = request.autoSearch || moduleAnswers(com);
      found = answered && readMac(com, mac);
    } else {
      TLOG_INFO("ComOpen ERR：" << candidate.usbIndex << "," << candidate.linkKind);
    }
    com.staClose();
    // A bridge that fails still counts as a finished step.
    if (observer) observer->searchProgress(++done, total);
    if (!found) continue;
    PortRecord record = candidate;
    record.settings = request.serial;
    char port[16];
    // Bridge rows are named by their 1-based USB index, so usbIndex 0 gives USB1. The record
    // carries the request's serial settings.
    std::snprintf(port, sizeof port, "USB%d", candidate.usbIndex + 1);
    addRow(DeviceRow{candidate.linkKind, port, mac, 0, record}, observer);
  }
}

// Returns false only when the wireless device, its events or the search work state cannot be set
// up. A failure inside the channel loop ends the loop, but work is still disabled and true is
// returned. For each channel the search is started for the target MAC, left to run for kAirDwell,
// stopped, paused for kAirStopPause, and then its results are read.
bool Discovery::searchAir(const SearchRequest& request, SearchObserver* observer, int& done, int total) {
  const std::vector<int> channels = airChannels(request.channel);
  if (wireless_->staWirelessOpen() != 0) {
    TLOG_INFO("staWirelessOpen fail");
    return false;
  }
  TLOG_INFO("staWirelessOpen");
  TLOG_INFO("staWirelessEventOpen");
  if (wireless_->staWirelessEventOpen() != 0) {
    TLOG_INFO("staWirelessEventOpen fail");
    return false;
  }
  TLOG_INFO("staWlWorkEnable");
  if (!wireless_->staWlWorkEnable(link::air::kWorkSearch)) {
    TLOG_INFO("staWlWorkEnable(10)");
    return false;
  }
  link::air::Mac target;
  std::copy(request.fixedMac.begin(), request.fixedMac.end(), target.begin());
  for (int channel : channels) {
    if (stopRequested_) break;
    if (!wireless_->staWlSearch(channel, target)) {
      TLOG_INFO("staWlSearch Fail");
      break;
    }
    std::this_thread::sleep_for(kAirDwell);
    if (!wireless_->staWlSearchStop()) {
      TLOG_INFO("staWlSearch Stop");
      break;
    }
    std::this_thread::sleep_for(kAirStopPause);
    unsigned char buffer[link::air::kMessageBufferBytes];
    int length = 0;
    std::string_view message;
    const bool read = wireless_->staSearchRest(buffer, &length) != 0;
    // Progress advances once per channel, whether or not results were read.
    if (observer) observer->searchProgress(++done, total);
    if (!read || !link::air::MessageFromBuffer(
                     std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length)), message)) {
      TLOG_INFO("staWlSearch staSearchRest");
      // An empty channel is no reason to skip the others; a lost device is.
      if (!wireless_->isOpen()) break;
      continue;
    }
    for (const link::air::Mac& found : link::air::ParseSearchResult(message)) {
      DeviceRow row;
      row.linkKind = link::kLinkWireless;
      row.port = "CHL" + std::to_string(channel);
      std::copy(found.begin(), found.end(), row.mac.begin());
      row.channel = channel;
      // Zero MACs are skipped, and so are MACs already listed from the air, so a module seen on
      // several channels keeps the first channel it was seen on. Only air rows are compared, so a
      // module also found on a port gets a second row.
      if (zeroMac(row.mac)) continue;
      const bool listed = std::any_of(rows_.begin(), rows_.end(), [&](const DeviceRow& r) { return r.overAir() && r.mac == row.mac; });
      if (listed) continue;
      addRow(std::move(row), observer);
    }
  }
  // Search work is left disabled for the open sequence that follows.
  wireless_->staWlWorkDisable();
  return true;
}

// Clears the rows and the open-row state first, so the result describes this search alone.
SearchResult Discovery::search(const SearchRequest& request, SearchObserver* observer) {
  stopRequested_ = false;
  SearchResult result;
  rows_.clear();
  openedRow_ = -1;
  opened_ = OpenResult{};

  // Ports are searched when enabled or in auto search, and the air only when its channel is
  // enabled and at least 0. The search is refused only when neither is enabled, so an enabled
  // channel below zero passes this check but scans nothing.
  const bool portsWanted = request.portEnabled || request.autoSearch;
  const bool airWanted = request.channelEnabled && request.channel >= 0;
  if (!portsWanted && !request.channelEnabled) {
    result.outcome = SearchOutcome::NothingSelected;
    result.message = TextId::SelectDeviceType;
    return result;
  }

  // The receive thread of the previous module would take the search's
  // answers (and, over the air, its results): stop it and close the link.
  client_->staClose();
  wireless_->close();

  // The table is rebuilt when all of it is searched or when it is empty. A single chosen port
  // keeps the existing table, so its index still points at the same port.
  if (portsWanted && (request.selectedPort == 0 || request.autoSearch || ports_.empty())) initComSel();
  int total = 0;
  // total counts progress steps: all ports or the one chosen port, plus one step per channel. For
  // example 3 ports with auto search and channel 0 give 3 + 14 = 17.
  if (portsWanted) {
    total += request.selectedPort == 0 || request.autoSearch ? static_cast<int>(ports_.size()) : 1;
  }
  if (airWanted) total += static_cast<int>(airChannels(request.channel).size());
  int done = 0;
  if (observer) observer->searchProgress(done, total);

  if (portsWanted) searchPorts(request, observer, done, total);
  // Counted before the air search, so the air modules are whatever rows come after this count.
  result.portModules = static_cast<int>(rows_.size());
  if (airWanted && !stopRequested_) {
    TLOG_INFO("num or WirelessEn Open：" << ports_.size() << "," << result.portModules << "," << request.channel);
    // A failed air search keeps the modules found on ports.
    searchAir(request, observer, done, total);
  }
  result.airModules = static_cast<int>(rows_.size()) - result.portModules;
  result.rows = rows_;
  const int found = result.portModules + result.airModules;
  // Modify All needs more than one module.
  result.modifyAllEnabled = found > 1;

  // A stop still returns the rows found so far, but leaves the link closed.
  if (stopRequested_) {
    closeLink();
    result.outcome = SearchOutcome::Stopped;
    return result;
  }
  if (found == 0) {
    closeLink();
    result.outcome = SearchOutcome::NothingFound;
    result.message = TextId::NoDeviceFound;
    return result;
  }

  result.outcome = SearchOutcome::Opened;
  // Port rows come first in rows_, so row 0 is a port module whenever any was found and it opens
  // through openDevice. Otherwise row 0 is the first air module.
  if (result.portModules > 0) {
    wireless_->close();
    openDevice(0);
    TLOG_INFO("DeviceNum WirelessOpen");
    TLOG_INFO("DeviceNum 00");
    result.opened = readModel(0);
    result.opened.transparentEnabled = true;
    TLOG_INFO("DeviceNum 00==");
  } else {
    TLOG_INFO("DeviceNum 01");
    const DeviceRow& first = rows_.front();
    // The air row opens with the first-exchange work value, and work is disabled again after the
    // model is read. A failed open reports kAtInvalidHandle as the model result.
    if (openAirRow(first, link::air::kWorkFirstExchange) == 0) result.opened = readModel(0);
    else result.opened.modelResult = kAtInvalidHandle;
    wireless_->staWlWorkDisable();
  }
  openedRow_ = 0;
  result.opened.row = 0;
  opened_ = result.opened;
  return result;
}

// --- Opening -----------------------------------------------------------------------------

int Discovery::openDevice(int row) {
  // Only port rows in range can be opened here; air rows get kAtInvalidHandle. Both transports are
  // closed first because client_ serves only one at a time. A serial row opens with the settings
  // the search found, and an event-open failure maps to kAtEventsFailed; a bridge row returns
  // attachTo's result.
  if (row < 0 || row >= static_cast<int>(rows_.size()) || rows_[static_cast<std::size_t>(row)].overAir()) {
    return kAtInvalidHandle;
  }
  const PortRecord& record = rows_[static_cast<std::size_t>(row)].record;
  client_->staClose();
  wireless_->close();
  if (record.linkKind == link::kLinkSerial) {
    const int opened = client_->staComOpen(record.name, record.settings);
    if (opened != 0) return opened;
    TLOG_INFO("ComOpen OK：" << record.name << ":" << record.settings.baud);
    client_->staSetFrameMode(0);
    if (client_->staEventOpen() != 0) {
      TLOG_INFO("staEventOpen fail");
      return kAtEventsFailed;
    }
    return 0;
  }
  if (!usb_ || usb_->staUsbOpen(record.usbIndex) != 0) return kAtInvalidHandle;
  const int attached = usb_->attachTo(*client_, binaryBridge(record.linkKind));
  if (attached != 0) TLOG_INFO("staEventOpen fail");
  return attached;
}

// The open sequence of the air: the current link closed, the device opened
// with its events, the module's channel, work state and MAC set, and the
// command client's receive thread started on the air transport.
int Discovery::openAirRow(const DeviceRow& row, int workValue) {
  // An open device that has not been cancelled is reused; otherwise it is opened again with its
  // events.
  client_->staClose();
  if (!wireless_->isOpen() || wireless_->cancelled()) {
    if (wireless_->staWirelessOpen() != 0) return kAtInvalidHandle;
    if (wireless_->staWirelessEventOpen() != 0) return kAtInvalidHandle;
  }
  link::air::Mac mac;
  std::copy(row.mac.begin(), row.mac.end(), mac.begin());
  wireless_->staSetLinkMac(mac);
  // The first exchange enables work before setting the channel. Other values set the channel first
  // and return 1 if that fails, then enable work only when the value is not negative, so the -1
  // from reopenDevice only sets the channel.
  if (workValue == link::air::kWorkFirstExchange) {
    if (!wireless_->staWlWorkEnable(workValue) || !wireless_->staWlSetChannel(row.channel)) return kAtInvalidHandle;
  } else {
    if (!wireless_->staWlSetChannel(row.channel)) return 1;
    if (workValue >= 0 && !wireless_->staWlWorkEnable(workValue)) return kAtInvalidHandle;
  }
  return openAirLink();
}

// Starts the command client's receive thread on the shared wireless transport.
int Discovery::openAirLink() {
  const int attached = link::AttachWirelessLink(*client_, wireless_);
  if (attached != 0) TLOG_INFO("staEventOpen fail");
  return attached;
}

// Only a zero query result fills version, family and model. Otherwise modelType stays
// kModelUnknown and showPages stays false; row is recorded without checking.
OpenResult Discovery::readModel(int row) {
  OpenResult result;
  result.row = row;
  char version[link::kVersionCapacity] = {};
  result.modelResult = client_->staQueryVersion(version);
  result.modelType = link::kModelUnknown;
  if (result.modelResult == 0) {
    result.version = version;
    result.family = link::FamilyCodeForVersion(result.version);
    result.modelType = link::ModelTypeForFirmware(link::FirmwarePart(result.version));
    TLOG_INFO("DeviceNum 00=*");
    if (result.family != kFamilyWithoutPages) {
      TLOG_INFO("DeviceNum 00**");
      result.showPages = true;
    }
  }
  return result;
}

// A row out of range or already open returns the default result. Air rows open with the switch
// work value, always disable work afterwards, and report a failed read as plain Failed. A port row
// that opens but fails the read returns FailedSearchAgain. openedRow_ moves only when pages show,
// while opened_ changes on any success.
SwitchResult Discovery::switchTo(int row) {
  SwitchResult result;
  if (row < 0 || row >= static_cast<int>(rows_.size()) || row == openedRow_) return result;
  const DeviceRow target = rows_[static_cast<std::size_t>(row)];
  if (target.overAir()) {
    if (openAirRow(target, link::air::kWorkSwitch) != 0) {
      result.outcome = SwitchOutcome::Failed;
      return result;
    }
    result.opened = readModel(row);
    wireless_->staWlWorkDisable();
    if (result.opened.modelResult != 0) {
      result.outcome = SwitchOutcome::Failed;
      return result;
    }
  } else {
    if (openDevice(row) != 0) {
      result.outcome = SwitchOutcome::Failed;
      return result;
    }
    result.opened = readModel(row);
    if (result.opened.modelResult != 0) {
      result.outcome = SwitchOutcome::FailedSearchAgain;
      return result;
    }
    // For port rows, transparent mode follows whether pages are shown.
    result.opened.transparentEnabled = result.opened.showPages;
  }
  result.outcome = SwitchOutcome::Switched;
  if (result.opened.showPages) openedRow_ = row;
  opened_ = result.opened;
  return result;
}

// Used by the batch's shared lane. Closing the wireless device first forces a full reopen for
// every air row.
int Discovery::reopenDevice(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return kAtBadAnswer;
  const DeviceRow target = rows_[static_cast<std::size_t>(row)];
  int opened = 0;
  if (target.overAir()) {
    wireless_->close();
    opened = openAirRow(target, -1);
    if (opened == 1) return 1;
  } else {
    opened = openDevice(row);
  }
  // Apart from the 1 returned above when setting the channel fails, every failure is reported as
  // kAtBadAnswer.
  if (opened != 0) return kAtBadAnswer;
  // The link is now this row's: a batch that switches back reopens it.
  openedRow_ = row;
  return 0;
}

// Clears openedRow_, so a later switchTo to any row reopens it.
void Discovery::closeLink() {
  client_->staClose();
  wireless_->close();
  openedRow_ = -1;
}

// Any nonzero result becomes 1.
int Discovery::enterTransparent() { return client_->staEnterTransparent() == 0 ? 0 : 1; }

// --- Worker ---------------------------------------------------------------------------------

SearchWorker::~SearchWorker() {
  // The search is asked to stop before the thread is joined.
  if (thread_.joinable()) {
    discovery_.stop();
    thread_.join();
  }
}

bool SearchWorker::start(const SearchRequest& request, SearchObserver* observer,
                         std::function<void(const SearchResult&)> finished) {
  // running_ refuses a second start while a search runs. A finished thread is joined before it is
  // replaced, because assigning to a joinable std::thread terminates the program.
  if (running_) return false;
  if (thread_.joinable()) thread_.join();
  running_ = true;
  // request is copied into the thread, while observer is held as a raw pointer and must outlive
  // the search. finished runs on the worker thread, and running_ is cleared only after it returns.
  thread_ = std::thread([this, request, observer, finished = std::move(finished)] {
    const SearchResult result = discovery_.search(request, observer);
    if (finished) finished(result);
    running_ = false;
  });
  return true;
}

// Returns at once when no search thread is pending.
void SearchWorker::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace torvix::app
