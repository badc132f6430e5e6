// What the system-information block needs of the command client: the link
// window of the wireless link around its queries, the MAC address and the
// version text. The System Info tab and the firmware page see only this.
#pragma once

namespace torvix::pages {

class SystemInfoClient {
 public:
  virtual ~SystemInfoClient() = default;

  // The wireless link's window; other links succeed without sending.
  // 0 or a result code.
  virtual int staWlWorkEnable(int value) = 0;
  virtual int staWlWorkDisable() = 0;

  virtual int staQueryMac(unsigned char mac[6]) = 0;
  // The version text into link::kVersionCapacity bytes: 0 or a result code.
  virtual int staQueryVersion(char* version) = 0;
};

}  // namespace torvix::pages
