// One module of a Modify All, as both the configuration core and the
// window's parallel batch run it: each way a module can end, with the step
// it reached, its code and its message, and what was written and saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "FakeClient.h"
#include "ModifyModule.h"

namespace torvix::config {
namespace {

using testing::FakeClient;
using testing::sampleModule;
using Result = ModuleModification::Result;

// One way a module's modification can end: arrange sets up the fake client's failures or save
// code, edit changes the form, and the rest is the expected result, last step, code, message and
// whether PMTF was sent.
struct Case {
  const char* name;
  std::function<void(FakeClient&)> arrange;
  std::function<void(PageForm&)> edit;
  Result result;
  ModifyStep step;
  int code;
  const char* message;
  bool flashAsked;  // a save was sent
};

// Keys in failures name a verb followed by a number, and the value is the code returned; that code
// comes back as done.code. NothingDiffers stops at Writing with no save, and a refused check ends
// at Reading with code 1.
const Case kCases[] = {
    {"Saved", [](FakeClient&) {}, [](PageForm& f) { f.ssid = "plant"; }, Result::Saved, ModifyStep::Saving, 0, "",
     true},
    {"NothingDiffers", [](FakeClient&) {}, [](PageForm&) {}, Result::Unchanged, ModifyStep::Writing, 0,
     "4 device have not valid parameter to modify!", false},
    {"ReadFails", [](FakeClient& c) { c.failures["ENCRY:2"] = 4; }, [](PageForm& f) { f.ssid = "plant"; },
     Result::Failed, ModifyStep::Reading, 4, "Get 4 device parameter 'ENCRY' error,parameters is invalid!", false},
    {"CheckRefuses", [](FakeClient&) {}, [](PageForm& f) { f.ssid.clear(); }, Result::Failed, ModifyStep::Reading, 1,
     "Please input the SSID！", false},
    {"SaveFails", [](FakeClient& c) { c.saveResult = 7; }, [](PageForm& f) { f.ssid = "plant"; }, Result::Failed,
     ModifyStep::Saving, 7, "Update 4 device to the FLASH error,flash error!", true},
};

class ModifyModuleCase : public ::testing::TestWithParam<Case> {};

TEST_P(ModifyModuleCase, EndsAtItsStepWithItsMessage) {
  const Case& c = GetParam();
  FakeClient client;
  client.module = sampleModule();
  c.arrange(client);
  // Each case uses model 1 with a BaseConfig page whose advanced copy equals the module's own
  // settings. The 4 passed to ModifyModule reappears as the device number in the messages.
  std::unique_ptr<BaseConfig> page = makePage(PageKind::BaseConfig);
  page->setModelType(1);
  page->setLanguage(kEnglish);
  page->advancedCopy() = client.module.m_advance;
  PageForm form = pageFormFrom(PageKind::BaseConfig, client.module);
  c.edit(form);
  std::vector<ModifyStep> steps;
  // The callback records every step reported; the last one must equal done.step.
  const ModuleModification done =
      ModifyModule(client, *page, form, kEnglish, 4, [&steps](ModifyStep s) { steps.push_back(s); });
  EXPECT_EQ(done.result, c.result);
  EXPECT_EQ(done.step, c.step);
  EXPECT_EQ(steps.back(), c.step);
  EXPECT_EQ(done.code, c.code);
  if (c.message) {
    EXPECT_EQ(done.message, c.message);
  }
  // Counts the PMTF requests the fake received; exactly one means a save was sent.
  EXPECT_EQ(std::count(client.calls.begin(), client.calls.end(), "PMTF") == 1, c.flashAsked);
}

// Each instance is named after its Case::name, so a failure shows which ending broke.
INSTANTIATE_TEST_SUITE_P(Ends, ModifyModuleCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Model 8's pass goes on past a failed write and lists every failure.
TEST(ModifyModule, AWriteThatFailsTwiceListsBothAndWhatReachedTheModuleUnsaved) {
  // Model 8's Tesk page is given failing ENCRY and KEY writes. The pass keeps going, lists both
  // verbs in order, and says SSID reached the module but was not saved.
  FakeClient client;
  client.module = sampleModule();
  client.failures["ENCRY:0"] = 4;
  client.failures["KEY:0"] = 4;
  std::unique_ptr<BaseConfig> page = makePage(PageKind::CBaseConTesk);
  page->setModelType(8);
  page->setLanguage(kEnglish);
  page->advancedCopy() = client.module.m_advance;
  PageForm form = pageFormFrom(PageKind::CBaseConTesk, client.module);
  form.ssid = "plant";
  form.security = kWpaCcmp;
  form.key = "new-secret";
  const ModuleModification done = ModifyModule(client, *page, form, kEnglish, 4);
  EXPECT_EQ(done.pass.failures, (std::vector<Verb>{Verb::ENCRY, Verb::KEY}));
  EXPECT_NE(done.message.find("Set 4 device Parameter 'ENCRY' setting error"), std::string::npos) << done.message;
  EXPECT_NE(done.message.find(CBaseConTesk::failureList(done.pass, kEnglish)), std::string::npos) << done.message;
  EXPECT_NE(done.message.find("not saved to FLASH: SSID"), std::string::npos) << done.message;
  EXPECT_STREQ(client.module.ssid, "plant");  // reached the module, not saved
}

}  // namespace
}  // namespace torvix::config
