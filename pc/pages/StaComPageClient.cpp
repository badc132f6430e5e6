/*
 * Forwards each page-client call to the link's command client and returns its result code and
 * out-parameters as they come. The two wireless-window calls are the exception and go to the
 * configuration client instead. The object holds no state beyond the two references. Waiting,
 * ordering and time-outs are whatever staCom and ParamClient do for the call.
 */
#include "StaComPageClient.h"

#include "ParamClient.h"
#include "staCom.h"

namespace torvix::pages {

// Entering and leaving the window both go through linkWindow_, not com_. A page must therefore
// leave the window through this object, or through one sharing the same ParamClient.
int StaComPageClient::staWlWorkEnable(int value) { return linkWindow_.wlWorkEnable(value); }
int StaComPageClient::staWlWorkDisable() { return linkWindow_.wlWorkDisable(); }
int StaComPageClient::staQueryMac(unsigned char mac[6]) { return com_.staQueryMac(mac); }
int StaComPageClient::staQueryVersion(char* version) { return com_.staQueryVersion(version); }

int StaComPageClient::linkKind() const { return com_.linkKind(); }
int StaComPageClient::staGetComState(comm_param* state) { return com_.staGetComState(state); }
void StaComPageClient::staPurge() { com_.staPurge(); }
int StaComPageClient::staExitTransparent(int tries) { return com_.staExitTransparent(tries); }
int StaComPageClient::staProbe() { return com_.staProbe(); }
int StaComPageClient::staGetModel(int* family, int* model) { return com_.staGetModel(family, model); }
int StaComPageClient::staUpdateMode(int mode, int* value) { return com_.staUpdateMode(mode, value); }
int StaComPageClient::staUpdateData(const unsigned char* block) { return com_.staUpdateData(block); }
int StaComPageClient::staAnnounceBlock() { return com_.staAnnounceBlock(); }
// wordWait and oweWord are passed on unchanged, and the PacedBlock is returned exactly as staCom
// built it.
link::PacedBlock StaComPageClient::staWritePacedBlock(const unsigned char* block, std::chrono::milliseconds wordWait,
                                                      bool oweWord) {
  return com_.staWritePacedBlock(block, wordWait, oweWord);
}
// The owed and late answers belong to staCom; this class only passes on the wait and hands over
// the vector it gets.
bool StaComPageClient::staAwaitOwedAnswers(std::chrono::milliseconds wait) { return com_.staAwaitOwedAnswers(wait); }
std::vector<int> StaComPageClient::staTakeLateAnswers() { return com_.staTakeLateAnswers(); }
int StaComPageClient::staUpdateParams(int mode, int* value) { return com_.staUpdateParams(mode, value); }
int StaComPageClient::staReset() { return com_.staReset(); }

int StaComPageClient::staWJoin(link::NetworkRecord* record) { return com_.staWJoin(record); }
int StaComPageClient::staWLeave(int side) { return com_.staWLeave(side); }
int StaComPageClient::staWScan() { return com_.staWScan(); }
int StaComPageClient::staWScanResult(link::NetworkRecord* records) { return com_.staWScanResult(records); }
int StaComPageClient::staLinkStatus(link::LinkStatusRecord* record) { return com_.staLinkStatus(record); }
int StaComPageClient::staApLinkStatus(link::LinkStatusRecord* record) { return com_.staApLinkStatus(record); }
int StaComPageClient::staWpsst() { return com_.staWpsst(); }
int StaComPageClient::staSkct(link::SocketRecord* record) { return com_.staSkct(record); }
int StaComPageClient::staSksnd(int socket, int length, const void* data, int* sent) {
  return com_.staSksnd(socket, length, data, sent);
}
int StaComPageClient::staSkrcv(int socket, int length, void* buffer, int capacity, int* received) {
  return com_.staSkrcv(socket, length, buffer, capacity, received);
}
int StaComPageClient::staSkstt(int socket, link::SocketStatusRecord* records, int* count) {
  return com_.staSkstt(socket, records, count);
}
int StaComPageClient::staSkcls(int socket) { return com_.staSkcls(socket); }
// The frame mode is stored in staCom. frameMode reads it back from there, so every wrapper over
// the same staCom sees the same mode.
void StaComPageClient::staSetFrameMode(int mode) { com_.staSetFrameMode(mode); }
int StaComPageClient::frameMode() const { return com_.frameMode(); }
int StaComPageClient::staRawWrite(const void* data, int length, int* written) {
  return com_.staRawWrite(data, length, written);
}
int StaComPageClient::staRawRead(void* buffer, int size, int* read) { return com_.staRawRead(buffer, size, read); }
// The sink is moved into staCom, and this object keeps no copy of it.
void StaComPageClient::setSocketDataSink(SocketDataSink sink) { com_.setSocketDataSink(std::move(sink)); }

}  // namespace torvix::pages
