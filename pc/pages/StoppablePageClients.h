// The pages' clients, told to stop the way the configuration tab's parameter
// client is (config::StoppableParamClient): once stop() was called, from any
// thread, every further command is refused with kStoppedCode without
// reaching the module. The command already on the line finishes (bounded by
// its own time-out), so an action ends between two commands and leaves the
// link quiet for the next user. What only collects the answer of a command
// on the line (a scan's results) or restores the module's state (leaving the
// wireless link's window, the frame mode) always goes through.
#pragma once

#include <atomic>

#include "FunctionTestClient.h"
#include "StoppableParamClient.h"
#include "SystemInfoClient.h"

namespace torvix::pages {

// The result of a command refused after stop(): the link was not used.
inline constexpr int kStoppedCode = config::StoppableParamClient::kStoppedCode;

// The stop flag shared by the wrappers below.
class StopSwitch {
 public:
  void stop() { stopped_ = true; }
  // Lets commands through again (the start of the next action).
  void resume() { stopped_ = false; }
  bool stopped() const { return stopped_; }

 private:
  std::atomic<bool> stopped_{false};
};

class StoppableSystemInfoClient final : public SystemInfoClient, public StopSwitch {
 public:
  explicit StoppableSystemInfoClient(SystemInfoClient& inner) : inner_(inner) {}

  int staWlWorkEnable(int value) override { return stopped() ? kStoppedCode : inner_.staWlWorkEnable(value); }
  int staWlWorkDisable() override { return inner_.staWlWorkDisable(); }
  int staQueryMac(unsigned char mac[6]) override { return stopped() ? kStoppedCode : inner_.staQueryMac(mac); }
  int staQueryVersion(char* version) override { return stopped() ? kStoppedCode : inner_.staQueryVersion(version); }

 private:
  SystemInfoClient& inner_;
};

class StoppableFunctionTestClient final : public FunctionTestClient, public StopSwitch {
 public:
  explicit StoppableFunctionTestClient(FunctionTestClient& inner) : inner_(inner) {}

  int staWJoin(link::NetworkRecord* record) override { return stopped() ? kStoppedCode : inner_.staWJoin(record); }
  int staWLeave(int side) override { return stopped() ? kStoppedCode : inner_.staWLeave(side); }
  int staWScan() override { return stopped() ? kStoppedCode : inner_.staWScan(); }
  // Sends nothing: it collects the answer of the scan already on the line.
  int staWScanResult(link::NetworkRecord* records) override { return inner_.staWScanResult(records); }
  int staLinkStatus(link::LinkStatusRecord* record) override {
    return stopped() ? kStoppedCode : inner_.staLinkStatus(record);
  }
  int staApLinkStatus(link::LinkStatusRecord* record) override {
    return stopped() ? kStoppedCode : inner_.staApLinkStatus(record);
  }
  int staWpsst() override { return stopped() ? kStoppedCode : inner_.staWpsst(); }
  int staReset() override { return stopped() ? kStoppedCode : inner_.staReset(); }

  int staSkct(link::SocketRecord* record) override { return stopped() ? kStoppedCode : inner_.staSkct(record); }
  int staSksnd(int socket, int length, const void* data, int* sent) override {
    return stopped() ? kStoppedCode : inner_.staSksnd(socket, length, data, sent);
  }
  int staSkrcv(int socket, int length, void* buffer, int capacity, int* received) override {
    return stopped() ? kStoppedCode : inner_.staSkrcv(socket, length, buffer, capacity, received);
  }
  int staSkstt(int socket, link::SocketStatusRecord* records, int* count) override {
    return stopped() ? kStoppedCode : inner_.staSkstt(socket, records, count);
  }
  int staSkcls(int socket) override { return stopped() ? kStoppedCode : inner_.staSkcls(socket); }

  // The frame mode is the client's own state, put back after a raw exchange.
  void staSetFrameMode(int mode) override { inner_.staSetFrameMode(mode); }
  int frameMode() const override { return inner_.frameMode(); }
  // 1 on success, 0 otherwise: a refusal is a failed write or an empty read.
  int staRawWrite(const void* data, int length, int* written) override {
    return stopped() ? 0 : inner_.staRawWrite(data, length, written);
  }
  int staRawRead(void* buffer, int size, int* read) override {
    return stopped() ? 0 : inner_.staRawRead(buffer, size, read);
  }
  void setSocketDataSink(SocketDataSink sink) override { inner_.setSocketDataSink(std::move(sink)); }

 private:
  FunctionTestClient& inner_;
};

}  // namespace torvix::pages
