// The model table, identifiers and names, lists, key lengths and versions.
#include <gtest/gtest.h>

#include <cstring>

#include "Catalogue.h"
#include "Labels.h"
#include "Messages.h"

namespace torvix::config {
namespace {

// Each model type selects a page class and template, an advanced dialog class and template, and a
// sheet index. Types 3 and 9 have no page (empty name, template 0), and type 9 has sheet -1. Types
// 7 and 10 share a page but differ in the advanced dialog. Type 255 gets the same entry as types 0
// and 1.
TEST(ModelTable, TypeSelectsPageDialogAndSheetIndex) {
  struct Row {
    ModelType type;
    const char* page;
    int pageTemplate;
    const char* advance;
    int advanceTemplate;
    int sheet;
  };
  const Row rows[] = {
      {0, "BaseConfig", 185, "CAdvance", 130, 0},         {1, "BaseConfig", 185, "CAdvance", 130, 0},
      {2, "CBaseConPPPOE", 186, "CAdvance", 130, 1},      {3, "", 0, "CAdvance", 130, 0},
      {4, "BaseConfigAODV", 187, "CAdvanceAODV", 190, 2}, {5, "CBaseConWIFI", 188, "CAdvance", 130, 3},
      {6, "BaseConfigAP", 189, "CAdvanceAP", 191, 4},     {7, "CBaseConfigMorv", 193, "CAdvanceMorv", 192, 5},
      {8, "CBaseConTesk", 196, "CAdvanceTesk", 195, 6},   {9, "", 0, "CAdvance", 130, -1},
      {10, "CBaseConfigMorv", 193, "CAdvanceMorvB", 197, 5}, {255, "BaseConfig", 185, "CAdvance", 130, 0},
  };
  for (const Row& r : rows) {
    // Labels each failure with the row's type.
    SCOPED_TRACE(r.type);
    const ModelEntry e = modelEntry(r.type);
    EXPECT_STREQ(pageClassName(e.page), r.page);
    EXPECT_EQ(e.pageTemplate, r.pageTemplate);
    EXPECT_STREQ(advanceClassName(e.advance), r.advance);
    EXPECT_EQ(e.advanceTemplate, r.advanceTemplate);
    EXPECT_EQ(sheetIndex(r.type), r.sheet);
  }
  // Type 6's caption is a single space, not an empty string.
  EXPECT_STREQ(modelEntry(6).caption, " ");
  EXPECT_STREQ(modelEntry(10).caption, "Morv");
}

// A verb carries a station parameter id and an access-point id. Names are looked up by id and
// language, and an id without a name, such as the access-point ids 70 and 75, gives an empty name.
TEST(ParamNames, IdentifiersAndBothLanguages) {
  EXPECT_EQ(verbInfo(Verb::SSID).paramId, 128);
  EXPECT_EQ(verbInfo(Verb::PORTM).paramId, 167);
  EXPECT_EQ(verbInfo(Verb::PASS).paramId, 153);
  EXPECT_EQ(verbInfo(Verb::SSID).apParamId, 70);
  EXPECT_EQ(verbInfo(Verb::NIP).apParamId, 75);
  EXPECT_EQ(paramName(128, kChinese), "网络名称");
  EXPECT_EQ(paramName(137, kChinese), "串口数据格");
  EXPECT_EQ(paramName(140, kChinese), "使能自动创建adhoc网络功能");
  EXPECT_EQ(paramName(160, kEnglish), "WPSM");
  // Identifiers without a name give an empty one.
  for (int id : {70, 75, 150, 154, 155, 156, 157, 161, 166}) EXPECT_EQ(paramName(id, kEnglish), "") << id;
}

TEST(ParamNames, VerbLookupAcceptsAccessPointVariants) {
  Verb v;
  bool ap = false;
  // The lowercase access-point text "apssid" resolves to SSID with the ap flag set. "WBGR" is a
  // station verb, and "QVER" is not a parameter verb at all.
  ASSERT_TRUE(findVerb("apssid", v, &ap));
  EXPECT_EQ(v, Verb::SSID);
  EXPECT_TRUE(ap);
  ASSERT_TRUE(findVerb("WBGR", v, &ap));
  EXPECT_FALSE(ap);
  EXPECT_FALSE(findVerb("QVER", v));
}

TEST(Records, UnknownMarksTheFourListFields) {
  ModuleConfig c;
  // Only encry, key format, address mode and auto-link role are set to 255; autoMode stays 0.
  setUnknown(c);
  EXPECT_EQ(c.encry, 255);
  EXPECT_EQ(c.KeyType.format, 255);
  EXPECT_EQ(c.netAddress.mode, 255);
  EXPECT_EQ(c.autoLink.role, 255);
  EXPECT_EQ(c.autoMode, 0);
  AutoLinkSetting l{};
  // The auto-link timeout is stored and read through these helpers; 600 comes back unchanged.
  setAutoLinkTimeout(l, 600);
  EXPECT_EQ(autoLinkTimeout(l), 600);
}

TEST(Records, AddressVerbLeavesThePppAccountToItsOwnVerbs) {
  ModuleConfig a, b;
  clearConfig(a);
  clearConfig(b);
  copyText(b.netAddress.pppUser, "user");
  // NIP comparison ignores pppUser, which only PPPUSER compares, but it does count dns.
  EXPECT_FALSE(fieldDiffers(Verb::NIP, a, b));
  EXPECT_TRUE(fieldDiffers(Verb::PPPUSER, a, b));
  copyText(b.netAddress.dns, "8.8.8.8");
  EXPECT_TRUE(fieldDiffers(Verb::NIP, a, b));
}

TEST(KeyLength, FollowsModeAndFormat) {
  struct Row {
    int security, format, limit;
  };
  // WEP64 allows 10 hex or 5 ASCII characters and WEP128 allows 26 or 13. WPA modes allow 64 hex
  // or 63 ASCII. An unknown security value, -1 or 255, allows 64 whatever the format.
  const Row rows[] = {{kWep64, kHex, 10},     {kWep64, kAscii, 5},      {kWep128, kHex, 26}, {kWep128, kAscii, 13},
                      {kWpaTkip, kHex, 64},   {kWpa2Ccmp, kAscii, 63},  {kWpa2Mixed, kHex, 64},
                      {-1, kHex, 64},         {255, kAscii, 64}};
  for (const Row& r : rows) EXPECT_EQ(keyLengthLimit(r.security, r.format), r.limit) << r.security << "/" << r.format;
  // limitKey cuts the key to that limit, keeping the first 10 or 5 characters of "0123456789AB".
  EXPECT_EQ(limitKey("0123456789AB", kWep64, kHex), "0123456789");
  EXPECT_EQ(limitKey("0123456789AB", kWep64, kAscii), "01234");
  // Both letter cases are accepted as hex; the single 'g' rejects the whole key.
  EXPECT_TRUE(isHexKey("00aaBBff"));
  EXPECT_FALSE(isHexKey("00aaBBfg"));
}

TEST(Lists, EntriesInBothLanguages) {
  EXPECT_EQ(choices(ChoiceList::SecurityMixed, kChinese).size(), 9u);
  EXPECT_EQ(choices(ChoiceList::SecurityMixed, kChinese)[8], "WPA2-PSK(CCMP|TKIP)");
  EXPECT_EQ(choices(ChoiceList::SecurityWifiTemplate, kEnglish)[7], "WPA-Mixed");
  EXPECT_EQ(choices(ChoiceList::WorkType, kChinese)[2], "基础网络-AP");
  EXPECT_EQ(choices(ChoiceList::AddressModePppoe, kEnglish)[1], "No DHCP");
  // The b/g/n rate list has 29 entries and jumps from MCS15 at index 27 to MCS32 at index 28.
  const auto bgn = choices(ChoiceList::RateBgnMixed, kEnglish);
  ASSERT_EQ(bgn.size(), 29u);
  EXPECT_EQ(bgn[27], "MCS15");
  EXPECT_EQ(bgn[28], "MCS32");
  // Channel entries read "number / frequencyM", up to channel 14 at 2484M.
  const auto channels = choices(ChoiceList::Channel, kEnglish);
  ASSERT_EQ(channels.size(), 14u);
  EXPECT_EQ(channels[0], "1 / 2412M");
  EXPECT_EQ(channels[12], "13 / 2472M");
  EXPECT_EQ(channels[13], "14 / 2484M");
}

TEST(Lists, SecurityListFollowsPageAndWorkType) {
  // The list depends on the page kind, the work type and the third argument. For the base page,
  // work type 0 gives the standard list with 0 and WEP only with 1. The Morv page offers the mixed
  // list for work type 0 but the standard one for 2.
  EXPECT_EQ(securityList(PageKind::BaseConfig, 0, 0), ChoiceList::SecurityStandard);
  EXPECT_EQ(securityList(PageKind::BaseConfig, 0, 1), ChoiceList::SecurityWepOnly);
  EXPECT_EQ(securityList(PageKind::BaseConfigAP, 2, 0), ChoiceList::SecurityWepOnly);
  EXPECT_EQ(securityList(PageKind::CBaseConfigMorv, 0, 0), ChoiceList::SecurityMixed);
  EXPECT_EQ(securityList(PageKind::CBaseConfigMorv, 2, 0), ChoiceList::SecurityStandard);
  EXPECT_EQ(securityList(PageKind::CBaseConTesk, 2, 0), ChoiceList::SecurityWepOnly);
}

TEST(Lists, BaudAndStopBits) {
  EXPECT_EQ(baudPosition(9600), 4);
  // 230400 gives position 0, which reads back as 115200, so that rate does not round-trip.
  EXPECT_EQ(baudPosition(230400), 0);
  EXPECT_EQ(baudAt(baudPosition(230400)), 115200);
  // Stop-bit position 1 holds the value 2 and position 0 the value 0, and value 2 maps back to
  // position 1.
  EXPECT_EQ(stopBitsAt(1), 2);
  EXPECT_EQ(stopBitsAt(0), 0);
  EXPECT_EQ(stopBitsPosition(2), 1);
}

TEST(Versions, ModelTypeFromFirmwarePart) {
  struct Row {
    const char* version;
    ModelType type;
  };
  // Only the text after the comma decides the type, and an "@" suffix is allowed. "GF" still gives
  // 10 but "GG" gives 1. Text with no comma, or an unlisted firmware such as F1.01.00, also gives
  // 1.
  const Row rows[] = {
      {"H1.00.00.0001,F1.03.00", 2}, {"H1,F2.03.d7", 4},    {"H1,F1.03.e3", 5},     {"H1,F6.20.ab", 7},
      {"H1,F6.10.01", 7},            {"H1,F3.01.5b", 7},    {"H1,F3.02", 6},        {"H1,F2.05.11", 6},
      {"H1,F6.30.00@x", 8},          {"H1,G1.01.00", 9},    {"H1,G1.05@x", 10},     {"H1,GF.00", 10},
      {"H1,GG.00", 1},               {"H1,F1.01.00", 1},    {"no comma", 1},
  };
  for (const Row& r : rows) EXPECT_EQ(modelTypeForVersion(r.version), r.type) << r.version;
  // Port mode needs exactly "F6.20", optionally followed by "@...". A further ".01" part
  // disqualifies it.
  EXPECT_TRUE(isPortModeFirmware("H1.00.00.0001,F6.20"));
  EXPECT_TRUE(isPortModeFirmware("H1.00.00.0001,F6.20@build"));
  EXPECT_FALSE(isPortModeFirmware("H1.00.00.0001,F6.20.01"));
}

TEST(Messages, LiteralBytesKept) {
  // Messages keep their exact bytes: trailing spaces, the tab, and the ASCII '!' of
  // TimeoutInvalidAlt against the full-width '！' of TimeoutInvalid.
  EXPECT_STREQ(messageText(Msg::BssidInvalid, kEnglish), "Please input the right BSSID  ");
  EXPECT_STREQ(messageText(Msg::AlwaysOnlineKey, kEnglish),
               "Please check always online's password,\tthis parameter's length is 8 ");
  EXPECT_STREQ(messageText(Msg::TimeoutInvalidAlt, kChinese), "请输入正确的自动工作模式中连接超时时间!");
  EXPECT_STREQ(messageText(Msg::TimeoutInvalid, kChinese), "请输入正确的自动工作模式中连接超时时间！");
  // batchMessage puts the parameter name and device number into the language's template.
  EXPECT_EQ(batchMessage(Msg::BatchGetError, kChinese, "网络名称", 2), "参数'网络名称'读取设备2时出错,");
  EXPECT_EQ(batchMessage(Msg::BatchSetError, kEnglish, "SSID", 3), "Set 3 device Parameter 'SSID' setting error,");
  EXPECT_EQ(batchMessage(Msg::BatchNothingToModify, kEnglish, "", 1), "1 device have not valid parameter to modify!");
  // Every message id up to Msg::Count must have non-empty text in both languages.
  for (int i = 0; i < static_cast<int>(Msg::Count); ++i) {
    EXPECT_GT(std::strlen(messageText(static_cast<Msg>(i), kChinese)), 0u) << i;
    EXPECT_GT(std::strlen(messageText(static_cast<Msg>(i), kEnglish)), 0u) << i;
  }
}

TEST(Labels, PageAndDialogTextsInBothLanguages) {
  // Labels keep full-width punctuation such as '～' and '，' next to ASCII in the English texts too.
  EXPECT_STREQ(labelText(Label::TimeoutRange, kEnglish), "s(0～10000000,0 means always)");
  EXPECT_STREQ(labelText(Label::TimeoutRange, kChinese), "秒(范围0～10000000,0表示总是)");
  EXPECT_STREQ(labelText(Label::StaticIp, kEnglish), "Static IP Addr:");
  EXPECT_STREQ(labelText(Label::Ok, kChinese), "确认");
  EXPECT_STREQ(labelText(Label::SignalRange, kEnglish), "0-Unable,Threshold[-100，-1]");
}

}  // namespace
}  // namespace torvix::config
