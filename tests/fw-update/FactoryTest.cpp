// Factory-parameter download against the simulated module: the bracket, the
// order of the parameters and the ones the network mode leaves out, a
// refused parameter, a stop; the bracket is closed every time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "FactoryParams.h"
#include "StaComClient.h"
#include "StaComPageClient.h"
#include "modsim/Module.h"
#include "staCom.h"

using namespace torvix;
using namespace torvix::pages;

namespace {

// Runs RunFactoryParameterWrite against the simulated module and uses its transcript to check
// which parameter requests were sent, and in what order, between the opening AT+&UPDP=1 and the
// closing AT+&UPDP=0. SetUp first fills the fixture's ModuleConfig from the module's own answers,
// then clears the transcript, so each test sees only the write run. Each request is reduced to its
// verb, keeping =1 or =0 for the bracket. A counting observer can raise the stop flag that run()
// passes to the write.
struct Counter : UpdateObserver {
  void step() override {
    ++steps;
    // Raises the stop flag on the stopAt-th step only; a zero stopAt never stops.
    if (stopAt > 0 && steps == stopAt && stop) stop->store(true);
  }
  int steps = 0;
  int stopAt = 0;
  std::atomic<bool>* stop = nullptr;
};

class FactoryTest : public ::testing::Test {
 protected:
  FactoryTest() : module_(options()), params_(client_) {}
  static modsim::Options options() {
    modsim::Options o;
    o.echo = false;
    o.version = "H1.00.00.0001,G1.05@x";  // a model of type 10 (work types)
    return o;
  }
  void SetUp() override {
    ASSERT_EQ(client_.staComOpen(module_.portPath(), comm_param{115200, 0, 0, 0}), 0);
    ASSERT_EQ(client_.staEventOpen(), 0);
    // The module's own values are a sound record to start from.
    ASSERT_EQ(params_.param(config::Verb::WorkType, false, config::kParamQuery, block_, 0), 0);
    for (config::Verb v : {config::Verb::SSID, config::Verb::ENCRY, config::Verb::KEY, config::Verb::NIP,
                           config::Verb::BSSID, config::Verb::CHL, config::Verb::CHLL, config::Verb::WATC,
                           config::Verb::WBGR, config::Verb::WARM, config::Verb::WARC, config::Verb::ATM,
                           config::Verb::ATRM, config::Verb::WEBS, config::Verb::IOM, config::Verb::CMDM,
                           config::Verb::UART, config::Verb::PASS, config::Verb::BRDSSID, config::Verb::DNS,
                           config::Verb::WPSM})
      params_.param(v, false, config::kParamQuery, block_, 0);
    module_.clearTranscript();
  }
  // Verbs of the requests the module received, in order.
  std::vector<std::string> verbs() {
    std::vector<std::string> out;
    for (const std::string& r : module_.transcript()) {
      const std::size_t eq = r.find('=');
      // Drops the leading AT+ and everything from '=' on: AT+&UPDP=1 gives "&UPDP" plus "=1", and
      // an SSID request gives "SSID".
      out.push_back(r.substr(3, eq - 3) + (r.rfind("AT+&UPDP", 0) == 0 ? r.substr(eq, 2) : ""));
    }
    return out;
  }
  UpdateOutcome run(Counter& counter) {
    counter.stop = &stop_;
    return RunFactoryParameterWrite(pages_, params_, block_, counter, stop_);
  }

  modsim::PtyModule module_;
  link::staCom client_;
  config::StaComClient params_;
  pages::StaComPageClient pages_{client_, params_};
  config::ModuleConfig block_{};
  std::atomic<bool> stop_{false};
};

TEST_F(FactoryTest, OrderAndOptionalParametersPerNetworkMode) {
  struct Case {
    int workType;
    bool address;
    int autoMode;
    std::vector<std::string> expected;
  };
  // In these cases BSSID, WARM and WPSM appear only for work type 0, WATC and ATRM only for type
  // 1, BRDSSID and DNS only for type 2, and NIP only when an address is set.
  const Case cases[] = {
      {0, false, 1, {"&UPDP=1", "WPRT", "SSID", "ENCRY", "KEY", "BSSID", "CHL", "CHLL", "WBGR", "WARM", "WARC", "ATM",
                     "WEBS", "IOM", "CMDM", "UART", "PASS", "WPSM", "&UPDP=0"}},
      {1, true, 0, {"&UPDP=1", "WPRT", "SSID", "ENCRY", "KEY", "NIP", "CHL", "CHLL", "WATC", "WBGR", "WARC", "ATM",
                    "ATRM", "WEBS", "IOM", "CMDM", "UART", "PASS", "&UPDP=0"}},
      {2, true, 1, {"&UPDP=1", "WPRT", "SSID", "ENCRY", "KEY", "NIP", "CHL", "CHLL", "WBGR", "ATM", "WEBS", "IOM",
                    "CMDM", "UART", "PASS", "BRDSSID", "DNS", "&UPDP=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workType);
    module_.clearTranscript();
    block_.workType = c.workType;
    block_.autoMode = c.autoMode;
    std::strcpy(block_.netAddress.ip, c.address ? "10.0.0.5" : "0.0.0.0");
    std::strcpy(block_.netAddress.mask, "255.255.255.0");
    std::strcpy(block_.ssid, "factory-net");
    Counter counter;
    const UpdateOutcome out = run(counter);
    EXPECT_EQ(out.end, UpdateEnd::Finished) << out.code;
    EXPECT_EQ(verbs(), c.expected);
    // The observer sees two more steps than there are requests, and never more than kFactorySteps.
    EXPECT_EQ(counter.steps, static_cast<int>(c.expected.size()) + 2);
    EXPECT_LE(counter.steps, kFactorySteps);
    // The module stores the written SSID in quotes.
    EXPECT_EQ(module_.value("SSID"), "\"factory-net\"");
    EXPECT_EQ(FactoryWriteMessage(out, torvix::kEnglish), "Update default factory parameters is finished.");
  }
}

TEST_F(FactoryTest, ARefusedParameterEndsTheRunWithItsCodeAndClosesTheBracket) {
  // Every ENCRY request is refused with -4; the run stops after it but still sends the closing
  // bracket.
  module_.setAnswer("ENCRY", "+ERR=-4\r\n\r\n");
  Counter counter;
  const UpdateOutcome out = run(counter);
  EXPECT_EQ(out.end, UpdateEnd::Failed);
  EXPECT_EQ(out.code, 4);
  EXPECT_EQ(verbs(), (std::vector<std::string>{"&UPDP=1", "WPRT", "SSID", "ENCRY", "&UPDP=0"}));
  EXPECT_EQ(FactoryWriteMessage(out, torvix::kChinese), "升级默认出厂参数出错.参数无效！");
}

TEST_F(FactoryTest, StopBetweenParametersClosesTheBracket) {
  Counter counter;
  counter.stopAt = 4;  // link window, bracket, WPRT, SSID
  const UpdateOutcome out = run(counter);
  EXPECT_EQ(out.end, UpdateEnd::Stopped);
  // ENCRY is still sent after the fourth step raised the flag; the run stops before KEY and closes
  // the bracket.
  EXPECT_EQ(verbs(), (std::vector<std::string>{"&UPDP=1", "WPRT", "SSID", "ENCRY", "&UPDP=0"}));
  EXPECT_EQ(FactoryWriteMessage(out, torvix::kEnglish), "Update default factory parameters is stopped.");
}

}  // namespace
