/*
 * Reads the PC's Wi-Fi connection, checks a start request against it and runs one pass on a worker
 * thread. start takes the access point's address from the state stored by readConnection; without
 * a prior read, start returns NoService. busy_ and stop_ are shared with the worker.
 */
#include "SmartConfigSession.h"

#include <vector>

namespace torvix::smartcfg {

SmartConfigSession::SmartConfigSession(std::unique_ptr<WifiBackend> backend, std::unique_ptr<Pause> pause,
                                       std::chrono::milliseconds spacing)
    : backend_(std::move(backend)), pause_(std::move(pause)), spacing_(spacing) {}

// Stopping and joining here keeps the worker from outliving the backend and the pause it uses.
SmartConfigSession::~SmartConfigSession() { stop(); }

ConnectionState SmartConfigSession::readConnection() {
  // During a pass the worker owns the backend; the address it sends is the
  // one read before the pass began.
  if (busy_.load()) return connection_;
  ConnectionState state;
  if (backend_) {
    std::vector<WifiInterface> interfaces;
    state.serviceAvailable = backend_->listInterfaces(interfaces, state.error);
    if (const WifiInterface* chosen = chooseInterface(interfaces)) {
      state.hasAdapter = true;
      state.connected = chosen->connected;
      state.adapter = chosen->name;
      state.ssid = chosen->ssid;
      state.bssid = chosen->bssid;
    }
  }
  connection_ = state;
  return state;
}

StartResult SmartConfigSession::start(std::string_view ssid, std::string_view key, PassEvents events) {
  if (busy_.load()) return StartResult::Busy;
  // The checks run in this order, so the first failing one is the result; ssid is only checked for
  // being empty, while the records carry the key and the address.
  if (!backend_ || !connection_.serviceAvailable) return StartResult::NoService;
  if (!connection_.hasAdapter) return StartResult::NoAdapter;
  if (ssid.empty()) return StartResult::EmptySsid;
  std::vector<ProbeRecord> records;
  switch (buildPass(key, connection_.bssid, kApiLevelDirectedScan, records)) {
    case PassError::KeyTooLong:
      return StartResult::KeyTooLong;
    case PassError::NoAccessPoint:
      return StartResult::NoAccessPoint;
    case PassError::None:
      break;
  }
  // A finished worker still has to be joined before worker_ can be assigned again.
  if (worker_.joinable()) worker_.join();
  stop_ = false;
  busy_ = true;
  passLength_ = records.size();
  worker_ = std::thread([this, records = std::move(records), events = std::move(events)] {
    ProbeSender sender(*backend_, *pause_, spacing_);
    const PassReport report = sender.sendPass(records, events.progress, stop_);
    // busy_ turns false before finished runs, so busy() already reports the pass as over inside
    // the callback.
    busy_ = false;
    if (events.finished) events.finished(report);
  });
  return StartResult::Started;
}

void SmartConfigSession::stop() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

}  // namespace torvix::smartcfg
