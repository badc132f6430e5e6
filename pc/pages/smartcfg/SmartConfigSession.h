// The smart-configuration page's work without its widgets: the PC's current
// connection, the checks of the configure button, and one pass of probes on a
// worker thread. Results come back through callbacks that run on the worker
// thread; the page marshals them to its own thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "ProbeSender.h"
#include "WifiBackend.h"

namespace torvix::smartcfg {

struct ConnectionState {
  bool serviceAvailable = false;  // a Wi-Fi backend answered
  bool hasAdapter = false;        // at least one Wi-Fi adapter
  bool connected = false;
  std::string adapter;            // the adapter probes will go through
  std::string ssid;               // of the connected network
  MacAddress bssid{};             // of the connected access point
  std::string error;              // why the service could not be asked
};

enum class StartResult { Started, NoService, NoAdapter, EmptySsid, KeyTooLong, NoAccessPoint, Busy };

struct PassEvents {
  PassProgress progress;                               // (records done, records in the pass)
  std::function<void(const PassReport&)> finished;     // once per started pass
};

class SmartConfigSession {
 public:
  // A null backend means the PC offers no Wi-Fi service the tool can use.
  SmartConfigSession(std::unique_ptr<WifiBackend> backend, std::unique_ptr<Pause> pause,
                     std::chrono::milliseconds spacing = kScanSpacing);
  ~SmartConfigSession();
  SmartConfigSession(const SmartConfigSession&) = delete;
  SmartConfigSession& operator=(const SmartConfigSession&) = delete;

  // Asks the backend again (at start and whenever the connection may have
  // changed); the access point's address is kept for the next pass.
  ConnectionState readConnection();
  const ConnectionState& connection() const { return connection_; }

  // The configure button: checks the network name and the key, builds the
  // records (key, address, key, address) and starts the pass.
  StartResult start(std::string_view ssid, std::string_view key, PassEvents events);
  bool busy() const { return busy_.load(); }
  // Records of the pass last started.
  std::size_t passLength() const { return passLength_; }
  // Ends a running pass early (the page is closing) and waits for the worker.
  void stop();

 private:
  std::unique_ptr<WifiBackend> backend_;
  std::unique_ptr<Pause> pause_;
  std::chrono::milliseconds spacing_;
  ConnectionState connection_;
  std::thread worker_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> stop_{false};
  std::size_t passLength_ = 0;
};

}  // namespace torvix::smartcfg
