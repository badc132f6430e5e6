// The pages' clients over the command client of the open link: each page
// sees one narrow interface (SystemInfoClient, FirmwareClient,
// FunctionTestClient); this forwards them to staCom. The wireless link's
// window is the configuration client's, which opens one only over the air.
#pragma once

#include "FirmwareClient.h"
#include "FunctionTestClient.h"

namespace torvix::link {
class staCom;
}
namespace torvix::config {
class ParamClient;
}

namespace torvix::pages {

class StaComPageClient final : public FirmwareClient, public FunctionTestClient {
 public:
  // Keeps both references.
  StaComPageClient(link::staCom& com, config::ParamClient& linkWindow) : com_(com), linkWindow_(linkWindow) {}

  // SystemInfoClient
  int staWlWorkEnable(int value) override;
  int staWlWorkDisable() override;
  int staQueryMac(unsigned char mac[6]) override;
  int staQueryVersion(char* version) override;

  // FirmwareClient
  int linkKind() const override;
  int staGetComState(comm_param* state) override;
  void staPurge() override;
  int staExitTransparent(int tries) override;
  int staProbe() override;
  int staGetModel(int* family, int* model) override;
  int staUpdateMode(int mode, int* value) override;
  int staUpdateData(const unsigned char* block) override;
  int staAnnounceBlock() override;
  link::PacedBlock staWritePacedBlock(const unsigned char* block, std::chrono::milliseconds wordWait,
                                      bool oweWord) override;
  bool staAwaitOwedAnswers(std::chrono::milliseconds wait) override;
  std::vector<int> staTakeLateAnswers() override;
  int staUpdateParams(int mode, int* value) override;
  int staReset() override;  // also FunctionTestClient's

  // FunctionTestClient
  int staWJoin(link::NetworkRecord* record) override;
  int staWLeave(int side) override;
  int staWScan() override;
  int staWScanResult(link::NetworkRecord* records) override;
  int staLinkStatus(link::LinkStatusRecord* record) override;
  int staApLinkStatus(link::LinkStatusRecord* record) override;
  int staWpsst() override;
  int staSkct(link::SocketRecord* record) override;
  int staSksnd(int socket, int length, const void* data, int* sent) override;
  int staSkrcv(int socket, int length, void* buffer, int capacity, int* received) override;
  int staSkstt(int socket, link::SocketStatusRecord* records, int* count) override;
  int staSkcls(int socket) override;
  void staSetFrameMode(int mode) override;
  int frameMode() const override;
  int staRawWrite(const void* data, int length, int* written) override;
  int staRawRead(void* buffer, int size, int* read) override;
  void setSocketDataSink(SocketDataSink sink) override;

 private:
  link::staCom& com_;
  config::ParamClient& linkWindow_;
};

}  // namespace torvix::pages
