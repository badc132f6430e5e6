// A simulated module behind a USB bridge, as the bridge's endpoints see it.
// The bridge answers the probe 08 00 00 01 01 with the interface it serves
// (1 UART, 2 SPI, 3 SDIO) and strips the four-byte prefix of every write
// (mode byte, 0, payload length big-endian). In UART mode the payload goes
// to the module as it is and the module's bytes come back as they are. In
// SPI and SDIO modes the payload is a stream of 0xAA frames: text requests
// (type 2) are answered in text frames, binary requests (type 1) in binary
// frames, socket data (type 0) goes to the module's sockets; the bridge can
// also push socket-data frames of its own, with an 8- or 16-byte header.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "modsim/AtModule.h"

namespace modsim {

enum class BridgeInterface : int { Uart = 1, Spi = 2, Sdio = 3 };

class BridgeModule {
 public:
  explicit BridgeModule(BridgeInterface interface, ModuleSettings settings = quietSettings());
  static ModuleSettings quietSettings();

  // What the probe is answered with ("" = no answer).
  void setProbeReply(std::string reply);

  // The OUT endpoint: one write of the PC. False for a write the bridge
  // refuses (no prefix, a length that disagrees with the bytes).
  bool bulkOut(std::string_view bytes);
  // The IN endpoint: up to `max` waiting bytes, waiting at most `timeout`.
  std::string bulkIn(size_t max, std::chrono::milliseconds timeout);

  // Bytes the bridge sends on its own: a socket-data frame for `socket`
  // (sub-type 1 with a 16-byte header when `longHeader`), or raw bytes.
  void pushSocketData(int socket, std::string_view data, bool longHeader = false);
  void pushRaw(std::string bytes);

  // The data part of the binary answer frame to a binary request with this
  // code (replaces the built-in answers: version, MAC, acknowledgement).
  void setBinaryAnswer(int code, std::string dataPart);

  // Requests as the module received them: text requests with their CR.
  std::vector<std::string> transcript() const;
  // Binary requests (header and arguments) and socket data frames received.
  std::vector<std::string> binaryRequests() const;
  std::vector<std::pair<int, std::string>> socketData() const;
  // Writes whose prefix did not fit the bridge's interface, and frames whose
  // sums failed.
  int refusedWrites() const;
  int badFrames() const;
  void clearTranscript();

  void setAnswer(const std::string& verb, const std::string& raw);
  void clearAnswer(const std::string& verb);
  void setValue(const std::string& verb, const std::string& payload);
  std::string value(const std::string& verb) const;
  void withModel(const std::function<void(AtModule&)>& edit);

 private:
  void handlePayload(std::string_view payload);
  void handleFrame(int type, int infoByte, std::string_view data);
  std::string frame(int type, std::string_view data, int infoByte = 0, bool longHeader = false);
  std::string binaryAnswer(std::string_view request);
  void emit(std::string bytes);

  BridgeInterface interface_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  AtModule module_;
  std::string probeReply_;
  std::string in_;      // bytes for the IN endpoint
  std::string frames_;  // frame bytes received, not yet complete
  std::vector<std::string> transcript_;
  std::vector<std::string> binaryRequests_;
  std::vector<std::pair<int, std::string>> socketData_;
  std::map<int, std::string> binaryAnswers_;
  int refusedWrites_ = 0;
  int badFrames_ = 0;
  unsigned char sequence_ = 0;
};

}  // namespace modsim
