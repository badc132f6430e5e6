// A scripted command client for the configuration tests: holds a module's
// values as a record, answers reads from it, stores writes into it, fails
// chosen verbs with chosen codes, and records every call as "VERB:mode"
// (access-point variants under their own verb text).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "ParamClient.h"

namespace torvix::config::testing {

class FakeClient : public ParamClient {
 public:
  ModuleConfig module{};
  std::vector<std::string> calls;
  std::map<std::string, int> failures;  // "VERB" or "VERB:mode" -> result code
  int saveResult = 0;
  int resetResult = 0;
  int windowOpenResult = 0;
  std::map<int, int> windowOpenFailures;  // window value -> result code
  int windowCloseResult = 0;
  std::string version = "H1.00.00.0001,F1.01.00";

  FakeClient() { clearConfig(module); }

  int param(Verb verb, bool accessPoint, ParamMode mode, ModuleConfig& value, int force) override {
    const VerbInfo& info = verbInfo(verb);
    std::string name = accessPoint ? info.apText : info.text;
    calls.push_back(name + ":" + std::to_string(mode) + (verb == Verb::NIP && force ? ":force" : ""));
    auto failure = failures.find(name + ":" + std::to_string(mode));
    if (failure == failures.end()) failure = failures.find(name);
    if (failure != failures.end()) return failure->second;
    if (mode == kParamQuery)
      copyField(verb, module, value);
    else
      copyField(verb, value, module);
    return 0;
  }
  int wlWorkEnable(int value) override {
    calls.push_back("WLOPEN:" + std::to_string(value));
    auto failure = windowOpenFailures.find(value);
    return failure != windowOpenFailures.end() ? failure->second : windowOpenResult;
  }
  int wlWorkDisable() override {
    calls.push_back("WLCLOSE");
    return windowCloseResult;
  }
  int saveParams() override {
    calls.push_back("PMTF");
    return saveResult;
  }
  int factoryReset() override {
    calls.push_back("RSTF");
    return resetResult;
  }
  int restart() override {
    calls.push_back("Z");
    return 0;
  }
  int queryVersion(std::string& text) override {
    calls.push_back("QVER");
    text = version;
    return 0;
  }

  // The calls that send parameters (window calls left out).
  std::vector<std::string> paramCalls() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind("WL", 0) != 0) out.push_back(c);
    return out;
  }
};

// A plausible module record for a model: every field a page reads set to a
// value the checks accept.
inline ModuleConfig sampleModule() {
  ModuleConfig m;
  clearConfig(m);
  copyText(m.ssid, "office");
  m.encry = kWpa2Ccmp;
  m.KeyType.format = kAscii;
  copyText(m.KeyType.key, "secret-key-1");
  m.netAddress.mode = 0;
  copyText(m.netAddress.ip, "192.168.1.100");
  copyText(m.netAddress.mask, "255.255.255.0");
  copyText(m.netAddress.gateway, "192.168.1.1");
  copyText(m.netAddress.dns, "192.168.1.1");
  m.autoMode = 1;
  AdvanceConfig& a = m.m_advance;
  a.channelList = 0x1fff;
  a.rate = {0, 11};
  a.UartType = {115200, 0, 0, 0};
  a.framePeriod = 100;
  a.frameLength = 1024;
  a.escapeChar = 0x2B;
  a.escapeTime = 1000;
  a.web = {1, 80};
  copyText(a.systemPassword, "000000");
  a.ssidBroadcast = 1;
  copyText(m.localDomainName, "module");
  copyText(a.deviceName, "module");
  return m;
}

}  // namespace torvix::config::testing
