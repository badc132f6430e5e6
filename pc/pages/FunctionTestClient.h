// What the function-test console needs of the command client: join, leave,
// scan, link status, WPS and restart; the socket commands; the raw exchange
// of the free input line; and the socket data that arrives unasked.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "staActions.h"

namespace torvix::pages {

class FunctionTestClient {
 public:
  virtual ~FunctionTestClient() = default;

  virtual int staWJoin(link::NetworkRecord* record) = 0;
  virtual int staWLeave(int side) = 0;
  virtual int staWScan() = 0;
  // Up to link::kMaxScanRecords records: their number, 0 when none or no
  // answer, the negated module code on an error.
  virtual int staWScanResult(link::NetworkRecord* records) = 0;
  virtual int staLinkStatus(link::LinkStatusRecord* record) = 0;
  virtual int staApLinkStatus(link::LinkStatusRecord* record) = 0;
  virtual int staWpsst() = 0;
  virtual int staReset() = 0;

  virtual int staSkct(link::SocketRecord* record) = 0;
  virtual int staSksnd(int socket, int length, const void* data, int* sent) = 0;
  virtual int staSkrcv(int socket, int length, void* buffer, int capacity, int* received) = 0;
  virtual int staSkstt(int socket, link::SocketStatusRecord* records, int* count) = 0;
  virtual int staSkcls(int socket) = 0;

  // The free input line: frame mode, one raw write and one raw read (1 on
  // success, 0 otherwise).
  virtual void staSetFrameMode(int mode) = 0;
  virtual int frameMode() const = 0;  // 0 text frames
  virtual int staRawWrite(const void* data, int length, int* written) = 0;
  virtual int staRawRead(void* buffer, int size, int* read) = 0;

  // Socket data that arrives in bridge data frames, called on the client's
  // receive thread (the console hands it to its window's thread). An empty
  // sink stops the delivery.
  using SocketDataSink = std::function<void(int socket, std::size_t length, const std::string& data)>;
  virtual void setSocketDataSink(SocketDataSink sink) = 0;
};

}  // namespace torvix::pages
